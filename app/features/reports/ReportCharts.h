#pragma once

#include "core/models/Records.h"
#include "core/models/SalesFilters.h"
#include "AppExport.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace ledgora {

class BarChart;

// The charts under the daily report: sales per day over the last 30 days, then, for a chosen
// period (today, the last seven days, this month, this year), sales by hour of the day, the
// payment methods and the ten best-selling products by revenue. A cashier's charts count only the
// cashier's own sales, as the report above does.
class LEDGORA_APP_EXPORT ReportCharts : public QWidget
{
    Q_OBJECT
public:
    explicit ReportCharts(std::function<QString(double)> money, QWidget *parent = nullptr);

    // Recomputes every chart from the store's sales.
    void setSales(const QList<SaleTransaction> &sales, const QString &branchId, const QDateTime &now,
                  bool cashierOnly, const QString &userId);

    HistoryPeriod period() const { return m_period; }
    void setPeriod(HistoryPeriod period);

    BarChart *dailyChart() const { return m_daily; }
    BarChart *hourChart() const { return m_hours; }
    BarChart *methodsChart() const { return m_methods; }
    BarChart *productsChart() const { return m_products; }

Q_SIGNALS:
    // The period chips changed the period; the owner recomputes with setSales.
    void periodChanged();

private:
    void updateChips();

    std::function<QString(double)> m_money;
    HistoryPeriod m_period = HistoryPeriod::Monthly;
    QList<QPushButton *> m_chips;
    BarChart *m_daily;
    BarChart *m_hours;
    BarChart *m_methods;
    BarChart *m_products;
};

} // namespace ledgora

#pragma once

#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QSet>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ledgora {

class ModuleFrame;
class ReportCharts;
class ShiftsDialog;
class StockAdjustmentsDialog;
class SaleRowsModel;
class SaleRowsView;

// "Reports", framed as the "Daily Sales Report": today's sales of the branch with the day's
// total, newest first, and under it the charts (ReportCharts). A cashier sees only the sales they
// made. Shows no cost or profit.
class LEDGORA_APP_EXPORT ReportsSection : public DashboardSection
{
    Q_OBJECT
public:
    ReportsSection(DashboardContext &context, QWidget *parent = nullptr);
    ~ReportsSection() override;

    void refresh() override;
    // "Shifts": the branch's shifts and their differences (owner and managers).
    ShiftsDialog *openShifts();
    // "Stock adjustments": what applied stock counts changed, by period and reason.
    StockAdjustmentsDialog *openStockAdjustments();

    double dailyTotal() const { return m_total; }
    SaleRowsView *view() const { return m_view; }
    SaleRowsModel *model() const { return m_model; }
    ReportCharts *charts() const { return m_charts; }

private:
    QSet<QString> m_expanded;
    double m_total = 0.0;

    ModuleFrame *m_frame = nullptr;
    QPushButton *m_shiftsButton = nullptr;
    QPushButton *m_stockAdjustmentsButton = nullptr;
    QLabel *m_dateLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    SaleRowsModel *m_model = nullptr;
    SaleRowsView *m_view = nullptr;
    ReportCharts *m_charts = nullptr;
};

} // namespace ledgora

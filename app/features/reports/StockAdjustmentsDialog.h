#pragma once

#include "core/store/stockcount/StockCountStore.h"

#include "AppExport.h"

#include <QDate>
#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace ledgora {

class DashboardContext;
struct CsvExport;

// Stock adjustments of a period by reason, with the value lost and found at cost.
struct StockAdjustmentTotals
{
    QString reason;
    int adjustments = 0;
    int unitsLost = 0;
    int unitsFound = 0;
    double valueLost = 0.0;
    double valueFound = 0.0;
};
// One entry per reason that occurs, in the order of stockAdjustmentReasons(), then a last entry
// with an empty reason holding the totals.
LEDGORA_APP_EXPORT QList<StockAdjustmentTotals> stockAdjustmentTotals(const QList<StockAdjustment> &adjustments);

// The first instant of a period and the first instant after it, in local time: "this_month",
// "last_month", "last_30_days", "this_year".
LEDGORA_APP_EXPORT std::pair<QDateTime, QDateTime> stockAdjustmentPeriod(const QString &period, const QDateTime &now);

// "Stock adjustments" under Reports: what applied stock counts changed in a period, by reason with
// the value lost, and line by line; "Export CSV" writes the lines.
class LEDGORA_APP_EXPORT StockAdjustmentsDialog : public QDialog
{
    Q_OBJECT
public:
    StockAdjustmentsDialog(DashboardContext &context, QWidget *parent = nullptr);

    // Reads the chosen period's adjustments from the backend.
    void load();
    void setAdjustments(QList<StockAdjustment> adjustments);
    const QList<StockAdjustment> &adjustments() const { return m_adjustments; }
    QTableWidget *reasonTable() const { return m_reasons; }
    QLabel *summaryLabel() const { return m_summary; }
    void exportCsv();

private:
    DashboardContext &m_context;
    QList<StockAdjustment> m_adjustments;
    QComboBox *m_period = nullptr;
    QLabel *m_summary = nullptr;
    QTableWidget *m_reasons = nullptr;
    QTableWidget *m_lines = nullptr;
    QPushButton *m_export = nullptr;
    int m_loads = 0;
};

// The adjustments as a CSV export, one row each.
LEDGORA_APP_EXPORT CsvExport stockAdjustmentsExport(const QList<StockAdjustment> &adjustments,
                                                    const QString &currencyCode, const QString &suggestedName);

} // namespace ledgora

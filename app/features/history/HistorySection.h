#pragma once

#include "core/models/SalesFilters.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QDate>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

class QDialog;
class QPushButton;
class QStackedWidget;

namespace ledgora {

class ModuleFrame;
class SaleRowsModel;
class SaleRowsView;

// "History": the branch's sales of a period (today, the last seven days, this month, this year)
// or of one chosen day, newest first, each with its items, cost and profit. Read-only. The
// period, the chosen day and the open rows stay as they were when the user comes back. An opened
// sale shows its returns, its receipt number and offers its receipt; for the owner and managers it
// also offers to take items back ("Return items").
class LEDGORA_APP_EXPORT HistorySection : public DashboardSection
{
    Q_OBJECT
public:
    // Asks the user for a day; nothing when cancelled. Replaceable so that tests pick a day.
    using DatePicker = std::function<std::optional<QDate>(QWidget *parent, QDate initial)>;
    static void setDatePicker(DatePicker picker);

    HistorySection(DashboardContext &context, QWidget *parent = nullptr);
    ~HistorySection() override;

    void refresh() override;

    // "Print receipt" under an opened sale: the receipt dialog of that sale (none for an unknown id).
    QDialog *openReceipt(const QString &saleId);
    // "Return items" under an opened sale: asks what comes back and sends it.
    void takeBackItems(const QString &saleId);
    bool isReturning() const { return m_returning; }

    HistoryPeriod historyPeriod() const { return m_period; }
    std::optional<QDate> historyDate() const { return m_date; }
    const QSet<QString> &expandedHistorySales() const { return m_expanded; }

    // A period chip: sets the period and clears the chosen day.
    void setHistoryPeriod(HistoryPeriod period);
    // The date picker (from 1 January 2000 to 1 January 2100); a picked day replaces the period.
    void chooseHistoryDate();
    // The sales History shows, in the store's list order (the screen shows them reversed).
    QList<SaleTransaction> filteredHistorySales() const;

    SaleRowsView *view() const { return m_view; }
    SaleRowsModel *model() const { return m_model; }

private:
    void updateChips();

    bool mayTakeReturns() const;

    HistoryPeriod m_period = HistoryPeriod::Daily;
    bool m_returning = false;
    std::optional<QDate> m_date;
    QSet<QString> m_expanded;

    ModuleFrame *m_frame = nullptr;
    QList<QPushButton *> m_periodChips;
    QPushButton *m_dateChip = nullptr;
    QStackedWidget *m_stack = nullptr;
    SaleRowsModel *m_model = nullptr;
    SaleRowsView *m_view = nullptr;
};

} // namespace ledgora

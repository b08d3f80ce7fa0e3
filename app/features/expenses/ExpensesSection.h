#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"
#include "ui/widgets/FormDialog.h"

#include <QList>

class QStackedWidget;

namespace ledgora {

class ModuleFrame;
class RecordRowsView;
class TextField;

// "Expenses": the branch's expenses, newest first, each with its time and its amount in red. The
// frame's "Record expense" opens the expense dialog. Expenses are only added.
class LEDGORA_APP_EXPORT ExpensesSection : public DashboardSection
{
    Q_OBJECT
public:
    ExpensesSection(DashboardContext &context, QWidget *parent = nullptr);
    ~ExpensesSection() override;

    void refresh() override;

    const QList<ExpenseRecord> &shownExpenses() const { return m_expenses; }
    bool showsEmptyMessage() const;
    RecordRowsView *view() const { return m_view; }

private:
    QList<ExpenseRecord> m_expenses; // newest first
    ModuleFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    RecordRowsView *m_view = nullptr;
};

// "Record expense": "Expense title" and "Amount" (a money field). Save does nothing while the
// trimmed title is empty; otherwise it records the expense (an empty or unreadable amount is 0)
// and closes.
class LEDGORA_APP_EXPORT ExpenseDialog : public FormDialog
{
    Q_OBJECT
public:
    ExpenseDialog(DashboardContext &context, QWidget *parent = nullptr);

    TextField *titleField() const { return m_title; }
    TextField *amountField() const { return m_amount; }
    void save() override;

private:
    DashboardContext &m_context;
    TextField *m_title;
    TextField *m_amount;
};

// expenseDialog: opens the dialog and returns when it has closed.
LEDGORA_APP_EXPORT void expenseDialog(DashboardContext &context);

} // namespace ledgora

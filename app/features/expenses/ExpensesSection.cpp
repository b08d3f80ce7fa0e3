/*
 * Shows the branch's expenses and records new ones through a modal dialog. refresh() copies the
 * store's expenses in reverse into m_expenses; the row view and the export both read that copy, so
 * row n on screen is m_expenses[n]. The dialog writes to the store's catalogue and does not touch
 * the section, so a new expense appears at the next refresh(). The static at the end adds the
 * section to SectionRegistry.
 */
#include "features/expenses/ExpensesSection.h"

#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/dashboard/blocks/SectionExport.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ledgora {

// --- ExpensesSection ---

ExpensesSection::ExpensesSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::expenses, parent)
{
    setObjectName(QStringLiteral("expensesSection"));

    auto *record = new QPushButton(QStringLiteral("Record expense"));
    record->setObjectName(QStringLiteral("recordExpenseButton"));
    record->setIcon(materialIcon(QStringLiteral("add"), AppTheme::color(AppTheme::onAccent), 18));
    AppTheme::setVariant(record, QStringLiteral("filled"));
    // this->context() is needed because the constructor's parameter hides the accessor of the same
    // name, and the lambda captures just this.
    connect(record, &QPushButton::clicked, this, [this] { expenseDialog(this->context()); });

    m_view = new RecordRowsView(RecordRowDelegate::Sizes{64, 48, 42, 30});
    m_view->setObjectName(QStringLiteral("expensesView"));
    m_view->setAccessibleName(QStringLiteral("Expenses"));
    auto *empty = new EmptyMessage(QStringLiteral("receipt_long"), QStringLiteral("No expenses yet."));
    empty->setObjectName(QStringLiteral("expensesEmptyMessage"));
    m_stack = new QStackedWidget;
    // The page order matters: refresh() and showsEmptyMessage() take index 0 as the list and index
    // 1 as the empty message.
    m_stack->addWidget(listCard(m_view));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));

    m_frame = moduleFrame(context, m_stack, DashboardSections::frameTitle(DashboardSections::expenses), record);
    m_frame->addHeaderButton(sectionExportButton(this, context, QStringLiteral("exportExpensesButton"), [this] {
        const AppStore &store = this->context().store();
        return expensesExport(m_expenses, exportCurrencyCode(store),
                              exportFileName(QStringLiteral("expenses"), Clock::now().date()));
    }));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // Comes last because it uses m_view, m_stack and m_frame, all set above.
    refresh();
}

// Left to Qt, the child frame would be deleted by the base class destructor, after m_expenses is
// already gone, while the view's row callback still reads it. Deleting a child also removes it
// from its parent, so it is not deleted twice.
ExpensesSection::~ExpensesSection()
{
    // The view reads this section's list; it goes first.
    delete m_frame;
}

void ExpensesSection::refresh()
{
    const QList<ExpenseRecord> expenses = context().store().catalogue().branchExpenses();
    m_expenses = QList<ExpenseRecord>(expenses.crbegin(), expenses.crend());
    const DashboardContext *ctx = &context();
    // The callback builds a row when asked and reads m_expenses at that moment, so the list must
    // be replaced before its new size is passed here.
    m_view->setRows(int(m_expenses.size()), [this, ctx](int row) {
        const ExpenseRecord &expense = m_expenses.at(row);
        RecordRow shown;
        shown.title = expense.title;
        shown.subtitle = DashboardContext::dateTime(expense.created_at);
        shown.trailing = ctx->money(expense.amount);
        shown.trailingColor = AppTheme::error;
        return shown;
    });
    m_stack->setCurrentIndex(m_expenses.isEmpty() ? 1 : 0);
    m_frame->refresh();
}

bool ExpensesSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

// --- ExpenseDialog ---

ExpenseDialog::ExpenseDialog(DashboardContext &context, QWidget *parent)
    : FormDialog(QStringLiteral("Record expense"), 430, QStringLiteral("Save"), false, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("expenseDialog"));
    m_title = addTextField(QStringLiteral("Expense title"), QStringLiteral("expenseTitleField"));
    m_amount = addTextField(QStringLiteral("Amount"), QStringLiteral("expenseAmountField"));
    MoneyInputFormatter::attach(m_amount->lineEdit());
    m_title->lineEdit()->setFocus();
}

void ExpenseDialog::save()
{
    // The trimmed text is both tested and stored: "  Rent " is saved as "Rent", while a title of
    // spaces leaves the dialog open with nothing recorded.
    const QString title = m_title->text().trimmed();
    if (title.isEmpty())
        return;
    m_context.store().catalogue().addExpense(title, DashboardContext::number(m_amount->text()));
    accept();
}

// exec() runs its own event loop, in which the page that owns the dialog may be destroyed and take
// the dialog along. The QPointer is then null, and deleting null does nothing.
void expenseDialog(DashboardContext &context)
{
    QPointer<ExpenseDialog> dialog = new ExpenseDialog(context, context.page());
    dialog->exec();
    delete dialog.data();
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeExpensesSection()
{
    return {DashboardSections::expenses,
            QStringLiteral("receipt_long"),
            QString(),
            90,
            {UserRole::owner, UserRole::manager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * { return new ExpensesSection(context); }};
}

// Nothing reads the value; it exists so that add() runs during static initialisation.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeExpensesSection);

} // namespace

} // namespace ledgora

/*
 * Asks for an amount and a reason and records them as cash put into or taken out of the drawer.
 * The kind given to the constructor decides the titles, the hint and whether the expense box
 * exists; save() checks the input, passes it to the ShiftStore and closes the dialog only on
 * success.
 */
#include "features/shifts/CashMoveDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ledgora {

const QString CashMoveDialog::paidInMessage = QStringLiteral("Cash paid in.");
const QString CashMoveDialog::paidOutMessage = QStringLiteral("Cash paid out.");

namespace {

// Any kind other than "in" is treated as a pay-out by this dialog.
bool isIn(const QString &kind)
{
    return kind == QStringLiteral("in");
}

} // namespace

CashMoveDialog::CashMoveDialog(DashboardContext &context, const QString &kind, QWidget *parent)
    : FormDialog(isIn(kind) ? QStringLiteral("Pay in") : QStringLiteral("Pay out"), 430,
                 isIn(kind) ? QStringLiteral("Pay in") : QStringLiteral("Pay out"), false, parent)
    , m_context(context)
    , m_kind(kind)
{
    setObjectName(isIn(kind) ? QStringLiteral("payInDialog") : QStringLiteral("payOutDialog"));
    m_amount = addTextField(QStringLiteral("Amount"), QStringLiteral("cashMoveAmountField"));
    MoneyInputFormatter::attach(m_amount->lineEdit());
    m_reason = addTextField(QStringLiteral("Reason"), QStringLiteral("cashMoveReasonField"));
    m_reason->lineEdit()->setPlaceholderText(isIn(kind) ? QStringLiteral("e.g. change from the bank")
                                                        : QStringLiteral("e.g. paying a porter"));
    // For a pay-in m_expense stays null, so expenseBox() can return null and save() tests the
    // pointer before reading the box.
    if (!isIn(kind)) {
        m_expense = new QCheckBox(QStringLiteral("Also record as an expense"), this);
        m_expense->setObjectName(QStringLiteral("cashMoveExpenseBox"));
        m_expense->setAccessibleName(m_expense->text());
        fields()->addWidget(m_expense);
    }
    m_amount->lineEdit()->setFocus();
}

void CashMoveDialog::save()
{
    const double amount = DashboardContext::number(m_amount->text());
    // Zero is refused here, unlike in the opening float and the closing count, where it is a valid
    // figure.
    if (amount <= 0) {
        m_context.showMessage(QStringLiteral("Enter an amount greater than zero."));
        return;
    }
    if (m_reason->text().trimmed().isEmpty()) {
        m_context.showMessage(QStringLiteral("Enter a reason."));
        return;
    }
    ShiftStore &shifts = m_context.store().shifts();
    // On a refusal the dialog stays open with the input kept, and the store's lastError() supplies
    // the message.
    if (!shifts.recordCashMove(m_kind, amount, m_reason->text(), m_expense && m_expense->isChecked())) {
        m_context.showMessage(shifts.lastError());
        return;
    }
    m_context.showMessage(isIn(m_kind) ? paidInMessage : paidOutMessage);
    accept();
}

} // namespace ledgora

#pragma once

#include "ui/widgets/FormDialog.h"

class QCheckBox;

namespace ledgora {

class DashboardContext;
class TextField;

// "Pay in" / "Pay out": cash put into or taken out of the drawer during the shift, with its
// reason (buying change, paying a porter). A pay-out can be recorded as an expense of the branch
// in the same step.
class LEDGORA_APP_EXPORT CashMoveDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString paidInMessage;  // "Cash paid in."
    static const QString paidOutMessage; // "Cash paid out."

    // kind: "in" or "out".
    CashMoveDialog(DashboardContext &context, const QString &kind, QWidget *parent = nullptr);
    TextField *amountField() const { return m_amount; }
    TextField *reasonField() const { return m_reason; }
    QCheckBox *expenseBox() const { return m_expense; }
    void save() override;

private:
    DashboardContext &m_context;
    QString m_kind;
    TextField *m_amount = nullptr;
    TextField *m_reason = nullptr;
    QCheckBox *m_expense = nullptr;
};

} // namespace ledgora

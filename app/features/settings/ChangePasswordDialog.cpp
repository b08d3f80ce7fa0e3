/*
 * Collects three hidden password texts and closes on save without judging them. The caller reads
 * them after acceptance, while the dialog still exists, and applies the static check itself.
 */
#include "features/settings/ChangePasswordDialog.h"

#include "ui/widgets/TextField.h"

#include <QPushButton>

namespace ledgora {

ChangePasswordDialog::ChangePasswordDialog(QWidget *parent)
    : FormDialog(tr("Change owner password"), dialogWidth, tr("Change password"), false, parent)
{
    setObjectName(QStringLiteral("changePasswordDialog"));
    m_current = addTextField(tr("Current password"), QStringLiteral("currentPassword"));
    m_new = addTextField(tr("New password"), QStringLiteral("newPassword"));
    m_confirm = addTextField(tr("Confirm new password"), QStringLiteral("confirmPassword"));
    for (TextField *field : {m_current, m_new, m_confirm})
        field->setPasswordHidden(true);
}

void ChangePasswordDialog::save()
{
    accept();
}

QString ChangePasswordDialog::currentPassword() const
{
    return m_current->text();
}

QString ChangePasswordDialog::newPassword() const
{
    return m_new->text();
}

QString ChangePasswordDialog::confirmation() const
{
    return m_confirm->text();
}

bool ChangePasswordDialog::newPasswordAccepted(const QString &newPassword, const QString &confirmation)
{
    // The length is in UTF-16 units and nothing is trimmed, so spaces count. "abc12" fails with 5;
    // "abc123" passes only if the confirmation is identical, including case.
    return newPassword.size() >= minimumLength && newPassword == confirmation;
}

} // namespace ledgora

#pragma once

#include "ui/widgets/FormDialog.h"

namespace ledgora {

class TextField;

// "Change owner password": the current password and the new one twice, all hidden. "Change
// password" gives yes; the caller checks the new password (newPasswordAccepted) and changes it.
class LEDGORA_APP_EXPORT ChangePasswordDialog : public FormDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 440;
    static constexpr int minimumLength = 6;

    explicit ChangePasswordDialog(QWidget *parent = nullptr);

    QString currentPassword() const;
    QString newPassword() const;
    QString confirmation() const;

    TextField *currentField() const { return m_current; }
    TextField *newField() const { return m_new; }
    TextField *confirmField() const { return m_confirm; }

    void save() override;

    // At least minimumLength characters, and the same as its confirmation. The current password
    // is not judged here: the sign-in that proves it does.
    static bool newPasswordAccepted(const QString &newPassword, const QString &confirmation);

private:
    TextField *m_current;
    TextField *m_new;
    TextField *m_confirm;
};

} // namespace ledgora

#pragma once

#include "core/models/Records.h"
#include "features/staff/StaffDialog.h"

class QLabel;

namespace ledgora {

class DashboardContext;
class TextField;

// "Change login email": the present address, the new one and a new temporary password. "Change
// email" does nothing while the trimmed new e-mail or the password is empty; otherwise
// changeEmployeeLoginEmail runs, and the dialog closes with a message that says whether the new
// login must confirm its e-mail first, or stays open and shows why it failed.
class LEDGORA_APP_EXPORT ChangeEmployeeEmailDialog : public StaffDialog
{
    Q_OBJECT
public:
    ChangeEmployeeEmailDialog(DashboardContext &context, const EmployeeRecord &employee,
                              QWidget *parent = nullptr);

    QLabel *currentEmailLabel() const { return m_current; }
    TextField *newEmailField() const { return m_email; }
    TextField *passwordField() const { return m_password; }

    void submit() override;

private:
    DashboardContext &m_context;
    EmployeeRecord m_employee;
    QLabel *m_current;
    TextField *m_email;
    TextField *m_password;
};

} // namespace ledgora

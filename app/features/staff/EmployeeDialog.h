#pragma once

#include "core/models/UserRole.h"
#include "features/staff/StaffDialog.h"

namespace ledgora {

class DashboardContext;
class DropdownField;
class TextField;

// "Add employee": name, e-mail, phone, role (cashier at first), for the owner the branch (the
// active one at first; anybody else's new employee goes to their own branch) and a temporary
// password. "Create employee" does nothing while the trimmed name or e-mail or the password is
// empty; an e-mail already used in the business is refused with a message before any backend
// call; otherwise addEmployee runs, and the dialog closes on success with a message that says
// whether the new login must confirm its e-mail first, or stays open and shows why it failed.
// The button stays usable while the request runs.
class LEDGORA_APP_EXPORT EmployeeDialog : public StaffDialog
{
    Q_OBJECT
public:
    EmployeeDialog(DashboardContext &context, QWidget *parent = nullptr);

    TextField *nameField() const { return m_name; }
    TextField *emailField() const { return m_email; }
    TextField *phoneField() const { return m_phone; }
    DropdownField *roleField() const { return m_roleField; }
    DropdownField *branchField() const { return m_branchField; } // null unless the owner's
    TextField *passwordField() const { return m_password; }
    UserRole role() const { return m_role; }
    QString branchId() const { return m_branchId; }

    void submit() override;

private:
    DashboardContext &m_context;
    TextField *m_name;
    TextField *m_email;
    TextField *m_phone;
    DropdownField *m_roleField;
    DropdownField *m_branchField = nullptr;
    TextField *m_password;
    UserRole m_role = UserRole::cashier;
    QString m_branchId;
};

} // namespace ledgora

#pragma once

#include "core/models/Records.h"
#include "features/staff/StaffDialog.h"

namespace ledgora {

class DashboardContext;
class DropdownField;
class TextField;

// "Edit employee": name, the login e-mail (read only; "Change login email" replaces it), phone,
// role and branch, as the record has them. "Save changes" does nothing while the trimmed name is
// empty; otherwise updateEmployee runs, and the dialog closes with "Employee updated." or stays
// open and shows why it failed.
class LEDGORA_APP_EXPORT EditEmployeeDialog : public StaffDialog
{
    Q_OBJECT
public:
    EditEmployeeDialog(DashboardContext &context, const EmployeeRecord &employee, QWidget *parent = nullptr);

    TextField *nameField() const { return m_name; }
    TextField *loginEmailField() const { return m_loginEmail; }
    TextField *phoneField() const { return m_phone; }
    DropdownField *roleField() const { return m_roleField; }
    DropdownField *branchField() const { return m_branchField; }
    UserRole role() const { return m_role; }
    QString branchId() const { return m_branchId; }

    void submit() override;

private:
    DashboardContext &m_context;
    EmployeeRecord m_employee;
    TextField *m_name;
    TextField *m_loginEmail;
    TextField *m_phone;
    DropdownField *m_roleField;
    DropdownField *m_branchField;
    UserRole m_role;
    QString m_branchId;
};

} // namespace ledgora

/*
 * Edits an employee's name, phone, role and branch, starting from a copy of the record. Text is
 * read from the fields at submit time, while role and branch are tracked in members that change
 * when the user picks an entry. The staff store receives the original record together with the new
 * values, and its asynchronous outcome decides whether the dialog closes.
 */
#include "features/staff/EditEmployeeDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/staff/StaffOutcome.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace ledgora {

namespace {

const QString updatedMessage = QStringLiteral("Employee updated.");
const QString updateFallback = QStringLiteral("Could not update this employee. Please try again.");

} // namespace

// The role and branch start from the record, so a value the user never touches is sent back as it
// was, whatever the dropdown shows.
EditEmployeeDialog::EditEmployeeDialog(DashboardContext &context, const EmployeeRecord &employee,
                                       QWidget *parent)
    : StaffDialog(QStringLiteral("Edit employee"), 500, QStringLiteral("Save changes"), true, parent)
    , m_context(context)
    , m_employee(employee)
    , m_role(employee.role)
    , m_branchId(employee.branch_id)
{
    setObjectName(QStringLiteral("editEmployeeDialog"));
    m_name = addTextField(QStringLiteral("Name"), QStringLiteral("employeeName"));
    m_name->setText(employee.full_name);
    m_loginEmail = addTextField(QStringLiteral("Login email"), QStringLiteral("employeeLoginEmail"));
    m_loginEmail->setText(employee.email);
    // Read only rather than disabled, so the address can still be selected and copied. submit()
    // doesn't read this field.
    m_loginEmail->lineEdit()->setReadOnly(true);
    addNote(QStringLiteral("Use Change login email to correct this address."), QStringLiteral("loginEmailNote"));
    m_phone = addTextField(QStringLiteral("Phone"), QStringLiteral("employeePhone"));
    m_phone->setText(employee.phone);

    m_roleField = addDropdown(QStringLiteral("Role"), QStringLiteral("employeeRole"));
    fillRoleChoices(m_roleField->comboBox(), m_role);
    // activated fires for a user's choice, not for changes made in code, so filling the list
    // leaves m_role alone. The index is used directly in employeeRoles(), so the entries must be
    // in that same order.
    connect(m_roleField->comboBox(), &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < employeeRoles().size())
            m_role = employeeRoles()[index];
    });
    m_branchField = addDropdown(QStringLiteral("Branch"), QStringLiteral("employeeBranch"));
    fillBranchChoices(m_branchField->comboBox(), context.store().business().branches, m_branchId);
    // Here the identifier comes from the entry's own data rather than its position, so the order
    // of the branches doesn't matter. A negative index means no entry and keeps the present
    // branch.
    connect(m_branchField->comboBox(), &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_branchId = m_branchField->comboBox()->itemData(index).toString();
    });
    mainButton()->setObjectName(QStringLiteral("saveEmployeeButton"));
}

void EditEmployeeDialog::submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    AppStore &store = m_context.store();
    // The name and phone go out trimmed. An empty phone is allowed and is passed on as an empty
    // string.
    QCoro::connect(outcomeOf(store.staff().updateEmployee(m_branchId, m_employee, name,
                                                          m_phone->text().trimmed(), m_role),
                             updateFallback),
                   this, [this](const StaffOutcome &outcome) {
                       // An answer that arrives after the user has closed the dialog is ignored,
                       // though the update itself may have taken place.
                       if (!isVisible())
                           return;
                       if (outcome.ok) {
                           accept();
                           m_context.showMessage(updatedMessage);
                       } else {
                           m_context.showMessage(outcome.message);
                       }
                   });
}

} // namespace ledgora

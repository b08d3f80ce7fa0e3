/*
 * Gathers the details of a new employee and asks the staff store to create the login. The
 * constructor settles the starting branch from the session, and only an owner gets a dropdown to
 * change it. submit() applies its checks in order: required fields, then the duplicate e-mail,
 * then the asynchronous request. The callback closes the dialog on success and otherwise keeps the
 * entered values for another try.
 */
#include "features/staff/EmployeeDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/staff/StaffOutcome.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>

namespace ledgora {

namespace {

const QString emailUsedMessage = QStringLiteral("Email already used in this business.");
const QString createdMustVerify =
    QStringLiteral("Employee created. They must verify their email before first login.");
const QString createdCanSignIn = QStringLiteral("Employee created. They can sign in now.");
const QString createFallback =
    QStringLiteral("Could not create this employee. Please check the details and try again.");

} // namespace

EmployeeDialog::EmployeeDialog(DashboardContext &context, QWidget *parent)
    : StaffDialog(QStringLiteral("Add employee"), 500, QStringLiteral("Create employee"), true, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("employeeDialog"));
    const AppStore &store = context.store();
    const bool owner = store.session().isOwner();
    // An owner starts from the branch now active in the business. Others are fixed to the branch
    // of their own user record, and a session without a current user leaves the identifier empty.
    m_branchId = owner ? store.business().currentBranchId()
                       : (store.session().current_user ? store.session().current_user->branch_id : QString());

    m_name = addTextField(QStringLiteral("Name"), QStringLiteral("employeeName"));
    m_email = addTextField(QStringLiteral("Email"), QStringLiteral("employeeEmail"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_phone = addTextField(QStringLiteral("Phone"), QStringLiteral("employeePhone"));
    m_roleField = addDropdown(QStringLiteral("Role"), QStringLiteral("employeeRole"));
    // m_role already holds its default from the class declaration, so the list opens on the same
    // role that submit() would send.
    fillRoleChoices(m_roleField->comboBox(), m_role);
    // The list position is looked up in employeeRoles(), so both must keep one order. The bounds
    // check ignores an index outside that list.
    connect(m_roleField->comboBox(), &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < employeeRoles().size())
            m_role = employeeRoles()[index];
    });
    // Without this dropdown m_branchField stays null, so code that uses branchField() must check
    // it. m_branchId is valid to read in both cases.
    if (owner) {
        m_branchField = addDropdown(QStringLiteral("Branch"), QStringLiteral("employeeBranch"));
        fillBranchChoices(m_branchField->comboBox(), store.business().branches, m_branchId);
        connect(m_branchField->comboBox(), &QComboBox::activated, this, [this](int index) {
            const QString id = m_branchField->comboBox()->itemData(index).toString();
            // With index -1, itemData gives an invalid value and so an empty string. The check
            // keeps that from replacing the chosen branch.
            if (index >= 0)
                m_branchId = id;
        });
    }
    m_password = addPasswordField(QStringLiteral("Temporary password"), QStringLiteral("employeePassword"));
    mainButton()->setObjectName(QStringLiteral("createEmployeeButton"));
}

void EmployeeDialog::submit()
{
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // Phone is left out of this check because it is optional. The password is taken untrimmed, so
    // its leading and trailing spaces count.
    if (name.isEmpty() || email.isEmpty() || password.isEmpty())
        return;
    AppStore &store = m_context.store();
    if (store.staff().isEmployeeEmailUsed(m_email->text())) {
        m_context.showMessage(emailUsedMessage);
        return;
    }
    // The arguments are read from the fields now, so typing while the request runs doesn't change
    // what was sent.
    QCoro::connect(outcomeOf(store.staff().addEmployee(m_branchId, email, name, m_phone->text().trimmed(),
                                                       m_role, password),
                             createFallback),
                   this, [this](const StaffOutcome &outcome) {
                       // The callback doesn't run once the dialog is destroyed. This check covers
                       // a dialog that is closed but still exists.
                       if (!isVisible())
                           return;
                       if (outcome.ok) {
                           accept();
                           m_context.showMessage(outcome.needsConfirmation ? createdMustVerify
                                                                           : createdCanSignIn);
                       } else {
                           m_context.showMessage(outcome.message);
                       }
                   });
}

} // namespace ledgora

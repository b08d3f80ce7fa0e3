/*
 * Collects a new login e-mail and a temporary password for one employee and sends them to the
 * staff store. The constructor copies the employee record and builds the fields, and submit()
 * reads them when the main button asks for it. The request runs asynchronously: submit() returns
 * at once, and the callback later closes the dialog or leaves it open with the error. Messages go
 * through the dashboard context, which must outlive the dialog.
 */
#include "features/staff/ChangeEmployeeEmailDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/staff/StaffOutcome.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

const QString changedMustVerify =
    QStringLiteral("Login email changed. The employee must verify the new email before signing in.");
const QString changedCanSignIn =
    QStringLiteral("Login email changed. The employee can sign in with the new email.");
const QString changeFallback =
    QStringLiteral("Could not change the login email. Please check the email and try again.");

} // namespace

ChangeEmployeeEmailDialog::ChangeEmployeeEmailDialog(DashboardContext &context,
                                                     const EmployeeRecord &employee, QWidget *parent)
    : StaffDialog(QStringLiteral("Change login email"), 500, QStringLiteral("Change email"), true, parent)
    , m_context(context)
    , m_employee(employee)
{
    setObjectName(QStringLiteral("changeEmployeeEmailDialog"));
    m_current = new QLabel(QStringLiteral("Current email: ") + employee.email);
    m_current->setObjectName(QStringLiteral("currentEmailLabel"));
    m_current->setWordWrap(true);
    // Lets the user copy the present address, for example to correct a typing error in it.
    m_current->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_current->setFont(AppTheme::font(14));
    m_current->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::brightText).name()));
    content()->addWidget(m_current);

    m_email = addTextField(QStringLiteral("New email"), QStringLiteral("newEmail"));
    // These hints steer on-screen keyboards only. They don't check what is typed, so the backend's
    // answer decides whether the address is accepted.
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = addPasswordField(QStringLiteral("New temporary password"), QStringLiteral("newPassword"));
    addNote(QStringLiteral("The employee will use this password with the new email."),
            QStringLiteral("newPasswordNote"));
    QLabel *warning = addNote(QStringLiteral("The old login will lose access to this business. The new "
                                             "email may need verification before first login."),
                              QStringLiteral("changeEmailNote"));
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::hintText).name()));
    mainButton()->setObjectName(QStringLiteral("changeEmailButton"));
}

void ChangeEmployeeEmailDialog::submit()
{
    const QString email = m_email->text().trimmed();
    // Unlike the e-mail, the password is not trimmed: spaces at its ends are part of it, and a
    // password of spaces alone passes the check below.
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty())
        return;
    AppStore &store = m_context.store();
    // Passing this as the context ties the callback to the dialog's lifetime: if the dialog is
    // destroyed first, the callback doesn't run.
    QCoro::connect(outcomeOf(store.staff().changeEmployeeLoginEmail(m_employee, email, password),
                             changeFallback),
                   this, [this](const StaffOutcome &outcome) {
                       // A dialog can be closed without being destroyed yet. The request is not
                       // cancelled by that, but its result is then dropped without a message.
                       if (!isVisible())
                           return;
                       if (outcome.ok) {
                           // The dialog closes before the message is shown through the context.
                           accept();
                           m_context.showMessage(outcome.needsConfirmation ? changedMustVerify
                                                                           : changedCanSignIn);
                       } else {
                           m_context.showMessage(outcome.message);
                       }
                   });
}

} // namespace ledgora

/*
 * Lists the staff logins as one widget per employee and turns taps and menu choices into modal
 * dialogs or store calls. The constructor builds the widgets and ends with refresh(), which reads
 * the store anew, makes fresh rows and picks the list page or the empty page. Row handlers hold
 * their own copy of the record, so a chosen action doesn't depend on the row that started it. Form
 * dialogs run through StaffDialog::run(), while removal and password reset wait on the store
 * through outcomeOf() and report in a message. A static initializer at the end registers the
 * section with its roles.
 */
#include "features/staff/EmployeesSection.h"

#include "core/store/AppStore.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/staff/ChangeEmployeeEmailDialog.h"
#include "features/staff/EditEmployeeDialog.h"
#include "features/staff/EmployeeDialog.h"
#include "features/staff/EmployeeLoginHistoryDialog.h"
#include "features/staff/EmployeeRow.h"
#include "features/staff/StaffOutcome.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/EmptyMessage.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ledgora {

namespace {

const QString removedMessage = QStringLiteral("Employee access removed.");
const QString removeFallback = QStringLiteral("Could not remove this employee. Please try again.");
// The e-mail address and a full stop are appended when the message is shown, so the trailing space
// must stay.
const QString resetSentPrefix = QStringLiteral("Password reset email sent to ");
const QString resetFallback = QStringLiteral("Could not send the password reset email. Please try again.");

} // namespace

EmployeesSection::EmployeesSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::employees, parent)
{
    setObjectName(QStringLiteral("employeesSection"));

    m_add = new QPushButton(QStringLiteral("Add employee"));
    m_add->setObjectName(QStringLiteral("addEmployeeButton"));
    m_add->setIcon(materialIcon(QStringLiteral("add"), QColor(AppTheme::onAccent), 18));
    m_add->setIconSize({18, 18});
    m_add->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_add, QStringLiteral("filled"));
    connect(m_add, &QPushButton::clicked, this, &EmployeesSection::employeeDialog);

    // The order of the two addWidget() calls fixes the page numbers: 0 is the list, 1 the empty
    // message. refresh() and showsEmptyMessage() use these numbers directly.
    m_stack = new QStackedWidget;
    m_list = listCard(QList<QWidget *>{});
    m_list->setObjectName(QStringLiteral("employeesList"));
    m_stack->addWidget(m_list);
    m_empty = new EmptyMessage(QStringLiteral("badge"), QStringLiteral("No staff accounts yet."));
    m_empty->setObjectName(QStringLiteral("employeesEmptyMessage"));
    m_stack->addWidget(listCard(QList<QWidget *>{m_empty}));

    m_frame = moduleFrame(context, m_stack, DashboardSections::frameTitle(DashboardSections::employees), m_add);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // Must come last: refresh() uses the frame, the list card and the stack made above.
    refresh();
}

// The owner gets the whole staff list; any other role gets only what branchEmployees() returns.
// refresh() builds its rows in this order.
QList<EmployeeRecord> EmployeesSection::listedEmployees() const
{
    const AppStore &store = context().store();
    return store.session().isOwner() ? store.staff().employees : store.staff().branchEmployees();
}

bool EmployeesSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

// Builds two lines of text split by the newline after the e-mail. For an employee with no last
// login and a count of 0, the second line reads "Last login: Never • Logins: 0". The branch lookup
// may give null, in which case a dash takes the place of its name.
QString EmployeesSection::employeeSubtitle(const EmployeeRecord &employee) const
{
    const BranchRecord *branch = context().store().business().branchById(employee.branch_id);
    const QString lastLogin = employee.last_login_at ? DashboardContext::dateTime(*employee.last_login_at)
                                                     : QStringLiteral("Never");
    return roleLabel(employee.role) + QStringLiteral(" • ") + (branch ? branch->name : QStringLiteral("-"))
           + QStringLiteral(" • ") + employee.email + QLatin1Char('\n') + QStringLiteral("Last login: ")
           + lastLogin + QStringLiteral(" • Logins: ") + QString::number(employee.login_count);
}

// Rebuilds each row from the store's present state instead of updating the old ones, so pointers
// taken earlier from rows() should not be kept across a call.
void EmployeesSection::refresh()
{
    m_frame->refresh();
    const bool owner = context().store().session().isOwner();
    QList<QWidget *> widgets;
    m_rows.clear();
    for (const EmployeeRecord &employee : listedEmployees()) {
        auto *row = new EmployeeRow(employee, employeeSubtitle(employee), owner);
        // Only the owner's rows are connected, matching the flag given to the row, which makes it
        // tappable and gives it a menu.
        if (owner) {
            // The record is captured by value: the loop's reference ends with the loop, but the
            // handler runs much later.
            connect(row, &EmployeeRow::tapped, this, [this, employee] { editEmployeeDialog(employee); });
            connect(row, &EmployeeRow::menuChosen, this, [this, employee](EmployeeMenuEntry entry) {
                // After the menu has closed and its row's stack has unwound: the dialogs are
                // modal, and the list may be rebuilt while they are open.
                QTimer::singleShot(0, this, [this, employee, entry] { runMenuEntry(employee, entry); });
            });
        }
        m_rows.append(row);
        widgets.append(row);
    }
    m_list->setRows(widgets);
    m_stack->setCurrentIndex(m_rows.isEmpty() ? 1 : 0);
}

// Runs from a zero timer after the menu choice, so the state is checked again here: by then the
// section's page may no longer be shown.
void EmployeesSection::runMenuEntry(const EmployeeRecord &employee, EmployeeMenuEntry entry)
{
    if (!context().isShown())
        return;
    // The login history is exempt from the connection check. Because of the short-circuit,
    // requireConnection() isn't even called for it.
    if (entry != EmployeeMenuEntry::loginHistory && !context().requireConnection())
        return;
    switch (entry) {
    case EmployeeMenuEntry::edit:
        editEmployeeDialog(employee);
        break;
    case EmployeeMenuEntry::changeEmail:
        changeEmployeeEmailDialog(employee);
        break;
    case EmployeeMenuEntry::passwordReset:
        sendEmployeePasswordReset(employee);
        break;
    case EmployeeMenuEntry::loginHistory:
        showEmployeeLoginHistory(employee);
        break;
    case EmployeeMenuEntry::remove:
        removeEmployeeConfirm(employee);
        break;
    }
}

void EmployeesSection::employeeDialog()
{
    if (!context().requireConnection())
        return;
    // The dialog must be made with new, since StaffDialog::run() deletes it when it closes.
    StaffDialog::run(new EmployeeDialog(context(), context().page()));
}

void EmployeesSection::editEmployeeDialog(const EmployeeRecord &employee)
{
    StaffDialog::run(new EditEmployeeDialog(context(), employee, context().page()));
}

void EmployeesSection::changeEmployeeEmailDialog(const EmployeeRecord &employee)
{
    StaffDialog::run(new ChangeEmployeeEmailDialog(context(), employee, context().page()));
}

void EmployeesSection::showEmployeeLoginHistory(const EmployeeRecord &employee)
{
    StaffDialog::run(new EmployeeLoginHistoryDialog(employee, context().page()));
}

// Asks first and touches the store only after a yes. The list isn't changed here; the outcome only
// leads to a message.
void EmployeesSection::removeEmployeeConfirm(const EmployeeRecord &employee)
{
    const QString text = employee.full_name + QStringLiteral(" will no longer be able to access ")
                         + context().store().business().business_name
                         + QStringLiteral(". Their Auth account is not deleted.");
    if (!ConfirmDialog::ask(context().page(), QStringLiteral("Remove employee?"), text, QStringLiteral("Cancel"),
                            QStringLiteral("Remove")))
        return;
    // The call returns at once and the lambda runs when the operation ends. Passing this as
    // context drops the callback if the section is destroyed first.
    QCoro::connect(outcomeOf(context().store().staff().deactivateEmployee(employee), removeFallback), this,
                   [this](const StaffOutcome &outcome) {
                       // The user may have left the page while the operation ran; then the result
                       // is dropped without a message.
                       if (!context().isShown())
                           return;
                       context().showMessage(outcome.ok ? removedMessage : outcome.message);
                   });
}

void EmployeesSection::sendEmployeePasswordReset(const EmployeeRecord &employee)
{
    // Copied because the lambda needs the address after this method has returned, when the
    // caller's record may be gone.
    const QString email = employee.email;
    QCoro::connect(outcomeOf(context().store().staff().sendEmployeePasswordReset(email), resetFallback), this,
                   [this, email](const StaffOutcome &outcome) {
                       if (!context().isShown())
                           return;
                       context().showMessage(outcome.ok ? resetSentPrefix + email + QLatin1Char('.')
                                                        : outcome.message);
                   });
}

} // namespace ledgora

namespace ledgora {

namespace {

// Managers are listed beside the owner because listedEmployees() has a branch-only view for them.
// The final lambda makes the section only when called with a context.
SectionEntry describeEmployeesSection()
{
    return {DashboardSections::employees,
            QStringLiteral("badge"),
            QString(),
            110,
            {UserRole::owner, UserRole::manager},
            [](DashboardContext &context) -> DashboardSection * { return new EmployeesSection(context); }};
}

// Initializing this constant is what registers the section. Its value is never read, hence
// maybe_unused.
[[maybe_unused]] const bool registered = SectionRegistry::add(&describeEmployeesSection);

} // namespace

} // namespace ledgora

/*
 * Turns store operations that report failure by exception into plain StaffOutcome values, and
 * fills the role and branch drop-downs of the staff forms. Both outcomeOf() overloads send
 * standard exceptions through failure(), which picks the message.
 */
#include "features/staff/StaffOutcome.h"

#include "core/models/ErrorTranslation.h"
#include "core/store/staff/StaffStore.h"

#include <QComboBox>

namespace ledgora {

namespace {

// The two store errors carry their own sentence and are tested first; any other error is
// translated with the fallback. The dynamic_cast needs the original object, so callers must catch
// by reference.
StaffOutcome failure(const std::exception &error, const QString &fallback)
{
    StaffOutcome outcome;
    if (const auto *notAdded = dynamic_cast<const EmployeeLoginNotAddedError *>(&error))
        outcome.message = notAdded->message();
    else if (const auto *notUsed = dynamic_cast<const EmployeePasswordNotUsedError *>(&error))
        outcome.message = notUsed->message();
    else
        outcome.message = userFriendlyError(error, fallback);
    return outcome;
}

} // namespace

// The operation and the fallback are taken by value so that they live in the coroutine's frame
// while it is suspended.
QCoro::Task<StaffOutcome> outcomeOf(QCoro::Task<bool> operation, QString fallback)
{
    std::optional<StaffOutcome> failed;
    StaffOutcome outcome;
    try {
        outcome.needsConfirmation = co_await std::move(operation);
        // Reached only if the wait didn't throw.
        outcome.ok = true;
    } catch (const std::exception &error) {
        failed = failure(error, fallback);
    } catch (...) {
        // Something not derived from std::exception has no text to translate, so the fallback is
        // used as it is.
        failed = StaffOutcome{false, false, fallback};
    }
    co_return failed ? *failed : outcome;
}

QCoro::Task<StaffOutcome> outcomeOf(QCoro::Task<void> operation, QString fallback)
{
    std::optional<StaffOutcome> failed;
    try {
        co_await std::move(operation);
    } catch (const std::exception &error) {
        failed = failure(error, fallback);
    } catch (...) {
        failed = StaffOutcome{false, false, fallback};
    }
    co_return failed ? *failed : StaffOutcome{true, false, QString()};
}

const QList<UserRole> &employeeRoles()
{
    static const QList<UserRole> roles = {UserRole::manager, UserRole::cashier, UserRole::stockManager,
                                          UserRole::accountant};
    return roles;
}

void fillRoleChoices(QComboBox *combo, UserRole current)
{
    combo->clear();
    for (UserRole role : employeeRoles())
        combo->addItem(roleLabel(role), roleStoredLabel(role));
    // A role outside the list, such as owner, gives index -1, which leaves nothing chosen.
    combo->setCurrentIndex(employeeRoles().indexOf(current));
}

void fillBranchChoices(QComboBox *combo, const QList<BranchRecord> &branches, const QString &current)
{
    combo->clear();
    int chosen = -1;
    for (const BranchRecord &branch : branches) {
        // The count before adding is the index the new item will get: with two items present, the
        // match becomes item 2.
        if (branch.id == current)
            chosen = combo->count();
        combo->addItem(branch.name, branch.id);
    }
    combo->setCurrentIndex(chosen);
}

} // namespace ledgora

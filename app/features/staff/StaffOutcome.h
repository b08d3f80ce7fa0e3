#pragma once

#include "core/models/Records.h"
#include "core/models/UserRole.h"

#include <QList>
#include <QString>

#include <QCoroTask>

class QComboBox;

namespace ledgora {

// How a staff operation ended, as a screen shows it: on failure the sentence for the message bar
// (userFriendlyError of the error with the screen's fallback; for a login made but not added to
// the business, the store's own sentence, which tells the owner how to finish it).
struct StaffOutcome
{
    bool ok = false;
    bool needsConfirmation = false; // operations that make a login: it must confirm its e-mail
    QString message;
};

// Waits for the operation and catches whatever it raises. Never raises.
QCoro::Task<StaffOutcome> outcomeOf(QCoro::Task<bool> operation, QString fallback);
QCoro::Task<StaffOutcome> outcomeOf(QCoro::Task<void> operation, QString fallback);

// The roles offered to employees, in this order: manager, cashier, stock manager, accountant.
const QList<UserRole> &employeeRoles();
// Fills a drop-down with the employee roles by their shown text, the given one chosen.
void fillRoleChoices(QComboBox *combo, UserRole current);
// Fills a drop-down with the branches by name (value: the id), the given one chosen; none is
// shown chosen when the id names no branch.
void fillBranchChoices(QComboBox *combo, const QList<BranchRecord> &branches, const QString &current);

} // namespace ledgora

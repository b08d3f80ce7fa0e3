#pragma once

#include <QString>

namespace ledgora {

// The roles of a business, in this order. Each has a text stored in the backend and a text shown
// to users; roleFromLabel reads either back.
enum class UserRole { owner, manager, cashier, stockManager, accountant };

// "owner", "manager", "cashier", "stock_manager", "accountant"
QString roleStoredLabel(UserRole role);
// "Owner", "Manager", "Cashier", "Stock Manager", "Accountant"
QString roleLabel(UserRole role);
// Any role text, stored or shown, in any case and with blanks around it; anything unknown
// (the empty text included) is a cashier, the role with the fewest rights.
UserRole roleFromLabel(const QString &text);

} // namespace ledgora

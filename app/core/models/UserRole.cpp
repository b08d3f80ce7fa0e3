#include "core/models/UserRole.h"

namespace ledgora {

QString roleStoredLabel(UserRole role)
{
    switch (role) {
    case UserRole::owner:
        return QStringLiteral("owner");
    case UserRole::manager:
        return QStringLiteral("manager");
    case UserRole::cashier:
        return QStringLiteral("cashier");
    case UserRole::stockManager:
        return QStringLiteral("stock_manager");
    case UserRole::accountant:
        return QStringLiteral("accountant");
    }
    return QStringLiteral("cashier");
}

QString roleLabel(UserRole role)
{
    switch (role) {
    case UserRole::owner:
        return QStringLiteral("Owner");
    case UserRole::manager:
        return QStringLiteral("Manager");
    case UserRole::cashier:
        return QStringLiteral("Cashier");
    case UserRole::stockManager:
        return QStringLiteral("Stock Manager");
    case UserRole::accountant:
        return QStringLiteral("Accountant");
    }
    return QStringLiteral("Cashier");
}

UserRole roleFromLabel(const QString &text)
{
    const QString key = text.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (key == QLatin1String("owner"))
        return UserRole::owner;
    if (key == QLatin1String("manager"))
        return UserRole::manager;
    if (key == QLatin1String("cashier"))
        return UserRole::cashier;
    if (key == QLatin1String("stock manager"))
        return UserRole::stockManager;
    if (key == QLatin1String("accountant"))
        return UserRole::accountant;
    return UserRole::cashier;
}

} // namespace ledgora

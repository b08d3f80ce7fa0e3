#include "features/dashboard/presentation/DashboardSections.h"

#include <QHash>

namespace ledgora {

QStringList DashboardSections::all()
{
    return {overview, sales,     history,   credit,  inventory,   purchases, customers,
            suppliers, expenses, reports,   employees, aiAssistant, settings};
}

QStringList DashboardSections::forRole(UserRole role)
{
    switch (role) {
    case UserRole::owner:
        return all();
    case UserRole::manager: {
        QStringList sections = all();
        sections.removeAll(settings);
        return sections;
    }
    case UserRole::cashier:
        return {sales, reports, aiAssistant};
    case UserRole::stockManager:
        return {inventory, purchases, suppliers, aiAssistant};
    case UserRole::accountant:
        return {history, credit, expenses, reports, aiAssistant};
    }
    return {sales, reports, aiAssistant};
}

QString DashboardSections::home(const QStringList &sections)
{
    if (sections.contains(overview) || sections.isEmpty())
        return overview;
    return sections.first();
}

QString DashboardSections::icon(const QString &name)
{
    static const QHash<QString, QString> icons = {
        {overview, QStringLiteral("home")},
        {sales, QStringLiteral("point_of_sale")},
        {history, QStringLiteral("history")},
        {credit, QStringLiteral("account_balance_wallet")},
        {inventory, QStringLiteral("inventory_2")},
        {purchases, QStringLiteral("local_shipping")},
        {customers, QStringLiteral("people_alt")},
        {suppliers, QStringLiteral("factory")},
        {expenses, QStringLiteral("receipt_long")},
        {reports, QStringLiteral("bar_chart")},
        {employees, QStringLiteral("badge")},
        {aiAssistant, QStringLiteral("auto_awesome")},
        {settings, QStringLiteral("settings")},
    };
    return icons.value(name, QStringLiteral("settings"));
}

QString DashboardSections::frameTitle(const QString &name)
{
    if (name == credit)
        return QStringLiteral("Credit / Debt");
    if (name == purchases)
        return QStringLiteral("Purchases / Stock In");
    if (name == reports)
        return QStringLiteral("Daily Sales Report");
    return name;
}

QString DashboardSections::objectKey(const QString &name)
{
    QString key = name;
    key.remove(QLatin1Char(' '));
    return key;
}

} // namespace ledgora

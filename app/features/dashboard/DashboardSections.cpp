#include "features/dashboard/DashboardSections.h"

#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

QStringList DashboardSections::all()
{
    QStringList names;
    for (const SectionEntry &entry : SectionRegistry::entries())
        names.append(entry.name);
    return names;
}

QStringList DashboardSections::forRole(UserRole role)
{
    QStringList names;
    for (const SectionEntry &entry : SectionRegistry::entries()) {
        if (entry.roles.contains(role))
            names.append(entry.name);
    }
    return names;
}

QString DashboardSections::home(const QStringList &sections)
{
    if (sections.contains(overview) || sections.isEmpty())
        return overview;
    return sections.first();
}

QString DashboardSections::icon(const QString &name)
{
    const SectionEntry *entry = SectionRegistry::find(name);
    return entry && !entry->icon.isEmpty() ? entry->icon : QStringLiteral("settings");
}

QString DashboardSections::frameTitle(const QString &name)
{
    const SectionEntry *entry = SectionRegistry::find(name);
    return entry && !entry->frameTitle.isEmpty() ? entry->frameTitle : name;
}

QString DashboardSections::objectKey(const QString &name)
{
    QString key = name;
    key.remove(QLatin1Char(' '));
    return key;
}

} // namespace ledgora

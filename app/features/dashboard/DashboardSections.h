#pragma once

#include "core/models/UserRole.h"
#include "AppExport.h"

#include <QString>
#include <QStringList>

namespace ledgora {

// The dashboard's sections by name (the names are also the sidebar labels). What each section is
// (its icon, frame title, roles and how it is made) comes from its area's entry in the
// SectionRegistry; the lookups below read it from there.
class LEDGORA_APP_EXPORT DashboardSections
{
public:
    static inline const QString overview = QStringLiteral("Overview");
    static inline const QString sales = QStringLiteral("Sales");
    static inline const QString history = QStringLiteral("History");
    static inline const QString credit = QStringLiteral("Credit");
    static inline const QString inventory = QStringLiteral("Inventory");
    static inline const QString purchases = QStringLiteral("Purchases");
    static inline const QString customers = QStringLiteral("Customers");
    static inline const QString suppliers = QStringLiteral("Suppliers");
    static inline const QString expenses = QStringLiteral("Expenses");
    static inline const QString reports = QStringLiteral("Reports");
    static inline const QString employees = QStringLiteral("Employees");
    static inline const QString aiAssistant = QStringLiteral("AI Assistant");
    static inline const QString settings = QStringLiteral("Settings");

    // Every registered section, in sidebar order.
    static QStringList all();
    // The sections a role works in, in sidebar order.
    static QStringList forRole(UserRole role);
    // "Overview" when the list holds it, else its first entry.
    static QString home(const QStringList &sections);
    // The icon glyph of a section; a name the dashboard does not know gets the gear.
    static QString icon(const QString &name);
    // The title of a section's frame ("Credit / Debt", "Daily Sales Report", ...).
    static QString frameTitle(const QString &name);
    // "AI Assistant" -> "AIAssistant": the section's part of its widgets' object names.
    static QString objectKey(const QString &name);
};

} // namespace ledgora

// The "AI Assistant" section: questions about the business answered from its own figures.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeAssistantSection()
{
    return {DashboardSections::aiAssistant,
            QStringLiteral("auto_awesome"),
            QString(),
            120,
            {UserRole::owner, UserRole::manager, UserRole::cashier, UserRole::stockManager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::aiAssistant);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeAssistantSection);

} // namespace

} // namespace ledgora

// The "Inventory" section: products and their stock.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeInventorySection()
{
    return {DashboardSections::inventory,
            QStringLiteral("inventory_2"),
            QString(),
            50,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::inventory);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeInventorySection);

} // namespace

} // namespace ledgora

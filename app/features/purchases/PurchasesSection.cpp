// The "Purchases" section: stock received from suppliers.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describePurchasesSection()
{
    return {DashboardSections::purchases,
            QStringLiteral("local_shipping"),
            QStringLiteral("Purchases / Stock In"),
            60,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::purchases);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describePurchasesSection);

} // namespace

} // namespace ledgora

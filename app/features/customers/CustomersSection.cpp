// The "Customers" section: customers, their spending and their debts.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeCustomersSection()
{
    return {DashboardSections::customers,
            QStringLiteral("people_alt"),
            QString(),
            70,
            {UserRole::owner, UserRole::manager},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::customers);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeCustomersSection);

} // namespace

} // namespace ledgora

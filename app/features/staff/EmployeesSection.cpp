// The "Employees" section: staff logins, roles and branches.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeEmployeesSection()
{
    return {DashboardSections::employees,
            QStringLiteral("badge"),
            QString(),
            110,
            {UserRole::owner, UserRole::manager},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::employees);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeEmployeesSection);

} // namespace

} // namespace ledgora

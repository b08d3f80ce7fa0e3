// The "Suppliers" section.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeSuppliersSection()
{
    return {DashboardSections::suppliers,
            QStringLiteral("factory"),
            QString(),
            80,
            {UserRole::owner, UserRole::manager, UserRole::stockManager},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::suppliers);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeSuppliersSection);

} // namespace

} // namespace ledgora

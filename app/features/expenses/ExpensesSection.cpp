// The "Expenses" section.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeExpensesSection()
{
    return {DashboardSections::expenses,
            QStringLiteral("receipt_long"),
            QString(),
            90,
            {UserRole::owner, UserRole::manager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::expenses);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeExpensesSection);

} // namespace

} // namespace ledgora

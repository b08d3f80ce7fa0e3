// The "Credit" section: credit sales and their repayments.
// Until its screens are built, the section is the dashboard's placeholder; the section that
// replaces it registers here in its place.

#include "features/dashboard/blocks/PlaceholderSection.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"

namespace ledgora {

namespace {

SectionEntry describeCreditSection()
{
    return {DashboardSections::credit,
            QStringLiteral("account_balance_wallet"),
            QStringLiteral("Credit / Debt"),
            40,
            {UserRole::owner, UserRole::manager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * {
                return new PlaceholderSection(context, DashboardSections::credit);
            }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeCreditSection);

} // namespace

} // namespace ledgora

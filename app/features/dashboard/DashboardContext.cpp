#include "features/dashboard/presentation/DashboardContext.h"

#include "core/models/AppStore.h"

namespace ledgora {

QString DashboardContext::money(double value) const
{
    const AppStore &s = store();
    return DashboardFormat::money(value, s.currency ? s.currency->currency_symbol : QString());
}

} // namespace ledgora

#include "features/dashboard/DashboardContext.h"

#include "core/store/AppStore.h"

namespace ledgora {

QString DashboardContext::money(double value) const
{
    return DashboardFormat::money(value, store().business().currencySymbol());
}

bool DashboardContext::requireConnection()
{
    if (store().local().online())
        return true;
    showMessage(offlineMessage);
    return false;
}

} // namespace ledgora

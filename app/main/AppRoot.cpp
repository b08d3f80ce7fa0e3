#include "main/AppRoot.h"

#include "core/store/AppStore.h"
#include "features/account/LoginScreen.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/navigation/AppNavigator.h"

namespace ledgora {

AppRoot::AppRoot(AppStore &store, AppNavigator &navigator, QObject *parent)
    : QObject(parent)
    , m_context{store, navigator}
{
    // The dashboard replaces every screen: going back cannot return to sign-in, and after a
    // sign-out nothing of the signed-in screens stays reachable.
    connect(&store.session(), &SessionStore::signedIn, this, &AppRoot::showDashboard);
    connect(&store.session(), &SessionStore::signedOut, this, &AppRoot::showSignIn);
}

void AppRoot::showFirstScreen()
{
    if (m_context.store.session().current_user)
        showDashboard();
    else
        showSignIn();
}

void AppRoot::showSignIn()
{
    m_context.navigator.replaceAll(new LoginScreen(m_context));
}

void AppRoot::showDashboard()
{
    m_context.navigator.replaceAll(new OwnerDashboardScreen(m_context));
}

} // namespace ledgora

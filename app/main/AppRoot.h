#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QObject>

class QWidget;

namespace ledgora {

// The one place that decides where the window goes after the session changes: a sign-in replaces
// the whole screen history with the dashboard, a sign-out with the sign-in screen (and the idle
// lock will do the same). It follows the store's session part; no screen opens another feature's
// screens for these moves. It also hands every first screen its context.
class LEDGORA_APP_EXPORT AppRoot : public QObject
{
    Q_OBJECT
public:
    AppRoot(AppStore &store, AppNavigator &navigator, QObject *parent = nullptr);

    const ScreenContext &context() const { return m_context; }

    // Replaces the history with the screen for the store's state: the dashboard when someone is
    // signed in, else sign-in.
    void showFirstScreen();
    void showSignIn();
    void showDashboard();

private:
    ScreenContext m_context;
};

} // namespace ledgora

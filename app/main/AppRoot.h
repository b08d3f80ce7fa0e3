#pragma once

#include "AppExport.h"
#include "ui/navigation/ScreenContext.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace ledgora {

class InactivityWatch;

// The one place that decides where the window goes after the session changes: a sign-in (also
// after an owner's sign-up or e-mail confirmation) replaces the whole screen history with the
// dashboard; a sign-out, the idle lock and the deletion of the business replace it with the
// sign-in screen, closing any dialog still open above the old screens first. It follows the
// store's session part; no screen opens another feature's screens for these moves. It also hands
// every first screen its context, and keeps the idle lock's watch while the dashboard is shown.
class LEDGORA_APP_EXPORT AppRoot : public QObject
{
    Q_OBJECT
public:
    AppRoot(AppStore &store, AppNavigator &navigator, QObject *parent = nullptr);
    ~AppRoot() override;

    const ScreenContext &context() const { return m_context; }
    // The idle lock's watch of the dashboard on show; null on the other screens.
    InactivityWatch *inactivityWatch() const;

    // Replaces the history with the screen for the store's state: the dashboard when someone is
    // signed in, else sign-in.
    void showFirstScreen();
    void showSignIn();
    void showDashboard();

    // Closes every dialog and popup still open, innermost first. Each one's own wait returns
    // (as rejected) when control goes back to it; the screens they belong to are deleted only
    // later, so the code after the wait still finds its screen, out of the history.
    static void closeOpenDialogs();

private:
    void stopWatch();

    ScreenContext m_context;
    QPointer<InactivityWatch> m_watch;
};

} // namespace ledgora

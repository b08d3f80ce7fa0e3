#include "main/AppRoot.h"

#include "core/store/AppStore.h"
#include "features/account/LoginScreen.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "main/InactivityWatch.h"
#include "ui/navigation/AppNavigator.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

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

AppRoot::~AppRoot()
{
    stopWatch();
}

InactivityWatch *AppRoot::inactivityWatch() const
{
    return m_watch.data();
}

void AppRoot::showFirstScreen()
{
    if (m_context.store.session().current_user)
        showDashboard();
    else
        showSignIn();
}

void AppRoot::stopWatch()
{
    // Later, not now: the lock that leads here may run inside the watch's own tick.
    if (InactivityWatch *watch = m_watch.data()) {
        watch->stop();
        watch->deleteLater();
    }
    m_watch = nullptr;
}

void AppRoot::closeOpenDialogs()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    // Innermost first: the active modal dialog is the one whose wait runs deepest.
    QList<QDialog *> open;
    while (QWidget *modal = QApplication::activeModalWidget()) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog || open.contains(dialog))
            break;
        open.append(dialog);
        dialog->reject();
    }
    // Modeless ones too, and any modal one the loop above could not reach.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && !open.contains(dialog))
            dialog->reject();
    }
}

void AppRoot::showSignIn()
{
    stopWatch();
    closeOpenDialogs();
    m_context.navigator.replaceAll(new LoginScreen(m_context));
}

void AppRoot::showDashboard()
{
    stopWatch();
    auto *dashboard = new OwnerDashboardScreen(m_context);
    m_context.navigator.replaceAll(dashboard);
    // The idle period starts as the dashboard opens.
    m_watch = new InactivityWatch(m_context.store, m_context.navigator, dashboard, this);
}

} // namespace ledgora

#include "main/LedgoraBusinessApp.h"

#include "main/AppNavigator.h"

#include "core/theme/AppTheme.h"
#include "features/auth/presentation/LoginScreen.h"
#include "features/dashboard/presentation/OwnerDashboardScreen.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>

namespace ledgora {

AppNavigator *LedgoraBusinessApp::install(QMainWindow *window)
{
    QApplication::setApplicationName(QStringLiteral("Ledgora Business"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ledgora Business"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AppTheme::applyDark(qApp);

    auto *navigator = new AppNavigator(window);
    window->setCentralWidget(navigator);
    return navigator;
}

QWidget *LedgoraBusinessApp::makeFirstScreen(bool signedIn)
{
    if (signedIn)
        return new OwnerDashboardScreen;
    return new LoginScreen;
}

} // namespace ledgora

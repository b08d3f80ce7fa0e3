#include "main/LedgoraBusinessApp.h"

#include "ui/navigation/AppNavigator.h"

#include "ui/theme/AppTheme.h"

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

} // namespace ledgora

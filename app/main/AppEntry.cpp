#include "main/AppEntry.h"

#include "main/AppNavigator.h"
#include "main/LedgoraBusinessApp.h"

#include <QMainWindow>

namespace ledgora {

void startApplication(QMainWindow *window, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    AppNavigator *navigator = LedgoraBusinessApp::install(window);
    navigator->replaceAll(LedgoraBusinessApp::makeFirstScreen(false));
}

} // namespace ledgora

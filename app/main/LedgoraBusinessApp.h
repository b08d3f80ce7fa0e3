#pragma once

#include "main/AppExport.h"

class QMainWindow;
class QWidget;

namespace ledgora {

class AppNavigator;

// The application root: title, theme and the first screen. It reads the signed-in user once when
// it is built and does not follow the store afterwards; the screens move between sign-in and the
// dashboard themselves.
class LEDGORA_APP_EXPORT LedgoraBusinessApp
{
public:
    static constexpr int themeAnimationMs = 200;

    // Builds the root inside the window and returns its navigator.
    static AppNavigator *install(QMainWindow *window);

    // LoginScreen when nobody is signed in, else the dashboard.
    static QWidget *makeFirstScreen(bool signedIn);
};

} // namespace ledgora

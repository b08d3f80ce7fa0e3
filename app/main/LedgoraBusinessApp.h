#pragma once

#include "AppExport.h"

class QMainWindow;

namespace ledgora {

class AppNavigator;

// The application window's set-up: title, locale, theme and the screen history inside the window.
class LEDGORA_APP_EXPORT LedgoraBusinessApp
{
public:
    static constexpr int themeAnimationMs = 200;

    // Builds the root inside the window and returns its navigator.
    static AppNavigator *install(QMainWindow *window);
};

} // namespace ledgora

#pragma once

namespace ledgora {

class AppNavigator;
class AppStore;

// What every full-page screen is given when it is made (by the application root, or by the screen
// that opens it): the one store and the window's screen history. Screens keep it for their whole
// life; there is no global store or navigator.
struct ScreenContext
{
    AppStore &store;
    AppNavigator &navigator;
};

} // namespace ledgora

#pragma once

#include <windows.h>

namespace ledgora::host::win {

// The title bar follows the Windows app theme: dark when the user chose dark apps. The registry
// value is read on every call, so a theme switch is picked up on the colourisation message.
void applyTitleBarTheme(HWND window);

// Sets the desktop window manager's immersive dark mode attribute; tests replace it to observe
// the call. Null restores the real one.
using DarkModeSetter = HRESULT (*)(HWND window, BOOL dark);
void setDarkModeSetter(DarkModeSetter setter);

inline constexpr const wchar_t *themeRegistryKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t *themeRegistryValue = L"AppsUseLightTheme";

} // namespace ledgora::host::win

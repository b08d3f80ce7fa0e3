#include "TitleBarTheme.h"

#include <dwmapi.h>

namespace ledgora::host::win {

namespace {

// Named in the SDK only from Windows 10 20H1 on; the number is what the system reads.
constexpr DWORD immersiveDarkModeAttribute = 20;

HRESULT setDarkModeWithDwm(HWND window, BOOL dark)
{
    return DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}

DarkModeSetter currentSetter = &setDarkModeWithDwm;

} // namespace

void setDarkModeSetter(DarkModeSetter setter)
{
    currentSetter = setter != nullptr ? setter : &setDarkModeWithDwm;
}

void applyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LONG result = RegGetValueW(HKEY_CURRENT_USER,
                                     themeRegistryKey,
                                     themeRegistryValue,
                                     RRF_RT_REG_DWORD,
                                     nullptr,
                                     &lightTheme,
                                     &size);
    // Without the value the title bar stays as the system draws it.
    if (result != ERROR_SUCCESS)
        return;
    currentSetter(window, lightTheme == 0 ? TRUE : FALSE);
}

} // namespace ledgora::host::win

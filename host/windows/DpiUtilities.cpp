#include "DpiUtilities.h"

#include <shellscalingapi.h>

namespace ledgora::host::win {

UINT dpiForMonitor(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))
        && dpiX != 0)
        return dpiX;
    // Without a monitor, the system's DPI.
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

} // namespace ledgora::host::win

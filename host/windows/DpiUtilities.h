#pragma once

#include <windows.h>

namespace ledgora::host::win {

// The effective DPI of a monitor (96 is 100 %), as the engines report it.
UINT dpiForMonitor(HMONITOR monitor);

} // namespace ledgora::host::win

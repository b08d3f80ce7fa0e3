#pragma once

#include "Engine.h"

namespace ledgora::host::win {

inline constexpr const wchar_t *applicationTitle = L"Ledgora Business";
inline constexpr const wchar_t *dataDirectoryName = L"data";

// The program from start to end: console, COM, the project with the command line's arguments,
// the main window with the engine in it, the message loop. Gives the process's exit code: 0
// once the window has closed, 1 when the window or the engine's view could not be made.
int runHostApplication(EnginePlatform &platform, PluginList plugins);

} // namespace ledgora::host::win

#pragma once

namespace ledgora::host::win {

class EnginePlatform;

// Attaches to the console of the process that started the program, so output shows in the
// command prompt it was started from. Without one, a console is created only when a debugger is
// attached; started from the desktop the program has none.
void attachOrCreateConsole(EnginePlatform &platform);

} // namespace ledgora::host::win

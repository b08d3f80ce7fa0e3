#pragma once

#include <string>
#include <vector>

namespace ledgora::host::win {

// What the host hands to the engine: where its data lives and the program's arguments.
struct EngineProject
{
    std::wstring dataDirectory;          // absolute: the executable's folder + the given name
    std::wstring assetsPath;             // <data>\assets
    std::wstring icuDataPath;            // <data>\icudtl.dat
    std::wstring applicationLibraryPath; // <data>\app.so
    std::vector<std::string> arguments;  // UTF-8, without the program's own name

    // The project for a data directory named relative to the folder of the running executable,
    // so the program finds its data wherever it is started from.
    static EngineProject forDataDirectory(const std::wstring &name);
};

// The running executable's full path, and the folder that holds it (no trailing separator).
std::wstring executablePath();
std::wstring executableDirectory();

} // namespace ledgora::host::win

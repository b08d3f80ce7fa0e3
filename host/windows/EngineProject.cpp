#include "EngineProject.h"

#include <windows.h>

namespace ledgora::host::win {

std::wstring executablePath()
{
    // Long install paths exceed MAX_PATH; grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path;
}

std::wstring executableDirectory()
{
    const std::wstring path = executablePath();
    const std::wstring::size_type separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

EngineProject EngineProject::forDataDirectory(const std::wstring &name)
{
    EngineProject project;
    const std::wstring base = executableDirectory();
    project.dataDirectory = base.empty() ? name : base + L'\\' + name;
    project.assetsPath = project.dataDirectory + L"\\assets";
    project.icuDataPath = project.dataDirectory + L"\\icudtl.dat";
    project.applicationLibraryPath = project.dataDirectory + L"\\app.so";
    return project;
}

} // namespace ledgora::host::win

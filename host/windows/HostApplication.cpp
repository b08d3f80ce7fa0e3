#include "HostApplication.h"

#include "CommandLine.h"
#include "Console.h"
#include "HostWindow.h"
#include "LinkHandoff.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>

namespace ledgora::host::win {

namespace {

// COM is initialised for the whole run, as a single-threaded apartment on the UI thread.
class ComApartment
{
public:
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

} // namespace

int runHostApplication(EnginePlatform &platform, PluginList plugins)
{
    attachOrCreateConsole(platform);
    ComApartment com;

    EngineProject project = EngineProject::forDataDirectory(dataDirectoryName);
    project.arguments = commandLineArguments(GetCommandLineW());

    // A link opened while the program already runs goes to the running window, which comes to
    // the front; this second start ends there.
    for (const std::string &argument : project.arguments) {
        if (isApplicationLink(argument)) {
            if (handOverLink(argument))
                return EXIT_SUCCESS;
            break;
        }
    }

    HostWindow window(platform, plugins, std::move(project));
    if (!window.create(applicationTitle, {10, 10}, {1280, 720}))
        return EXIT_FAILURE;
    window.setQuitOnClose(true);

    MSG message;
    // GetMessage gives -1 on failure; only a positive answer is a message to handle.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return EXIT_SUCCESS;
}

} // namespace ledgora::host::win

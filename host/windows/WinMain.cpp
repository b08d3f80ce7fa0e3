#include "HostApplication.h"
#include "qt/PluginRegistrant.h"
#include "qt/QtEngine.h"

#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    ledgora::host::win::QtEnginePlatform platform;
    return ledgora::host::win::runHostApplication(platform, ledgora::host::win::productPlugins());
}

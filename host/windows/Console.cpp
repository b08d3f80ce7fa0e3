#include "Console.h"

#include "Engine.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace ledgora::host::win {

namespace {

void createAndAttachConsole(EnginePlatform &platform)
{
    if (!AllocConsole())
        return; // go on without a console
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    platform.resynchroniseOutputStreams();
}

} // namespace

void attachOrCreateConsole(EnginePlatform &platform)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        createAndAttachConsole(platform);
}

} // namespace ledgora::host::win

#pragma once

#include "Engine.h"
#include "Win32Window.h"

#include <memory>

namespace ledgora::host::win {

// The main window: hosts the engine's view as its child content and stays hidden until the
// engine has drawn its first frame, so the user never sees an empty window.
class HostWindow : public Win32Window
{
public:
    HostWindow(EnginePlatform &platform, PluginList plugins, EngineProject project);
    ~HostWindow() override;

    ViewController *viewController() const { return m_controller.get(); }

protected:
    LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool onCreate() override;
    void onDestroy() override;

private:
    PluginList m_plugins;
    EngineProject m_project;
    std::unique_ptr<ViewController> m_controller;
};

// The line written to the error stream when the engine or its view cannot be made.
inline constexpr const char *viewControllerFailureLine = "Failed to create view controller.\n";

} // namespace ledgora::host::win

#include "HostWindow.h"

#include <cstdio>

namespace ledgora::host::win {

HostWindow::HostWindow(EnginePlatform &platform, PluginList plugins, EngineProject project)
    : Win32Window(platform)
    , m_plugins(plugins)
    , m_project(std::move(project))
{
}

HostWindow::~HostWindow()
{
    // The view is a child of this window: the engine goes before the window does.
    m_controller.reset();
}

bool HostWindow::onCreate()
{
    if (!Win32Window::onCreate())
        return false;

    const RECT frame = clientArea();
    std::unique_ptr<Engine> engine = platform().createEngine(m_project);
    if (engine)
        m_controller = platform().createViewController(
            frame.right - frame.left, frame.bottom - frame.top, std::move(engine));
    if (!m_controller || m_controller->engine() == nullptr
        || m_controller->viewWindow() == nullptr) {
        m_controller.reset();
        std::fputs(viewControllerFailureLine, stderr);
        std::fflush(stderr);
        return false;
    }

    for (const PluginRegistration &plugin : m_plugins) {
        if (PluginRegistrar *registrar = m_controller->engine()->registrarForPlugin(plugin.name))
            plugin.registerWith(*registrar);
    }

    setChildContent(m_controller->viewWindow());

    m_controller->engine()->setNextFrameCallback([this] { show(); });
    // The first frame may have been drawn before the callback was set; make sure one is pending.
    m_controller->forceRedraw();
    return true;
}

void HostWindow::onDestroy()
{
    m_controller.reset();
    Win32Window::onDestroy();
}

LRESULT HostWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (m_controller) {
        const std::optional<LRESULT> result =
            m_controller->handleTopLevelMessage(window, message, wparam, lparam);
        if (result)
            return *result;
        if (message == WM_FONTCHANGE)
            m_controller->engine()->reloadSystemFonts();
    }
    return Win32Window::messageHandler(window, message, wparam, lparam);
}

} // namespace ledgora::host::win

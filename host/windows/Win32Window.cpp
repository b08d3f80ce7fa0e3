#include "Win32Window.h"

#include "Engine.h"
#include "TitleBarTheme.h"
#include "resources/resource.h"

namespace ledgora::host::win {

namespace {

constexpr const wchar_t *kWindowClassName = L"LEDGORA_BUSINESS_WINDOW";

int liveWindows = 0;

int scaled(unsigned int value, double scale)
{
    return static_cast<int>(value * scale);
}

// Windows 10 before the Creators Update draws the caption at the wrong scale on a monitor of
// another DPI unless asked; later systems do it themselves, older ones lack the call.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (user32 == nullptr)
        return;
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

// Registers the window class on first use and unregisters it when the last window is gone.
class WindowClassRegistrar
{
public:
    static bool ensureRegistered()
    {
        if (s_registered)
            return true;
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        s_registered = RegisterClassW(&windowClass) != 0;
        return s_registered;
    }

    static void unregister()
    {
        if (!s_registered)
            return;
        // Refused while a window of the class still exists (the last one is being destroyed):
        // it stays registered, and the next attempt, once that window is gone, succeeds.
        if (UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr)))
            s_registered = false;
    }

    static bool isRegistered() { return s_registered; }

private:
    static inline bool s_registered = false;
};

Win32Window::Win32Window(EnginePlatform &platform)
    : m_platform(platform)
{
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    --liveWindows;
    destroy();
}

const wchar_t *Win32Window::windowClassName()
{
    return kWindowClassName;
}

int Win32Window::liveWindowCount()
{
    return liveWindows;
}

bool Win32Window::isWindowClassRegistered()
{
    return WindowClassRegistrar::isRegistered();
}

bool Win32Window::create(const std::wstring &title, const Point &origin, const Size &size)
{
    destroy();
    if (!WindowClassRegistrar::ensureRegistered())
        return false;

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = m_platform.monitorDpi(monitor) / 96.0;

    HWND window = CreateWindowExW(0,
                                  kWindowClassName,
                                  title.c_str(),
                                  WS_OVERLAPPEDWINDOW,
                                  scaled(origin.x, scale),
                                  scaled(origin.y, scale),
                                  scaled(size.width, scale),
                                  scaled(size.height, scale),
                                  nullptr,
                                  nullptr,
                                  GetModuleHandleW(nullptr),
                                  this);
    if (window == nullptr)
        return false;

    applyTitleBarTheme(window);
    return onCreate();
}

bool Win32Window::show()
{
    return ShowWindow(m_window, SW_SHOWNORMAL);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window,
                                              UINT message,
                                              WPARAM wparam,
                                              LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        auto *createStruct = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *that = static_cast<Win32Window *>(createStruct->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        enableNonClientDpiScaling(window);
        that->m_window = window;
    } else if (Win32Window *that = fromHandle(window)) {
        return that->messageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        m_window = nullptr;
        destroy();
        if (m_quitOnClose)
            PostQuitMessage(0);
        return 0;

    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window,
                     nullptr,
                     suggested->left,
                     suggested->top,
                     suggested->right - suggested->left,
                     suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_SIZE: {
        if (m_childContent != nullptr) {
            const RECT area = clientArea();
            MoveWindow(m_childContent,
                       area.left,
                       area.top,
                       area.right - area.left,
                       area.bottom - area.top,
                       TRUE);
        }
        return 0;
    }

    case WM_ACTIVATE:
        if (m_childContent != nullptr)
            SetFocus(m_childContent);
        return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::destroy()
{
    onDestroy();
    m_childContent = nullptr;
    if (m_window != nullptr) {
        HWND window = m_window;
        m_window = nullptr;
        DestroyWindow(window);
    }
    if (liveWindows == 0)
        WindowClassRegistrar::unregister();
}

Win32Window *Win32Window::fromHandle(HWND window) noexcept
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32Window::setChildContent(HWND content)
{
    m_childContent = content;
    SetParent(content, m_window);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(m_childContent);
}

RECT Win32Window::clientArea() const
{
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

bool Win32Window::onCreate()
{
    return true;
}

void Win32Window::onDestroy() {}

} // namespace ledgora::host::win

#pragma once

#include <windows.h>

#include <string>

namespace ledgora::host::win {

class EnginePlatform;

// A top-level window that knows the monitor's scale and follows the system theme. Subclasses
// put their content in through the creation hook and the message handler.
class Win32Window
{
public:
    struct Point
    {
        unsigned int x;
        unsigned int y;
    };
    struct Size
    {
        unsigned int width;
        unsigned int height;
    };

    // The platform answers the monitor's DPI; it must outlive the window.
    explicit Win32Window(EnginePlatform &platform);
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, not yet visible, at the origin and size given in logical units and
    // scaled for the monitor nearest to the origin. False when the system refuses the window or
    // the creation hook fails.
    bool create(const std::wstring &title, const Point &origin, const Size &size);
    bool show();
    // Destroys the window and releases what the subclass holds.
    void destroy();

    // Embeds a window as the child content, sized to the whole client area.
    void setChildContent(HWND content);
    HWND handle() const { return m_window; }
    HWND childContent() const { return m_childContent; }
    RECT clientArea() const;
    // Ends the message loop when the window closes.
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }

    static const wchar_t *windowClassName();
    static int liveWindowCount();
    static bool isWindowClassRegistered();

protected:
    virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreate();
    virtual void onDestroy();

    EnginePlatform &platform() const { return m_platform; }

private:
    friend class WindowClassRegistrar;

    static LRESULT CALLBACK windowProcedure(HWND window,
                                            UINT message,
                                            WPARAM wparam,
                                            LPARAM lparam) noexcept;
    static Win32Window *fromHandle(HWND window) noexcept;

    EnginePlatform &m_platform;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    bool m_quitOnClose = false;
};

} // namespace ledgora::host::win

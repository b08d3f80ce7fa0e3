// The main window with the fake engine in it, at the DPI that Wine's registry was given for this
// run (the first argument: 96 or 144).
#include "FakeEngine.h"
#include "HostApplication.h"
#include "HostWindow.h"
#include "LinkHandoff.h"
#include "TestHarness.h"
#include "TitleBarTheme.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

using namespace ledgora::host::win;
using ledgora::host::win::testing::FakePlatform;
using ledgora::host::win::testing::fakePlugins;
using ledgora::host::win::testing::receivedLinks;

namespace {

UINT expectedDpi = 96;

void pumpMessages(DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    MSG message;
    do {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (GetTickCount64() < deadline);
}

template<typename Condition>
bool pumpUntil(Condition condition, DWORD milliseconds = 3000)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() >= deadline)
            return false;
        pumpMessages(10);
    }
    return true;
}

bool createMainWindow(HostWindow &window)
{
    return window.create(applicationTitle, {10, 10}, {1280, 720});
}

// Observes the dark-mode call instead of asking the desktop window manager.
struct DarkModeCalls
{
    static inline int count = 0;
    static inline HWND window = nullptr;
    static inline BOOL dark = FALSE;

    static HRESULT record(HWND target, BOOL value)
    {
        ++count;
        window = target;
        dark = value;
        return S_OK;
    }
    static void reset()
    {
        count = 0;
        window = nullptr;
        dark = FALSE;
    }
};

// Sets or removes the theme value for the length of a test and puts the user's back afterwards.
class ThemeValue
{
public:
    ThemeValue()
    {
        DWORD size = sizeof(m_saved);
        m_hadValue = RegGetValueW(HKEY_CURRENT_USER, themeRegistryKey, themeRegistryValue,
                                  RRF_RT_REG_DWORD, nullptr, &m_saved, &size)
                     == ERROR_SUCCESS;
    }
    ~ThemeValue()
    {
        if (m_hadValue)
            set(m_saved);
        else
            remove();
    }
    static void set(DWORD value)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, themeRegistryKey, themeRegistryValue, REG_DWORD,
                        &value, sizeof(value));
    }
    static void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, themeRegistryKey, themeRegistryValue); }

private:
    bool m_hadValue = false;
    DWORD m_saved = 0;
};

void createdAtTheMonitorScale()
{
    FakePlatform platform;
    HostWindow window(platform, fakePlugins(), EngineProject::forDataDirectory(dataDirectoryName));
    CHECK(createMainWindow(window));
    HWND handle = window.handle();
    CHECK(handle != nullptr);

    CHECK_EQ(platform.monitorDpi(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST)),
             expectedDpi);
    const double scale = expectedDpi / 96.0;
    RECT frame{};
    GetWindowRect(handle, &frame);
    CHECK_EQ(frame.left, static_cast<LONG>(10 * scale));
    CHECK_EQ(frame.top, static_cast<LONG>(10 * scale));
    CHECK_EQ(frame.right - frame.left, static_cast<LONG>(1280 * scale));
    CHECK_EQ(frame.bottom - frame.top, static_cast<LONG>(720 * scale));

    wchar_t title[64] = {};
    GetWindowTextW(handle, title, 64);
    CHECK(std::wstring(title) == applicationTitle);
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    CHECK((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
    CHECK(GetClassLongPtrW(handle, GCLP_HICON) != 0); // icon group 101

    // The engine was made for the client area, its view embedded as the child content.
    const RECT client = window.clientArea();
    CHECK_EQ(platform.log.viewWidth, static_cast<int>(client.right - client.left));
    CHECK_EQ(platform.log.viewHeight, static_cast<int>(client.bottom - client.top));
    CHECK(window.childContent() == platform.view());
    CHECK(GetParent(platform.view()) == handle);
    CHECK(GetFocus() == platform.view());

    // The project: the data folder beside the executable, the arguments without the program.
    const std::wstring &data = platform.log.project.dataDirectory;
    CHECK(data.size() > 5 && data.compare(data.size() - 5, 5, L"\\data") == 0);
    CHECK(platform.log.project.icuDataPath == data + L"\\icudtl.dat");
    CHECK(platform.log.project.applicationLibraryPath == data + L"\\app.so");

    // Deep links first, then web addresses.
    CHECK(platform.log.registrarRequests
          == (std::vector<std::string>{"DeepLinkPlugin", "UrlLauncherPlugin"}));
}

void hiddenUntilTheFirstFrame()
{
    FakePlatform platform;
    platform.options.holdFrames = true;
    HostWindow window(platform, fakePlugins(), EngineProject{});
    CHECK(createMainWindow(window));
    CHECK_EQ(platform.log.redraws, 1);
    pumpMessages(100);
    CHECK(!IsWindowVisible(window.handle()));
    CHECK_EQ(platform.log.framesDrawn, 0);

    platform.releaseFrames();
    CHECK(pumpUntil([&] { return IsWindowVisible(window.handle()) != FALSE; }));
    CHECK_EQ(platform.log.framesDrawn, 1);
    CHECK(!IsIconic(window.handle()) && !IsZoomed(window.handle()));
}

void childFollowsTheClientArea()
{
    FakePlatform platform;
    HostWindow window(platform, fakePlugins(), EngineProject{});
    CHECK(createMainWindow(window));
    for (const SIZE size : {SIZE{900, 600}, SIZE{1500, 1000}, SIZE{400, 300}}) {
        SetWindowPos(window.handle(), nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        const RECT client = window.clientArea();
        RECT child{};
        GetWindowRect(platform.view(), &child);
        MapWindowPoints(HWND_DESKTOP, window.handle(), reinterpret_cast<POINT *>(&child), 2);
        CHECK_EQ(child.left, client.left);
        CHECK_EQ(child.top, client.top);
        CHECK_EQ(child.right, client.right);
        CHECK_EQ(child.bottom, client.bottom);
    }

    // The system's suggested rectangle for a new DPI is taken as it is.
    RECT suggested{40, 50, 40 + 1111, 50 + 777};
    SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(window.handle(), &frame);
    CHECK_EQ(frame.left, 40L);
    CHECK_EQ(frame.top, 50L);
    CHECK_EQ(frame.right - frame.left, 1111L);
    CHECK_EQ(frame.bottom - frame.top, 777L);
}

void titleBarFollowsTheAppTheme()
{
    ThemeValue restore;
    setDarkModeSetter(&DarkModeCalls::record);
    const struct
    {
        const char *name;
        std::optional<DWORD> value;
        std::optional<DWORD> changedTo;
    } rows[] = {
        {"dark apps", 0, 1},
        {"light apps", 1, 0},
        {"no theme value", std::nullopt, 0},
    };
    for (const auto &row : rows) {
        row.value ? ThemeValue::set(*row.value) : ThemeValue::remove();
        DarkModeCalls::reset();
        FakePlatform platform;
        HostWindow window(platform, fakePlugins(), EngineProject{});
        CHECK(createMainWindow(window));
        if (row.value) {
            CHECK_EQ(DarkModeCalls::count, 1);
            CHECK(DarkModeCalls::window == window.handle());
            CHECK_EQ(DarkModeCalls::dark, *row.value == 0 ? TRUE : FALSE);
        } else if (DarkModeCalls::count != 0) {
            harness::fail(__FILE__, __LINE__, std::string(row.name) + ": title bar was changed");
        }

        // The user switches the theme; the system says so with the colourisation message.
        ThemeValue::set(*row.changedTo);
        DarkModeCalls::reset();
        SendMessageW(window.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        if (DarkModeCalls::count != 1)
            harness::fail(__FILE__, __LINE__, std::string(row.name) + ": no update on the message");
        CHECK_EQ(DarkModeCalls::dark, *row.changedTo == 0 ? TRUE : FALSE);
    }
    setDarkModeSetter(nullptr);
}

void messagesGoToTheEngineFirst()
{
    FakePlatform platform;
    HostWindow window(platform, fakePlugins(), EngineProject{});
    CHECK(createMainWindow(window));
    platform.log.topLevelMessages.clear();
    SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0);
    CHECK_EQ(platform.log.fontReloads, 1);
    CHECK(!platform.log.topLevelMessages.empty()
          && platform.log.topLevelMessages.front() == WM_FONTCHANGE);

    // A second start hands its link to this window; the deep-link plug-in receives it.
    receivedLinks().clear();
    CHECK(handOverLink("ledgora://sale/42?branch=K\xC3\xB6ln"));
    CHECK(receivedLinks() == std::vector<std::string>{"ledgora://sale/42?branch=K\xC3\xB6ln"});
    CHECK(!handOverLink("https://ledgora.example"));
    CHECK_EQ(receivedLinks().size(), std::size_t(1));
}

void closingEndsTheLoop()
{
    FakePlatform platform;
    {
        HostWindow window(platform, fakePlugins(), EngineProject{});
        CHECK(createMainWindow(window));
        window.setQuitOnClose(true);
        CHECK(pumpUntil([&] { return IsWindowVisible(window.handle()) != FALSE; }));
        PostMessageW(window.handle(), WM_CLOSE, 0, 0);
        // Bounded: a loop that never ends fails the test instead of hanging it.
        SetTimer(nullptr, 0, 5000, nullptr);
        MSG message{};
        int quitCode = -1;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_TIMER && message.hwnd == nullptr)
                break;
            DispatchMessageW(&message);
        }
        if (message.message == WM_QUIT)
            quitCode = static_cast<int>(message.wParam);
        CHECK_EQ(quitCode, 0);
        CHECK(window.handle() == nullptr);
        CHECK_EQ(platform.log.enginesDestroyed, 1);
        CHECK(Win32Window::isWindowClassRegistered());
    }
    // The class goes with the last window object.
    CHECK_EQ(Win32Window::liveWindowCount(), 0);
    CHECK(!Win32Window::isWindowClassRegistered());
    CHECK(handOverLink("ledgora://sale/1") == false);
}

void failingEngineFailsCreation()
{
    for (const bool failEngine : {true, false}) {
        FakePlatform platform;
        platform.options.failEngine = failEngine;
        platform.options.failView = !failEngine;
        HostWindow window(platform, fakePlugins(), EngineProject{});
        CHECK(!createMainWindow(window));
        CHECK(window.viewController() == nullptr);
        CHECK_EQ(platform.log.enginesDestroyed, platform.log.enginesCreated);
        CHECK(platform.log.registrarRequests.empty());
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc > 1)
        expectedDpi = static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10));
    std::printf("at %u DPI\n", expectedDpi);
    const harness::TestCase cases[] = {
        {"created at the monitor's scale", &createdAtTheMonitorScale},
        {"hidden until the first frame", &hiddenUntilTheFirstFrame},
        {"child follows the client area", &childFollowsTheClientArea},
        {"title bar follows the app theme", &titleBarFollowsTheAppTheme},
        {"messages go to the engine first", &messagesGoToTheEngineFirst},
        {"closing ends the loop", &closingEndsTheLoop},
        {"a failing engine fails creation", &failingEngineFailsCreation},
    };
    return harness::runAll(cases);
}

#include "FakeEngine.h"

#include "DpiUtilities.h"
#include "LinkHandoff.h"

#include <map>

namespace ledgora::host::win::testing {

namespace {

constexpr UINT drawFrameMessage = WM_APP + 1;
constexpr const wchar_t *viewClassName = L"LedgoraFakeEngineView";

class FakeEngine;

class FakeRegistrar final : public PluginRegistrar
{
public:
    explicit FakeRegistrar(FakeEngine &engine)
        : m_engine(engine)
    {
    }
    HWND viewWindow() const override;
    void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override;

private:
    FakeEngine &m_engine;
};

class FakeEngine final : public Engine
{
public:
    explicit FakeEngine(FakePlatform &platform)
        : m_platform(platform)
    {
        ++m_platform.log.enginesCreated;
    }
    ~FakeEngine() override { ++m_platform.log.enginesDestroyed; }

    void setNextFrameCallback(std::function<void()> callback) override
    {
        m_frameCallbacks.push_back(std::move(callback));
    }
    void reloadSystemFonts() override { ++m_platform.log.fontReloads; }
    PluginRegistrar *registrarForPlugin(const std::string &pluginName) override
    {
        m_platform.log.registrarRequests.push_back(pluginName);
        auto &registrar = m_registrars[pluginName];
        if (!registrar)
            registrar = std::make_unique<FakeRegistrar>(*this);
        return registrar.get();
    }

    void drawFrame()
    {
        ++m_platform.log.framesDrawn;
        std::vector<std::function<void()>> callbacks;
        callbacks.swap(m_frameCallbacks);
        for (const auto &callback : callbacks)
            callback();
        if (m_platform.afterFrame)
            m_platform.afterFrame(m_platform.view());
    }

    FakePlatform &m_platform;
    std::vector<std::function<void()>> m_frameCallbacks;
    std::map<std::string, std::unique_ptr<FakeRegistrar>> m_registrars;
    std::vector<TopLevelMessageDelegate> m_delegates;
};

HWND FakeRegistrar::viewWindow() const
{
    return m_engine.m_platform.view();
}

void FakeRegistrar::addTopLevelMessageDelegate(TopLevelMessageDelegate delegate)
{
    m_engine.m_delegates.push_back(std::move(delegate));
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == drawFrameMessage) {
        auto *engine = reinterpret_cast<FakeEngine *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (engine != nullptr)
            engine->drawFrame();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerViewClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = &viewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = viewClassName;
    registered = RegisterClassW(&viewClass) != 0;
}

} // namespace

class FakeViewController final : public ViewController
{
public:
    FakeViewController(FakePlatform &platform, std::unique_ptr<FakeEngine> engine, int width, int height)
        : m_platform(platform)
        , m_engine(std::move(engine))
    {
        registerViewClass();
        // Like a real engine, the view starts as the child of a hidden window of its own.
        m_parking = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!platform.options.failView) {
            m_view = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                     height, m_parking, nullptr, GetModuleHandleW(nullptr), nullptr);
            SetWindowLongPtrW(m_view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_engine.get()));
        }
        platform.m_view = m_view;
    }

    ~FakeViewController() override
    {
        if (m_view != nullptr && IsWindow(m_view)) {
            SetWindowLongPtrW(m_view, GWLP_USERDATA, 0);
            DestroyWindow(m_view);
        }
        if (m_parking != nullptr)
            DestroyWindow(m_parking);
        m_platform.m_view = nullptr;
    }

    Engine *engine() override { return m_engine.get(); }
    HWND viewWindow() const override { return m_view; }

    void forceRedraw() override
    {
        ++m_platform.log.redraws;
        if (!m_platform.options.holdFrames && m_view != nullptr)
            PostMessageW(m_view, drawFrameMessage, 0, 0);
    }

    std::optional<LRESULT> handleTopLevelMessage(HWND window,
                                                 UINT message,
                                                 WPARAM wparam,
                                                 LPARAM lparam) override
    {
        m_platform.log.topLevelMessages.push_back(message);
        for (const TopLevelMessageDelegate &delegate : m_engine->m_delegates) {
            if (std::optional<LRESULT> result = delegate(window, message, wparam, lparam))
                return result;
        }
        return std::nullopt;
    }

private:
    FakePlatform &m_platform;
    std::unique_ptr<FakeEngine> m_engine;
    HWND m_parking = nullptr;
    HWND m_view = nullptr;
};

std::unique_ptr<Engine> FakePlatform::createEngine(const EngineProject &project)
{
    log.project = project;
    if (options.failEngine)
        return nullptr;
    return std::make_unique<FakeEngine>(*this);
}

std::unique_ptr<ViewController> FakePlatform::createViewController(int width,
                                                                   int height,
                                                                   std::unique_ptr<Engine> engine)
{
    log.viewWidth = width;
    log.viewHeight = height;
    std::unique_ptr<FakeEngine> fake(static_cast<FakeEngine *>(engine.release()));
    return std::make_unique<FakeViewController>(*this, std::move(fake), width, height);
}

UINT FakePlatform::monitorDpi(HMONITOR monitor) const
{
    return dpiForMonitor(monitor);
}

void FakePlatform::resynchroniseOutputStreams()
{
    ++log.outputResyncs;
}

void FakePlatform::releaseFrames()
{
    options.holdFrames = false;
    if (m_view != nullptr)
        PostMessageW(m_view, drawFrameMessage, 0, 0);
}

std::vector<std::string> &receivedLinks()
{
    static std::vector<std::string> links;
    return links;
}

namespace {

void registerFakeDeepLink(PluginRegistrar &registrar)
{
    registrar.addTopLevelMessageDelegate(
        [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
            std::optional<std::string> link = linkFromMessage(message, lparam);
            if (!link)
                return std::nullopt;
            receivedLinks().push_back(*link);
            return TRUE;
        });
}

void registerFakeUrlLauncher(PluginRegistrar &) {}

} // namespace

PluginList fakePlugins()
{
    static const PluginRegistration plugins[] = {
        {"DeepLinkPlugin", &registerFakeDeepLink},
        {"UrlLauncherPlugin", &registerFakeUrlLauncher},
    };
    return plugins;
}

} // namespace ledgora::host::win::testing

#include "qt/QtEngine.h"

#include "DpiUtilities.h"
#include "EngineProject.h"

#include "main/AppEntry.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <map>
#include <vector>

namespace ledgora::host::win {

namespace {

class QtEngine;

class QtPluginRegistrar final : public PluginRegistrar
{
public:
    explicit QtPluginRegistrar(QtEngine &engine)
        : m_engine(engine)
    {
    }

    HWND viewWindow() const override;
    void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override;

private:
    QtEngine &m_engine;
};

// Runs the frame callbacks once the root widget has been painted.
class FrameWatcher final : public QObject
{
public:
    void addCallback(std::function<void()> callback) { m_callbacks.push_back(std::move(callback)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_callbacks.empty() && !m_scheduled) {
            // The paint in progress completes the frame; the callbacks run right after it.
            m_scheduled = true;
            QTimer::singleShot(0, this, [this] { runCallbacks(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void runCallbacks()
    {
        m_scheduled = false;
        std::vector<std::function<void()>> callbacks;
        callbacks.swap(m_callbacks);
        for (const std::function<void()> &callback : callbacks)
            callback();
    }

    std::vector<std::function<void()>> m_callbacks;
    bool m_scheduled = false;
};

class QtEngine final : public Engine
{
public:
    explicit QtEngine(const EngineProject &project)
    {
        // QApplication keeps argc and argv for its whole life; they live here, beside it.
        m_argumentStorage.push_back(QString::fromStdWString(executablePath()).toStdString());
        for (const std::string &argument : project.arguments) {
            m_argumentStorage.push_back(argument);
            m_arguments.append(QString::fromUtf8(argument.data(), qsizetype(argument.size())));
        }
        for (std::string &argument : m_argumentStorage)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = int(m_argumentStorage.size());
        // Qt brings its own Unicode data, and the application library is linked to the
        // executable (app.dll beside it, where the Qt runtime is deployed as well), so the
        // project's data folder holds nothing this engine reads.
        m_application = std::make_unique<QApplication>(m_argc, m_argv.data());
    }

    ~QtEngine() override
    {
        // Widgets go before the application object, the parking window after the widget in it.
        m_root.reset();
        m_parkingWindow.reset();
        if (m_parking != nullptr)
            DestroyWindow(m_parking);
        m_frames.reset();
        m_application.reset();
    }

    // Builds the root widget with the application in it, as a native child window; null if Qt
    // could not make it.
    HWND createView(int width, int height)
    {
        // Qt makes a widget a native child window only under a parent window. A hidden window
        // holds the view until the host takes it as its own child content.
        m_parking = CreateWindowExW(0,
                                    L"STATIC",
                                    L"",
                                    WS_POPUP,
                                    0,
                                    0,
                                    width,
                                    height,
                                    nullptr,
                                    nullptr,
                                    GetModuleHandleW(nullptr),
                                    nullptr);
        if (m_parking == nullptr)
            return nullptr;
        m_parkingWindow.reset(QWindow::fromWinId(reinterpret_cast<WId>(m_parking)));
        if (!m_parkingWindow)
            return nullptr;

        m_root = std::make_unique<QMainWindow>();
        m_root->setObjectName(QStringLiteral("rootWindow"));
        m_root->setWindowTitle(QStringLiteral("Ledgora Business"));
        m_root->winId();
        QWindow *rootWindow = m_root->windowHandle();
        if (rootWindow == nullptr)
            return nullptr;
        rootWindow->setParent(m_parkingWindow.get());

        m_frames = std::make_unique<FrameWatcher>();
        m_root->installEventFilter(m_frames.get());

        ledgora::startApplication(m_root.get(), m_arguments);
        m_root->show();

        auto view = reinterpret_cast<HWND>(m_root->winId());
        SetWindowPos(view, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        return view;
    }

    HWND view() const { return m_root ? reinterpret_cast<HWND>(m_root->winId()) : nullptr; }

    void setNextFrameCallback(std::function<void()> callback) override
    {
        if (m_frames)
            m_frames->addCallback(std::move(callback));
    }

    void forceRedraw()
    {
        if (!m_root)
            return;
        m_root->update();
        // Windows paints no child of a hidden window, and the main window is hidden until the
        // first frame: draw that frame off screen, which lays out and paints the whole tree.
        QWindow *window = m_root->windowHandle();
        if (window == nullptr || !window->isExposed())
            (void)m_root->grab();
    }

    void reloadSystemFonts() override
    {
        // Widgets resolve their fonts again, falling back afresh for glyphs a font change
        // added or took away.
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new QEvent(QEvent::ApplicationFontChange));
    }

    PluginRegistrar *registrarForPlugin(const std::string &pluginName) override
    {
        std::unique_ptr<QtPluginRegistrar> &registrar = m_registrars[pluginName];
        if (!registrar)
            registrar = std::make_unique<QtPluginRegistrar>(*this);
        return registrar.get();
    }

    void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate)
    {
        m_delegates.push_back(std::move(delegate));
    }

    std::optional<LRESULT> handleTopLevelMessage(HWND window,
                                                 UINT message,
                                                 WPARAM wparam,
                                                 LPARAM lparam)
    {
        for (const TopLevelMessageDelegate &delegate : m_delegates) {
            if (std::optional<LRESULT> result = delegate(window, message, wparam, lparam))
                return result;
        }
        return std::nullopt;
    }

private:
    std::vector<std::string> m_argumentStorage;
    std::vector<char *> m_argv;
    int m_argc = 0;
    QStringList m_arguments;
    std::unique_ptr<QApplication> m_application;
    HWND m_parking = nullptr;
    std::unique_ptr<QWindow> m_parkingWindow;
    std::unique_ptr<QMainWindow> m_root;
    std::unique_ptr<FrameWatcher> m_frames;
    std::map<std::string, std::unique_ptr<QtPluginRegistrar>> m_registrars;
    std::vector<TopLevelMessageDelegate> m_delegates;
};

HWND QtPluginRegistrar::viewWindow() const
{
    return m_engine.view();
}

void QtPluginRegistrar::addTopLevelMessageDelegate(TopLevelMessageDelegate delegate)
{
    m_engine.addTopLevelMessageDelegate(std::move(delegate));
}

class QtViewController final : public ViewController
{
public:
    QtViewController(std::unique_ptr<QtEngine> engine, HWND view)
        : m_engine(std::move(engine))
        , m_view(view)
    {
    }

    Engine *engine() override { return m_engine.get(); }
    HWND viewWindow() const override { return m_view; }
    void forceRedraw() override { m_engine->forceRedraw(); }

    std::optional<LRESULT> handleTopLevelMessage(HWND window,
                                                 UINT message,
                                                 WPARAM wparam,
                                                 LPARAM lparam) override
    {
        return m_engine->handleTopLevelMessage(window, message, wparam, lparam);
    }

private:
    std::unique_ptr<QtEngine> m_engine;
    HWND m_view;
};

} // namespace

std::unique_ptr<Engine> QtEnginePlatform::createEngine(const EngineProject &project)
{
    // One application object per process.
    if (QCoreApplication::instance() != nullptr)
        return nullptr;
    return std::make_unique<QtEngine>(project);
}

std::unique_ptr<ViewController> QtEnginePlatform::createViewController(
    int width, int height, std::unique_ptr<Engine> engine)
{
    auto *qtEngine = dynamic_cast<QtEngine *>(engine.get());
    if (qtEngine == nullptr)
        return nullptr;
    std::unique_ptr<QtEngine> owned(static_cast<QtEngine *>(engine.release()));
    HWND view = owned->createView(width, height);
    if (view == nullptr)
        return nullptr;
    return std::make_unique<QtViewController>(std::move(owned), view);
}

UINT QtEnginePlatform::monitorDpi(HMONITOR monitor) const
{
    return dpiForMonitor(monitor);
}

void QtEnginePlatform::resynchroniseOutputStreams()
{
    // Qt writes its messages through the C runtime's stderr, which the host has just reopened
    // onto the new console, and it decides between console and debugger output at its first
    // message, after this point: there is nothing of Qt's to move.
}

} // namespace ledgora::host::win

#pragma once

// What the Windows host asks of the UI engine. The product implements it over Qt (qt/QtEngine);
// the host's tests implement it with a plain Win32 fake. Everything here runs on the thread that
// runs the message loop.

#include "EngineProject.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ledgora::host::win {

// Offered every message of the top-level window before the host handles it; a result means the
// message was handled and the host returns that result.
using TopLevelMessageDelegate =
    std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

// What a plug-in gets from the engine when it registers.
class PluginRegistrar
{
public:
    virtual ~PluginRegistrar() = default;

    // The engine's view window (the host's child content once embedded).
    virtual HWND viewWindow() const = 0;
    virtual void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) = 0;
};

class Engine
{
public:
    virtual ~Engine() = default;

    // Runs the callback once, on the UI thread, after the next frame has been drawn.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    // Picks up fonts installed or removed while the program runs.
    virtual void reloadSystemFonts() = 0;
    // The registrar to hand to the plug-in of that name; owned by the engine.
    virtual PluginRegistrar *registrarForPlugin(const std::string &pluginName) = 0;
};

// Owns the engine; destroying the controller shuts the engine down.
class ViewController
{
public:
    virtual ~ViewController() = default;

    virtual Engine *engine() = 0;
    // The native window of the view, to be embedded as the host's child content; null if the
    // engine could not make one.
    virtual HWND viewWindow() const = 0;
    // Schedules a frame.
    virtual void forceRedraw() = 0;
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window,
                                                         UINT message,
                                                         WPARAM wparam,
                                                         LPARAM lparam)
        = 0;
};

// The engine's entry points.
class EnginePlatform
{
public:
    virtual ~EnginePlatform() = default;

    // Null on failure.
    virtual std::unique_ptr<Engine> createEngine(const EngineProject &project) = 0;
    // Null on failure; otherwise the controller owns the engine. Width and height are pixels.
    virtual std::unique_ptr<ViewController> createViewController(int width,
                                                                 int height,
                                                                 std::unique_ptr<Engine> engine)
        = 0;
    // 96 means 100 %.
    virtual UINT monitorDpi(HMONITOR monitor) const = 0;
    // Makes the engine's own output follow a console created after the process started.
    virtual void resynchroniseOutputStreams() = 0;
};

// A plug-in library's registration entry point, under the name the engine knows it by.
struct PluginRegistration
{
    const char *name;
    void (*registerWith)(PluginRegistrar &registrar);
};

using PluginList = std::span<const PluginRegistration>;

} // namespace ledgora::host::win

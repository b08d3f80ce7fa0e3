#pragma once

// A plain Win32 stand-in for the UI engine: its view is an ordinary child window, a frame is
// "drawn" when the view handles a posted message, and everything the host asks is recorded.

#include "Engine.h"

#include <functional>
#include <string>
#include <vector>

namespace ledgora::host::win::testing {

struct FakeEngineOptions
{
    bool failEngine = false; // createEngine gives nothing
    bool failView = false;   // the controller comes without a view window
    bool holdFrames = false; // no frame is drawn until releaseFrames()
};

struct FakeEngineLog
{
    int enginesCreated = 0;
    int enginesDestroyed = 0;
    EngineProject project;
    int viewWidth = 0;
    int viewHeight = 0;
    int redraws = 0;
    int framesDrawn = 0;
    int fontReloads = 0;
    int outputResyncs = 0;
    std::vector<std::string> registrarRequests; // plug-in names, in order
    std::vector<UINT> topLevelMessages;
};

class FakePlatform final : public EnginePlatform
{
public:
    FakeEngineOptions options;
    FakeEngineLog log;
    // Runs after each frame, once the host's frame callbacks have run.
    std::function<void(HWND view)> afterFrame;

    std::unique_ptr<Engine> createEngine(const EngineProject &project) override;
    std::unique_ptr<ViewController> createViewController(int width,
                                                         int height,
                                                         std::unique_ptr<Engine> engine) override;
    UINT monitorDpi(HMONITOR monitor) const override;
    void resynchroniseOutputStreams() override;

    // Lets held frames through: one frame is drawn.
    void releaseFrames();

    HWND view() const { return m_view; }

private:
    friend class FakeViewController;
    HWND m_view = nullptr;
};

// Plug-ins under the product's names. The deep-link one takes links handed over by a later
// start, as the product's does, and records them.
PluginList fakePlugins();
std::vector<std::string> &receivedLinks();

} // namespace ledgora::host::win::testing

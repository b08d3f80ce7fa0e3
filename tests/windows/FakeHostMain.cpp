// The host program with the fake engine, for running it as a user would. LEDGORA_FAKE_ENGINE
// steers the engine (comma-separated): "fail-engine", "fail-view", "close-after-first-frame".
// The engine reports what it saw on standard output.
#include "FakeEngine.h"
#include "HostApplication.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ledgora::host::win;

namespace {

class ReportingPlatform final : public EnginePlatform
{
public:
    testing::FakePlatform fake;

    std::unique_ptr<Engine> createEngine(const EngineProject &project) override
    {
        for (std::size_t i = 0; i < project.arguments.size(); ++i)
            std::printf("argument %zu: %s\n", i, project.arguments[i].c_str());
        std::fflush(stdout);
        return fake.createEngine(project);
    }
    std::unique_ptr<ViewController> createViewController(int width,
                                                         int height,
                                                         std::unique_ptr<Engine> engine) override
    {
        return fake.createViewController(width, height, std::move(engine));
    }
    UINT monitorDpi(HMONITOR monitor) const override { return fake.monitorDpi(monitor); }
    void resynchroniseOutputStreams() override { fake.resynchroniseOutputStreams(); }
};

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    const char *steering = std::getenv("LEDGORA_FAKE_ENGINE");
    const std::string options = steering != nullptr ? steering : "";
    auto has = [&](const char *option) { return options.find(option) != std::string::npos; };

    ReportingPlatform platform;
    platform.fake.options.failEngine = has("fail-engine");
    platform.fake.options.failView = has("fail-view");
    const bool closeAfterFirstFrame = has("close-after-first-frame");

    bool firstFrame = true;
    platform.fake.afterFrame = [&](HWND view) {
        if (!firstFrame)
            return;
        firstFrame = false;
        HWND mainWindow = GetAncestor(view, GA_ROOT);
        std::printf("first frame drawn; main window %s\n",
                    IsWindowVisible(mainWindow) ? "shown" : "hidden");
        std::fflush(stdout);
        if (closeAfterFirstFrame)
            PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    };
    const int exitCode = runHostApplication(platform, testing::fakePlugins());
    std::printf("engines created %d, destroyed %d\n",
                platform.fake.log.enginesCreated,
                platform.fake.log.enginesDestroyed);
    std::fflush(stdout);
    return exitCode;
}

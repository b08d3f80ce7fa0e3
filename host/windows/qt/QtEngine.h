#pragma once

#include "Engine.h"

namespace ledgora::host::win {

// The product's engine: the Qt application object and the application library's root widget.
// The root widget's native window is the view that the host embeds as its child content. Qt's
// event dispatcher runs inside the host's message loop: its posted events, timers and sockets
// arrive as messages to Qt's own hidden window.
class QtEnginePlatform final : public EnginePlatform
{
public:
    std::unique_ptr<Engine> createEngine(const EngineProject &project) override;
    std::unique_ptr<ViewController> createViewController(int width,
                                                         int height,
                                                         std::unique_ptr<Engine> engine) override;
    UINT monitorDpi(HMONITOR monitor) const override;
    void resynchroniseOutputStreams() override;
};

} // namespace ledgora::host::win

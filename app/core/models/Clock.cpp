#include "core/models/Clock.h"

namespace ledgora {

namespace {
std::unique_ptr<Clock> &instanceSlot()
{
    static std::unique_ptr<Clock> clock;
    return clock;
}
} // namespace

QDateTime Clock::now()
{
    const std::unique_ptr<Clock> &clock = instanceSlot();
    return clock ? clock->currentDateTime() : QDateTime::currentDateTime();
}

void Clock::setInstance(std::unique_ptr<Clock> clock)
{
    instanceSlot() = std::move(clock);
}

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

} // namespace ledgora

#pragma once

#include <QDateTime>

#include <memory>

namespace ledgora {

// The present local time, behind a seam so that tests can fix it.
class Clock
{
public:
    virtual ~Clock() = default;

    static QDateTime now();

    // Replaces the clock (tests); nullptr goes back to the system clock.
    static void setInstance(std::unique_ptr<Clock> clock);

protected:
    virtual QDateTime currentDateTime() const;
};

// A clock standing still at a given moment until told otherwise.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime moment) : m_moment(std::move(moment)) {}
    void setMoment(QDateTime moment) { m_moment = std::move(moment); }

protected:
    QDateTime currentDateTime() const override { return m_moment; }

private:
    QDateTime m_moment;
};

} // namespace ledgora

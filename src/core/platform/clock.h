#pragma once

#include <memory>

#include <QDateTime>
#include <QElapsedTimer>

#include "core/providers/provider_container.h"

namespace brivanta {

//! The time source of the application; tests replace it to move time at will.
class Clock
{
public:
    virtual ~Clock() = default;
    //! The current local time.
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    //! Milliseconds on a monotonic clock (throttles, durations).
    virtual qint64 monotonicMs() const
    {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    }
};

//! A clock that stands still until moved.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::currentDateTime())
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    void setNow(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
    qint64 m_monotonic = 1'000'000;
};

inline const Provider<std::shared_ptr<Clock>> clockProvider{"clockProvider", [](Ref &) { return std::make_shared<Clock>(); }};

} // namespace brivanta

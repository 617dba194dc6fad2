#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

#include "core/providers/provider_container.h"

namespace brivanta {

//! A running timer; destroying it stops it.
class PrinterTimer
{
public:
    virtual ~PrinterTimer() = default;
};

//! Where the printer service takes its timers from: Qt timers in the
//! application, a manual source in tests so no test waits real seconds.
class PrinterTimerSource
{
public:
    virtual ~PrinterTimerSource() = default;
    //! Calls onTimeout after `interval` (every `interval` when repeating) on
    //! the event loop, until the answered timer is destroyed.
    virtual std::unique_ptr<PrinterTimer> start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) = 0;
};

//! Qt's timers.
class QtPrinterTimerSource : public PrinterTimerSource
{
public:
    std::unique_ptr<PrinterTimer> start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override;
};

//! `co_await PrinterDelay{source, 2s}` resumes after the interval. When the
//! waiting coroutine is destroyed first, its timer goes with it.
struct PrinterDelay
{
    PrinterTimerSource &source;
    std::chrono::milliseconds interval;
    std::shared_ptr<PrinterTimer> timer = {}; // shared: the coroutine machinery may copy the awaiter

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        timer = source.start(interval, false, [waiting] { waiting.resume(); });
    }
    void await_resume() noexcept { timer.reset(); }
};

inline const Provider<std::shared_ptr<PrinterTimerSource>> printerTimerSourceProvider{
    "printerTimerSourceProvider", [](Ref &) -> std::shared_ptr<PrinterTimerSource> { return std::make_shared<QtPrinterTimerSource>(); }};

} // namespace brivanta

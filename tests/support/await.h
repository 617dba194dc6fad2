#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

namespace brivanta {

// Blocking waits for tests. QCoro::waitFor loses exceptions (its loop never
// quits when the awaited task throws), so tests use these instead.
namespace TestSupport {

namespace detail {

//! What the waiting side and the task share. A task may outlive its wait
//! (the wait timed out): it then writes here, and quits no loop.
template<class T>
struct AwaitState
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr; // the waiting loop; null once the wait is over
};

struct VoidResult
{
};

template<class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<AwaitState<VoidResult>> state)
{
    try {
        co_await std::move(task);
        state->result.emplace();
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

template<class T>
void runUntilDone(AwaitState<T> &state, int timeoutMs)
{
    if (state.done)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    struct Forget
    {
        AwaitState<T> &state;
        ~Forget() { state.loop = nullptr; }
    } forget{state};
    state.loop = &loop;
    loop.exec();
    if (!state.done)
        throw std::runtime_error("the awaited task did not finish in time");
}

} // namespace detail

//! Runs the event loop until the task finishes; rethrows its exception.
template<class T>
T await(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    detail::capture<T>(std::move(task), state);
    detail::runUntilDone(*state, timeoutMs);
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 30000)
{
    auto state = std::make_shared<detail::AwaitState<detail::VoidResult>>();
    detail::captureVoid(std::move(task), state);
    detail::runUntilDone(*state, timeoutMs);
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace TestSupport

} // namespace brivanta

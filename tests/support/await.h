#pragma once

#include <exception>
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
template<class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline void runUntil(bool &done, QEventLoop &loop, int timeoutMs)
{
    if (done)
        return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    if (!done)
        throw std::runtime_error("the awaited task did not finish in time");
}
} // namespace detail

//! Runs the event loop until the task finishes; rethrows its exception.
template<class T>
T await(QCoro::Task<T> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    detail::capture<T>(std::move(task), &result, &error, &done, &loop);
    detail::runUntil(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    detail::captureVoid(std::move(task), &error, &done, &loop);
    detail::runUntil(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}

} // namespace TestSupport

} // namespace brivanta

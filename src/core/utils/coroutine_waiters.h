#pragma once

#include <coroutine>
#include <vector>

class QObject;

namespace brivanta {

//! The callers waiting for one piece of work on its way (a read, a download)
//! that they joined instead of starting their own.
struct CoroutineWaiters
{
    bool done = false;
    std::vector<std::coroutine_handle<>> waiting;

    //! Marks the work done and resumes every waiter from the event loop of
    //! `context`'s thread, after the caller that did the work: none runs
    //! inside another's continuation. Without a context they stay suspended,
    //! as the work itself would have with its owner gone.
    void finish(QObject *context);
};

//! Suspends a caller until the work it joined is done. Holds no owner: this
//! compiler destroys a temporary awaited in a coroutine twice, and the
//! caller's frame keeps the work alive.
struct CoroutineWaitersAwaiter
{
    CoroutineWaiters *waiters;

    bool await_ready() const noexcept { return waiters->done; }
    void await_suspend(std::coroutine_handle<> handle) const { waiters->waiting.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace brivanta

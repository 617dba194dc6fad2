#pragma once

#include <coroutine>

#include <QPointer>

namespace brivanta {

//! Work handed to a worker thread resumes on this thread even when the object
//! that owns the services went meanwhile. Awaiting this then keeps the
//! coroutine suspended for good, as a request still in flight does, instead of
//! reading what is gone.
struct StaySuspendedIfGone
{
    bool gone;
    bool await_ready() const noexcept { return !gone; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

template <typename T>
StaySuspendedIfGone staySuspendedIfGone(const QPointer<T> &owner)
{
    return {owner.isNull()};
}

} // namespace brivanta

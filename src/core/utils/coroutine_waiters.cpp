/*
 * Wakes the coroutines that joined finished work.
 */
#include "core/utils/coroutine_waiters.h"

#include <utility>

#include <QTimer>

namespace brivanta {

void CoroutineWaiters::finish(QObject *context)
{
    done = true;
    // Emptied first, so a second finish does not resume these again.
    for (std::coroutine_handle<> waiter : std::exchange(waiting, {})) {
        if (context)
            QTimer::singleShot(0, context, [waiter] { waiter.resume(); });
    }
}

} // namespace brivanta

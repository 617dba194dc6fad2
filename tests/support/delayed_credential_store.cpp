/*
 * Counts a call as soon as it starts, then sleeps without blocking the event loop before the
 * in-memory store does the work.
 */
#include "support/delayed_credential_store.h"

#include <QCoroTimer>

namespace brivanta {

DelayedCredentialStore::DelayedCredentialStore(std::chrono::milliseconds delay)
    : m_delay(delay)
{
}

QCoro::Task<std::optional<QString>> DelayedCredentialStore::read(QString key)
{
    // Counted before the wait, so a read still sleeping already shows in reads().
    ++m_reads;
    co_await QCoro::sleepFor(m_delay);
    co_return co_await m_values.read(key);
}

QCoro::Task<> DelayedCredentialStore::write(QString key, QString value)
{
    ++m_writes;
    co_await QCoro::sleepFor(m_delay);
    co_await m_values.write(key, value);
}

QCoro::Task<> DelayedCredentialStore::remove(QString key)
{
    ++m_removals;
    co_await QCoro::sleepFor(m_delay);
    co_await m_values.remove(key);
}

} // namespace brivanta

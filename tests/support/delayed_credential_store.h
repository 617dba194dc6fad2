#pragma once

#include <chrono>

#include "core/platform/credential_store.h"

namespace brivanta {

//! A credential store that answers after a delay, as the desktop keychain does
//! over D-Bus, and counts the calls that reach it.
class DelayedCredentialStore : public CredentialStore
{
public:
    explicit DelayedCredentialStore(std::chrono::milliseconds delay = std::chrono::milliseconds(20));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    //! The values, without a delay and without being counted.
    InMemoryCredentialStore &values() { return m_values; }
    int reads() const { return m_reads; }
    int writes() const { return m_writes; }
    int removals() const { return m_removals; }
    void resetCounts() { m_reads = m_writes = m_removals = 0; }

private:
    std::chrono::milliseconds m_delay;
    InMemoryCredentialStore m_values;
    int m_reads = 0;
    int m_writes = 0;
    int m_removals = 0;
};

} // namespace brivanta

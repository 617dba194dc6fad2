/*
 * Keeps secrets in the system keychain, or in process memory once the keychain turns out to be
 * unusable. Each keychain call starts a job, waits for it to finish and sorts its error: errors
 * that noKeychainService accepts switch the store to memory and repeat the operation there, while
 * other real failures throw. After the switch, later calls go straight to memory and do not try
 * the keychain.
 */
#include "core/platform/credential_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

namespace brivanta {

QCoro::Task<std::optional<QString>> InMemoryCredentialStore::read(QString key)
{
    const auto it = m_values.constFind(key);
    // An unknown key and an empty value differ: the first gives none, the second comes back as an
    // empty string.
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemoryCredentialStore::write(QString key, QString value)
{
    // Thrown before the map is touched, so a failed write leaves the old value in place.
    if (m_failWrites)
        throw CredentialStoreError("The credential store could not be written.");
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemoryCredentialStore::remove(QString key)
{
    if (m_failWrites)
        throw CredentialStoreError("The credential store could not be written.");
    m_values.remove(key);
    co_return;
}

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : m_service(std::move(service))
{
}

void KeychainCredentialStore::useFallback()
{
    // Logs only on the first switch; operations that overlap can each fail and arrive here.
    if (!m_fallback)
        qDebug().noquote() << QStringLiteral("[Credentials] No keychain service; the session is kept in memory for this run");
    m_fallback = true;
}

namespace {
// A refused access counts like an absent keychain, so the session goes on in memory instead of
// failing.
bool noKeychainService(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied;
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    if (m_fallback)
        co_return co_await m_memory.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    // The job deletes itself after finishing, so its error and text must be read right after the
    // wait, before any other one.
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError)
        co_return job->textData();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (noKeychainService(error)) {
        // From here on, a value that only the keychain holds reads as none.
        useFallback();
        co_return co_await m_memory.read(key);
    }
    throw CredentialStoreError("The credential store could not be read.");
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    if (m_fallback) {
        co_await m_memory.write(key, value);
        co_return;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError)
        co_return;
    if (noKeychainService(error)) {
        // The value is then written to memory, so the caller sees a success although it will not
        // outlive the process.
        useFallback();
        co_await m_memory.write(key, value);
        co_return;
    }
    throw CredentialStoreError("The credential store could not be written.");
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    if (m_fallback) {
        co_await m_memory.remove(key);
        co_return;
    }
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QKeychain::Error error = job->error();
    // An entry that is already gone counts as removed, so removing twice does not throw.
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        co_return;
    if (noKeychainService(error)) {
        useFallback();
        co_await m_memory.remove(key);
        co_return;
    }
    throw CredentialStoreError("The credential store could not be written.");
}

} // namespace brivanta

#include "core/network/session_token_store.h"

#include <QCoroSignal>
#include <QDebug>

#include "core/utils/async_utils.h"

namespace brivanta {

namespace {
const QString TokenKey = QStringLiteral("auth_token");
}

SessionTokenStore::SessionTokenStore(std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferencesStore> preferences)
    : m_credentials(std::move(credentials))
    , m_preferences(std::move(preferences))
{
}

bool SessionTokenStore::maySessionBeStored(const PreferencesStore &preferences)
{
    try {
        return preferences.contains(PrefKeys::sessionStored) || preferences.contains(PrefKeys::cachedUser) || preferences.contains(PrefKeys::authToken);
    } catch (...) {
        return true;
    }
}

void SessionTokenStore::markStored(bool stored)
{
    try {
        if (stored)
            m_preferences->setBool(PrefKeys::sessionStored, true);
        else if (m_preferences->contains(PrefKeys::sessionStored))
            m_preferences->remove(PrefKeys::sessionStored);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Session Flag Error: %1").arg(currentExceptionText());
    }
}

std::optional<std::optional<QString>> SessionTokenStore::heldToken() const
{
    if (!m_held)
        return std::nullopt;
    return m_token;
}

QCoro::Task<std::optional<QString>> SessionTokenStore::readToken()
{
    auto self = shared_from_this();
    // Without a copy, wait for the load or change under way (its result is
    // the answer); only with nothing under way ask the credential store.
    while (!m_held) {
        if (m_loading || m_changesInFlight > 0) {
            co_await qCoro(this, &SessionTokenStore::settled);
            continue;
        }
        co_await load();
    }
    // A copy: QCoro's return_value moves from any lvalue it is given.
    co_return std::optional<QString>(m_token);
}

QCoro::Task<> SessionTokenStore::load()
{
    auto self = shared_from_this();
    auto credentials = m_credentials;
    auto preferences = m_preferences;
    const quint64 changesBefore = m_changes;
    m_loading = true;
    try {
        std::optional<QString> token = co_await credentials->read(TokenKey);
        const std::optional<QString> legacy = preferences->getString(PrefKeys::authToken);
        if (legacy) {
            if (!token) {
                co_await credentials->write(TokenKey, *legacy);
                token = legacy;
            }
            // The plain copy goes only once a keychain keeps the token across
            // restarts: a copy that only reached process memory would be lost
            // at the next start together with the session.
            if (!credentials->inMemoryFallback())
                preferences->remove(PrefKeys::authToken);
        }
        if (m_changes == changesBefore) {
            m_token = token;
            m_held = true;
            // A token stored before the flag existed gets it now.
            if (token)
                markStored(true);
        }
    } catch (...) {
        m_loading = false;
        Q_EMIT settled();
        throw;
    }
    m_loading = false;
    Q_EMIT settled();
}

QCoro::Task<> SessionTokenStore::writeToken(QString token)
{
    co_await change(std::optional<QString>(std::move(token)));
}

QCoro::Task<> SessionTokenStore::removeToken()
{
    co_await change(std::nullopt);
}

QCoro::Task<> SessionTokenStore::change(std::optional<QString> next)
{
    auto self = shared_from_this();
    auto credentials = m_credentials;
    auto preferences = m_preferences;
    const quint64 change = ++m_changes;
    ++m_changesInFlight;
    try {
        if (next) {
            co_await credentials->write(TokenKey, *next);
        } else {
            co_await credentials->remove(TokenKey);
            if (preferences->contains(PrefKeys::authToken))
                preferences->remove(PrefKeys::authToken);
        }
    } catch (...) {
        // The credential store may hold the old or the new value now: the
        // next read asks it, unless a newer change decides.
        if (change == m_changes)
            m_held = false;
        --m_changesInFlight;
        Q_EMIT settled();
        throw;
    }
    if (change == m_changes) {
        m_token = next;
        m_held = true;
        markStored(next.has_value());
    }
    --m_changesInFlight;
    Q_EMIT settled();
}

} // namespace brivanta

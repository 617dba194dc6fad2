#include "core/network/session_token_store.h"

#include <QDebug>

namespace brivanta {

namespace {
const QString TokenKey = QStringLiteral("auth_token");
}

SessionTokenStore::SessionTokenStore(std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferencesStore> preferences)
    : m_credentials(std::move(credentials))
    , m_preferences(std::move(preferences))
{
}

QCoro::Task<std::optional<QString>> SessionTokenStore::readToken()
{
    auto credentials = m_credentials;
    auto preferences = m_preferences;
    std::optional<QString> token = co_await credentials->read(TokenKey);
    const std::optional<QString> legacy = preferences->getString(PrefKeys::authToken);
    if (!legacy)
        co_return token;
    if (!token) {
        // Move it: the plain copy goes only once the protected copy is written.
        co_await credentials->write(TokenKey, *legacy);
        token = legacy;
    }
    preferences->remove(PrefKeys::authToken);
    co_return token;
}

QCoro::Task<> SessionTokenStore::writeToken(QString token)
{
    auto credentials = m_credentials;
    co_await credentials->write(TokenKey, token);
}

QCoro::Task<> SessionTokenStore::removeToken()
{
    auto credentials = m_credentials;
    auto preferences = m_preferences;
    co_await credentials->remove(TokenKey);
    if (preferences->contains(PrefKeys::authToken))
        preferences->remove(PrefKeys::authToken);
}

} // namespace brivanta

#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>

#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"

namespace brivanta {

//! The session token `auth_token`, kept in the credential store only. A token
//! an older version left in the preferences is moved on first read.
class SessionTokenStore
{
public:
    SessionTokenStore(std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferencesStore> preferences);

    //! The stored token (an empty text counts as a token), or none.
    QCoro::Task<std::optional<QString>> readToken();
    QCoro::Task<> writeToken(QString token);
    QCoro::Task<> removeToken();

private:
    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<PreferencesStore> m_preferences;
};

inline const Provider<std::shared_ptr<SessionTokenStore>> sessionTokenStoreProvider{
    "sessionTokenStoreProvider", [](Ref &ref) {
        return std::make_shared<SessionTokenStore>(ref.watch(credentialStoreProvider), ref.watch(preferencesStoreProvider));
    }};

} // namespace brivanta

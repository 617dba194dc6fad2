#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>

#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"

namespace brivanta {

//! The session token `auth_token`, kept in the credential store only. A token
//! an older version left in the preferences is moved on first read.
//!
//! The credential store is read once per change, not once per request: the
//! first read loads a copy into memory (reads that arrive meanwhile wait for
//! that one load), and every write or removal through this store replaces the
//! copy once the credential store took it. A failed write or removal drops the
//! copy, so the next read asks the credential store again.
class SessionTokenStore : public QObject, public std::enable_shared_from_this<SessionTokenStore>
{
    Q_OBJECT

public:
    SessionTokenStore(std::shared_ptr<CredentialStore> credentials, std::shared_ptr<PreferencesStore> preferences);

    //! Whether a session token may be in the credential store: the preference
    //! "session_stored" that every write sets and every removal clears, or what
    //! a version before it left (a cached user or a plain token). Never throws.
    static bool maySessionBeStored(const PreferencesStore &preferences);

    //! The stored token (an empty text counts as a token), or none. Waits only
    //! while no copy is held. Throws CredentialStoreError when the load fails.
    QCoro::Task<std::optional<QString>> readToken();
    //! The copy held in memory, when one is held (outer none: not known without
    //! a read). Never waits.
    std::optional<std::optional<QString>> heldToken() const;
    //! Throws CredentialStoreError; the copy is then dropped.
    QCoro::Task<> writeToken(QString token);
    //! Removes the token from the credential store and any plain copy an older
    //! version left in the preferences. Throws CredentialStoreError.
    QCoro::Task<> removeToken();

Q_SIGNALS:
    //! A load, write or removal ended, with a copy or a failure.
    void settled();

private:
    QCoro::Task<> load();
    //! Writes `next`, or removes the token when it is none.
    QCoro::Task<> change(std::optional<QString> next);
    //! Keeps "session_stored" in step; a preference that cannot be written
    //! only costs a keychain read at the next start, so it is logged.
    void markStored(bool stored);

    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::optional<QString> m_token;
    bool m_held = false;
    bool m_loading = false;
    int m_changesInFlight = 0;
    // Counts writes and removals started, so that a load or an older change
    // that ends after a newer change started never replaces its result.
    quint64 m_changes = 0;
};

inline const Provider<std::shared_ptr<SessionTokenStore>> sessionTokenStoreProvider{
    "sessionTokenStoreProvider", [](Ref &ref) {
        return std::make_shared<SessionTokenStore>(ref.watch(credentialStoreProvider), ref.watch(preferencesStoreProvider));
    }};

} // namespace brivanta

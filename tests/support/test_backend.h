#pragma once

#include <memory>

#include <QTemporaryDir>
#include <QUrl>

#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"

namespace brivanta {

//! The backend stand-in running in this process on 127.0.0.1 with an
//! in-memory database and the demo data, every account with `password`;
//! with `historyDays`, a small history of finished orders in each branch.
class TestBackend
{
public:
    explicit TestBackend(int historyDays = 0);
    ~TestBackend();

    brivanta::server::BackendServer &server() { return *m_server; }
    const brivanta::server::SeedResult &seed() const { return m_seed; }
    QUrl apiBaseUrl() const;
    qint64 mainBranchId() const { return m_seed.branchIds.value(0); }
    qint64 secondBranchId() const { return m_seed.branchIds.value(1); }

    static inline const QString password = QStringLiteral("correct horse battery");

    //! A takeaway order of one Latte placed in the branch over the REST API by
    //! another terminal (a sign-in of the admin of its own); true when placed.
    bool placeOrderFromAnotherTerminal(qint64 branchId);

private:
    std::unique_ptr<brivanta::server::BackendServer> m_server;
    brivanta::server::SeedResult m_seed;
};

//! One application instance against a TestBackend: its own provider container,
//! in-memory preferences and credential store, and a temporary data folder.
class TestApp
{
public:
    //! What a restarted application keeps: pass the data folder and stores of
    //! an earlier instance to simulate a restart on the same terminal.
    struct Reuse
    {
        std::shared_ptr<QTemporaryDir> dataDir;
        std::shared_ptr<InMemoryPreferencesStore> preferences;
        std::shared_ptr<InMemoryCredentialStore> credentials;
    };
    explicit TestApp(TestBackend &backend, Reuse reuse = {});
    Reuse reuse() const { return {m_dataDir, m_preferences, m_credentials}; }
    ~TestApp();

    ProviderContainer &container() { return *m_container; }
    InMemoryPreferencesStore &preferences() { return *m_preferences; }
    InMemoryCredentialStore &credentials() { return *m_credentials; }
    //! The folder holding this instance's local database ("databases" inside it).
    const QString &dataDir() const { return m_dataDirPath; }

    //! Signs in through the real AuthService and publishes the user as the
    //! login screen does. The session start steps (branding, table drafts,
    //! sync start, cache warm-up) run only when asked, so a test controls
    //! what reaches the backend and the caches. Throws on failure.
    User signIn(const QString &email, bool runSessionSteps = false);

private:
    std::shared_ptr<QTemporaryDir> m_dataDir;
    QString m_dataDirPath;
    std::shared_ptr<InMemoryPreferencesStore> m_preferences;
    std::shared_ptr<InMemoryCredentialStore> m_credentials;
    std::unique_ptr<ProviderContainer> m_container;
};

} // namespace brivanta

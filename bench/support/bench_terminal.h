#pragma once

// A signed-in terminal against the backend stand-in running in this process,
// on a thread of its own (as a real backend is elsewhere, so its work never
// shows as the terminal's): what the benchmarks that drive the application's
// services start from.

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

namespace brivanta {
class ManualConnectivityMonitor;
class InMemoryPreferencesStore;
namespace server {
class BackendServer;
}
} // namespace brivanta

namespace brivanta::bench {

class Terminal
{
public:
    //! Starts a seeded stand-in on 127.0.0.1 (prepare, when given, runs on the
    //! stand-in's thread after the seed and before it listens) and signs the
    //! waiter in; the offline store lives in databaseDir. Dies on any failure.
    //! `email` names another demo account to sign in (empty: the waiter).
    explicit Terminal(const QString &databaseDir, std::function<void(server::BackendServer &)> prepare = {}, const QString &email = {});
    ~Terminal();

    ProviderContainer &container() { return m_container; }
    //! Runs work on the stand-in's thread and waits for it.
    void onServer(const std::function<void(server::BackendServer &)> &work);
    ManualConnectivityMonitor &connectivity() { return *m_monitor; }
    InMemoryPreferencesStore &preferences() { return *m_preferences; }
    const User &user() const { return m_user; }
    const QString &token() const { return m_token; }
    //! The stand-in's REST base ("http://127.0.0.1:port/api").
    QUrl apiBase() const;

private:
    struct ServerThread;
    std::unique_ptr<ServerThread> m_thread;
    server::BackendServer *m_server = nullptr;
    QUrl m_serverUrl;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::shared_ptr<InMemoryPreferencesStore> m_preferences;
    ProviderContainer m_container;
    User m_user;
    QString m_token;
};

} // namespace brivanta::bench

#include "bench_terminal.h"

#include <QThread>

#include "bench_support.h"
#include "app/feature_registration.h"
#include "core/network/connectivity.h"
#include "core/platform/preferences_store.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/auth/providers/session_controller.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"

using namespace Qt::StringLiterals;

namespace brivanta::bench {

namespace {
const QString Password = u"bench terminal password"_s;
} // namespace

struct Terminal::ServerThread
{
    QThread thread;
    QObject anchor; // lives in the thread: what work is queued on
};

void Terminal::onServer(const std::function<void(server::BackendServer &)> &work)
{
    QMetaObject::invokeMethod(&m_thread->anchor, [this, &work] { work(*m_server); }, Qt::BlockingQueuedConnection);
}

Terminal::Terminal(const QString &databaseDir, std::function<void(server::BackendServer &)> prepare, const QString &email)
    : m_thread(std::make_unique<ServerThread>())
    , m_monitor(std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi}))
    , m_preferences(std::make_shared<InMemoryPreferencesStore>())
{
    m_thread->anchor.moveToThread(&m_thread->thread);
    m_thread->thread.start();
    QString failure;
    QMetaObject::invokeMethod(
        &m_thread->anchor,
        [this, &prepare, &failure] {
            // Ownership passes to a raw pointer so that the destructor can choose the thread that
            // deletes the server.
            m_server = seededServer(Password, false).release();
            if (prepare)
                prepare(*m_server);
            if (!m_server->start())
                failure = m_server->lastError();
            m_serverUrl = m_server->baseUrl();
        },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty())
        die(failure);

    overrideTerminalServices(m_container, apiBase(), databaseDir, m_preferences, m_monitor);
    // As the application does: the features' session steps and the offline
    // copies they write are part of what a screen costs.
    registerFeatures(m_container);

    const AuthResponse session = finish(m_container.read(authServiceProvider)->login(email.isEmpty() ? server::demo::WaiterEmail : email, Password));
    SessionController::publishSignedInUser(m_container, session.user);
    settle();
    m_user = session.user;
    m_token = session.token;
}

Terminal::~Terminal()
{
    // Must come before quit(): the queued deletion needs the thread's event loop still running.
    // The container is a member, so it outlives the server.
    QMetaObject::invokeMethod(&m_thread->anchor, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
    m_thread->thread.quit();
    m_thread->thread.wait();
}

QUrl Terminal::apiBase() const
{
    QUrl api = m_serverUrl;
    api.setPath(u"/api"_s);
    return api;
}

} // namespace brivanta::bench

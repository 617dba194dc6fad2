#include "app/shell_realtime.h"

#include <algorithm>
#include <utility>

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "core/network/api_client.h"
#include "core/network/session_token_store.h"
#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/realtime/order_realtime_service.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/order_follow_up.h"

namespace brivanta {

AppLifecycleObserver::AppLifecycleObserver(QWidget *watched)
    : QObject(watched)
    , m_watched(watched)
{
    watched->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycleObserver::reevaluate);
}

bool AppLifecycleObserver::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_watched && event->type() == QEvent::Show)
        attach();
    return QObject::eventFilter(object, event);
}

void AppLifecycleObserver::attach()
{
    QWidget *top = m_watched ? m_watched->window() : nullptr;
    QWindow *window = top ? top->windowHandle() : nullptr;
    if (!window || window == m_window)
        return;
    const bool first = !m_window;
    if (m_window)
        m_window->disconnect(this);
    m_window = window;
    connect(window, &QWindow::visibilityChanged, this, &AppLifecycleObserver::reevaluate);
    connect(window, &QWindow::windowStateChanged, this, &AppLifecycleObserver::reevaluate);
    if (first) {
        // The shell started resumed; only later changes are reported.
        m_state = compute();
        return;
    }
    reevaluate();
}

AppLifecycleState AppLifecycleObserver::compute() const
{
    if (!m_window || !m_window->isVisible() || m_window->visibility() == QWindow::Hidden || m_window->visibility() == QWindow::Minimized
        || (m_window->windowStates() & Qt::WindowMinimized))
        return AppLifecycleState::Paused;
    return QGuiApplication::applicationState() == Qt::ApplicationActive ? AppLifecycleState::Resumed : AppLifecycleState::Inactive;
}

void AppLifecycleObserver::reevaluate()
{
    if (!m_window)
        return;
    const AppLifecycleState next = compute();
    if (next == m_state)
        return;
    m_state = next;
    Q_EMIT stateChanged(next);
}

ShellRealtime::ShellRealtime(ProviderContainer &container, ShellRole role, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_role(role)
    , m_throttle(container.read(clockProvider))
{
    container.listen(offlineOrderReplayProvider, this, [this](const OfflineOrderReplay &previous, const OfflineOrderReplay &next) {
        replayChanged(previous, next);
    });
}

void ShellRealtime::setStatus(const QString &status)
{
    // Without the channel no announcement comes: none is awaited any more.
    if (!status.startsWith(QStringLiteral("🟢")))
        m_container.read(orderWriteEchoesProvider)->clear();
    m_status = status;
    Q_EMIT statusChanged(status);
}

QCoro::Task<> ShellRealtime::connectRealtime()
{
    QPointer<ShellRealtime> self(this);
    ProviderContainer *c = &m_container;
    const std::optional<User> user = c->read(authStateProvider);
    std::optional<qint64> branchId;
    if (m_role == ShellRole::Admin) {
        if (const auto branch = c->read(currentBranchProvider))
            branchId = branch->id;
        else if (user)
            branchId = user->branchId;
        if (!branchId)
            co_return;
        c->read(preferencesStoreProvider)->setInt(PrefKeys::branchId, *branchId);
    } else {
        if (!user || !user->branchId)
            co_return;
        branchId = user->branchId;
    }
    const std::shared_ptr<SessionTokenStore> tokens = c->read(sessionTokenStoreProvider);
    const std::optional<QString> token = co_await tokens->readToken();
    if (!self || !token)
        co_return;

    auto onStatus = [self](const QString &text) {
        if (self)
            self->setStatus(text);
    };
    // A created order comes as an update followed by the new-order call for
    // the same event: both refreshes are one cause, and the reads they ask
    // for are shared.
    auto onNewOrder = [self] {
        if (!self)
            return;
        self->orderEventArrived(OrderEventKind::Created);
        if (self)
            self->raiseNewOrderNotice();
    };
    auto onOrderUpdate = [self] {
        if (self)
            self->orderEventArrived(OrderEventKind::Updated);
    };
    // Events sent while the socket was down are not replayed: catch up once.
    auto onResubscribed = [self] {
        if (self)
            self->catchUp();
    };
    const std::shared_ptr<OrderRealtimeService> service = c->read(orderRealtimeServiceProvider);
    runLogged(QStringLiteral("Realtime Connect"), service->connect(*token, *branchId, onStatus, onNewOrder, onOrderUpdate, onResubscribed));
}

void ShellRealtime::startConnect()
{
    runLogged(QStringLiteral("Realtime Connect"), connectRealtime());
}

void ShellRealtime::startDisconnect()
{
    runLogged(QStringLiteral("Realtime Disconnect"), m_container.read(orderRealtimeServiceProvider)->disconnect());
}

QCoro::Task<> ShellRealtime::reconnect()
{
    QPointer<ShellRealtime> self(this);
    const std::shared_ptr<OrderRealtimeService> service = m_container.read(orderRealtimeServiceProvider);
    co_await service->disconnect();
    if (!self)
        co_return;
    co_await connectRealtime();
}

void ShellRealtime::initPushNotifications()
{
    runLogged(QStringLiteral("Notifications Init"), m_container.read(notificationServiceProvider)->init());
}

void ShellRealtime::startFreshReads()
{
    m_container.read(ApiClient::provider)->httpClient->forgetReadsInFlight();
}

void ShellRealtime::handleOrderRealtimeUpdate(OrderEventKind kind)
{
    ProviderContainer &c = m_container;
    c.read(appRegistriesProvider)->notifyOrderEvent(c, kind);
    c.update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
    ++m_refreshCount;
}

void ShellRealtime::orderEventArrived(OrderEventKind kind)
{
    const std::optional<OrderRealtimeService::OrderEvent> current = m_container.read(orderRealtimeServiceProvider)->currentOrderEvent();
    const HeldEvent event{kind, current ? current->created : kind == OrderEventKind::Created, current ? current->orderId : std::nullopt};
    // Events are told apart in the order they came.
    const EventFate fate = m_heldEvents.isEmpty() ? decide(event) : EventFate::Held;
    if (fate == EventFate::Dropped)
        return;
    // Reads already on their way when an event arrives may hold what the
    // event changed, so the event's reads never join them (its first call
    // only: the second one shares what the first asked for).
    if (kind == OrderEventKind::Updated)
        startFreshReads();
    if (fate == EventFate::Held) {
        m_heldEvents.append(event);
        waitForWrites();
        return;
    }
    handleOrderRealtimeUpdate(kind);
}

bool ShellRealtime::isOwnAnnouncement(const HeldEvent &event)
{
    // The second call of a new order's event is the same announcement.
    if (event.kind == OrderEventKind::Created)
        return event.orderId && m_ownAnnouncement == event.orderId;
    m_ownAnnouncement.reset();
    if (!event.orderId || !m_container.read(orderWriteEchoesProvider)->take(*event.orderId, m_container.read(clockProvider)->now()))
        return false;
    m_ownAnnouncement = event.orderId;
    return true;
}

ShellRealtime::EventFate ShellRealtime::decide(const HeldEvent &event)
{
    const OfflineOrderReplay replay = m_container.read(offlineOrderReplayProvider);
    if (event.orderId && replay.covers(*event.orderId, event.created))
        return EventFate::Dropped;
    if (isOwnAnnouncement(event))
        return EventFate::Dropped;
    // An event that may announce a write of this terminal still on its way
    // (a create of the replay names no order yet; an answer not yet in leaves
    // no expectation yet) waits for its answer.
    if (replay.creating || m_container.read(ApiClient::provider)->httpClient->hasWritesOnTheirWay())
        return EventFate::Held;
    return EventFate::Refreshed;
}

void ShellRealtime::waitForWrites()
{
    const std::shared_ptr<HttpClient> http = m_container.read(ApiClient::provider)->httpClient;
    if (m_waitingForWrites || !http->hasWritesOnTheirWay())
        return;
    m_waitingForWrites = true;
    http->afterWritesEnd(this, [this] {
        m_waitingForWrites = false;
        releaseHeldEvents();
    });
}

void ShellRealtime::releaseHeldEvents()
{
    QPointer<ShellRealtime> self(this);
    while (!m_heldEvents.isEmpty()) {
        const HeldEvent event = m_heldEvents.first();
        const EventFate fate = decide(event);
        if (fate == EventFate::Held) {
            waitForWrites();
            return;
        }
        m_heldEvents.removeFirst();
        if (fate == EventFate::Refreshed) {
            // Its reads were started afresh when it came.
            handleOrderRealtimeUpdate(event.kind);
            if (!self)
                return;
        }
    }
}

void ShellRealtime::catchUp()
{
    QPointer<ShellRealtime> self(this);
    // Announcements sent while the socket was down are lost, this terminal's
    // own among them; the catch-up refreshes what they would have.
    m_container.read(orderWriteEchoesProvider)->clear();
    startFreshReads();
    runLogged(QStringLiteral("Offline Sync"), m_container.read(offlineOrderSyncServiceProvider)->syncPendingOrders());
    if (!self)
        return;
    if (m_container.read(offlineOrderReplayProvider).running) {
        m_catchUpHeld = true;
        return;
    }
    handleOrderRealtimeUpdate(OrderEventKind::Resubscribed);
}

void ShellRealtime::replayChanged(const OfflineOrderReplay &previous, const OfflineOrderReplay &next)
{
    QPointer<ShellRealtime> self(this);
    // The create's reply is in: an event that was not about its order is
    // refreshed now, unless a write of this terminal is still on its way.
    if (!next.creating && !m_heldEvents.isEmpty()) {
        releaseHeldEvents();
        if (!self)
            return;
    }
    if (!previous.running || next.running)
        return;
    // The run ended, after its own invalidations: what the events of its
    // orders (and a catch-up that waited for it) would have refreshed is
    // refreshed once, joining the reads those started.
    if (std::exchange(m_catchUpHeld, false)) {
        handleOrderRealtimeUpdate(OrderEventKind::Resubscribed);
        return;
    }
    if (next.ordersWritten.isEmpty())
        return;
    const bool createdAny = std::any_of(next.ordersWritten.cbegin(), next.ordersWritten.cend(),
                                        [&](qint64 id) { return next.ordersCreated.contains(id); });
    handleOrderRealtimeUpdate(createdAny ? OrderEventKind::Created : OrderEventKind::Updated);
}

void ShellRealtime::notifyNewOrder()
{
    QPointer<ShellRealtime> self(this);
    handleOrderRealtimeUpdate(OrderEventKind::Created);
    if (self)
        raiseNewOrderNotice();
}

void ShellRealtime::raiseNewOrderNotice()
{
    if (m_role == ShellRole::Waiter)
        return;
    if (!m_throttle.tryAcquire())
        return;
    runLogged(QStringLiteral("Order Notification"), m_container.read(notificationServiceProvider)->showOrderNotification());
    const AppLifecycleState state = m_lifecycle ? m_lifecycle() : AppLifecycleState::Resumed;
    if (state != AppLifecycleState::Resumed)
        return;
    ++m_notificationCount;
    Q_EMIT notificationCountChanged(m_notificationCount);
}

void ShellRealtime::resetNotificationCount()
{
    m_notificationCount = 0;
    Q_EMIT notificationCountChanged(0);
}

} // namespace brivanta

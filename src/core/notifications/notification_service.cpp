/*
 * Turns new-order events into desktop notices sent over D-Bus. NotificationService asks its stored
 * predicate whether a notice is wanted, prepares the notifier on first use and hands it the
 * notice; failures on the way are logged and do not reach the caller. DBusNotifier sends the
 * notice and returns without waiting for the server's reply. The role check and the throttle stand
 * apart: the service consults neither, so applying them is left to its callers.
 */
#include "core/notifications/notification_service.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

#include "core/utils/async_utils.h"

namespace brivanta {

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's own display time, as the desktop user configured it.
constexpr int DefaultExpiry = -1;

} // namespace

const Provider<std::shared_ptr<LocalNotifier>> localNotifierProvider{
    "localNotifierProvider", [](Ref &) -> std::shared_ptr<LocalNotifier> { return std::make_shared<DBusNotifier>(); }};

const Provider<std::shared_ptr<NotificationService>> notificationServiceProvider{
    "notificationServiceProvider",
    [](Ref &ref) { return std::make_shared<NotificationService>(ref.read(localNotifierProvider), ref.read(clockProvider)); }};

DBusNotifier::DBusNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QCoro::Task<> DBusNotifier::initialize()
{
    // Freedesktop servers need no registration or permission; a missing bus simply
    // means notices are dropped.
    co_return;
}

QCoro::Task<> DBusNotifier::show(LocalNotice notice)
{
    if (!m_bus.isConnected())
        co_return;
    // Notify takes its arguments by position and type: application name, replaced id, icon, title,
    // body, actions, hints, expiry. The notice's own id is not among them.
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification types urgency as a byte; a plain int would go out as a 32-bit
    // integer instead.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The server numbers notices itself (0: a new notice, replacing none).
    call << notice.appName << uint(0) << QString() << notice.title << notice.body << QStringList() << hints << DefaultExpiry;
    // Not awaited: a notice must never hold up the refresh that follows an order event.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    // The watcher deletes itself once the reply is in, since nothing else keeps it. deleteLater is
    // needed because this runs inside the watcher's own signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            qDebug().noquote() << QStringLiteral("[Notifications] Notify failed: %1").arg(finished->error().message());
        finished->deleteLater();
    });
    co_return;
}

QCoro::Task<> RecordingNotifier::initialize()
{
    // Counts each call, so a repeated preparation shows as a value above 1.
    ++m_initializeCount;
    co_return;
}

QCoro::Task<> RecordingNotifier::show(LocalNotice notice)
{
    m_notices.append(std::move(notice));
    co_return;
}

NotificationService::NotificationService(std::shared_ptr<LocalNotifier> notifier, std::shared_ptr<Clock> clock)
    : m_notifier(std::move(notifier))
    , m_clock(std::move(clock))
{
}

QCoro::Task<> NotificationService::init(std::function<bool()> shouldShowNotification)
{
    // Comes before the early return below, so a later init() can still replace the predicate of a
    // service that is already prepared.
    if (shouldShowNotification)
        m_shouldShowNotification = std::move(shouldShowNotification);
    if (m_initialized)
        co_return;
    // Held across the wait: the container may drop the service meanwhile.
    const std::shared_ptr<NotificationService> keep = weak_from_this().lock();
    const std::shared_ptr<LocalNotifier> notifier = m_notifier;
    try {
        co_await notifier->initialize();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Notification Init Error: %1").arg(currentExceptionText());
    }
    // Set after a failure too, so a notifier that could not be prepared is not tried again and
    // notices are still handed to it.
    m_initialized = true;
}

QCoro::Task<> NotificationService::showOrderNotification()
{
    // Asked anew for each notice and before any preparation. Without a predicate every notice
    // passes.
    if (m_shouldShowNotification && !m_shouldShowNotification())
        co_return;
    const std::shared_ptr<NotificationService> keep = weak_from_this().lock();
    // Called without a predicate, which leaves the stored one in place.
    if (!m_initialized)
        co_await init();
    const std::shared_ptr<LocalNotifier> notifier = m_notifier;
    LocalNotice notice{m_clock->now().toSecsSinceEpoch(), AppName, OrderTitle, OrderBody};
    try {
        co_await notifier->show(std::move(notice));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Show Notification Error: %1").arg(currentExceptionText());
    }
}

// One matching role is enough. The comparison is exact and case-sensitive, and an empty list gives
// false.
bool rolesReceiveOrderNotices(const QStringList &roles)
{
    return roles.contains(QStringLiteral("manager")) || roles.contains(QStringLiteral("admin")) || roles.contains(QStringLiteral("super_admin"));
}

NewOrderNoticeThrottle::NewOrderNoticeThrottle(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock))
{
}

// The gap runs from the last notice let through, because a refusal leaves the stored time alone.
// With calls at 0, 1500 and 2100 ms, the first passes, the second is refused (1 whole second), and
// the third passes (2 whole seconds since 0).
bool NewOrderNoticeThrottle::tryAcquire()
{
    const qint64 now = m_clock->monotonicMs();
    // Whole seconds: 1.99 s counts as 1 and suppresses.
    if (m_lastNoticeMs && (now - *m_lastNoticeMs) / 1000 < MinimumGapMs / 1000)
        return false;
    m_lastNoticeMs = now;
    return true;
}

} // namespace brivanta

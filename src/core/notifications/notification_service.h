#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/platform/clock.h"
#include "core/providers/provider_container.h"

namespace brivanta {

//! One system notice as the application asks for it.
struct LocalNotice
{
    qint64 id = 0; //!< the application's id of the notice (the time in whole seconds since the epoch)
    QString appName;
    QString title;
    QString body;

    bool operator==(const LocalNotice &) const = default;
};

//! The platform's local-notification facility.
class LocalNotifier
{
public:
    virtual ~LocalNotifier() = default;
    //! Prepares the facility. Where none exists this does nothing; it never throws.
    virtual QCoro::Task<> initialize() = 0;
    //! Shows the notice without waiting for the user. Where no facility exists the
    //! notice is dropped without an error.
    virtual QCoro::Task<> show(LocalNotice notice) = 0;
};

//! Freedesktop notifications (org.freedesktop.Notifications) over D-Bus, on the
//! session bus unless told otherwise. Without a bus every call does nothing.
class DBusNotifier : public LocalNotifier
{
public:
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    QCoro::Task<> initialize() override;
    QCoro::Task<> show(LocalNotice notice) override;
    bool isAvailable() const { return m_bus.isConnected(); }

private:
    QDBusConnection m_bus;
};

//! Keeps the notices instead of showing them; for tests and headless runs.
class RecordingNotifier : public LocalNotifier
{
public:
    QCoro::Task<> initialize() override;
    QCoro::Task<> show(LocalNotice notice) override;
    const QList<LocalNotice> &notices() const { return m_notices; }
    int initializeCount() const { return m_initializeCount; }

private:
    QList<LocalNotice> m_notices;
    int m_initializeCount = 0;
};

//! The facility the application uses; tests override it with a RecordingNotifier.
extern const Provider<std::shared_ptr<LocalNotifier>> localNotifierProvider;

//! Raises the "new order" notice for the staff who handle orders.
class NotificationService : public std::enable_shared_from_this<NotificationService>
{
public:
    static inline const QString AppName = QStringLiteral("Brivanta POS");
    static inline const QString OrderTitle = QStringLiteral("New order received");
    static inline const QString OrderBody = QStringLiteral("Tap to open KDS and process the order.");

    NotificationService(std::shared_ptr<LocalNotifier> notifier, std::shared_ptr<Clock> clock);

    //! Stores the predicate when one is given (a later call without one keeps it)
    //! and prepares the facility once. Never throws.
    QCoro::Task<> init(std::function<bool()> shouldShowNotification = {});
    //! Shows "New order received" unless the stored predicate refuses; prepares the
    //! facility first when init() has not run. A failure to show is logged, never thrown.
    QCoro::Task<> showOrderNotification();
    bool isInitialized() const { return m_initialized; }

private:
    std::shared_ptr<LocalNotifier> m_notifier;
    std::shared_ptr<Clock> m_clock;
    bool m_initialized = false;
    std::function<bool()> m_shouldShowNotification;
};

//! One service per container, not yet initialised.
extern const Provider<std::shared_ptr<NotificationService>> notificationServiceProvider;

//! Whether a user with these roles gets new-order notices: managers, admins and super admins.
bool rolesReceiveOrderNotices(const QStringList &roles);

//! The shells' guard against a burst of notices: lets one through when none was
//! let through before, or when at least 2 whole seconds passed since the last one
//! on the monotonic clock (1.99 s suppresses, 2.0 s allows). One per shell.
class NewOrderNoticeThrottle
{
public:
    static constexpr qint64 MinimumGapMs = 2000;

    explicit NewOrderNoticeThrottle(std::shared_ptr<Clock> clock);
    //! True when a notice may be shown now; then remembers now as the last notice.
    bool tryAcquire();
    void reset() { m_lastNoticeMs.reset(); }

private:
    std::shared_ptr<Clock> m_clock;
    std::optional<qint64> m_lastNoticeMs;
};

} // namespace brivanta

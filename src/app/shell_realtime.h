#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/notifications/notification_service.h"
#include "core/providers/provider_container.h"
#include "core/services/app_registries.h"

class QWidget;
class QWindow;

namespace brivanta {

struct OfflineOrderReplay;

enum class ShellRole { Waiter, Manager, Admin };

//! The application's lifecycle as a shell sees it on the desktop: the window
//! minimised or hidden is paused, shown and focused is resumed, shown without
//! focus is inactive.
enum class AppLifecycleState { Resumed, Inactive, Paused };

//! Follows the top-level window of a widget (found when the widget is first
//! shown, and again whenever it is re-shown in another window) and the
//! application's focus state, and reports every change of the lifecycle state.
class AppLifecycleObserver : public QObject
{
    Q_OBJECT
public:
    explicit AppLifecycleObserver(QWidget *watched);

    //! Resumed until the watched widget has been shown in a window.
    AppLifecycleState state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void attach();
    void reevaluate();
    AppLifecycleState compute() const;

    QPointer<QWidget> m_watched;
    QPointer<QWindow> m_window;
    AppLifecycleState m_state = AppLifecycleState::Resumed;
};

//! A shell's share of the one realtime order client: connects it for the
//! shell's branch, keeps the status text, refreshes the order data on every
//! order event and, for managers and admins, raises the new-order notice
//! (at most one per burst) and counts the bell. The client outlives the
//! shells; its callbacks reach this object only while it exists.
class ShellRealtime : public QObject
{
    Q_OBJECT
public:
    static inline const QString InitialStatus = QStringLiteral("Reverb connecting");

    ShellRealtime(ProviderContainer &container, ShellRole role, QObject *parent = nullptr);

    QString status() const { return m_status; }
    int notificationCount() const { return m_notificationCount; }
    //! Refreshes run so far (each order event, notice and resubscription, and
    //! each end of a replay that wrote orders).
    int refreshCount() const { return m_refreshCount; }

    //! Only a resumed application counts notices on the bell.
    void setLifecycleSource(std::function<AppLifecycleState()> source) { m_lifecycle = std::move(source); }

    //! Waiter and manager: the user's own branch. Admin: the current branch,
    //! else the user's own, stored as "branch_id" first. No user, branch or
    //! token: nothing happens. The connection itself is not awaited.
    QCoro::Task<> connectRealtime();
    //! connectRealtime() without waiting; failures are logged.
    void startConnect();
    //! Closes the connection without waiting.
    void startDisconnect();
    //! Moves the connection to the current branch: disconnect, then connect.
    QCoro::Task<> reconnect();
    //! Prepares the notice facility without waiting (no predicate here).
    void initPushNotifications();

    //! After an order event: every registered order-event listener of the
    //! user's audience runs (cached order pages dropped, tables and the first
    //! order page refetched; for managers and admins the kitchen display
    //! reloaded silently), then the sync tick is raised.
    void handleOrderRealtimeUpdate(OrderEventKind kind = OrderEventKind::Updated);
    //! A created order: refresh; then, for managers and admins, one notice per
    //! burst and +1 on the bell while the application is resumed.
    void notifyNewOrder();
    void resetNotificationCount();

Q_SIGNALS:
    void statusChanged(const QString &status);
    void notificationCountChanged(int count);

private:
    //! Events held are decided first, in the order they came.
    struct HeldEvent
    {
        OrderEventKind kind;
        bool created = false;
        std::optional<qint64> orderId;
    };
    enum class EventFate { Dropped, Held, Refreshed };

    //! An order event reported by the realtime client (its update call, which
    //! comes first, or a new order's second call): refreshed now, unless this
    //! terminal caused it (the refresh after its replay run, or its write's
    //! follow-up, shows it), or may have while a write of it is on its way
    //! (decided when that write's answer is in).
    void orderEventArrived(OrderEventKind kind);
    EventFate decide(const HeldEvent &event);
    //! The backend's announcement of a write of this terminal (both calls of
    //! a new order's event).
    bool isOwnAnnouncement(const HeldEvent &event);
    //! Decides the held events once the writes on their way ended.
    void waitForWrites();
    void releaseHeldEvents();
    //! The socket subscribed again after a loss: the backend is back, so what
    //! was queued meanwhile is replayed now, and the catch-up is the refresh
    //! at the end of that run (at once when no run is under way).
    void catchUp();
    void replayChanged(const OfflineOrderReplay &previous, const OfflineOrderReplay &next);
    //! For managers and admins: one notice per burst, and +1 on the bell while
    //! the application is resumed.
    void raiseNewOrderNotice();
    void setStatus(const QString &status);
    //! Reads asked for from now on are sent anew (an event says the backend's
    //! orders changed since the reads on their way were sent).
    void startFreshReads();

    ProviderContainer &m_container;
    ShellRole m_role;
    QString m_status = InitialStatus;
    int m_notificationCount = 0;
    int m_refreshCount = 0;
    NewOrderNoticeThrottle m_throttle;
    std::function<AppLifecycleState()> m_lifecycle;
    //! Events that came while a create of the replay, or a write of this
    //! terminal, was on its way.
    QList<HeldEvent> m_heldEvents;
    bool m_waitingForWrites = false;
    //! The order of the announcement just taken for this terminal's own.
    std::optional<qint64> m_ownAnnouncement;
    //! The catch-up waits for the end of the run under way.
    bool m_catchUpHeld = false;
};

} // namespace brivanta

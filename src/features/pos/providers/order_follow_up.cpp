#include "features/pos/providers/order_follow_up.h"

#include <QDebug>
#include <QTimer>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/realtime/order_realtime_service.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/async_utils.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_providers.h"

namespace brivanta {

namespace {

//! Whether the backend's announcement of a write reaches this terminal: its
//! order channel is joined, for the branch the write was sent to.
bool hearsOwnAnnouncements(ProviderContainer &container)
{
    if (!container.contains(&orderRealtimeServiceProvider))
        return false;
    const std::shared_ptr<OrderRealtimeService> realtime = container.read(orderRealtimeServiceProvider);
    if (!realtime->isSubscribed())
        return false;
    const std::optional<qint64> sentTo = container.read(preferencesStoreProvider)->getInt(PrefKeys::branchId);
    return !sentTo || sentTo == realtime->branchId();
}

} // namespace

void OrderWriteEchoes::expect(qint64 orderId, const QDateTime &now)
{
    m_expected.append({orderId, now});
}

bool OrderWriteEchoes::take(qint64 orderId, const QDateTime &now)
{
    const QDateTime oldest = now.addSecs(-window.count());
    m_expected.removeIf([&](const Expected &expected) { return expected.since < oldest; });
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        if (m_expected.at(i).orderId == orderId) {
            m_expected.removeAt(i);
            return true;
        }
    }
    return false;
}

const Provider<std::shared_ptr<OrderWriteEchoes>> orderWriteEchoesProvider{
    "orderWriteEchoesProvider", [](Ref &) { return std::make_shared<OrderWriteEchoes>(); }, Keep::Session};

QCoro::Task<> runOrderFollowUp(QPointer<ProviderContainer> container, OrderFollowUp followUp)
{
    try {
        if (!container)
            co_return;
        if (followUp.invalidatePendingOrderCount)
            container->invalidate(offlinePendingOrderCountProvider);
        if (followUp.invalidatePendingMutationCount)
            container->invalidate(offlinePendingMutationCountProvider);
        if (followUp.orderId)
            container->invalidate(orderDetailProvider(*followUp.orderId));
        if (followUp.alsoChanged)
            container->invalidate(orderDetailProvider(*followUp.alsoChanged));
        const std::shared_ptr<AppRegistries> registries = container->read(appRegistriesProvider);
        // A write the backend announces names its order: the lists and that
        // order are refreshed, not every order's detail the tick would reload.
        if (followUp.announced)
            registries->notifyOrderEvent(*container, followUp.placed ? OrderEventKind::Created : OrderEventKind::Updated);
        else
            container->update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
        for (const OrderFollowUpListener &listener : registries->extensions<OrderFollowUpListener>())
            listener.run(*container);
        // Sync runs belong to the session: until a session started the engine
        // (it is never built here), a follow-up asks for none.
        if (followUp.attemptSync && container->contains(&offlineOrderSyncServiceProvider)) {
            const std::shared_ptr<OfflineOrderSyncService> sync = container->read(offlineOrderSyncServiceProvider);
            if (sync->isStarted())
                co_await sync->syncPendingOrders();
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Deferred order follow-up failed: %1").arg(currentExceptionText());
    }
}

bool scheduleOrderFollowUp(ProviderContainer &container, OrderFollowUp followUp)
{
    // Without the channel, or without the order's id to know it by, the
    // announcement (if it comes) refreshes by itself.
    followUp.announced = followUp.announced && followUp.orderId && hearsOwnAnnouncements(container);
    if (followUp.announced) {
        const std::shared_ptr<OrderWriteEchoes> echoes = container.read(orderWriteEchoesProvider);
        const QDateTime now = container.read(clockProvider)->now();
        echoes->expect(*followUp.orderId, now);
        if (followUp.alsoChanged)
            echoes->expect(*followUp.alsoChanged, now);
    }
    QPointer<ProviderContainer> held(&container);
    QTimer::singleShot(0, &container, [held, followUp]() { runOrderFollowUp(held, followUp); });
    return followUp.announced;
}

} // namespace brivanta

#include "features/pos/providers/order_follow_up.h"

#include <QDebug>
#include <QTimer>

#include "core/services/app_registries.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/async_utils.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_providers.h"

namespace brivanta {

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
        container->update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
        for (const OrderFollowUpListener &listener : container->read(appRegistriesProvider)->extensions<OrderFollowUpListener>())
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

void scheduleOrderFollowUp(ProviderContainer &container, OrderFollowUp followUp)
{
    QPointer<ProviderContainer> held(&container);
    QTimer::singleShot(0, &container, [held, followUp]() { runOrderFollowUp(held, followUp); });
}

} // namespace brivanta

#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/providers/order_follow_up.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString TransferTablesKey = u"tables"_s;
const QString Transferred = u"Order transferred"_s;
const QString TransferSavedOffline = u"Order transfer saved offline."_s;
const QString TransferFailed = u"Transfer failed"_s;
const QString TransferQueueFailed = u"Failed to queue transfer offline."_s;

OrderWriteResult movedOnDevice(const OrderData &moved)
{
    OrderWriteResult result;
    result.success = true;
    result.savedOffline = true;
    result.order = JsonValue(moved.toJson());
    result.message = TransferSavedOffline;
    return result;
}

} // namespace

void OrderService::mutateTablesCacheForTransfer(std::optional<double> total, const std::optional<QString> &sourceNumber, qint64 targetId,
                                                const QString &targetNumber, TransferTotal mode)
{
    m_container.read(offlineResourceCacheServiceProvider)
        ->mutateCachedMapList(
            [total, sourceNumber, targetId, targetNumber, mode](QList<JsonMap> rows) {
                return tablesAfterTransfer(std::move(rows), total, sourceNumber, targetId, targetNumber, mode);
            },
            TransferTablesKey);
}

OrderWriteResult OrderService::queueTransfer(const OrderData &order, qint64 targetTableId, const QString &targetTableNumber,
                                             const WriteAttempt &attempt)
{
    const OrderData moved = order.copyWith({.tableNumber = targetTableNumber});
    const JsonMap body = buildTransferPayload(targetTableId);
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::transfer(order.id), body, moved, {}, attempt)) {
        OrderWriteResult failed;
        failed.message = TransferQueueFailed;
        return failed;
    }
    mutateTablesCacheForTransfer(moved.totalPrice, order.tableNumber, targetTableId, targetTableNumber, TransferTotal::AddToOccupied);
    return movedOnDevice(moved);
}

QCoro::Task<OrderWriteResult> OrderService::transferOrder(qint64 orderId, qint64 targetTableId, QString targetTableNumber)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    // The backend prices a placed order at its table's zone and keeps the
    // prices when the order moves: a move folded into a never-sent create
    // would price it at the target instead.
    ways.behindLocalCreate = true;
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) -> QCoro::Task<OrderWriteResult> {
        co_return queueTransfer(*known, targetTableId, targetTableNumber, attempt);
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildTransferPayload(targetTableId));
        const QString path = OrderEndpoints::transfer(orderId);
        const HttpResponse response = co_await m_api->post(path, body, key);
        if (!response.isSuccess())
            co_return refusedOrderWrite(response, TransferFailed);
        const JsonValue data = response.data();
        // The reply is the order now at the target: after a merge, the
        // combined order, whose total is what the table holds.
        std::optional<double> tableTotal = known ? std::optional<double>(known->totalPrice) : std::nullopt;
        std::optional<qint64> mergedInto;
        if (data.isMap() && !Json::isAbsentOrNull(data.toMap().value(u"id"_s))) {
            const OrderData moved = OrderData::fromJson(Json::asStringKeyedMap(data));
            // Kept as a replay keeps it: the order's copy, and where a merge
            // took it, so later writes of the moved order follow it there.
            try {
                recordBackendAnswer(offlineContext() ? offlineContext()->branchId : 0, path, response.body);
            } catch (const OfflineStoreError &error) {
                qDebug().noquote() << u"Order copy not kept: %1"_s.arg(error.message());
                persistRemoteOrderDetail(moved);
            }
            tableTotal = moved.totalPrice;
            if (moved.id != orderId)
                mergedInto = moved.id;
        } else if (known) {
            persistRemoteOrderDetail(known->copyWith({.tableNumber = targetTableNumber}));
        }
        mutateTablesCacheForTransfer(tableTotal, known ? known->tableNumber : std::nullopt, targetTableId, targetTableNumber,
                                     TransferTotal::Replace);
        scheduleOrderFollowUp(m_container, {.orderId = orderId, .alsoChanged = mergedInto, .announced = true});
        OrderWriteResult result;
        result.success = true;
        result.order = data;
        result.message = response.message().value_or(Transferred);
        co_return result;
    };
    ways.fail = [] { return orderWriteFailure(u"Transfer Order"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta

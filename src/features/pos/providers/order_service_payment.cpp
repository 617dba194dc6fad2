#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/models/payment_discount.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString PaymentTablesKey = u"tables"_s;
const QString PaymentFailedText = u"Payment failed"_s;
const QString PaymentQueueFailed = u"Failed to queue payment offline."_s;

} // namespace

JsonMap OrderService::buildCompletePaymentPayload(std::optional<double> amountTendered, const QString &paymentMethod,
                                                  const std::optional<QString> &transactionId,
                                                  const std::optional<QString> &paymentDiscountType,
                                                  std::optional<double> paymentDiscountValue)
{
    const auto given = [](const auto &value) { return value ? JsonValue(*value) : JsonValue(); };
    return completePaymentBody({JsonValue(paymentMethod), given(amountTendered), given(transactionId),
                                given(paymentDiscountType), given(paymentDiscountValue)});
}

OrderData OrderService::buildCompletedOrderAfterPayment(std::optional<double> amountTendered, const OrderData &order,
                                                        const std::optional<QString> &type, std::optional<double> value,
                                                        const QString &paymentMethod, const std::optional<QString> &transactionId)
{
    const double discount = OrderArithmetic::resolvePaymentDiscountAmount(type, value, order.totalPrice - order.paidAmount);
    const double newTotal = roundCurrency(order.totalPrice - discount);
    OrderData::Changes changes{
        .discountTotal = roundCurrency(order.discountTotal + discount),
        .offlineAmountTendered = amountTendered,
        .offlinePaymentMethod = paymentMethod,
        .offlineTransactionId = transactionId,
        .paidAmount = newTotal,
        .paymentStatus = u"Paid"_s,
        .status = u"Completed"_s,
        .totalPrice = newTotal,
    };
    if (discount > 0) {
        changes.offlinePaymentDiscountType = type;
        changes.offlinePaymentDiscountValue = value;
    }
    return order.copyWith(changes);
}

void OrderService::releaseTableAfterPayment(const std::optional<QString> &tableNumber)
{
    const QString number = tableNumber.value_or(QString()).trimmed();
    if (number.isEmpty())
        return;
    m_container.read(offlineResourceCacheServiceProvider)
        ->mutateCachedMapList(
            [number](QList<JsonMap> rows) {
                for (JsonMap &row : rows) {
                    if (Json::textOf(row.value(u"table_number"_s)) == number) {
                        row.insert(u"status"_s, u"Available"_s);
                        row.insert(u"active_order_total"_s, JsonValue(QCborValue::Null));
                    }
                }
                return rows;
            },
            PaymentTablesKey);
    const std::optional<RestaurantTable> selected = m_container.read(selectedTableProvider);
    if (selected && selected->tableNumber == number)
        m_container.set(selectedTableProvider, std::optional<RestaurantTable>());
    m_container.invalidate(tablesProvider);
    m_container.invalidate(managedTablesProvider);
}

QCoro::Task<OrderWriteResult> OrderService::queuePayment(OrderData order, OrderPayment payment)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const double remaining = OrderArithmetic::resolveRemainingAfterPaymentDiscount(order, payment.paymentDiscountType, payment.paymentDiscountValue);
    const OrderData completed = buildCompletedOrderAfterPayment(payment.amountTendered, order, payment.paymentDiscountType,
                                                                payment.paymentDiscountValue, payment.paymentMethod, payment.transactionId);
    const JsonMap body = buildCompletePaymentPayload(payment.amountTendered, payment.paymentMethod, payment.transactionId,
                                                     payment.paymentDiscountType, payment.paymentDiscountValue);
    OrderWriteResult result;
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::completePayment(order.id), body, completed)) {
        result.message = PaymentQueueFailed;
        co_return result;
    }
    releaseTableAfterPayment(completed.tableNumber);
    result.success = true;
    result.savedOffline = true;
    result.order = JsonValue(completed.toJson());
    result.change = OrderArithmetic::paymentChange(payment.amountTendered, remaining);
    co_return result;
}

QCoro::Task<OrderWriteResult> OrderService::completePayment(OrderPayment payment)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    // The value the sheet checked is the one sent, applied and replayed.
    payment.paymentDiscountValue = normalisedPaymentDiscountValue(payment.paymentDiscountType, payment.paymentDiscountValue);
    const qint64 orderId = payment.orderId;
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    ways.changeLocalOrder = [&](OrderData local) -> QCoro::Task<OrderWriteResult> {
        const double remaining = OrderArithmetic::resolveRemainingAfterPaymentDiscount(local, payment.paymentDiscountType, payment.paymentDiscountValue);
        const OrderData completed = buildCompletedOrderAfterPayment(payment.amountTendered, local, payment.paymentDiscountType,
                                                                    payment.paymentDiscountValue, payment.paymentMethod, payment.transactionId);
        saveLocalOrder(completed);
        rewriteQueuedCreate(completed);
        releaseTableAfterPayment(completed.tableNumber);
        scheduleOrderFollowUp({.orderId = orderId});
        OrderWriteResult result;
        result.success = true;
        result.savedOffline = true;
        result.order = JsonValue(completed.toJson());
        result.change = OrderArithmetic::paymentChange(payment.amountTendered, remaining);
        co_return result;
    };
    ways.queue = [&](std::optional<OrderData> known) { return queuePayment(*known, payment); };
    ways.send = [&](std::optional<OrderData> known) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildCompletePaymentPayload(payment.amountTendered, payment.paymentMethod, payment.transactionId,
                                                         payment.paymentDiscountType, payment.paymentDiscountValue));
        const QString path = OrderEndpoints::completePayment(orderId);
        const HttpResponse response = co_await m_api->post(path, body);
        if (!response.isSuccess())
            co_return refusedWrite(response, PaymentFailedText);
        const JsonMap data = response.data().isMap() ? response.data().toMap() : JsonMap();
        const JsonValue orderJson = data.value(u"order"_s);
        std::optional<QString> tableNumber = known ? known->tableNumber : std::nullopt;
        if (orderJson.isMap()) {
            const OrderData paid = OrderData::fromJson(Json::asStringKeyedMap(orderJson));
            persistRemoteOrderDetail(paid);
            if (paid.tableNumber)
                tableNumber = paid.tableNumber;
        }
        releaseTableAfterPayment(tableNumber);
        scheduleOrderFollowUp({.orderId = orderId});
        OrderWriteResult result;
        result.success = true;
        result.order = orderJson.isUndefined() ? JsonValue(QCborValue::Null) : orderJson;
        result.change = Json::isAbsentOrNull(data.value(u"change"_s)) ? 0.0 : AppParser::toDouble(data.value(u"change"_s));
        co_return result;
    };
    ways.fail = [] { return writeFailure(u"Complete Payment"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta

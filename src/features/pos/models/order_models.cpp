#include "features/pos/models/order_models.h"

#include <algorithm>
#include <limits>

#include "core/utils/app_parser.h"
#include "core/utils/date_time_utils.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

using Json::field;
using Json::nullValue;
using Json::orNull;

const QString UnknownItemName = u"Unknown Item"_s;

int clampToInt(qint64 n)
{
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Counts are ints in the application; a count beyond that range is not a
// quantity any order has, so the strict reader refuses it rather than wrap.
int requireCount(const JsonMap &json, QStringView key)
{
    const qint64 n = Json::requireInt(json, key);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw JsonError(u"\"%1\" is out of range"_s.arg(key));
    return int(n);
}

// Absent or null gives nothing; any other value must be an object.
std::optional<JsonMap> optionalObject(const JsonMap &json, QStringView key)
{
    const JsonValue v = field(json, key);
    if (Json::isAbsentOrNull(v))
        return std::nullopt;
    if (!v.isMap())
        throw JsonError(u"\"%1\" must be an object"_s.arg(key));
    return Json::asStringKeyedMap(v);
}


// Add-ons arrive in two shapes: the backend's order-line add-on rows
// ("menu_item_id", "unit_price", "quantity") and the shape local orders write
// ("id", "price", "quantity_per_unit"). Filling the second set of keys from the
// first lets every reader use one set; values already there are kept.
JsonMap normaliseAddon(JsonMap addon)
{
    const auto fillFrom = [&addon](const QString &key, const QString &source) {
        if (Json::isAbsentOrNull(addon.value(key))) {
            const JsonValue fallback = addon.value(source);
            addon.insert(key, fallback.isUndefined() ? nullValue() : fallback);
        }
    };
    fillFrom(u"id"_s, u"menu_item_id"_s);
    fillFrom(u"price"_s, u"unit_price"_s);
    fillFrom(u"quantity_per_unit"_s, u"quantity"_s);
    return addon;
}

} // namespace

// --- OrderItemData ---

OrderItemData OrderItemData::fromJson(const JsonMap &json)
{
    OrderItemData item;
    const JsonList addons = Json::optionalList(json, u"addons");
    item.addons.reserve(addons.size());
    for (const JsonValue &addon : addons) {
        if (!addon.isMap())
            throw JsonError(u"\"addons\" must hold objects only"_s);
        item.addons.append(normaliseAddon(Json::asStringKeyedMap(addon)));
    }

    item.id = Json::requireInt(json, u"id");
    item.menuItemId = Json::requireInt(json, u"menu_item_id");
    const std::optional<JsonMap> menuItem = optionalObject(json, u"menu_item");
    item.name = (menuItem ? Json::optionalString(*menuItem, u"name") : std::nullopt).value_or(UnknownItemName);
    item.quantity = requireCount(json, u"quantity");
    item.price = AppParser::toDouble(field(json, u"price"));
    item.lineSubtotal = AppParser::toDouble(field(json, u"line_subtotal"));
    if (menuItem)
        item.menuItem = MenuItem::fromJson(*menuItem);
    item.menuItemVariationId = Json::optionalInt(json, u"menu_item_variation_id");
    if (const std::optional<JsonMap> variation = optionalObject(json, u"variation"))
        item.variationName = Json::optionalString(*variation, u"name");

    const JsonValue round = field(json, u"round");
    item.round = Json::isAbsentOrNull(round) ? 1 : clampToInt(AppParser::toInt(round));
    item.lineId = Json::optionalString(json, u"line_id");
    // The key's presence decides: a missing key means the line continues
    // itself, an explicit null that it continues nothing.
    if (!json.contains(u"source_order_item_id"_s)) {
        item.sourceOrderItemId = item.id;
    } else {
        const JsonValue source = field(json, u"source_order_item_id");
        if (!source.isNull() && !source.isUndefined())
            item.sourceOrderItemId = AppParser::toInt(source);
    }
    item.isLocked = AppParser::toBool(field(json, u"is_locked"), false);
    return item;
}

JsonMap OrderItemData::toJson() const
{
    JsonValue menuItemJson = nullValue();
    if (menuItem) {
        menuItemJson = menuItemToJson(*menuItem);
    } else if (name != UnknownItemName) {
        // No top-level "name" exists, so a line built with a name but without a menu
        // item keeps its name in this short object.
        JsonMap shortForm;
        shortForm.insert(u"id"_s, menuItemId);
        shortForm.insert(u"name"_s, name);
        menuItemJson = shortForm;
    }
    // A line read without a menu item is written without one (null), so that it reads
    // back as it was: the short object would come back as a menu item named "Unknown
    // Item", an editable line that the backend's copy of the order never had.
    JsonValue variation = nullValue();
    if (variationName) {
        JsonMap v;
        v.insert(u"name"_s, *variationName);
        variation = v;
    }
    JsonList addonList;
    for (const JsonMap &addon : addons)
        addonList.append(addon);

    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"menu_item_id"_s, menuItemId);
    json.insert(u"quantity"_s, qint64(quantity));
    json.insert(u"price"_s, price);
    json.insert(u"line_subtotal"_s, lineSubtotal);
    json.insert(u"menu_item"_s, menuItemJson);
    json.insert(u"menu_item_variation_id"_s, orNull(menuItemVariationId));
    json.insert(u"variation"_s, variation);
    json.insert(u"addons"_s, addonList);
    json.insert(u"round"_s, qint64(round));
    json.insert(u"line_id"_s, orNull(lineId));
    json.insert(u"source_order_item_id"_s, orNull(sourceOrderItemId));
    json.insert(u"is_locked"_s, isLocked);
    return json;
}

// --- BillSplitItemData ---

BillSplitItemData BillSplitItemData::fromJson(const JsonMap &json)
{
    BillSplitItemData item;
    item.id = Json::requireInt(json, u"id");
    item.billSplitId = Json::requireInt(json, u"bill_split_id");
    item.orderItemId = Json::requireInt(json, u"order_item_id");
    item.quantity = AppParser::toDouble(field(json, u"quantity"));
    item.amount = AppParser::toDouble(field(json, u"amount"));
    if (const std::optional<JsonMap> orderItem = optionalObject(json, u"order_item"))
        item.orderItem = OrderItemData::fromJson(*orderItem);
    return item;
}

JsonMap BillSplitItemData::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"bill_split_id"_s, billSplitId);
    json.insert(u"order_item_id"_s, orderItemId);
    json.insert(u"quantity"_s, quantity);
    json.insert(u"amount"_s, amount);
    json.insert(u"order_item"_s, orderItem ? JsonValue(orderItem->toJson()) : nullValue());
    return json;
}

// --- BillSplitData ---

BillSplitData BillSplitData::fromJson(const JsonMap &json)
{
    BillSplitData split;
    split.id = Json::requireInt(json, u"id");
    split.orderId = Json::requireInt(json, u"order_id");
    split.label = Json::requireString(json, u"label");
    split.splitType = Json::requireString(json, u"split_type");
    split.amount = AppParser::toDouble(field(json, u"amount"));
    split.taxAmount = AppParser::toDouble(field(json, u"tax_amount"));
    split.tipAmount = AppParser::toDouble(field(json, u"tip_amount"));
    const JsonValue paid = field(json, u"paid");
    split.paid = paid.isTrue() || (paid.isInteger() && paid.toInteger() == 1)
        || (paid.isDouble() && paid.toDouble() == 1.0);
    split.paymentId = Json::optionalInt(json, u"payment_id");
    // Held as received: "payment" is only read for its method, and keeping
    // the original keys lets receipts show whatever else the backend adds.
    const JsonValue payment = field(json, u"payment");
    if (!Json::isAbsentOrNull(payment)) {
        if (!payment.isMap())
            throw JsonError(u"\"payment\" must be an object"_s);
        split.payment = payment.toMap();
    }
    split.items = Json::readObjectList<BillSplitItemData>(json, u"items");
    return split;
}

JsonMap BillSplitData::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"order_id"_s, orderId);
    json.insert(u"label"_s, label);
    json.insert(u"split_type"_s, splitType);
    json.insert(u"amount"_s, amount);
    json.insert(u"tax_amount"_s, taxAmount);
    json.insert(u"tip_amount"_s, tipAmount);
    json.insert(u"paid"_s, paid);
    json.insert(u"payment_id"_s, orNull(paymentId));
    json.insert(u"payment"_s, payment ? JsonValue(*payment) : nullValue());
    json.insert(u"items"_s, Json::writeList(items));
    return json;
}

QString BillSplitData::paymentMethod() const
{
    if (!payment)
        return {};
    const JsonValue method = payment->value(u"payment_method"_s);
    return method.isString() ? method.toString() : QString();
}

// --- OrderData ---

namespace {

// fromJson reads the lines between the date and the bill splits, as it
// always has: which of several bad fields it names stays the same.
OrderData readOrderJson(const JsonMap &json, bool readLines)
{
    OrderData order;
    order.id = Json::requireInt(json, u"id");
    order.localUuid = Json::optionalString(json, u"local_uuid");
    // Only a real boolean marks an offline copy: a stray 1 from another
    // source must not turn a server order into a local one.
    order.isOffline = field(json, u"is_offline").isTrue();
    order.offlinePaymentMethod = Json::optionalString(json, u"offline_payment_method");
    order.offlineAmountTendered = AppParser::optionalDouble(field(json, u"offline_amount_tendered"));
    order.offlineTransactionId = Json::optionalString(json, u"offline_transaction_id");
    order.offlinePaymentDiscountType = Json::optionalString(json, u"offline_payment_discount_type");
    order.offlinePaymentDiscountValue = AppParser::optionalDouble(field(json, u"offline_payment_discount_value"));
    const JsonValue tableNumber = field(json, u"table_number");
    if (!Json::isAbsentOrNull(tableNumber))
        order.tableNumber = Json::textOf(tableNumber);
    order.status = Json::requireString(json, u"status");
    order.paymentStatus = Json::optionalString(json, u"payment_status");
    order.totalPrice = AppParser::toDouble(field(json, u"total_price"));
    order.paidAmount = AppParser::toDouble(field(json, u"paid_amount"));
    order.subtotal = AppParser::toDouble(field(json, u"subtotal"));
    order.taxAmount = AppParser::toDouble(field(json, u"tax_amount"));
    order.discountTotal = AppParser::toDouble(field(json, u"discount_total"));
    order.orderType = Json::optionalString(json, u"order_type");
    const QString createdAt = Json::requireString(json, u"created_at");
    const std::optional<QDateTime> parsed = DateTimeUtils::parseIso8601(createdAt);
    if (!parsed)
        throw JsonError(u"\"created_at\" is not an ISO-8601 date-time: %1"_s.arg(createdAt));
    order.createdAt = *parsed;
    if (readLines)
        order.items = Json::readObjectList<OrderItemData>(json, u"items");
    order.billSplits = Json::readObjectList<BillSplitData>(json, u"bill_splits");
    order.guestName = Json::optionalString(json, u"guest_name");
    order.guestPhone = Json::optionalString(json, u"guest_phone");
    order.clientOrderUuid = Json::optionalString(json, u"client_order_uuid");
    return order;
}

} // namespace

OrderData OrderData::fromJson(const JsonMap &json)
{
    return readOrderJson(json, true);
}

OrderData OrderData::headingFromJson(const JsonMap &json)
{
    return readOrderJson(json, false);
}

JsonMap OrderData::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"local_uuid"_s, orNull(localUuid));
    json.insert(u"is_offline"_s, isOffline);
    json.insert(u"offline_payment_method"_s, orNull(offlinePaymentMethod));
    json.insert(u"offline_amount_tendered"_s, orNull(offlineAmountTendered));
    json.insert(u"offline_transaction_id"_s, orNull(offlineTransactionId));
    json.insert(u"offline_payment_discount_type"_s, orNull(offlinePaymentDiscountType));
    json.insert(u"offline_payment_discount_value"_s, orNull(offlinePaymentDiscountValue));
    json.insert(u"table_number"_s, orNull(tableNumber));
    json.insert(u"status"_s, status);
    json.insert(u"payment_status"_s, orNull(paymentStatus));
    json.insert(u"total_price"_s, totalPrice);
    json.insert(u"paid_amount"_s, paidAmount);
    json.insert(u"subtotal"_s, subtotal);
    json.insert(u"tax_amount"_s, taxAmount);
    json.insert(u"discount_total"_s, discountTotal);
    json.insert(u"order_type"_s, orNull(orderType));
    json.insert(u"created_at"_s, DateTimeUtils::toUtcIso(createdAt));
    json.insert(u"items"_s, Json::writeList(items));
    json.insert(u"bill_splits"_s, Json::writeList(billSplits));
    json.insert(u"guest_name"_s, orNull(guestName));
    json.insert(u"guest_phone"_s, orNull(guestPhone));
    // Left out when unknown: copies written before it was kept read alike.
    if (clientOrderUuid)
        json.insert(u"client_order_uuid"_s, *clientOrderUuid);
    return json;
}

OrderData OrderData::copyWith(const Changes &changes) const
{
    OrderData copy = *this;
    if (changes.billSplits)
        copy.billSplits = *changes.billSplits;
    if (changes.discountTotal)
        copy.discountTotal = *changes.discountTotal;
    if (changes.isOffline)
        copy.isOffline = *changes.isOffline;
    if (changes.localUuid)
        copy.localUuid = changes.localUuid;
    if (changes.offlineAmountTendered)
        copy.offlineAmountTendered = changes.offlineAmountTendered;
    if (changes.offlinePaymentDiscountType)
        copy.offlinePaymentDiscountType = changes.offlinePaymentDiscountType;
    if (changes.offlinePaymentDiscountValue)
        copy.offlinePaymentDiscountValue = changes.offlinePaymentDiscountValue;
    if (changes.offlinePaymentMethod)
        copy.offlinePaymentMethod = changes.offlinePaymentMethod;
    if (changes.offlineTransactionId)
        copy.offlineTransactionId = changes.offlineTransactionId;
    if (changes.paidAmount)
        copy.paidAmount = *changes.paidAmount;
    if (changes.paymentStatus)
        copy.paymentStatus = changes.paymentStatus;
    if (changes.status)
        copy.status = *changes.status;
    if (changes.tableNumber)
        copy.tableNumber = changes.tableNumber;
    if (changes.totalPrice)
        copy.totalPrice = *changes.totalPrice;
    return copy;
}

QString OrderData::displayId() const
{
    return isOffline ? u"OFF-"_s + QString::number(id) : QString::number(id);
}

} // namespace brivanta

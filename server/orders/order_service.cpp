#include "server/orders/order_service.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/orders/cart_pricer.h"
#include "server/store/catalogue_repository.h"
#include "server/store/database.h"
#include "server/store/order_repository.h"
#include "server/util/json_values.h"
#include "server/util/json_writer.h"
#include "server/util/money.h"

namespace brivanta::server {

namespace {

const QStringList KitchenStatuses = {QStringLiteral("Pending"), QStringLiteral("Preparing"), QStringLiteral("Served"),
                                     QStringLiteral("Completed"), QStringLiteral("Cancelled")};
const QString FinishedOrder = QStringLiteral("This order is already closed and can no longer be changed.");

//! "Dine-in" or "Takeaway" from the spellings terminals send; empty when unknown.
QString normaliseOrderType(const QString &text)
{
    QString key = text.trimmed().toLower();
    key.remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    if (key == QLatin1String("dinein"))
        return QStringLiteral("Dine-in");
    if (key == QLatin1String("takeaway") || key == QLatin1String("takeout"))
        return QStringLiteral("Takeaway");
    return {};
}

//! The body's text `name` trimmed (a number as its text); nullopt when blank or of
//! another type. 422 naming the field beyond `longest` characters.
std::optional<QString> optionalTrimmed(const QJsonObject &body, const QString &name, qsizetype longest = RequestFields::LongestName)
{
    const QJsonValue value = body.value(name);
    std::optional<QString> text;
    if (value.isString() && !value.toString().trimmed().isEmpty())
        text = value.toString().trimmed();
    else if (value.isDouble())
        text = QString::number(value.toDouble(), 'g', 15);
    RequestFields::checkLength(name, text, longest);
    return text;
}

} // namespace

OrderService::Placement OrderService::place(const RequestContext &context, const QJsonObject &body)
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();

    const std::optional<QString> uuid = optionalTrimmed(body, QStringLiteral("client_order_uuid"));
    if (uuid) {
        if (auto existing = m_orders.findByClientUuid(tenantId, branchId, *uuid))
            return {*existing, false};
    }

    OrderRecord order;
    order.tenantId = tenantId;
    order.branchId = branchId;
    order.clientOrderUuid = uuid;
    order.createdBy = context.userId;
    order.guestName = optionalTrimmed(body, QStringLiteral("guest_name"));
    order.guestPhone = optionalTrimmed(body, QStringLiteral("guest_phone"));

    const QJsonValue typeValue = body.value(QStringLiteral("order_type"));
    if (typeValue.isUndefined() || typeValue.isNull()) {
        order.orderType = QStringLiteral("Dine-in");
    } else {
        order.orderType = normaliseOrderType(typeValue.toString());
        if (order.orderType.isEmpty())
            throw ApiError::invalidField(QStringLiteral("order_type"), QStringLiteral("The order type must be Dine-in or Takeaway."));
    }

    const QJsonValue tableIdValue = body.value(QStringLiteral("table_id"));
    const auto tableId = readId(tableIdValue);
    if (tableId && *tableId > 0) {
        const auto table = m_catalogue.table(tenantId, branchId, *tableId);
        if (!table)
            throw ApiError::invalidField(QStringLiteral("table_id"), QStringLiteral("The selected table is invalid."));
        order.tableId = table->id;
        order.tableNumber = table->tableNumber;
    } else if (const auto number = optionalTrimmed(body, QStringLiteral("table_number"))) {
        order.tableNumber = number;
        // Terminals that know only the number still occupy the table.
        if (const auto table = m_catalogue.tableByNumber(tenantId, branchId, *number))
            order.tableId = table->id;
    }

    const QJsonValue items = body.value(QStringLiteral("items"));
    if (!items.isArray() || items.toArray().isEmpty())
        throw ApiError::invalidField(QStringLiteral("items"), QStringLiteral("The order must have at least one item."));
    order.items = CartPricer(m_catalogue, tenantId, branchId, order.tableId).price(items);
    recomputeTotals(order);
    order.createdAt = order.updatedAt = m_clock();
    // An order taken offline arrives later with the time it was taken: its
    // kitchen clock and reports count from then. Only a readable time in the
    // last day is taken, never one ahead of now.
    if (const QJsonValue taken = body.value(QStringLiteral("created_at")); taken.isString()) {
        const QDateTime when = QDateTime::fromString(taken.toString(), Qt::ISODateWithMs);
        if (when.isValid() && when.timeSpec() != Qt::LocalTime && when <= order.createdAt && when.secsTo(order.createdAt) <= 24 * 3600)
            order.createdAt = when.toUTC();
    }

    OrderRecord stored;
    m_db.transaction([&] {
        // Read back within the change: the step is told the lines by their ids.
        stored = *m_orders.find(tenantId, branchId, m_orders.insert(order));
        if (m_linesChangedStep) {
            QList<LineChange> placed;
            for (const OrderItemRecord &line : std::as_const(stored.items))
                placed << LineChange{line, line.quantity, true};
            m_linesChangedStep(stored, placed);
        }
    });
    emitChange(stored, true);
    return {stored, true};
}

PriceTotals OrderService::quote(const RequestContext &context, const QJsonObject &body) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    std::optional<qint64> tableId = readId(body.value(QStringLiteral("table_id")));
    const QJsonValue items = body.value(QStringLiteral("items"));
    if (items.isUndefined() || items.isNull())
        return {};
    const auto lines = CartPricer(m_catalogue, tenantId, branchId, tableId).price(items);
    return TaxCalculator::compute(m_catalogue.activeTaxes(tenantId), CartPricer::subtotal(lines));
}

OrderRecord OrderService::load(const RequestContext &context, qint64 orderId) const
{
    auto order = m_orders.find(context.requireTenant(), context.requireBranch(), orderId);
    if (!order)
        throw ApiError::notFound(QStringLiteral("Order"));
    return *order;
}

OrderRecord OrderService::setStatus(const RequestContext &context, qint64 orderId, const QJsonValue &statusValue)
{
    OrderRecord order = load(context, orderId);
    const QString wanted = statusValue.toString().trimmed();
    QString status;
    for (const QString &known : KitchenStatuses) {
        if (known.compare(wanted, Qt::CaseInsensitive) == 0)
            status = known;
    }
    if (status.isEmpty())
        throw ApiError::invalidField(QStringLiteral("status"), QStringLiteral("The selected status is invalid."));
    // A replay may send the status that finished the order again: it changes nothing.
    // Any other would open a finished order again (its table is free by now).
    if (order.status == status)
        return order;
    if (isFinished(order))
        throw ApiError(ApiError::Kind::Validation, FinishedOrder);
    order.status = status;
    order.updatedAt = m_clock();
    m_orders.saveHeader(order);
    emitChange(order, false);
    return order;
}

QJsonObject OrderService::toJson(const OrderRecord &order) const
{
    return order.toJson(MenuJson(menuById(m_catalogue.menuItems(order.tenantId, order.branchId))));
}

void OrderService::write(JsonWriter &out, const QList<OrderRecord> &orders) const
{
    listWriter(orders).write(out, std::numeric_limits<qsizetype>::max());
}

OrderListWriter OrderService::listWriter(QList<OrderRecord> orders) const
{
    QHash<QPair<qint64, qint64>, MenuJson> menus;
    for (const OrderRecord &order : std::as_const(orders)) {
        const QPair<qint64, qint64> scope{order.tenantId, order.branchId};
        if (!menus.contains(scope))
            menus.insert(scope, MenuJson(menuById(m_catalogue.menuItems(order.tenantId, order.branchId))));
    }
    return OrderListWriter(std::move(orders), std::move(menus));
}

bool OrderListWriter::write(JsonWriter &out, qsizetype bytes)
{
    if (!m_begun) {
        out.beginArray();
        m_begun = true;
    }
    while (m_next < m_orders.size()) {
        const OrderRecord &order = m_orders.at(m_next++);
        order.write(out, m_menus.find({order.tenantId, order.branchId}).value());
        if (out.size() >= bytes && m_next < m_orders.size())
            return false;
    }
    out.endArray();
    // Written once: what the orders held goes with the last of them.
    m_orders = {};
    m_menus = {};
    return true;
}

void OrderService::recomputeTotals(OrderRecord &order) const
{
    const PriceTotals totals =
        TaxCalculator::compute(m_catalogue.activeTaxes(order.tenantId), CartPricer::subtotal(order.items), order.discountTotal);
    order.subtotal = roundMoney(totals.subtotal);
    order.taxAmount = totals.taxAmount;
    order.totalPrice = totals.total;
}

void OrderService::emitChange(const OrderRecord &order, bool created) const
{
    if (m_events)
        m_events(order.branchId, order.id, created);
}

} // namespace brivanta::server

namespace brivanta::server {

namespace {

const QStringList PaymentMethods = {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("UPI")};

namespace OrderTexts {
const QString paidSplitFreezesLines = QStringLiteral(
    "This order has a paid bill split, so its items can no longer be changed. Settle the rest of the bill first.");
} // namespace OrderTexts

// The payment sheets' own words, so a refusal reads the same wherever it comes from.
namespace PaymentTexts {
const QString tenderedBelowRemaining = QStringLiteral("Tendered amount is less than remaining amount");
const QString tenderedBelowShare = QStringLiteral("Tendered amount is less than required");
} // namespace PaymentTexts

// The split sheet's own words, so a refusal reads the same wherever it comes from.
namespace BillSplitTexts {
const QString assignGuestPrefix = QStringLiteral("Please assign at least one item to Guest ");
const QString assignAllPrefix = QStringLiteral("Please assign all quantities of ");
} // namespace BillSplitTexts

//! How far a line's shares may add up from its quantity (thirds never add up exactly).
constexpr double SplitQuantityTolerance = 0.01;

//! A quantity as the split sheet writes it: shortest form, at least one decimal.
QString shortestDecimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

void OrderService::dropSplitsOfChangedLines(const OrderRecord &order)
{
    if (order.splits.isEmpty())
        return;
    // A paid share was worked out from the lines as they are and cannot be taken
    // back: the lines stay until the rest is settled. Unpaid shares go, so no share
    // of the old lines is paid as if it were part of the new bill; the terminal asks
    // for the bill to be split again.
    if (std::any_of(order.splits.cbegin(), order.splits.cend(), [](const BillSplitRecord &split) { return split.paid; }))
        throw ApiError(ApiError::Kind::Validation, OrderTexts::paidSplitFreezesLines);
    m_orders.deleteUnpaidSplits(order.id);
}

bool OrderService::isFinished(const OrderRecord &order)
{
    return order.status == QLatin1String("Completed") || order.status == QLatin1String("Cancelled")
           || order.paymentStatus.value_or(QString()) == QLatin1String("Paid");
}

bool OrderService::isLineLocked(const OrderRecord &order, const OrderItemRecord &line)
{
    // The terminal's own rule: everything is frozen once served; while the kitchen works
    // only the latest round stays editable.
    if (line.locked)
        return true;
    const QString status = order.status.trimmed().toLower();
    if (status == QLatin1String("served") || status == QLatin1String("completed") || status == QLatin1String("cancelled"))
        return true;
    if (status == QLatin1String("pending") || status == QLatin1String("preparing")) {
        int highest = 0;
        for (const OrderItemRecord &item : order.items)
            highest = std::max(highest, item.round);
        return highest >= 1 && line.round < highest;
    }
    return false;
}

QString OrderService::paymentMethod(const QJsonValue &value)
{
    const QString wanted = value.toString().trimmed();
    for (const QString &method : PaymentMethods) {
        if (method.compare(wanted, Qt::CaseInsensitive) == 0)
            return method;
    }
    throw ApiError::invalidField(QStringLiteral("payment_method"), QStringLiteral("The payment method must be Cash, Card or UPI."));
}

PaymentRecord OrderService::paymentFrom(const QJsonObject &body, double amount, const QString &tenderedShort) const
{
    PaymentRecord payment;
    payment.method = paymentMethod(body.value(QStringLiteral("payment_method")));
    payment.amount = amount;
    // Only cash is tendered: a card or UPI payment never gives change. Cash handed
    // over below what is charged would leave the rest unpaid; cash without an amount
    // (older terminals send none) is taken as the amount.
    if (payment.method == QLatin1String("Cash")) {
        payment.amountTendered = readNumber(body.value(QStringLiteral("amount_tendered")));
        if (payment.amountTendered && toPaise(*payment.amountTendered) < toPaise(amount))
            throw ApiError::invalidField(QStringLiteral("amount_tendered"), tenderedShort);
    }
    payment.transactionId = optionalTrimmed(body, QStringLiteral("transaction_id"));
    payment.referenceNumber = optionalTrimmed(body, QStringLiteral("reference_number"));
    if (!payment.referenceNumber)
        payment.referenceNumber = payment.transactionId;
    if (payment.amountTendered && *payment.amountTendered > amount)
        payment.change = roundMoney(*payment.amountTendered - amount);
    payment.createdAt = m_clock();
    return payment;
}

OrderRecord OrderService::update(const RequestContext &context, qint64 orderId, const QJsonObject &body)
{
    OrderRecord order = load(context, orderId);
    if (isFinished(order))
        throw ApiError(ApiError::Kind::Validation, FinishedOrder);

    m_db.transaction([&] {
        const auto tableId = readId(body.value(QStringLiteral("table_id")));
        if (tableId && *tableId > 0 && order.tableId != *tableId) {
            const auto table = m_catalogue.table(order.tenantId, order.branchId, *tableId);
            if (!table)
                throw ApiError::invalidField(QStringLiteral("table_id"), QStringLiteral("The selected table is invalid."));
            order.tableId = table->id;
            order.tableNumber = table->tableNumber;
        }
        if (body.contains(QStringLiteral("guest_name")))
            order.guestName = optionalTrimmed(body, QStringLiteral("guest_name"));
        if (body.contains(QStringLiteral("guest_phone")))
            order.guestPhone = optionalTrimmed(body, QStringLiteral("guest_phone"));

        int highestRound = 0;
        for (const OrderItemRecord &line : std::as_const(order.items))
            highestRound = std::max(highestRound, line.round);
        // What the change does: a round's lines whole, a changed line the units it
        // gains (below 0: loses). Removed lines are deleted once the step has run.
        QList<LineChange> changes;
        QList<qint64> removed;

        const QJsonValue existingValue = body.value(QStringLiteral("existing_items"));
        if (existingValue.isArray()) {
            QHash<qint64, int> wanted;
            const QJsonArray existing = existingValue.toArray();
            for (qsizetype i = 0; i < existing.size(); ++i) {
                const QJsonObject row = existing.at(i).toObject();
                const auto lineId = readId(row.value(QStringLiteral("order_item_id")));
                const bool known = lineId && std::any_of(order.items.cbegin(), order.items.cend(),
                                                         [&](const OrderItemRecord &line) { return line.id == *lineId; });
                if (!known)
                    throw ApiError::invalidField(QStringLiteral("existing_items.%1.order_item_id").arg(i),
                                                 QStringLiteral("The selected order item is invalid."));
                const auto quantity = readId(row.value(QStringLiteral("quantity")));
                if (!quantity || *quantity < 0)
                    throw ApiError::invalidField(QStringLiteral("existing_items.%1.quantity").arg(i),
                                                 QStringLiteral("The quantity must be a whole number."));
                // Held as an int: a larger count would wrap around.
                if (*quantity > CartPricer::LargestQuantity)
                    throw ApiError::invalidField(QStringLiteral("existing_items.%1.quantity").arg(i),
                                                 QStringLiteral("The quantity may not be greater than %1.").arg(CartPricer::LargestQuantity));
                wanted.insert(*lineId, int(*quantity));
            }
            QList<OrderItemRecord> kept;
            for (OrderItemRecord &line : order.items) {
                // Frozen lines stay whatever the terminal sent about them.
                if (isLineLocked(order, line)) {
                    kept << line;
                    continue;
                }
                const int quantity = wanted.value(line.id, 0);
                if (quantity <= 0) {
                    removed << line.id;
                    changes << LineChange{line, -line.quantity, false};
                    continue;
                }
                if (quantity != line.quantity) {
                    changes << LineChange{line, quantity - line.quantity, false};
                    line.quantity = quantity;
                    line.lineSubtotal = roundMoney(line.price * quantity);
                    m_orders.updateItemQuantity(line.id, quantity, line.lineSubtotal);
                }
                kept << line;
            }
            order.items = kept;
        }

        const QJsonValue newValue = body.value(QStringLiteral("new_items"));
        if (newValue.isArray() && !newValue.toArray().isEmpty()) {
            QList<OrderItemRecord> added =
                CartPricer(m_catalogue, order.tenantId, order.branchId, order.tableId).price(newValue, QStringLiteral("new_items"));
            const int round = highestRound + 1;
            for (OrderItemRecord &line : added) {
                line.round = round;
                line.id = m_orders.insertItem(order.id, line);
                order.items << line;
                changes << LineChange{line, line.quantity, true};
            }
            order.currentRound = round;
            // A new round goes back to the kitchen.
            if (order.status == QLatin1String("Served"))
                order.status = QStringLiteral("Pending");
        }

        if (order.items.isEmpty())
            throw ApiError::invalidField(QStringLiteral("existing_items"), QStringLiteral("The order must have at least one item."));
        recomputeTotals(order);
        order.updatedAt = m_clock();
        m_orders.saveHeader(order);
        if (!changes.isEmpty()) {
            dropSplitsOfChangedLines(order);
            if (m_linesChangedStep)
                m_linesChangedStep(order, changes);
        }
        for (const qint64 lineId : std::as_const(removed))
            m_orders.deleteItem(lineId);
    });
    OrderRecord stored = load(context, orderId);
    emitChange(stored, false);
    return stored;
}

OrderService::Payment OrderService::completePayment(const RequestContext &context, qint64 orderId, const QJsonObject &body)
{
    OrderRecord order = load(context, orderId);
    if (order.paymentStatus.value_or(QString()) == QLatin1String("Paid"))
        return {order, 0.0};
    if (order.status == QLatin1String("Cancelled"))
        throw ApiError(ApiError::Kind::Validation, QStringLiteral("A cancelled order cannot be paid."));
    paymentMethod(body.value(QStringLiteral("payment_method"))); // validates before anything changes

    const double outstanding = order.totalPrice - order.paidAmount;
    const double due = outstanding > 0 ? roundMoney(outstanding) : 0.0;
    double discount = 0;
    const QJsonValue typeValue = body.value(QStringLiteral("payment_discount_type"));
    const auto discountValue = readNumber(body.value(QStringLiteral("payment_discount_value")));
    if (typeValue.isString() && !typeValue.toString().isEmpty() && discountValue && *discountValue > 0) {
        const QString type = typeValue.toString().trimmed().toLower();
        if (type == QLatin1String("percentage")) {
            if (*discountValue > 100)
                throw ApiError::invalidField(QStringLiteral("payment_discount_value"),
                                             QStringLiteral("A percentage discount cannot exceed 100."));
            discount = roundMoney(due * *discountValue / 100.0);
        } else if (type == QLatin1String("fixed")) {
            // Rounded to the paisa first, then held to what is due: the terminal applies
            // the same rule, so a discount it accepted offline is accepted here.
            discount = roundMoney(*discountValue);
            if (toPaise(discount) > toPaise(due))
                throw ApiError::invalidField(QStringLiteral("payment_discount_value"),
                                             QStringLiteral("The discount cannot exceed the amount due."));
        } else {
            throw ApiError::invalidField(QStringLiteral("payment_discount_type"),
                                         QStringLiteral("The discount type must be percentage or fixed."));
        }
    }
    const double remaining = due - discount > 0 ? roundMoney(due - discount) : 0.0;
    const PaymentRecord payment = paymentFrom(body, remaining, PaymentTexts::tenderedBelowRemaining);

    m_db.transaction([&] {
        m_orders.insertPayment(order.id, std::nullopt, payment);
        order.totalPrice = roundMoney(order.totalPrice - discount);
        order.discountTotal = roundMoney(order.discountTotal + discount);
        order.paidAmount = order.totalPrice;
        order.status = QStringLiteral("Completed");
        order.paymentStatus = QStringLiteral("Paid");
        order.paymentMethod = payment.method;
        order.updatedAt = m_clock();
        m_orders.saveHeader(order);
        // Whatever was split and not paid is settled by this payment.
        m_orders.deleteUnpaidSplits(order.id);
    });
    OrderRecord stored = load(context, orderId);
    emitChange(stored, false);
    return {stored, payment.change};
}

QList<BillSplitRecord> OrderService::createSplits(const RequestContext &context, qint64 orderId, const QJsonObject &body)
{
    OrderRecord order = load(context, orderId);
    if (order.paymentStatus.value_or(QString()) == QLatin1String("Paid") || order.status == QLatin1String("Cancelled"))
        throw ApiError(ApiError::Kind::Validation, FinishedOrder);
    for (const BillSplitRecord &split : std::as_const(order.splits)) {
        if (split.paid)
            throw ApiError(ApiError::Kind::Validation, QStringLiteral("A split of this order is already paid."));
    }
    const QString type = body.value(QStringLiteral("split_type")).toString().trimmed().toLower();
    if (type != QLatin1String("equal") && type != QLatin1String("custom") && type != QLatin1String("by_items"))
        throw ApiError::invalidField(QStringLiteral("split_type"), QStringLiteral("The split type must be equal, custom or by_items."));
    const QJsonArray guests = body.value(QStringLiteral("guests")).toArray();
    if (guests.isEmpty())
        throw ApiError::invalidField(QStringLiteral("guests"), QStringLiteral("At least one guest is required."));

    const double remaining = std::max(0.0, order.totalPrice - order.paidAmount);
    QHash<qint64, OrderItemRecord> lines;
    double subtotalSum = 0;
    for (const OrderItemRecord &line : std::as_const(order.items)) {
        lines.insert(line.id, line);
        subtotalSum += line.lineSubtotal;
    }
    // By items: each line's share carries its part of the order's tax and discount, so
    // the line subtotals are scaled to what is due.
    const double scale = subtotalSum > 0 ? remaining / subtotalSum : 0.0;
    const QList<qint64> equalShares = splitInPaise(remaining, int(guests.size()));

    QList<BillSplitRecord> splits;
    QList<double> exactShares;
    QHash<qint64, double> assigned; // by items: the units of each line given so far
    double given = 0;
    for (qsizetype g = 0; g < guests.size(); ++g) {
        const QJsonObject guest = guests.at(g).toObject();
        BillSplitRecord split;
        split.orderId = order.id;
        split.splitType = type;
        const QJsonValue label = guest.value(QStringLiteral("label"));
        split.label = label.isString() && !label.toString().isEmpty() ? label.toString() : QStringLiteral("Guest %1").arg(g + 1);
        RequestFields::checkLength(QStringLiteral("guests.%1.label").arg(g), split.label, RequestFields::LongestName);
        if (type == QLatin1String("equal")) {
            split.amount = fromPaise(equalShares.at(g));
        } else if (type == QLatin1String("custom")) {
            split.amount = roundMoney(readNumber(guest.value(QStringLiteral("amount"))).value_or(0.0));
            if (toPaise(split.amount) <= 0)
                throw ApiError::invalidField(QStringLiteral("guests.%1.amount").arg(g), QStringLiteral("Every amount must be above 0."));
        } else {
            double exact = 0;
            const QJsonArray shares = guest.value(QStringLiteral("items")).toArray();
            for (qsizetype s = 0; s < shares.size(); ++s) {
                const QJsonObject share = shares.at(s).toObject();
                const auto lineId = readId(share.value(QStringLiteral("order_item_id")));
                const double quantity = readNumber(share.value(QStringLiteral("quantity"))).value_or(0.0);
                // Nothing given is no share, as the terminal's own split leaves it out.
                if (quantity <= 0)
                    continue;
                if (!lineId || !lines.contains(*lineId))
                    throw ApiError::invalidField(QStringLiteral("guests.%1.items.%2.order_item_id").arg(g).arg(s),
                                                 QStringLiteral("The selected order item is invalid."));
                const OrderItemRecord &line = lines[*lineId];
                assigned[line.id] += quantity;
                const double unit = line.quantity != 0 ? line.lineSubtotal / line.quantity : 0.0;
                BillSplitItemRecord item;
                item.orderItemId = line.id;
                item.quantity = quantity;
                item.amount = roundMoney(unit * quantity * scale);
                exact += unit * quantity * scale;
                split.items << item;
            }
            if (split.items.isEmpty())
                throw ApiError::invalidField(QStringLiteral("guests.%1.items").arg(g),
                                             BillSplitTexts::assignGuestPrefix + QString::number(g + 1));
            exactShares << exact;
        }
        given += split.amount;
        splits << split;
    }
    if (type == QLatin1String("by_items")) {
        // Every unit of every line goes to exactly one guest (fractions allowed), as
        // the split sheet holds it: none twice, none to nobody.
        for (const OrderItemRecord &line : std::as_const(order.items)) {
            const double given = assigned.value(line.id, 0.0);
            if (std::abs(given - line.quantity) > SplitQuantityTolerance)
                throw ApiError::invalidField(QStringLiteral("guests"),
                                             BillSplitTexts::assignAllPrefix + u'"' + line.menuItemName + QStringLiteral("\" (")
                                                 + shortestDecimal(given) + u'/' + QString::number(line.quantity) + u')');
        }
        // Each guest takes the paise between the rounded running totals: no share is off
        // by more than a paisa, and together they make the rounded whole.
        const QList<qint64> paise = paiseOfRunningTotals(exactShares);
        for (qsizetype g = 0; g < splits.size(); ++g)
            splits[g].amount = fromPaise(paise.at(g));
    }
    if (type == QLatin1String("custom") && std::abs(roundMoney(given) - roundMoney(remaining)) > 0.005)
        throw ApiError::invalidField(QStringLiteral("guests"),
                                     QStringLiteral("The split amounts must add up to the amount due (%1).")
                                         .arg(QString::number(roundMoney(remaining), 'f', 2)));

    m_db.transaction([&] {
        m_orders.deleteUnpaidSplits(order.id);
        for (qsizetype i = 0; i < splits.size(); ++i)
            splits[i].id = m_orders.insertSplit(splits.at(i), int(i));
    });
    OrderRecord stored = load(context, orderId);
    emitChange(stored, false);
    return stored.splits;
}

OrderService::SplitPayment OrderService::paySplit(const RequestContext &context, qint64 orderId, qint64 splitId,
                                                  const QJsonObject &body)
{
    OrderRecord order = load(context, orderId);
    const auto found = std::find_if(order.splits.cbegin(), order.splits.cend(),
                                    [&](const BillSplitRecord &split) { return split.id == splitId; });
    if (found == order.splits.cend()) {
        // A share that a later split (or a full payment) replaced is gone for good: a
        // permanent refusal, so a payment queued for it is stopped and shown instead of
        // retried.
        if (m_orders.wasSplitReplaced(order.id, splitId))
            throw ApiError(ApiError::Kind::Validation,
                           QStringLiteral("This bill split was replaced by a newer split of the bill. Pay one of the current splits."));
        throw ApiError::notFound(QStringLiteral("Bill split"));
    }
    if (found->paid)
        return {*found, order, 0.0};
    const PaymentRecord payment = paymentFrom(body, found->amount, PaymentTexts::tenderedBelowShare);

    m_db.transaction([&] {
        const qint64 paymentId = m_orders.insertPayment(order.id, splitId, payment);
        m_orders.markSplitPaid(splitId, paymentId);
        qint64 paidPaise = 0;
        bool allPaid = true;
        for (const BillSplitRecord &split : std::as_const(order.splits)) {
            if (split.paid || split.id == splitId)
                paidPaise += toPaise(split.amount);
            else
                allPaid = false;
        }
        // The last share settles the bill only when the shares cover it: a bill that
        // grew under its shares (its taxes changed, say) stays open for the rest.
        if (allPaid && paidPaise >= toPaise(order.totalPrice)) {
            order.paymentStatus = QStringLiteral("Paid");
            order.status = QStringLiteral("Completed");
            order.paidAmount = order.totalPrice;
            order.paymentMethod = payment.method;
        } else {
            order.paidAmount = fromPaise(paidPaise);
        }
        order.updatedAt = m_clock();
        m_orders.saveHeader(order);
    });
    OrderRecord stored = load(context, orderId);
    emitChange(stored, false);
    const auto paid = std::find_if(stored.splits.cbegin(), stored.splits.cend(),
                                   [&](const BillSplitRecord &split) { return split.id == splitId; });
    return {*paid, stored, payment.change};
}

OrderService::Transfer OrderService::transfer(const RequestContext &context, qint64 orderId, const QJsonObject &body)
{
    OrderRecord order = load(context, orderId);
    if (isFinished(order))
        throw ApiError(ApiError::Kind::Validation, FinishedOrder);
    const auto targetId = readId(body.value(QStringLiteral("target_table_id")));
    const auto target = targetId ? m_catalogue.table(order.tenantId, order.branchId, *targetId) : std::nullopt;
    if (!target)
        throw ApiError::invalidField(QStringLiteral("target_table_id"), QStringLiteral("The selected table is invalid."));
    if (order.tableId == target->id)
        return {order, false};

    std::optional<OrderRecord> host;
    for (const OrderRecord &open : m_orders.openOrdersAtTable(order.tenantId, order.branchId, target->id)) {
        if (open.id != order.id) {
            host = open;
            break;
        }
    }

    if (!host) {
        order.tableId = target->id;
        order.tableNumber = target->tableNumber;
        order.orderType = QStringLiteral("Dine-in");
        order.updatedAt = m_clock();
        m_orders.saveHeader(order);
        OrderRecord stored = load(context, orderId);
        emitChange(stored, false);
        return {stored, false};
    }

    // Onto an occupied table: the lines join the order already there, as charged. What
    // was paid on this order would be charged again there, so a partly paid order is
    // not merged.
    const bool partlyPaid = order.paidAmount > 0.0049
                            || std::any_of(order.splits.cbegin(), order.splits.cend(),
                                           [](const BillSplitRecord &split) { return split.paid; });
    if (partlyPaid)
        throw ApiError(ApiError::Kind::Validation,
                       QStringLiteral("This order is partly paid and cannot be merged with the order at table %1. "
                                      "Settle it first, or move it to a free table.")
                           .arg(target->tableNumber));
    m_db.transaction([&] {
        // Both orders' lines change: the host's shares would no longer cover its bill,
        // and the moved order's were shares of lines it no longer holds.
        dropSplitsOfChangedLines(*host);
        dropSplitsOfChangedLines(order);
        m_orders.moveItems(order.id, host->id);
        host = m_orders.find(order.tenantId, order.branchId, host->id);
        recomputeTotals(*host);
        host->updatedAt = m_clock();
        m_orders.saveHeader(*host);

        order.items.clear();
        order.subtotal = order.taxAmount = order.totalPrice = 0;
        order.status = QStringLiteral("Cancelled");
        order.updatedAt = m_clock();
        m_orders.saveHeader(order);
    });
    emitChange(order, false);
    OrderRecord merged = load(context, host->id);
    emitChange(merged, false);
    return {merged, true};
}

} // namespace brivanta::server

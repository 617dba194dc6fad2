/*
 * Turns pending kitchen orders into tickets while remembering which order versions and item lists
 * were already handled. A check reads the printer state, fetches the active orders, then either
 * seeds that memory or takes the pending orders one by one, printing a whole order or only what
 * grew. An order placed on this terminal goes straight to the printer but shares the same memory,
 * so a later check does not print it again. A branch reset raises the generation number, which
 * makes a check carrying the older number stop. The service can be destroyed while a coroutine
 * waits, so a QPointer is tested before members are used again.
 */
#include "features/kds/services/kot_auto_print_service.h"

#include <algorithm>

#include <QDebug>
#include <QPointer>

#include "core/printer/printer_service.h"
#include "core/printer/printer_timers.h"
#include "core/utils/async_utils.h"
#include "features/kds/models/kitchen_hand_off.h"
#include "features/kds/providers/kds_providers.h"
#include "features/kds/services/active_order_fields.h"
#include "features/kds/services/kitchen_ticket_printing.h"
#include "features/pos/models/pricing_quote.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

using ActiveOrderFields::mapEntries;
using ActiveOrderFields::plainText;
using ActiveOrderFields::wholeNumber;

const QString KotPendingStatus = u"Pending"_s;
const QString OrderIdKey = u"id"_s;
const QString ItemsKey = u"items"_s;
const QString QuantityKey = u"quantity"_s;

//! The first of the keys whose value is present and not null.
std::optional<JsonValue> kotFirstPresent(const JsonMap &map, std::initializer_list<QString> keys)
{
    // The order of the keys is their priority: a null under the first key falls through to the
    // next one.
    for (const QString &key : keys) {
        const JsonValue value = map.value(key);
        if (!Json::isAbsentOrNull(value))
            return value;
    }
    return std::nullopt;
}

JsonList kotToList(const QList<JsonMap> &maps)
{
    JsonList list;
    for (const JsonMap &map : maps)
        list.append(map);
    return list;
}

//! A line's quantity: 1 when absent; throws JsonError when it is not a whole number.
qint64 quantityOf(const JsonMap &item)
{
    const JsonValue value = item.value(QuantityKey);
    if (Json::isAbsentOrNull(value))
        return 1;
    // Accepts 2, 2.0 and "2" alike; zero and negative numbers pass, since only whole-ness is
    // checked here.
    const auto quantity = wholeNumber(value);
    if (!quantity)
        throw JsonError(u"quantity \"%1\" is not a whole number"_s.arg(Json::textOf(value)));
    return *quantity;
}

//! What a check reads of one active order.
struct ReadOrder
{
    std::optional<qint64> id;
    QList<JsonMap> items; //!< the map entries of "items"; other entries dropped
};

//! Reads an order leniently (ids and quantities as numbers or text); throws
//! JsonError when its id or a quantity cannot be read, or "items" is no list.
ReadOrder readOrder(const JsonMap &order)
{
    ReadOrder out;
    const JsonValue id = order.value(OrderIdKey);
    // A missing id is allowed and leaves the field empty, whereas an id that is present but
    // unreadable rejects the order.
    if (!Json::isAbsentOrNull(id)) {
        out.id = wholeNumber(id);
        if (!out.id)
            throw JsonError(u"id \"%1\" is not a whole number"_s.arg(Json::textOf(id)));
    }
    const JsonValue items = order.value(ItemsKey);
    // Checked before mapEntries, which would turn a value that is no list into an empty list and
    // hide the malformed order.
    if (!Json::isAbsentOrNull(items) && !items.isArray())
        throw JsonError(u"the items are not a list"_s);
    out.items = mapEntries(items);
    // Called only for its exception: one unreadable quantity rejects the order before anything of
    // it is recorded or printed.
    for (const JsonMap &item : std::as_const(out.items))
        quantityOf(item);
    return out;
}

// Takes the order by value, so the caller's map keeps its own items while the ticket gets the
// replaced list.
JsonMap withItems(JsonMap order, const QList<JsonMap> &items)
{
    order.insert(ItemsKey, kotToList(items));
    return order;
}

QString idText(const JsonMap &order)
{
    return plainText(order.value(OrderIdKey));
}

} // namespace

const Provider<KOTAutoPrintOptions> kotAutoPrintOptionsProvider{"kotAutoPrintOptionsProvider",
                                                                [](Ref &) { return KOTAutoPrintOptions{}; }};

KOTAutoPrintService::KOTAutoPrintService(ProviderContainer &container, std::shared_ptr<PrinterTimerSource> timers, KOTAutoPrintOptions options)
    : m_container(container)
    , m_timers(std::move(timers))
    , m_options(options)
{
}

// Defined here because the header only forward-declares PrinterTimer, and destroying the
// unique_ptr member needs the complete type.
KOTAutoPrintService::~KOTAutoPrintService() = default;

// ---------------------------------------------------------------- keys

QString KOTAutoPrintService::orderKey(const JsonMap &order)
{
    const JsonValue id = order.value(OrderIdKey);
    const JsonValue updatedAt = order.value(u"updated_at"_s);
    // Going through plainText makes 12 and 12.0 the same order: with updated_at "a" both give
    // "12:a". With both fields missing the key is "0:".
    const QString idPart = Json::isAbsentOrNull(id) ? u"0"_s : plainText(id);
    const QString updatedPart = Json::isAbsentOrNull(updatedAt) ? QString() : plainText(updatedAt);
    return idPart + u':' + updatedPart;
}

QString KOTAutoPrintService::itemKey(const JsonMap &item)
{
    QString menuItem = u"0"_s;
    // The direct id wins over the one inside a nested menu item; when neither is present the part
    // stays "0".
    if (const auto direct = kotFirstPresent(item, {u"menu_item_id"_s}))
        menuItem = plainText(*direct);
    else if (const JsonValue nested = item.value(u"menu_item"_s); nested.isMap()) {
        if (const auto nestedId = kotFirstPresent(Json::asStringKeyedMap(nested), {OrderIdKey}))
            menuItem = plainText(*nestedId);
    }
    const auto variation = kotFirstPresent(item, {u"menu_item_variation_id"_s});
    QStringList addonKeys;
    for (const JsonMap &addon : mapEntries(item.value(u"addons"_s))) {
        const auto addonId = kotFirstPresent(addon, {u"menu_item_id"_s, OrderIdKey});
        const auto perUnit = kotFirstPresent(addon, {u"quantity_per_unit"_s, QuantityKey});
        addonKeys.append((addonId ? plainText(*addonId) : u"0"_s) + u':' + (perUnit ? plainText(*perUnit) : u"1"_s));
    }
    // Sorting makes the same add-ons match whatever order they arrive in: "7:1" and "3:2" become
    // "3:2,7:1", so item 5 with variation 9 gets "5:9:3:2,7:1".
    std::sort(addonKeys.begin(), addonKeys.end());
    return menuItem + u':' + (variation ? plainText(*variation) : QString()) + u':' + addonKeys.join(u',');
}

QList<JsonMap> KOTAutoPrintService::computeItemDiff(const QList<JsonMap> &previous, const QList<JsonMap> &current)
{
    // Quantities are summed per key because one item may be spread over several lines. If the
    // previous list holds 2 and the current one has lines of 1 and 3, the total is 4 and the
    // result is one line with quantity 2.
    QHash<QString, qint64> before;
    for (const JsonMap &item : previous)
        before[itemKey(item)] += quantityOf(item);
    QStringList order;
    QHash<QString, qint64> now;
    QHash<QString, JsonMap> firstItem;
    for (const JsonMap &item : current) {
        const QString key = itemKey(item);
        // The first appearance of each key is noted separately because a QHash has no dependable
        // order; the ticket lines then follow the order's own sequence.
        if (!now.contains(key)) {
            order.append(key);
            firstItem.insert(key, item);
        }
        now[key] += quantityOf(item);
    }
    QList<JsonMap> added;
    for (const QString &key : std::as_const(order)) {
        const qint64 grown = now.value(key) - before.value(key, 0);
        // Unchanged and reduced quantities give no line, and items that vanished from the current
        // list are never looked at.
        if (grown <= 0)
            continue;
        JsonMap line = firstItem.value(key);
        line.insert(QuantityKey, grown);
        added.append(line);
    }
    return added;
}

// ---------------------------------------------------------------- printer

namespace {

//! Tickets may be handed to the printer service: automatic tickets are on and
//! the printer is there, or it is briefly away after this service was seeded
//! (its queue then keeps the tickets until the printer is back).
struct PrinterReadiness
{
    bool autoPrint = false;
    bool connected = false;
    // Before seeding a connected printer is required; afterwards the automatic setting alone is
    // enough, so a lost connection does not stop tickets from being queued.
    bool allowsPrinting(bool seeded) const { return autoPrint && (connected || seeded); }
};

PrinterReadiness readPrinter(ProviderContainer &container)
{
    const PrinterState state = container.read(printerServiceProvider);
    return {state.autoPrintKOT, state.isConnected};
}

} // namespace

QCoro::Task<> KOTAutoPrintService::sendTicket(JsonMap order)
{
    QCoro::Task<> printed = printKitchenTicket(m_container, std::move(order));
    co_await std::move(printed);
}

// ---------------------------------------------------------------- checks

void KOTAutoPrintService::scheduleCheck()
{
    runLogged(u"KOT Auto Print"_s, runCheck());
}

QCoro::Task<> KOTAutoPrintService::runCheck()
{
    // The second caller returns at once without waiting for the running check. Three requests
    // during one check set the same flag and so lead to a single further round.
    if (m_isChecking) {
        m_rerunRequested = true;
        co_return;
    }
    QPointer<KOTAutoPrintService> self(this);
    m_isChecking = true;
    try {
        do {
            // Cleared before the check starts, so that a request arriving while it waits survives
            // until the loop condition reads it.
            m_rerunRequested = false;
            // The generation is read anew each round: after a branch reset the current round stops
            // on its old number and the repeat works with the new one.
            co_await checkForNewOrders(m_generation);
            if (!self)
                co_return;
        } while (m_rerunRequested);
    } catch (...) {
        // Without this release, every later request would only set the rerun flag and no check
        // would run again.
        if (self)
            m_isChecking = false;
        throw;
    }
    m_isChecking = false;
}

// Leaves the generation alone; clearing the initialized flag is what makes the next successful
// fetch seed again instead of printing.
void KOTAutoPrintService::forget()
{
    m_isInitialized = false;
    m_seenOrderKeys.clear();
    m_lastItemsByOrderId.clear();
}

QCoro::Task<> KOTAutoPrintService::checkForNewOrders(quint64 generation)
{
    QPointer<KOTAutoPrintService> self(this);
    const PrinterReadiness printer = readPrinter(m_container);
    // Dropping the memory here means that orders arriving while automatic tickets are off get
    // seeded, not printed, once the setting is back on.
    if (!printer.autoPrint) {
        if (m_isInitialized)
            forget();
        Q_EMIT checkFinished();
        co_return;
    }
    // Reached when the printer is away and nothing has been seeded yet; the service stays
    // uninitialized, so a later check with a connected printer does the seeding.
    if (!printer.allowsPrinting(m_isInitialized)) {
        Q_EMIT checkFinished();
        co_return;
    }
    try {
        const std::shared_ptr<KDSService> kds = m_container.read(kdsServiceProvider);
        QList<JsonMap> orders = co_await kds->getActiveOrders();
        if (!self)
            co_return;
        QCoro::Task<> processed = processActiveOrders(std::move(orders), generation);
        co_await std::move(processed);
        if (!self)
            co_return;
    } catch (...) {
        // A failed fetch ends only this check: what was seen is kept, and the finished signal
        // below is still sent.
        qDebug().noquote() << u"[KOTAutoPrint] Error checking orders: %1"_s.arg(currentExceptionText());
    }
    if (self)
        Q_EMIT checkFinished();
}

QCoro::Task<> KOTAutoPrintService::processActiveOrders(QList<JsonMap> orders, quint64 generation)
{
    QPointer<KOTAutoPrintService> self(this);
    // The branch may have changed during the fetch, in which case these orders must not enter the
    // memory that now belongs to another branch.
    if (m_generation != generation)
        co_return;
    QList<JsonMap> pending;
    for (const JsonMap &order : orders) {
        const JsonValue status = order.value(u"status"_s);
        // The comparison is exact and case-sensitive; orders in another status are neither seeded
        // nor printed.
        if (status.isString() && status.toString() == KotPendingStatus)
            pending.append(order);
    }
    if (!m_isInitialized) {
        for (const JsonMap &order : std::as_const(pending)) {
            try {
                // Reading comes before recording, so a malformed order stays unknown and can still
                // print in full once a later check is able to read it.
                const ReadOrder read = readOrder(order);
                m_seenOrderKeys.insert(orderKey(order));
                if (read.id)
                    m_lastItemsByOrderId.insert(*read.id, read.items);
            } catch (const JsonError &error) {
                qDebug().noquote() << u"[KOTAutoPrint] Skipping order #%1: %2"_s.arg(idText(order), error.message());
            }
        }
        // Set even when nothing was pending, so that the first order to arrive afterwards is
        // printed rather than seeded.
        m_isInitialized = true;
        qDebug().noquote() << u"[KOTAutoPrint] Initialized with %1 existing orders"_s.arg(m_seenOrderKeys.size());
        co_return;
    }
    for (const JsonMap &order : std::as_const(pending)) {
        // Orders are awaited one after another, which keeps their tickets in list order and lets a
        // branch reset between two of them end the loop.
        QCoro::Task<bool> handled = handleOrder(order, generation);
        const bool goOn = co_await std::move(handled);
        if (!self || !goOn)
            co_return;
    }
}

QCoro::Task<bool> KOTAutoPrintService::handleOrder(JsonMap order, quint64 generation)
{
    if (m_generation != generation)
        co_return false;
    // A known version needs no reading: only an order read without fault is
    // ever recorded.
    const QString key = orderKey(order);
    if (m_seenOrderKeys.contains(key))
        co_return true;
    ReadOrder read;
    try {
        read = readOrder(order);
    } catch (const JsonError &error) {
        // Skipped alone and left unrecorded: the next check looks at it again.
        qDebug().noquote() << u"[KOTAutoPrint] Skipping order #%1: %2"_s.arg(idText(order), error.message());
        co_return true;
    }

    // Looked up by id alone, because a changed updated_at gives an unseen key for an order whose
    // earlier items are known. An order without an id has no history and prints whole for each new
    // key.
    std::optional<QList<JsonMap>> previous;
    if (read.id) {
        if (auto it = m_lastItemsByOrderId.constFind(*read.id); it != m_lastItemsByOrderId.constEnd())
            previous = *it;
    }
    std::optional<JsonMap> ticket;
    if (previous) {
        const QList<JsonMap> added = computeItemDiff(*previous, read.items);
        if (!added.isEmpty()) {
            qDebug().noquote() << u"[KOTAutoPrint] Auto-printing KOT (update) for order #%1 with %2 new items"_s.arg(*read.id).arg(added.size());
            ticket = withItems(order, added);
        }
    } else {
        qDebug().noquote() << u"[KOTAutoPrint] Auto-printing KOT for order #%1"_s.arg(idText(order));
        ticket = withItems(order, read.items);
    }
    // Recorded before the wait, so a hand-off running meanwhile sees the order as known.
    m_seenOrderKeys.insert(key);
    // The new list becomes the baseline even when no ticket is due. If a quantity falls from 3 to
    // 1 and later rises to 2, the last change prints 1.
    if (read.id)
        m_lastItemsByOrderId.insert(*read.id, read.items);
    if (!ticket)
        co_return true;

    QPointer<KOTAutoPrintService> self(this);
    try {
        QCoro::Task<> sent = sendTicket(*ticket);
        co_await std::move(sent);
    } catch (...) {
        if (!self)
            co_return false;
        qDebug().noquote() << u"[KOTAutoPrint] Error printing order #%1: %2"_s.arg(idText(order), currentExceptionText());
        // Not handed to the printer: the order stays new for the next check.
        if (m_generation == generation) {
            // Undone only within the same generation, since after a reset the memory describes the
            // new branch.
            m_seenOrderKeys.remove(key);
            if (read.id) {
                // Restoring the earlier list makes the next check compute the same additions
                // again; an order with no earlier list goes back to being unknown and prints
                // whole.
                if (previous)
                    m_lastItemsByOrderId.insert(*read.id, *previous);
                else
                    m_lastItemsByOrderId.remove(*read.id);
            }
        }
    }
    co_return static_cast<bool>(self);
}

// ---------------------------------------------------------------- hand-off

QCoro::Task<> KOTAutoPrintService::printPlacedOrderIfEnabled(std::optional<JsonMap> order)
{
    QPointer<KOTAutoPrintService> self(this);
    if (!readPrinter(m_container).allowsPrinting(m_isInitialized))
        co_return;
    // Without an id there is nothing to tell this order from others, so a check fetches the active
    // orders instead.
    if (!order || Json::isAbsentOrNull(order->value(OrderIdKey))) {
        scheduleCheck();
        co_return;
    }
    const QList<JsonMap> items = mapEntries(order->value(ItemsKey));
    if (items.isEmpty()) {
        scheduleCheck();
        co_return;
    }
    // The ticket and the remembered list are both built from the filtered items, so later
    // comparisons start from what was handed over.
    const JsonMap copy = withItems(*order, items);
    const QString key = orderKey(copy);
    if (m_seenOrderKeys.contains(key))
        co_return;
    const std::optional<qint64> id = wholeNumber(copy.value(OrderIdKey));
    // A check that fetches this order with the same updated_at finds the key and skips it; with a
    // newer one it compares against the items stored here.
    m_seenOrderKeys.insert(key);
    if (id)
        m_lastItemsByOrderId.insert(*id, items);
    qDebug().noquote() << u"[KOTAutoPrint] Auto-printing placed order #%1"_s.arg(idText(copy));
    try {
        QCoro::Task<> sent = sendTicket(copy);
        co_await std::move(sent);
    } catch (...) {
        if (!self)
            co_return;
        m_seenOrderKeys.remove(key);
        if (id)
            m_lastItemsByOrderId.remove(*id);
        qDebug().noquote() << u"[KOTAutoPrint] Error printing placed order: %1"_s.arg(currentExceptionText());
    }
}

// ---------------------------------------------------------------- poll, reset, dispose

void KOTAutoPrintService::startBackgroundPoll()
{
    if (m_backgroundPollTimer)
        return;
    QPointer<KOTAutoPrintService> self(this);
    // The callback holds a QPointer rather than the bare object, so a tick after the service is
    // gone does nothing.
    m_backgroundPollTimer = m_timers->start(m_options.backgroundPollInterval, true, [self] {
        if (self)
            self->scheduleCheck();
    });
    qDebug().noquote() << u"[KOTAutoPrint] Background poll started (30s)"_s;
}

void KOTAutoPrintService::stopBackgroundPoll()
{
    m_backgroundPollTimer.reset();
    qDebug().noquote() << u"[KOTAutoPrint] Background poll stopped"_s;
}

bool KOTAutoPrintService::isBackgroundPollRunning() const
{
    return static_cast<bool>(m_backgroundPollTimer);
}

void KOTAutoPrintService::resetForCurrentBranch()
{
    // Raised before the new check is requested: a running check then stops on its stale number,
    // and the requested one seeds from the emptied memory.
    ++m_generation;
    forget();
    scheduleCheck();
}

void KOTAutoPrintService::dispose()
{
    stopBackgroundPoll();
    forget();
}

const Provider<std::shared_ptr<KOTAutoPrintService>> kotAutoPrintServiceProvider{
    "kotAutoPrintServiceProvider", [](Ref &ref) {
        auto service = std::make_shared<KOTAutoPrintService>(ref.container(), ref.read(printerTimerSourceProvider),
                                                             ref.read(kotAutoPrintOptionsProvider));
        // The dispose callback holds a weak pointer so that it does not itself keep the service
        // alive.
        std::weak_ptr<KOTAutoPrintService> weak = service;
        ref.onDispose([weak] {
            if (auto alive = weak.lock())
                alive->dispose();
        });
        return service;
    }};

void handOffPlacedOrder(ProviderContainer &container, const OrderPlacementResult &result)
{
    if (!handsOffToKitchen(result))
        return;
    // The coroutine takes the order by value and so owns its copy, which lets the caller's result
    // go away before printing ends.
    runLogged(u"KOT Auto Print"_s, container.read(kotAutoPrintServiceProvider)->printPlacedOrderIfEnabled(result.order));
}

} // namespace brivanta

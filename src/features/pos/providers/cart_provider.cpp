/*
 * Holds the cart of the point of sale and keeps it in step with the table drafts, the order being
 * edited and the menu's prices. A typical change in CartNotifier copies the state, alters the
 * copy, publishes it and then calls persistActiveTableDraft, which reads the published state, so
 * that order matters. The draft goes into tableCartDraftsProvider and from there to the offline
 * store; loadPersistedTableDrafts brings it back. While editingOrderProvider holds an order,
 * drafts are left alone and new lines get a round number. syncPricesWithMenu remembers the menu
 * that later repricing uses.
 */
#include "features/pos/providers/cart_provider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDebug>
#include <QHash>

#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_replay_rules.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

const StateProvider<TableCartDrafts> tableCartDraftsProvider{"tableCartDraftsProvider", [](Ref &) { return TableCartDrafts{}; },
                                                            Keep::Session};

const StateProvider<std::optional<OrderData>> editingOrderProvider{
    "editingOrderProvider", [](Ref &) { return std::optional<OrderData>(); }, Keep::Session};

// The order type and the last repricing figures are not the user's data; the
// session reset leaves them as they are.
const StateProvider<QString> orderTypeProvider{"orderTypeProvider", [](Ref &) { return OrderTypes::dineIn; }};
const StateProvider<std::optional<double>> cartZoneAdjustmentAmountProvider{
    "cartZoneAdjustmentAmountProvider", [](Ref &) { return std::optional<double>(); }};
const StateProvider<std::optional<double>> cartZoneAdjustmentPercentProvider{
    "cartZoneAdjustmentPercentProvider", [](Ref &) { return std::optional<double>(); }};

const NotifierProvider<CartNotifier> cartProvider{
    "cartProvider", [](Ref &ref) { return std::make_shared<CartNotifier>(ref.container()); }, Keep::Session};

namespace {

int countFromJson(qint64 value, QStringView key)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw JsonError(u"\"%1\" is out of range"_s.arg(key));
    return int(value);
}

// Strict: an order's add-on map must carry these four keys with these kinds
// (the order reader already filled them from the backend's alternatives).
CartAddon addonFromOrderMap(const JsonMap &map)
{
    CartAddon addon;
    addon.id = Json::requireInt(map, u"id");
    addon.name = Json::requireString(map, u"name");
    addon.price = Json::requireNumber(map, u"price");
    addon.quantity = countFromJson(Json::requireInt(map, u"quantity_per_unit"), u"quantity_per_unit");
    return addon;
}

double unitPriceOf(double basePrice, const QList<CartAddon> &addons)
{
    double unit = basePrice;
    // Add-on quantities count per unit of the dish: a base of 200 with an add-on of 15 taken twice
    // gives 230, which cartSubtotal then multiplies by the line's quantity.
    for (const CartAddon &addon : addons)
        unit += addon.price * addon.quantity;
    return unit;
}

// Prices that moved by less than a thousandth are the same price; NaN never is.
bool samePrice(double a, double b)
{
    return std::abs(a - b) < 0.001;
}

std::optional<qint64> draftBranchId(ProviderContainer &container, const User &user)
{
    if (const std::shared_ptr<const Branch> branch = container.read(currentBranchProvider))
        return branch->id;
    return user.branchId;
}

} // namespace

// ---------------------------------------------------------------- drafts on disk

void persistTableDrafts(ProviderContainer &container, const TableCartDrafts &drafts)
{
    const std::optional<PosScope> scope = currentPosScope(container);
    if (!scope)
        return;
    OfflineOrderStore::TableDrafts rows;
    for (auto it = drafts.constBegin(); it != drafts.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        JsonList lines;
        for (const CartItem &line : it.value())
            lines.append(cartItemToJson(line));
        rows.append({it.key(), QString::fromUtf8(Json::write(lines))});
    }
    container.read(offlineOrderStoreProvider)->saveTableDrafts(scope->userId, scope->tenantId, scope->branchId, rows);
}

void loadPersistedTableDrafts(ProviderContainer &container, std::function<bool()> isMounted)
{
    const std::optional<User> user = container.read(authStateProvider);
    if (!user)
        return;
    const std::optional<qint64> branchId = draftBranchId(container, *user);
    if (!branchId) {
        // Without a branch there is nothing to look under, so the drafts in memory are dropped;
        // without a user they are left as they were.
        container.set(tableCartDraftsProvider, TableCartDrafts{});
        return;
    }
    const OfflineOrderStore::TableDrafts rows = container.read(offlineOrderStoreProvider)->getTableDrafts(user->id, *branchId);
    // An empty isMounted sets no condition. Otherwise it is asked after the store read and again
    // before publishing, so a caller that has gone away changes nothing.
    if (isMounted && !isMounted())
        return;

    // Collected aside and published in one step at the end. A payload that is not a list of
    // objects throws to the caller, and the drafts in memory then stay as they were instead of
    // being half replaced.
    TableCartDrafts drafts;
    for (const auto &[tableId, payload] : rows) {
        const JsonValue value = Json::parse(payload.toUtf8());
        if (!value.isArray())
            throw JsonError(u"the draft of table %1 is not a list"_s.arg(tableId));
        QList<CartItem> lines;
        for (const JsonValue &element : value.toArray()) {
            if (!element.isMap())
                throw JsonError(u"the draft of table %1 holds a line that is not an object"_s.arg(tableId));
            lines.append(cartItemFromJson(Json::asStringKeyedMap(element)));
        }
        // Rows come newest first; an empty list is no draft at all.
        if (!lines.isEmpty() && !drafts.contains(tableId))
            drafts.insert(tableId, lines);
    }
    if (isMounted && !isMounted())
        return;
    container.set(tableCartDraftsProvider, drafts);
}

// ---------------------------------------------------------------- totals

double cartSubtotal(const QList<CartItem> &lines)
{
    double subtotal = 0.0;
    for (const CartItem &line : lines)
        subtotal += line.unitPrice * line.quantity;
    return subtotal;
}

// ---------------------------------------------------------------- CartNotifier

CartNotifier::CartNotifier(ProviderContainer &container)
    : Notifier<QList<CartItem>>({})
    , m_container(&container)
{
}

std::optional<int> CartNotifier::draftRound() const
{
    const std::optional<OrderData> editing = m_container->read(editingOrderProvider);
    if (!editing)
        return std::nullopt;
    // Everything added during one edit goes into one round, so the new lines
    // already in the cart decide it.
    std::optional<int> highest;
    for (const CartItem &line : state()) {
        // Lines with a sourceOrderItemId were placed earlier and do not count. New lines in rounds
        // 2 and 3 give 3; value_or seeds the maximum with the first round found.
        if (!line.sourceOrderItemId && line.sourceRound)
            highest = std::max(highest.value_or(*line.sourceRound), *line.sourceRound);
    }
    // The order is asked only while the cart has no new line with a round; the first one added
    // then fixes it for the rest.
    return highest ? highest : std::optional<int>(nextDraftRoundForOrder(*editing));
}

void CartNotifier::publish(QList<CartItem> lines)
{
    setState(std::move(lines));
}

void CartNotifier::clearZoneAdjustment()
{
    // Both figures describe one repricing of the lines then in the cart, so they are dropped
    // together once they no longer apply.
    m_container->set(cartZoneAdjustmentAmountProvider, std::optional<double>());
    m_container->set(cartZoneAdjustmentPercentProvider, std::optional<double>());
}

void CartNotifier::persistActiveTableDraft()
{
    // The lines of an order under edit are no draft of the table; parking them would overwrite the
    // cart parked there before.
    if (m_container->read(editingOrderProvider))
        return;
    const std::optional<RestaurantTable> table = m_container->read(selectedTableProvider);
    // An id that could not be read is 0 in RestaurantTable, and such tables would otherwise share
    // one draft.
    if (!table || table->id <= 0)
        return;
    TableCartDrafts drafts = m_container->read(tableCartDraftsProvider);
    if (state().isEmpty())
        drafts.remove(table->id);
    else
        drafts.insert(table->id, snapshot());
    m_container->set(tableCartDraftsProvider, drafts);
    // The parked cart in memory is what the screens use; a failed save only
    // costs the copy that would survive a restart.
    try {
        persistTableDrafts(*m_container, drafts);
    } catch (...) {
        qDebug().noquote() << u"Persist Table Drafts Error: %1"_s.arg(currentExceptionText());
    }
}

void CartNotifier::addToCart(const MenuItem &item, const QList<CartAddon> &addons, const std::optional<MenuItemVariation> &variation)
{
    QList<CartAddon> kept;
    // Dropped before the id is built, so a dish with an add-on set to 0 lands on the same line as
    // the plain dish.
    for (const CartAddon &addon : addons) {
        if (addon.quantity > 0)
            kept.append(addon);
    }
    const std::optional<qint64> variationId = variation ? variation->id : std::nullopt;
    const QString lineId = buildLineId(item.id, kept, variationId);

    QList<CartItem> lines = state();
    // The id stands for dish, add-ons and variation together, so a match is the same choice again:
    // it gains one unit and keeps its price and round.
    const auto existing = std::find_if(lines.begin(), lines.end(), [&lineId](const CartItem &line) { return line.lineId == lineId; });
    if (existing != lines.end()) {
        existing->quantity += 1;
    } else {
        CartItem line;
        line.lineId = lineId;
        line.menuItem = item;
        line.variationId = variationId;
        line.variationName = variation ? std::optional<QString>(variation->name) : std::nullopt;
        // A variation's price stands in place of the dish's price; it is not a surcharge on it.
        line.basePrice = variation ? variation->price : item.price;
        line.unitPrice = unitPriceOf(line.basePrice, kept);
        line.addons = kept;
        line.sourceRound = draftRound();
        line.quantity = 1;
        lines.append(line);
    }
    publish(std::move(lines));
    persistActiveTableDraft();
}

namespace {

//! The line priced at the menu's item (its variation and add-ons as the
//! menu has them); none when that is its price already.
std::optional<CartItem> pricedAt(const CartItem &line, const MenuItem &item)
{
    double basePrice = item.price;
    if (line.variationId) {
        for (const MenuItemVariation &variation : item.variations) {
            if (variation.id == line.variationId) {
                basePrice = variation.price;
                break;
            }
        }
    }
    // A copy in the same order as the line's own list, which the comparison by index further down
    // relies on. An add-on the menu does not offer keeps its price.
    QList<CartAddon> addons = line.addons;
    for (CartAddon &addon : addons) {
        for (const AddonItem &offered : item.addons) {
            if (offered.id == addon.id) {
                addon.price = offered.effectivePrice();
                break;
            }
        }
    }
    const double unitPrice = unitPriceOf(basePrice, addons);

    // The unit price alone is not enough: with one add-on up by 10 and another down by 10 it stays
    // equal. The dish's own price counts too, so a line with a variation gets the current menu
    // item even when only that price moved.
    bool same = samePrice(unitPrice, line.unitPrice) && samePrice(basePrice, line.basePrice)
        && samePrice(item.price, line.menuItem.price);
    for (qsizetype i = 0; same && i < addons.size(); ++i)
        same = samePrice(addons[i].price, line.addons[i].price);
    if (same)
        return std::nullopt;
    CartItem repriced = line;
    repriced.menuItem = item;
    repriced.basePrice = basePrice;
    repriced.unitPrice = unitPrice;
    repriced.addons = addons;
    return repriced;
}

} // namespace

void CartNotifier::updateQuantity(const QString &lineId, int delta)
{
    QList<CartItem> lines = state();
    const auto first = std::find_if(lines.cbegin(), lines.cend(), [&lineId](const CartItem &line) { return line.lineId == lineId; });
    // Only raising an unlocked line of the edited order takes this path. With 2 placed and a delta
    // of 1, the placed line stays at 2 and a new line holds 1. Lowering changes the placed line
    // itself in the loop below, which passes over locked lines.
    if (delta > 0 && first != lines.cend() && first->sourceOrderItemId && !first->isLocked) {
        // The edited order keeps its line; the extra units are new work for the
        // kitchen and go into the current round.
        const CartItem source = *first;
        // A placed line is named after its order item, so the id is rebuilt the way addToCart
        // does; adding the same dish from the menu later joins this line.
        const QString newId = buildLineId(source.menuItem.id, source.addons, source.variationId);
        const auto added = std::find_if(lines.begin(), lines.end(),
                                        [&newId](const CartItem &line) { return !line.sourceOrderItemId && line.lineId == newId; });
        if (added != lines.end()) {
            added->quantity += delta;
        } else {
            CartItem line = source;
            line.lineId = newId;
            line.sourceOrderItemId = std::nullopt;
            line.sourceRound = draftRound();
            line.isLocked = false;
            line.quantity = delta;
            // New work costs what the menu shown asks now (the table's zone
            // or the dish's price may have changed since the line was placed),
            // as the backend prices it when the edit is saved.
            if (const auto shown = m_menuShown.constFind(line.menuItem.id); shown != m_menuShown.constEnd()) {
                if (std::optional<CartItem> repriced = pricedAt(line, *shown))
                    line = std::move(*repriced);
            }
            lines.append(line);
        }
        publish(std::move(lines));
        persistActiveTableDraft();
        return;
    }

    for (CartItem &line : lines) {
        // Added in 64 bits so that a large delta cannot overflow before the clamp: 98 plus 5 gives
        // 99, and 1 minus 3 gives 0, which the next step removes.
        if (line.lineId == lineId && !line.isLocked)
            line.quantity = int(std::clamp<qint64>(qint64(line.quantity) + delta, 0, 99));
    }
    lines.removeIf([](const CartItem &line) { return line.quantity <= 0; });
    publish(std::move(lines));
    persistActiveTableDraft();
}

void CartNotifier::removeItem(const QString &lineId)
{
    QList<CartItem> lines = state();
    lines.removeIf([&lineId](const CartItem &line) { return !line.isLocked && line.lineId == lineId; });
    publish(std::move(lines));
    persistActiveTableDraft();
}

void CartNotifier::clearCart()
{
    // Locked lines go too, unlike in removeItem. The empty state has to be published first,
    // because persistActiveTableDraft reads it to decide that the selected table's draft is to be
    // removed.
    publish({});
    clearZoneAdjustment();
    persistActiveTableDraft();
}

void CartNotifier::replaceCart(const QList<CartItem> &lines)
{
    publish(cloneCartItems(lines));
    clearZoneAdjustment();
    persistActiveTableDraft();
}

void CartNotifier::loadOrderIntoCart(const OrderData &order, const QList<CartItem> &preSelectedItems)
{
    QList<CartItem> lines;
    for (const OrderItemData &item : order.items) {
        if (!item.menuItem)
            continue;
        QList<CartAddon> addons;
        for (const JsonMap &map : item.addons)
            addons.append(addonFromOrderMap(map));
        CartItem line;
        // An id taken from the order item comes first, as followReplayedIds recognises placed
        // lines by that form when it renames them.
        if (item.sourceOrderItemId)
            line.lineId = buildExistingOrderLineId(*item.sourceOrderItemId);
        else if (item.lineId)
            line.lineId = *item.lineId;
        else
            line.lineId = buildLineId(item.menuItem->id, addons, item.menuItemVariationId);
        line.menuItem = *item.menuItem;
        line.variationId = item.menuItemVariationId;
        line.variationName = item.variationName;
        line.unitPrice = item.price;
        // The order gives one price per item, so basePrice repeats the unit price here and is not
        // split from the add-ons.
        line.basePrice = item.price;
        line.addons = addons;
        line.sourceOrderItemId = item.sourceOrderItemId;
        line.sourceRound = item.round;
        line.isLocked = item.isLocked || isOrderItemLockedForEdit(order, item);
        line.quantity = item.quantity;
        lines.append(line);
    }
    const int round = nextDraftRoundForOrder(order);
    for (const CartItem &picked : preSelectedItems) {
        // Placed lines already came in from the order above, so taking them from the picked ones
        // would double them.
        if (picked.sourceOrderItemId)
            continue;
        CartItem line = picked;
        // The lines added here share one round, which draftRound then finds for whatever is added
        // later in the edit.
        line.sourceRound = round;
        line.isLocked = false;
        lines.append(line);
    }
    publish(std::move(lines));
    clearZoneAdjustment();
    // With a table selected and editingOrderProvider still empty, this stores the loaded lines as
    // that table's draft.
    persistActiveTableDraft();
}

void CartNotifier::followReplayedIds(const QList<std::pair<qint64, qint64>> &ids)
{
    if (ids.isEmpty())
        return;
    if (const std::optional<OrderData> editing = m_container->read(editingOrderProvider)) {
        // Goes through JSON so that replaceOfflineEntityId can work on the whole order; each pair
        // is applied to the result of the one before, so several ids can change in one call.
        JsonValue order(editing->toJson());
        bool changed = false;
        for (const auto &[temporary, backend] : ids) {
            const auto [mapped, next] = replaceOfflineEntityId(order, temporary, backend);
            changed = changed || mapped;
            order = next;
        }
        if (changed)
            m_container->set(editingOrderProvider, std::optional<OrderData>(OrderData::fromJson(Json::asStringKeyedMap(order))));
    }
    QList<CartItem> lines = state();
    bool changed = false;
    for (CartItem &line : lines) {
        for (const auto &[temporary, backend] : ids) {
            if (line.sourceOrderItemId != temporary)
                continue;
            line.sourceOrderItemId = backend;
            if (line.lineId == buildExistingOrderLineId(temporary))
                line.lineId = buildExistingOrderLineId(backend);
            changed = true;
        }
    }
    if (changed)
        publish(std::move(lines));
}

void CartNotifier::syncPricesWithMenu(const QList<MenuItem> &menu)
{
    // Refilled even when the cart is empty, because updateQuantity prices extra units from it
    // later.
    m_menuShown.clear();
    for (const MenuItem &item : menu)
        m_menuShown.insert(item.id, item);
    const QList<CartItem> lines = state();
    if (lines.isEmpty() || menu.isEmpty()) {
        clearZoneAdjustment();
        return;
    }
    // Taken before repricing; it includes the lines that keep their price, so the percentage is
    // over the whole cart.
    const double oldSubtotal = cartSubtotal(lines);

    bool changed = false;
    QList<CartItem> next;
    next.reserve(lines.size());
    for (const CartItem &line : lines) {
        const auto found = m_menuShown.constFind(line.menuItem.id);
        // Lines of the edited order keep the price the order was placed at.
        if (line.sourceOrderItemId || found == m_menuShown.constEnd()) {
            next.append(line);
            continue;
        }
        if (std::optional<CartItem> repriced = pricedAt(line, *found)) {
            next.append(std::move(*repriced));
            changed = true;
        } else {
            next.append(line);
        }
    }
    // No price moved, so figures from an earlier menu are cleared; a second call with the same
    // menu does this too.
    if (!changed) {
        clearZoneAdjustment();
        return;
    }

    publish(next);
    const double newSubtotal = cartSubtotal(next);
    // A subtotal of 0 has no percentage. Otherwise 400 rising to 450 gives 12.5 percent and an
    // amount of 50, and a fall gives negative figures.
    if (oldSubtotal > 0) {
        m_container->set(cartZoneAdjustmentPercentProvider, std::optional<double>((newSubtotal - oldSubtotal) / oldSubtotal * 100.0));
        m_container->set(cartZoneAdjustmentAmountProvider, std::optional<double>(newSubtotal - oldSubtotal));
    } else {
        clearZoneAdjustment();
    }
    persistActiveTableDraft();
}

int CartNotifier::totalQtyForItem(qint64 menuItemId) const
{
    int total = 0;
    // Counts across variations, add-ons and rounds, placed and locked lines included.
    for (const CartItem &line : state()) {
        if (line.menuItem.id == menuItemId)
            total += line.quantity;
    }
    return total;
}

QList<CartItem> CartNotifier::snapshot() const
{
    return cloneCartItems(state());
}

} // namespace brivanta

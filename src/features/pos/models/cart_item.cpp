/*
 * Builds the text identity of cart lines and converts lines to and from their parked JSON form.
 * Writing and reading use the same keys, so a key changed in cartItemToJson() must change in
 * cartItemFromJson() too. Reading fills a local item and throws on the first bad value, so the
 * caller never receives a half-read line.
 */
#include "features/pos/models/cart_item.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

using Json::nullValue;
using Json::orNull;

// Counts are ints in the application; a stored count beyond that range is
// corrupt, so it fails the read like any other wrongly typed value.
int cartCount(qint64 n, QStringView key)
{
    // The test runs on the 64-bit value, before narrowing: 3000000000 throws here, where a bare
    // cast would wrap to -1294967296.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw JsonError(u"\"%1\" is out of range"_s.arg(key));
    return int(n);
}

// All four keys are required; unlike the line's own quantity, an add-on's has no default.
CartAddon addonFromJson(const JsonMap &json)
{
    CartAddon addon;
    addon.id = Json::requireInt(json, u"id");
    addon.name = Json::requireString(json, u"name");
    addon.price = Json::requireNumber(json, u"price");
    addon.quantity = cartCount(Json::requireInt(json, u"quantity"), u"quantity");
    return addon;
}

JsonMap addonToJson(const CartAddon &addon)
{
    JsonMap json;
    json.insert(u"id"_s, addon.id);
    json.insert(u"name"_s, addon.name);
    json.insert(u"price"_s, addon.price);
    json.insert(u"quantity"_s, qint64(addon.quantity));
    return json;
}

} // namespace

CartAddon CartAddon::copyWith(const Changes &changes) const
{
    CartAddon copy = *this;
    // Tests presence, not value, so a new price of 0.0 is applied.
    if (changes.price)
        copy.price = *changes.price;
    return copy;
}

QString CartItem::displayName() const
{
    // Both texts go into one arg() call, so a "%2" inside the item name is not taken for a
    // placeholder.
    if (variationName)
        return u"%1 (%2)"_s.arg(menuItem.name, *variationName);
    return menuItem.name;
}

// Entries are not summed by id: add-on 7 listed twice with quantity 1 gives "7:1|7:1", not "7:2".
QString buildLineId(qint64 menuItemId, const QList<CartAddon> &addons, std::optional<qint64> variationId)
{
    QStringList parts;
    for (const CartAddon &addon : addons) {
        // An add-on set back to 0 must give the same id as one never picked, or equal lines would
        // not merge.
        if (addon.quantity > 0)
            parts.append(u"%1:%2"_s.arg(addon.id).arg(addon.quantity));
    }
    // Plain text order ("10:1" before "7:2"), so ids stored in parked carts
    // keep matching the ids built now.
    parts.sort(Qt::CaseSensitive);
    // Item 12 without a variation and with add-on 7 at quantity 0 becomes "12_base_no-addon".
    const QString addonPart = parts.isEmpty() ? u"no-addon"_s : parts.join(u'|');
    const QString variationPart = variationId ? QString::number(*variationId) : u"base"_s;
    return u"%1_%2_%3"_s.arg(QString::number(menuItemId), variationPart, addonPart);
}

QString buildExistingOrderLineId(qint64 orderItemId)
{
    // The leading letters keep these ids apart from those of buildLineId(), which start with the
    // menu item's number.
    return u"order-item-"_s + QString::number(orderItemId);
}

JsonMap cartItemToJson(const CartItem &item)
{
    JsonList addons;
    for (const CartAddon &addon : item.addons)
        addons.append(addonToJson(addon));

    JsonMap json;
    json.insert(u"line_id"_s, item.lineId);
    json.insert(u"menu_item"_s, menuItemToJson(item.menuItem));
    // Unset optional fields still get their key, so the written form has the same keys for every
    // line.
    json.insert(u"variation_id"_s, orNull(item.variationId));
    json.insert(u"variation_name"_s, orNull(item.variationName));
    json.insert(u"unit_price"_s, item.unitPrice);
    json.insert(u"base_price"_s, item.basePrice);
    json.insert(u"quantity"_s, qint64(item.quantity));
    json.insert(u"source_order_item_id"_s, orNull(item.sourceOrderItemId));
    json.insert(u"source_round"_s, item.sourceRound ? JsonValue(qint64(*item.sourceRound)) : nullValue());
    json.insert(u"is_locked"_s, item.isLocked);
    json.insert(u"addons"_s, addons);
    return json;
}

CartItem cartItemFromJson(const JsonMap &json)
{
    CartItem item;
    item.lineId = Json::requireString(json, u"line_id");
    item.menuItem = MenuItem::fromJson(Json::asStringKeyedMap(Json::requireMap(json, u"menu_item")));
    item.variationId = Json::optionalInt(json, u"variation_id");
    item.variationName = Json::optionalString(json, u"variation_name");
    item.unitPrice = Json::requireNumber(json, u"unit_price");
    item.basePrice = Json::requireNumber(json, u"base_price");
    // The default of 1 is filled in before the range check, so both cases take one path.
    item.quantity = cartCount(Json::optionalInt(json, u"quantity").value_or(1), u"quantity");
    item.sourceOrderItemId = Json::optionalInt(json, u"source_order_item_id");
    if (const std::optional<qint64> round = Json::optionalInt(json, u"source_round"))
        item.sourceRound = cartCount(*round, u"source_round");
    item.isLocked = json.value(u"is_locked"_s).isTrue();
    const JsonList addons = Json::optionalList(json, u"addons");
    item.addons.reserve(addons.size());
    for (const JsonValue &addon : addons) {
        // Checked before the conversion to a map; one entry of another kind fails the whole line
        // instead of being dropped.
        if (!addon.isMap())
            throw JsonError(u"\"addons\" must hold objects only"_s);
        item.addons.append(addonFromJson(Json::asStringKeyedMap(addon)));
    }
    return item;
}

QList<CartItem> cloneCartItems(const QList<CartItem> &items)
{
    // QList shares its data until one side is changed, so this return copies no elements.
    return items;
}

} // namespace brivanta

/*
 * Prepares an order's lines for display. groupOrderItemsByRound sorts them into rounds and passes
 * each round to mergeRoundItems, which joins lines whose orderItemMergeKey is equal. The work is
 * done on copies, so the order's own lines stay as they were. The remaining functions format
 * quantities, add-ons and names.
 */
#include "features/orders/models/order_rounds.h"

#include <algorithm>
#include <map>

#include "core/utils/decimal_text.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! A JSON number or text as written plainly: integers without a fraction,
//! never in exponent form.
QString plainText(const JsonValue &value)
{
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return DecimalText::shortest(value.toDouble());
    if (value.isString())
        return value.toString();
    return QString();
}

// The keys are tried in the order given, and a null value counts as absent, so the search goes on
// to the next key.
JsonValue firstPresent(const JsonMap &map, std::initializer_list<QStringView> keys)
{
    for (QStringView key : keys) {
        const JsonValue v = map.value(key.toString());
        if (!Json::isAbsentOrNull(v))
            return v;
    }
    return JsonValue();
}

QString addonQuantityText(const JsonMap &addon)
{
    const JsonValue q = firstPresent(addon, {u"quantity_per_unit", u"quantity"});
    return Json::isAbsentOrNull(q) ? u"1"_s : plainText(q);
}

} // namespace

// Item 7 without a variation at 150, with add-on 9 twice and add-on 3 once, gives
// "7:base:150.0:3:1|9:2".
QString orderItemMergeKey(const OrderItemData &item)
{
    const QString price = DecimalText::withFraction(item.price);
    QStringList addons;
    for (const JsonMap &addon : item.addons) {
        const JsonValue id = firstPresent(addon, {u"id", u"menu_item_id"});
        addons << (Json::isAbsentOrNull(id) ? u"0"_s : plainText(id)) + u':' + addonQuantityText(addon);
    }
    // Makes the key independent of the order in which add-ons were listed. The sort is by text,
    // which is enough because keys are just compared for equality.
    std::sort(addons.begin(), addons.end());
    return QString::number(item.menuItemId) + u':'
        + (item.menuItemVariationId ? QString::number(*item.menuItemVariationId) : u"base"_s) + u':' + price + u':'
        + addons.join(u'|');
}

QList<OrderItemData> mergeRoundItems(const QList<OrderItemData> &items)
{
    QList<OrderItemData> merged;
    // Maps a key to a position in merged, not to an element, since appending may move the
    // elements.
    QHash<QString, qsizetype> at;
    for (const OrderItemData &item : items) {
        const QString key = orderItemMergeKey(item);
        if (const auto found = at.constFind(key); found != at.constEnd()) {
            OrderItemData &kept = merged[*found];
            kept.quantity += item.quantity;
            kept.lineSubtotal += item.lineSubtotal;
        } else {
            at.insert(key, merged.size());
            merged.append(item);
        }
    }
    return merged;
}

QList<OrderRoundGroup> groupOrderItemsByRound(const QList<OrderItemData> &items)
{
    std::map<int, QList<OrderItemData>> byRound;
    // The map keeps its keys ascending, which gives both the order of the groups and, through its
    // last key, the latest round. Rounds of 0 or less join round 1.
    for (const OrderItemData &item : items)
        byRound[item.round > 0 ? item.round : 1].append(item);
    QList<OrderRoundGroup> groups;
    if (byRound.empty())
        return groups;
    // Must come after the empty check, as an empty map has no last element.
    const int latest = byRound.rbegin()->first;
    for (const auto &[round, lines] : byRound)
        groups.append(OrderRoundGroup{round, round == latest, mergeRoundItems(lines)});
    return groups;
}

QString formatSplitQuantity(double quantity)
{
    // Rounds to two decimals before trimming, so 1.999 becomes "2.00" and then "2", while 0.5 goes
    // from "0.50" to "0.5".
    QString text = QString::number(quantity, 'f', 2);
    if (text.endsWith(u".00"))
        return text.left(text.size() - 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString addonDisplayText(const JsonMap &addon)
{
    const JsonValue name = addon.value(u"name"_s);
    const QString shown = name.isString() ? name.toString() : u"Addon"_s;
    return u"+ "_s + shown + u" (x"_s + addonQuantityText(addon) + u')';
}

QString itemDisplayName(const OrderItemData &item)
{
    return item.variationName ? item.name + u" ("_s + *item.variationName + u')' : item.name;
}

} // namespace brivanta

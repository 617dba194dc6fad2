/*
 * Turns catalogue records into the JSON sent to clients. Menu items, with the variations and
 * add-ons inside them, have two forms: toJson builds a QJsonObject, and write streams the same
 * content to a JsonWriter without building the tree. QJsonObject keeps its keys sorted, so the
 * write methods must emit theirs in that order, and a field added to one form has to be added to
 * the other at its sorted place. Prices are rounded here on the way out, while the records keep
 * the value they were read with.
 */
#include "server/store/catalogue_records.h"

#include <QJsonArray>

#include "server/util/json_values.h"
#include "server/util/json_writer.h"

using namespace Qt::StringLiterals;

namespace brivanta::server {

QJsonObject CategoryRecord::toJson() const
{
    // sortOrder isn't sent: clients see it only as the order of the list.
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("slug"), slug}};
}

QJsonObject VariationRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("is_available"), available},
            {QStringLiteral("sort_order"), sortOrder}};
}

// Streams the object toJson builds; the calls follow the alphabetical order of the keys, not the
// order of the struct.
void VariationRecord::write(JsonWriter &out) const
{
    out.beginObject();
    out.field("id"_L1, id);
    out.field("is_available"_L1, available);
    out.field("name"_L1, name);
    out.field("price"_L1, roundMoney(price));
    out.field("sort_order"_L1, sortOrder);
    out.endObject();
}

QJsonObject AddonLinkRecord::toJson() const
{
    // The id is that of the add-on item, and the price its list price even when this link
    // overrides it. With a price of 30 and an override of 25 the client gets price 30 and
    // pivot.price_override 25, and has to prefer the override itself, as effectivePrice() does.
    return {{QStringLiteral("id"), addonId},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("is_available"), available},
            {QStringLiteral("pivot"),
             QJsonObject{{QStringLiteral("price_override"),
                          priceOverride ? QJsonValue(roundMoney(*priceOverride)) : QJsonValue(QJsonValue::Null)},
                         {QStringLiteral("min_quantity"), minQuantity},
                         {QStringLiteral("max_quantity"), maxQuantity},
                         {QStringLiteral("is_required"), required},
                         {QStringLiteral("default_quantity"), defaultQuantity}}}};
}

void AddonLinkRecord::write(JsonWriter &out) const
{
    out.beginObject();
    out.field("id"_L1, addonId);
    out.field("is_available"_L1, available);
    out.field("name"_L1, name);
    // "pivot" sorts before "price", so the nested object has to be closed before the list price is
    // written.
    out.key("pivot"_L1);
    out.beginObject();
    out.field("default_quantity"_L1, defaultQuantity);
    out.field("is_required"_L1, required);
    out.field("max_quantity"_L1, maxQuantity);
    out.field("min_quantity"_L1, minQuantity);
    // Tests whether an override is set, not its value: an override of 0 makes the add-on free and
    // must not turn into null, which means that the list price applies.
    out.field("price_override"_L1, priceOverride ? std::optional(roundMoney(*priceOverride)) : std::nullopt);
    out.endObject();
    out.field("price"_L1, roundMoney(price));
    out.endObject();
}

// The pointer leads into this item's own list: it holds only while the item lives and its
// variations aren't changed. Null means the item has no variation of that id, so callers must test
// it before use.
const VariationRecord *MenuItemRecord::variation(qint64 variationId) const
{
    for (const VariationRecord &variation : variations) {
        if (variation.id == variationId)
            return &variation;
    }
    return nullptr;
}

// Looks up by the add-on item's id, with the same limits on the pointer's life as variation().
const AddonLinkRecord *MenuItemRecord::addon(qint64 addonId) const
{
    for (const AddonLinkRecord &addon : addons) {
        if (addon.addonId == addonId)
            return &addon;
    }
    return nullptr;
}

std::optional<QString> MenuItemRecord::imageAddress(const QString &origin) const
{
    // A leading slash marks a path on this server; the origin goes straight in front of it, so it
    // should not end in a slash itself. Full addresses, an unset path and calls without an origin
    // come back unchanged.
    if (imagePath && imagePath->startsWith(QLatin1Char('/')) && !origin.isEmpty())
        return origin + *imagePath;
    return imagePath;
}

QJsonObject MenuItemRecord::toJson(const QString &origin) const
{
    const std::optional<QString> image = imageAddress(origin);
    // Follows categoryId alone: an item whose category has no name on record still sends the
    // object, with an empty name.
    const QJsonValue category = categoryId ? QJsonValue(QJsonObject{{QStringLiteral("id"), *categoryId},
                                                                    {QStringLiteral("name"), categoryName.value_or(QString())}})
                                           : QJsonValue(QJsonValue::Null);
    QJsonArray variationRows;
    for (const VariationRecord &variation : variations)
        variationRows.append(variation.toJson());
    QJsonArray addonRows;
    for (const AddonLinkRecord &addon : addons)
        addonRows.append(addon.toJson());
    // An unset description is sent as an empty string, while an unset image, category, variation
    // type or preparation time is sent as null; write() has to make the same distinction.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("slug"), slug},
            {QStringLiteral("description"), description.value_or(QString())},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("image_path"), nullable(image)},
            {QStringLiteral("category_id"), nullable(categoryId)},
            {QStringLiteral("category"), category},
            {QStringLiteral("is_available"), available},
            {QStringLiteral("is_addon"), isAddon},
            {QStringLiteral("has_variations"), hasVariations()},
            {QStringLiteral("variation_type_id"), nullable(variationTypeId)},
            {QStringLiteral("prep_time_minutes"),
             prepTimeMinutes ? QJsonValue(*prepTimeMinutes) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("variations"), variationRows},
            {QStringLiteral("addons"), addonRows}};
}

// Must stay in step with toJson, key for key. The sorted order has a few traps:
// "prep_time_minutes" comes before "price", and "variation_type_id" before "variations", because
// the underscore sorts ahead of small letters.
void MenuItemRecord::write(JsonWriter &out, const QString &origin) const
{
    out.beginObject();
    out.records("addons"_L1, addons);
    out.key("category"_L1);
    if (categoryId) {
        out.beginObject();
        out.field("id"_L1, *categoryId);
        out.field("name"_L1, categoryName.value_or(QString()));
        out.endObject();
    } else {
        // The key is already out, so a value has to follow in this case too, or the JSON would be
        // broken.
        out.null();
    }
    out.field("category_id"_L1, categoryId);
    out.field("description"_L1, description.value_or(QString()));
    out.field("has_variations"_L1, hasVariations());
    out.field("id"_L1, id);
    out.field("image_path"_L1, imageAddress(origin));
    out.field("is_addon"_L1, isAddon);
    out.field("is_available"_L1, available);
    out.field("name"_L1, name);
    out.key("prep_time_minutes"_L1);
    prepTimeMinutes ? out.integer(*prepTimeMinutes) : out.null();
    out.field("price"_L1, roundMoney(price));
    out.field("slug"_L1, slug);
    out.field("variation_type_id"_L1, variationTypeId);
    out.records("variations"_L1, variations);
    out.endObject();
}

QJsonObject PricingZoneRecord::toJson() const
{
    // The adjustment value isn't rounded as money, since under "percentage" it is a rate and not
    // an amount.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("is_active"), active},
            {QStringLiteral("default_adjustment_type"), defaultAdjustmentType},
            {QStringLiteral("default_adjustment_value"), defaultAdjustmentValue}};
}

QJsonObject PricingZoneRecord::toListJson() const
{
    QJsonObject json = toJson();
    json.insert(QStringLiteral("description"), nullable(description));
    return json;
}

QJsonObject ZoneItemPriceRecord::toJson() const
{
    // adjustment_value goes out as stored; what it means depends on adjustment_type beside it.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("pricing_zone_id"), pricingZoneId},
            {QStringLiteral("menu_item_id"), menuItemId},
            {QStringLiteral("adjustment_type"), adjustmentType},
            {QStringLiteral("adjustment_value"), adjustmentValue}};
}

QJsonObject TableRecord::toJson(const QString &shownStatus, std::optional<double> activeOrderTotal,
                                const std::optional<PricingZoneRecord> &pricingZone) const
{
    // The status sent is the caller's shownStatus and not the stored member, so that open orders
    // can show through. A null active_order_total means no total was given, which differs from a
    // total of 0. The "zone" key is the table's own text; the pricing zone is a separate matter.
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("table_number"), tableNumber},
                     {QStringLiteral("capacity"), capacity},
                     {QStringLiteral("status"), shownStatus},
                     {QStringLiteral("position_x"), positionX},
                     {QStringLiteral("position_y"), positionY},
                     {QStringLiteral("width"), width},
                     {QStringLiteral("height"), height},
                     {QStringLiteral("shape"), shape},
                     {QStringLiteral("zone"), nullable(zone)},
                     {QStringLiteral("pricing_zone_id"), nullable(pricingZoneId)},
                     {QStringLiteral("active_order_total"),
                      activeOrderTotal ? QJsonValue(roundMoney(*activeOrderTotal)) : QJsonValue(QJsonValue::Null)}};
    // Without the snapshot the key is missing altogether, while pricing_zone_id above is still
    // sent with its stored value.
    if (pricingZone)
        json.insert(QStringLiteral("pricing_zone"), pricingZone->toJson());
    return json;
}

QJsonObject TaxRecord::toJson() const
{
    // The rate is sent as stored, without rounding: it may be a percentage.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("rate"), rate},
            {QStringLiteral("type"), type},
            {QStringLiteral("is_active"), active},
            {QStringLiteral("is_inclusive"), inclusive},
            {QStringLiteral("description"), nullable(description)}};
}

} // namespace brivanta::server

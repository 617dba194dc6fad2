#include "server/store/catalogue_records.h"

#include <QJsonArray>

#include "server/util/json_values.h"

namespace brivanta::server {

QJsonObject CategoryRecord::toJson() const
{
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

QJsonObject AddonLinkRecord::toJson() const
{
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

const VariationRecord *MenuItemRecord::variation(qint64 variationId) const
{
    for (const VariationRecord &variation : variations) {
        if (variation.id == variationId)
            return &variation;
    }
    return nullptr;
}

const AddonLinkRecord *MenuItemRecord::addon(qint64 addonId) const
{
    for (const AddonLinkRecord &addon : addons) {
        if (addon.addonId == addonId)
            return &addon;
    }
    return nullptr;
}

QJsonObject MenuItemRecord::toJson(const QString &origin) const
{
    std::optional<QString> image = imagePath;
    if (image && image->startsWith(QLatin1Char('/')) && !origin.isEmpty())
        image = origin + *image;
    const QJsonValue category = categoryId ? QJsonValue(QJsonObject{{QStringLiteral("id"), *categoryId},
                                                                    {QStringLiteral("name"), categoryName.value_or(QString())}})
                                           : QJsonValue(QJsonValue::Null);
    QJsonArray variationRows;
    for (const VariationRecord &variation : variations)
        variationRows.append(variation.toJson());
    QJsonArray addonRows;
    for (const AddonLinkRecord &addon : addons)
        addonRows.append(addon.toJson());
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

QJsonObject PricingZoneRecord::toJson() const
{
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
    return {{QStringLiteral("id"), id},
            {QStringLiteral("pricing_zone_id"), pricingZoneId},
            {QStringLiteral("menu_item_id"), menuItemId},
            {QStringLiteral("adjustment_type"), adjustmentType},
            {QStringLiteral("adjustment_value"), adjustmentValue}};
}

QJsonObject TableRecord::toJson(const QString &shownStatus, std::optional<double> activeOrderTotal,
                                const std::optional<PricingZoneRecord> &pricingZone) const
{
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
    if (pricingZone)
        json.insert(QStringLiteral("pricing_zone"), pricingZone->toJson());
    return json;
}

QJsonObject TaxRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("rate"), rate},
            {QStringLiteral("type"), type},
            {QStringLiteral("is_active"), active},
            {QStringLiteral("is_inclusive"), inclusive},
            {QStringLiteral("description"), nullable(description)}};
}

} // namespace brivanta::server

/*
 * Prices the lines of an order from the server's own menu, so that a client sends ids and
 * quantities and has no say in names or prices. Each call loads the table's pricing and the
 * branch's menu once, then resolves every row against them: item, variation, add-ons, totals. The
 * first bad row throws, and no lines are returned then. Subtotals are added up separately from the
 * finished lines.
 */
#include "server/orders/cart_pricer.h"

#include "server/http/api_error.h"
#include "server/pricing/zone_pricing.h"
#include "server/store/catalogue_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

//! A whole number of at least 1, given as a number or a numeric text.
std::optional<int> readQuantity(const QJsonValue &value)
{
    // The range is checked on the wide number before it is narrowed to int, so a huge value is
    // refused and cannot wrap into a small valid one.
    const auto id = readId(value);
    if (!id || *id < 1 || *id > CartPricer::LargestQuantity)
        return std::nullopt;
    return int(*id);
}

} // namespace

CartPricer::CartPricer(const CatalogueRepository &catalogue, qint64 tenantId, qint64 branchId, std::optional<qint64> tableId)
    : m_catalogue(catalogue), m_tenantId(tenantId), m_branchId(branchId), m_tableId(tableId)
{
}

QList<OrderItemRecord> CartPricer::price(const QJsonValue &items, const QString &field) const
{
    if (!items.isArray())
        throw ApiError::invalidField(field, QStringLiteral("The %1 field must be a list.").arg(field));
    const ZonePricing pricing = ZonePricing::forTable(m_catalogue, m_tenantId, m_branchId, m_tableId);
    // Indexed by id, so each row costs one lookup. An item of another tenant or branch is not
    // asked for here, and its id is refused like an unknown one.
    const QHash<qint64, MenuItemRecord> menu = menuById(m_catalogue.menuItems(m_tenantId, m_branchId));

    QList<OrderItemRecord> lines;
    const QJsonArray rows = items.toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The prefix counts rows from 0, so a bad quantity in the third row of "items" is reported
        // as "items.2.quantity".
        const QString prefix = QStringLiteral("%1.%2.").arg(field).arg(i);
        const QJsonObject row = rows.at(i).toObject();
        const auto menuItemId = readId(row.value(QStringLiteral("id")));
        // An unreadable id and an unknown one both end at constEnd and share one error. The menu
        // must stay unchanged while found and item refer into it.
        const auto found = menuItemId ? menu.constFind(*menuItemId) : menu.constEnd();
        if (found == menu.constEnd())
            throw ApiError::invalidField(prefix + QStringLiteral("id"), QStringLiteral("The selected menu item is invalid."));
        const MenuItemRecord &item = *found;
        const auto quantity = readQuantity(row.value(QStringLiteral("quantity")));
        if (!quantity)
            throw ApiError::invalidField(prefix + QStringLiteral("quantity"), QStringLiteral("The quantity must be at least 1."));

        OrderItemRecord line;
        line.menuItemId = item.id;
        line.menuItemName = item.name;
        line.quantity = *quantity;
        double unit = pricing.itemPrice(item.id, item.price);

        const QJsonValue variationValue = row.value(QStringLiteral("variation_id"));
        // A missing key and an explicit null both mean no variation; anything else has to name a
        // variation of this very item.
        if (!variationValue.isUndefined() && !variationValue.isNull()) {
            const auto variationId = readId(variationValue);
            const VariationRecord *variation = variationId ? item.variation(*variationId) : nullptr;
            if (!variation)
                throw ApiError::invalidField(prefix + QStringLiteral("variation_id"),
                                             QStringLiteral("The selected variation is invalid."));
            line.variationId = variation->id;
            line.variationName = variation->name;
            // The variation's price replaces the item's and is not added to it. This has to happen
            // before the add-ons, whose prices are added to unit below.
            unit = pricing.itemPrice(item.id, variation->price);
        }

        const QJsonValue addonsValue = row.value(QStringLiteral("addons"));
        if (!addonsValue.isUndefined() && !addonsValue.isNull()) {
            if (!addonsValue.isArray())
                throw ApiError::invalidField(prefix + QStringLiteral("addons"), QStringLiteral("The add-ons must be a list."));
            const QJsonArray addons = addonsValue.toArray();
            for (qsizetype a = 0; a < addons.size(); ++a) {
                const QString addonPrefix = prefix + QStringLiteral("addons.%1.").arg(a);
                const QJsonObject addonRow = addons.at(a).toObject();
                const auto addonId = readId(addonRow.value(QStringLiteral("id")));
                const AddonLinkRecord *link = addonId ? item.addon(*addonId) : nullptr;
                if (!link)
                    throw ApiError::invalidField(addonPrefix + QStringLiteral("id"), QStringLiteral("The selected add-on is invalid."));
                const auto perUnit = readQuantity(addonRow.value(QStringLiteral("quantity")));
                if (!perUnit)
                    throw ApiError::invalidField(addonPrefix + QStringLiteral("quantity"),
                                                 QStringLiteral("The add-on quantity must be at least 1."));
                // An override set on the item wins, even one of 0, since the test is whether it is
                // present and not whether it is non-zero.
                const double addonPrice = link->priceOverride ? roundMoney(*link->priceOverride) : pricing.addonPrice(link->price);
                line.addons << OrderItemAddonRecord{link->addonId, link->name, addonPrice, *perUnit};
                // Add-on quantities count per unit of the item. An item at 8.00 with two add-ons
                // at 1.50 has a unit price of 11.00, and three of them make a line of 33.00.
                unit += addonPrice * *perUnit;
            }
        }
        // The unit price is rounded first and then multiplied, so the subtotal always agrees with
        // the price shown on the line.
        line.price = roundMoney(unit);
        line.lineSubtotal = roundMoney(line.price * line.quantity);
        lines << line;
    }
    return lines;
}

// Adds subtotals that are already rounded and rounds once more, which removes the small errors of
// adding doubles. No lines give 0.
double CartPricer::subtotal(const QList<OrderItemRecord> &lines)
{
    double sum = 0;
    for (const OrderItemRecord &line : lines)
        sum += line.lineSubtotal;
    return roundMoney(sum);
}

} // namespace brivanta::server

/*
 * Reads a branch's menu, tables and pricing zones, and the tenant's active taxes, into the records
 * that are sent to clients. Most public methods only pick a condition and its values and pass them
 * to a private select method, so a list and a single lookup fill their records through the same
 * code. Menu items take three statements, whose rows are joined in memory by item id. The one
 * write is setTableStatus; like zoneItemPrices it goes by id alone, so callers look the row up
 * under its tenant and branch first.
 */
#include "server/store/catalogue_repository.h"

#include "server/store/database.h"

namespace brivanta::server {

QList<CategoryRecord> CatalogueRepository::categories(qint64 tenantId, qint64 branchId) const
{
    // The id settles equal sort_order values, so the list comes out in the same order on each
    // read.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, slug, sort_order FROM categories"
                                               " WHERE tenant_id = ? AND branch_id = ? ORDER BY sort_order, id"),
                                {tenantId, branchId});
    QList<CategoryRecord> rows;
    while (query.next())
        rows << CategoryRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                               query.value(3).toInt()};
    return rows;
}

QList<MenuItemRecord> CatalogueRepository::menuItems(qint64 tenantId, qint64 branchId) const
{
    return selectMenuItems(QStringLiteral("tenant_id = ? AND branch_id = ?"), {tenantId, branchId});
}

std::optional<MenuItemRecord> CatalogueRepository::menuItem(qint64 tenantId, qint64 branchId, qint64 id) const
{
    // A single item goes through the list's select as well, so it arrives with its variations and
    // add-ons filled in.
    const auto rows = selectMenuItems(QStringLiteral("tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

// Reads the items first, then their variations, then their add-ons, and hangs the last two on the
// items through indexById. The condition is used in all three statements with the same values, on
// its own and inside a subquery, so it may name only columns of menu_items, without an alias, and
// its placeholders must match values exactly.
QList<MenuItemRecord> CatalogueRepository::selectMenuItems(const QString &where, const QVariantList &values) const
{
    // The category's name comes from a subquery and not from a join, so an item without a category
    // stays in the result, with a null name.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, slug, description, price, image_path, category_id, is_available,"
                                               " is_addon, variation_type_id, prep_time_minutes,"
                                               " (SELECT c.name FROM categories c WHERE c.id = menu_items.category_id)"
                                               " FROM menu_items WHERE ")
                                    + where + QStringLiteral(" ORDER BY sort_order, id"),
                                values);
    QList<MenuItemRecord> items;
    // Holds positions and not pointers, because the list may move its items in memory as it grows.
    QHash<qint64, qsizetype> indexById;
    while (query.next()) {
        MenuItemRecord item;
        item.id = query.value(0).toLongLong();
        item.name = query.value(1).toString();
        item.slug = query.value(2).toString();
        item.description = optionalText(query.value(3));
        item.price = query.value(4).toDouble();
        item.imagePath = optionalText(query.value(5));
        item.categoryId = optionalId(query.value(6));
        item.available = query.value(7).toInt() != 0;
        item.isAddon = query.value(8).toInt() != 0;
        item.variationTypeId = optionalId(query.value(9));
        // A null column would read as 0 through toInt, turning "no preparation time" into zero
        // minutes.
        if (!query.value(10).isNull())
            item.prepTimeMinutes = query.value(10).toInt();
        item.categoryName = optionalText(query.value(11));
        indexById.insert(item.id, items.size());
        items << item;
    }
    if (items.isEmpty())
        return items;

    // Variations and add-ons of all selected items in two statements that name the
    // items by the items' own query: as long as their rows, whatever the size of the
    // menu (a list of bound ids is parsed again for every id, and SQLite caps it).
    const QString itemIds = QStringLiteral("SELECT id FROM menu_items WHERE ") + where;

    // The rows are sorted over all items together, so those of different items are mixed, but
    // within one item they keep their order. Rows for items 4, 9 and 4 again give item 4 its two
    // variations in the right sequence.
    QSqlQuery variations = m_db.exec(QStringLiteral("SELECT menu_item_id, id, name, price, is_available, sort_order"
                                                    " FROM menu_item_variations WHERE menu_item_id IN (")
                                         + itemIds + QStringLiteral(") ORDER BY sort_order, id"),
                                     values);
    while (variations.next()) {
        // The -1 marks an unknown id; without it value() would answer 0 and the row would land on
        // the first item. An id can be unknown if an item came to match the condition after the
        // first statement had run.
        const qsizetype index = indexById.value(variations.value(0).toLongLong(), -1);
        if (index >= 0)
            items[index].variations << VariationRecord{variations.value(1).toLongLong(), variations.value(2).toString(),
                                                       variations.value(3).toDouble(), variations.value(4).toInt() != 0,
                                                       variations.value(5).toInt()};
    }

    // Name, price and availability come from the add-on's own row in menu_items, so a change there
    // shows on each item it is attached to; a link whose add-on no longer exists drops out through
    // the join. The condition's bare column names mean the subquery's menu_items and not the outer
    // a, since the inner scope is searched first. Links are ordered by rowid, as no sort column is
    // read for them.
    QSqlQuery addons = m_db.exec(QStringLiteral("SELECT l.menu_item_id, a.id, a.name, a.price, a.is_available, l.price_override,"
                                                " l.min_quantity, l.max_quantity, l.is_required, l.default_quantity"
                                                " FROM menu_item_addons l JOIN menu_items a ON a.id = l.addon_item_id"
                                                " WHERE l.menu_item_id IN (")
                                     + itemIds + QStringLiteral(") ORDER BY l.rowid"),
                                 values);
    while (addons.next()) {
        const qsizetype index = indexById.value(addons.value(0).toLongLong(), -1);
        if (index < 0)
            continue;
        AddonLinkRecord addon;
        addon.addonId = addons.value(1).toLongLong();
        addon.name = addons.value(2).toString();
        addon.price = addons.value(3).toDouble();
        addon.available = addons.value(4).toInt() != 0;
        // Unset must stay apart from 0: effectivePrice() would take an override of 0 as the price
        // and give the add-on away.
        if (!addons.value(5).isNull())
            addon.priceOverride = addons.value(5).toDouble();
        addon.minQuantity = addons.value(6).toInt();
        addon.maxQuantity = addons.value(7).toInt();
        addon.required = addons.value(8).toInt() != 0;
        addon.defaultQuantity = addons.value(9).toInt();
        items[index].addons << addon;
    }
    return items;
}

QList<TableRecord> CatalogueRepository::tables(qint64 tenantId, qint64 branchId) const
{
    return selectTables(QStringLiteral("tenant_id = ? AND branch_id = ?"), {tenantId, branchId});
}

std::optional<TableRecord> CatalogueRepository::table(qint64 tenantId, qint64 branchId, qint64 id) const
{
    const auto rows = selectTables(QStringLiteral("tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

std::optional<TableRecord> CatalogueRepository::tableByNumber(qint64 tenantId, qint64 branchId, const QString &tableNumber) const
{
    // Should two tables of a branch share a number, the one with the lower id is answered, as
    // selectTables sorts by id.
    const auto rows = selectTables(QStringLiteral("tenant_id = ? AND branch_id = ? AND table_number = ?"),
                                   {tenantId, branchId, tableNumber});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

void CatalogueRepository::setTableStatus(qint64 tableId, const QString &status)
{
    // Changes the stored status only, and an id without a row changes nothing.
    // CatalogueAdminRepository::updateTable writes the same column.
    m_db.exec(QStringLiteral("UPDATE restaurant_tables SET status = ? WHERE id = ?"), {status, tableId});
}

QList<TableRecord> CatalogueRepository::selectTables(const QString &where, const QVariantList &values) const
{
    // The column list and the numbered reads below belong together: a column put in the middle
    // shifts the indexes after it. The status is the stored one; whether open orders make the
    // table occupied isn't looked at here.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, table_number, capacity, status, position_x, position_y, width, height,"
                                               " shape, zone, pricing_zone_id FROM restaurant_tables WHERE ")
                                    + where + QStringLiteral(" ORDER BY id"),
                                values);
    QList<TableRecord> rows;
    while (query.next()) {
        TableRecord table;
        table.id = query.value(0).toLongLong();
        table.tableNumber = query.value(1).toString();
        table.capacity = query.value(2).toInt();
        table.status = query.value(3).toString();
        table.positionX = query.value(4).toDouble();
        table.positionY = query.value(5).toDouble();
        table.width = query.value(6).toDouble();
        table.height = query.value(7).toDouble();
        table.shape = query.value(8).toString();
        table.zone = optionalText(query.value(9));
        table.pricingZoneId = optionalId(query.value(10));
        rows << table;
    }
    return rows;
}

QList<PricingZoneRecord> CatalogueRepository::pricingZones(qint64 tenantId, qint64 branchId) const
{
    // Zones that are switched off are included, with active set to false, so a caller that applies
    // prices has to check the flag.
    return selectZones(QStringLiteral("tenant_id = ? AND branch_id = ?"), {tenantId, branchId});
}

std::optional<PricingZoneRecord> CatalogueRepository::pricingZone(qint64 tenantId, qint64 branchId, qint64 id) const
{
    const auto rows = selectZones(QStringLiteral("tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

QList<PricingZoneRecord> CatalogueRepository::selectZones(const QString &where, const QVariantList &values) const
{
    // The columns stand in the order of PricingZoneRecord's fields, which the braces below fill by
    // position.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, is_active, default_adjustment_type, default_adjustment_value,"
                                               " description FROM pricing_zones WHERE ")
                                    + where + QStringLiteral(" ORDER BY id"),
                                values);
    QList<PricingZoneRecord> rows;
    while (query.next())
        rows << PricingZoneRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toInt() != 0,
                                  query.value(3).toString(), query.value(4).toDouble(),
                                  optionalText(query.value(5))};
    return rows;
}

// Answers the zone's own price rules keyed by menu item, for a quick lookup while going through a
// menu. An item missing from the hash has no rule of its own in this zone.
QHash<qint64, ZoneItemPriceRecord> CatalogueRepository::zoneItemPrices(qint64 zoneId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT menu_item_id, adjustment_type, adjustment_value, id, pricing_zone_id"
                                               " FROM pricing_zone_items WHERE pricing_zone_id = ?"),
                                {zoneId});
    QHash<qint64, ZoneItemPriceRecord> rows;
    while (query.next()) {
        // Here the column order differs from the record's: the record starts with id, zone and
        // item, which are columns 3, 4 and 0. The first three fields are all qint64, so a mix-up
        // would compile without a word.
        const ZoneItemPriceRecord row{query.value(3).toLongLong(), query.value(4).toLongLong(), query.value(0).toLongLong(),
                                      query.value(1).toString(), query.value(2).toDouble()};
        // A second row for the same item would replace the first, leaving one rule per item.
        rows.insert(row.menuItemId, row);
    }
    return rows;
}

QList<TaxRecord> CatalogueRepository::activeTaxes(qint64 tenantId) const
{
    // Takes only taxes stored with is_active = 1, in the same order as the management list, so the
    // two show the taxes in one sequence.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, rate, type, is_active, is_inclusive, description FROM taxes"
                                               " WHERE tenant_id = ? AND is_active = 1 ORDER BY sort_order, id"),
                                {tenantId});
    QList<TaxRecord> rows;
    while (query.next())
        rows << TaxRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toDouble(),
                          query.value(3).toString(), query.value(4).toInt() != 0, query.value(5).toInt() != 0,
                          optionalText(query.value(6))};
    return rows;
}

} // namespace brivanta::server

/*
 * Carries catalogue edits to SQLite through the shared Database, together with the few reads that
 * edit requests need. The reads and the create methods bind the tenant, and the branch where the
 * row has one, while updates and deletes find their row by id alone, so the ownership check has to
 * come before them. New categories, taxes and menu items get their place in the list inside the
 * INSERT itself. Deletes that first detach other rows, and the replacement of an item's
 * variations, run as one transaction, so a failure halfway leaves no mixed state.
 */
#include "server/store/catalogue_admin_repository.h"

#include <QSqlQuery>

#include "server/store/database.h"

namespace brivanta::server {

namespace {

} // namespace

QJsonObject VariationTypeRecord::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// deleteCategory, deleteTable and replaceVariations go through the same Database::transaction, so
// an fn that calls one of them enters it a second time from within.
void CatalogueAdminRepository::inTransaction(const std::function<void()> &fn)
{
    m_db.transaction(fn);
}

// ---------------------------------------------------------------- categories

std::optional<CategoryRecord> CatalogueAdminRepository::category(qint64 tenantId, qint64 branchId, qint64 id) const
{
    // All three values must match: an id that exists in another branch or tenant gives the same
    // empty answer as an id that doesn't exist.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, slug, sort_order FROM categories"
                                               " WHERE tenant_id = ? AND branch_id = ? AND id = ?"),
                                {tenantId, branchId, id});
    if (!query.next())
        return std::nullopt;
    return CategoryRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(), query.value(3).toInt()};
}

qint64 CatalogueAdminRepository::createCategory(qint64 tenantId, qint64 branchId, const QString &name, const QString &slug)
{
    // The subquery places the new category last in its branch: with orders 1, 2 and 5 stored it
    // gets 6, and in an empty branch MAX is NULL, COALESCE makes it 0 and the category gets 1. It
    // has placeholders of its own, which is why tenant and branch are bound twice, in the order
    // the question marks appear.
    return m_db.insert(QStringLiteral("INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order) VALUES (?, ?, ?, ?,"
                                      " (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM categories WHERE tenant_id = ? AND branch_id = ?))"),
                       {tenantId, branchId, name, slug, tenantId, branchId});
}

void CatalogueAdminRepository::updateCategory(const CategoryRecord &category)
{
    // category.sortOrder isn't written: an edit keeps the category's place in the list.
    m_db.exec(QStringLiteral("UPDATE categories SET name = ?, slug = ? WHERE id = ?"), {category.name, category.slug, category.id});
}

void CatalogueAdminRepository::deleteCategory(qint64 id)
{
    // The items are detached before the row goes, so at no step does an item point at a category
    // that is already deleted.
    m_db.transaction([&] {
        // Items of the category stay on the menu, without a category.
        m_db.exec(QStringLiteral("UPDATE menu_items SET category_id = NULL WHERE category_id = ?"), {id});
        m_db.exec(QStringLiteral("DELETE FROM categories WHERE id = ?"), {id});
    });
}

// ---------------------------------------------------------------- tables

qint64 CatalogueAdminRepository::createTable(qint64 tenantId, qint64 branchId, const TableRecord &table)
{
    return m_db.insert(QStringLiteral("INSERT INTO restaurant_tables (tenant_id, branch_id, table_number, capacity, status, position_x,"
                                      " position_y, width, height, shape, zone, pricing_zone_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {tenantId, branchId, table.tableNumber, table.capacity, table.status, table.positionX, table.positionY, table.width,
                        table.height, table.shape, orNull(table.zone), orNull(table.pricingZoneId)});
}

// Overwrites the columns named here with the record's values, the stored status included. A caller
// that changes one field must therefore start from the table as read now: an older record would
// put back an older status over what CatalogueRepository::setTableStatus stored since.
void CatalogueAdminRepository::updateTable(const TableRecord &table)
{
    m_db.exec(QStringLiteral("UPDATE restaurant_tables SET table_number = ?, capacity = ?, status = ?, position_x = ?, position_y = ?,"
                             " width = ?, height = ?, shape = ?, zone = ?, pricing_zone_id = ? WHERE id = ?"),
              {table.tableNumber, table.capacity, table.status, table.positionX, table.positionY, table.width, table.height, table.shape,
               orNull(table.zone), orNull(table.pricingZoneId), table.id});
}

void CatalogueAdminRepository::deleteTable(qint64 id)
{
    m_db.transaction([&] {
        // Past and open orders outlive the table; they only lose the reference to it, and have to
        // lose it before the row is deleted.
        m_db.exec(QStringLiteral("UPDATE orders SET table_id = NULL WHERE table_id = ?"), {id});
        m_db.exec(QStringLiteral("DELETE FROM restaurant_tables WHERE id = ?"), {id});
    });
}

// ---------------------------------------------------------------- taxes

QList<TaxRecord> CatalogueAdminRepository::selectTaxes(const QString &where, const QVariantList &values) const
{
    // The condition is pasted into the statement as text, so it must be a fixed fragment with
    // question marks; anything that comes from a request belongs in values. The columns are listed
    // in the order of TaxRecord's fields, because the rows below are filled by position: a column
    // or field moved on one side only would put values in the wrong members.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name, rate, type, is_active, is_inclusive, description FROM taxes WHERE ")
                                    + where + QStringLiteral(" ORDER BY sort_order, id"),
                                values);
    QList<TaxRecord> rows;
    while (query.next())
        rows << TaxRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toDouble(),
                          query.value(3).toString(), query.value(4).toInt() != 0, query.value(5).toInt() != 0,
                          optionalText(query.value(6))};
    return rows;
}

QList<TaxRecord> CatalogueAdminRepository::taxes(qint64 tenantId) const
{
    // Inactive taxes are included, so that they can be edited and switched on again;
    // CatalogueRepository::activeTaxes leaves them out.
    return selectTaxes(QStringLiteral("tenant_id = ?"), {tenantId});
}

std::optional<TaxRecord> CatalogueAdminRepository::tax(qint64 tenantId, qint64 id) const
{
    const QList<TaxRecord> rows = selectTaxes(QStringLiteral("tenant_id = ? AND id = ?"), {tenantId, id});
    // The explicit std::optional gives both arms of the conditional a common type, which nullopt
    // and a bare TaxRecord don't have.
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

qint64 CatalogueAdminRepository::createTax(qint64 tenantId, const TaxRecord &tax)
{
    // The flags are stored as exactly 1 or 0, and the 1 matters: activeTaxes selects on is_active
    // = 1. The tenant is bound a second time at the end for the subquery that numbers the tax
    // after the tenant's last one.
    return m_db.insert(QStringLiteral("INSERT INTO taxes (tenant_id, name, rate, type, is_active, is_inclusive, description, sort_order)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM taxes WHERE tenant_id = ?))"),
                       {tenantId, tax.name, tax.rate, tax.type, tax.active ? 1 : 0, tax.inclusive ? 1 : 0, orNull(tax.description),
                        tenantId});
}

void CatalogueAdminRepository::updateTax(const TaxRecord &tax)
{
    // sort_order is left alone, so a changed tax keeps its place among the tenant's taxes.
    m_db.exec(QStringLiteral("UPDATE taxes SET name = ?, rate = ?, type = ?, is_active = ?, is_inclusive = ?, description = ? WHERE id = ?"),
              {tax.name, tax.rate, tax.type, tax.active ? 1 : 0, tax.inclusive ? 1 : 0, orNull(tax.description), tax.id});
}

void CatalogueAdminRepository::deleteTax(qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM taxes WHERE id = ?"), {id});
}

// ---------------------------------------------------------------- variation types

QList<VariationTypeRecord> CatalogueAdminRepository::variationTypes(qint64 tenantId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name FROM variation_types WHERE tenant_id = ? ORDER BY id"), {tenantId});
    QList<VariationTypeRecord> rows;
    while (query.next())
        rows << VariationTypeRecord{query.value(0).toLongLong(), query.value(1).toString()};
    return rows;
}

std::optional<VariationTypeRecord> CatalogueAdminRepository::variationType(qint64 tenantId, qint64 id) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name FROM variation_types WHERE tenant_id = ? AND id = ?"), {tenantId, id});
    if (!query.next())
        return std::nullopt;
    return VariationTypeRecord{query.value(0).toLongLong(), query.value(1).toString()};
}

std::optional<VariationTypeRecord> CatalogueAdminRepository::variationTypeNamed(qint64 tenantId, const QString &name) const
{
    // NOCASE folds only the ASCII letters: "size" finds "Size", but "É" and "é" remain different
    // names.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, name FROM variation_types WHERE tenant_id = ? AND name = ? COLLATE NOCASE"),
                                {tenantId, name});
    if (!query.next())
        return std::nullopt;
    return VariationTypeRecord{query.value(0).toLongLong(), query.value(1).toString()};
}

qint64 CatalogueAdminRepository::createVariationType(qint64 tenantId, const QString &name)
{
    return m_db.insert(QStringLiteral("INSERT INTO variation_types (tenant_id, name) VALUES (?, ?)"), {tenantId, name});
}

// ---------------------------------------------------------------- menu items

qint64 CatalogueAdminRepository::createMenuItem(qint64 tenantId, qint64 branchId, const MenuItemRecord &item)
{
    // The last two values belong to the subquery, which counts over the whole branch and not per
    // category: the new item comes after the branch's highest sort_order, whatever its category.
    return m_db.insert(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price, image_path,"
                                      " is_available, is_addon, variation_type_id, prep_time_minutes, sort_order) VALUES"
                                      " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                                      " (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM menu_items WHERE tenant_id = ? AND branch_id = ?))"),
                       {tenantId, branchId, orNull(item.categoryId), item.name, item.slug, orNull(item.description), item.price,
                        orNull(item.imagePath), item.available ? 1 : 0, item.isAddon ? 1 : 0, orNull(item.variationTypeId),
                        orNull(item.prepTimeMinutes), tenantId,
                        branchId});
}

void CatalogueAdminRepository::updateMenuItem(const MenuItemRecord &item)
{
    // Tenant, branch and sort_order stay as stored. The record's categoryName, variations and
    // addons are ignored here: the name is read from the category, and variations are written by
    // replaceVariations.
    m_db.exec(QStringLiteral("UPDATE menu_items SET category_id = ?, name = ?, slug = ?, description = ?, price = ?, image_path = ?,"
                             " is_available = ?, is_addon = ?, variation_type_id = ?, prep_time_minutes = ? WHERE id = ?"),
              {orNull(item.categoryId), item.name, item.slug, orNull(item.description), item.price, orNull(item.imagePath),
               item.available ? 1 : 0, item.isAddon ? 1 : 0, orNull(item.variationTypeId),
               orNull(item.prepTimeMinutes), item.id});
}

void CatalogueAdminRepository::deleteMenuItem(qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM menu_items WHERE id = ?"), {id});
}

// Works in two passes: first the item's variations that the list doesn't name are deleted, then
// the list is walked, updating entries with an id and inserting those without. Given ids 7, none
// and 9, the DELETE spares 7 and 9, after which 7 gets sort_order 0, the new row 1 and 9 gets 2.
// An empty list removes all variations of the item.
void CatalogueAdminRepository::replaceVariations(qint64 menuItemId, const QList<VariationWrite> &variations)
{
    m_db.transaction([&] {
        // Starts with the item's id because that is the DELETE's first placeholder; the ids to
        // keep follow in step with the question marks collected beside them.
        QVariantList kept{menuItemId};
        QStringList placeholders;
        for (const VariationWrite &variation : variations) {
            if (variation.id) {
                kept << *variation.id;
                placeholders << QStringLiteral("?");
            }
        }
        // Without ids to keep the NOT IN part is dropped and the item's rows all go. The delete
        // has to run before the inserts, since new rows have ids that the kept list doesn't hold
        // and would be removed with the rest.
        m_db.exec(QStringLiteral("DELETE FROM menu_item_variations WHERE menu_item_id = ?")
                      + (placeholders.isEmpty() ? QString() : QStringLiteral(" AND id NOT IN (%1)").arg(placeholders.join(QLatin1Char(',')))),
                  kept);
        for (qsizetype i = 0; i < variations.size(); ++i) {
            const VariationWrite &variation = variations.at(i);
            if (variation.id) {
                // The item's id in the condition keeps an id of another item's variation from
                // changing that item: such an entry matches no row and is passed over without an
                // insert.
                m_db.exec(QStringLiteral("UPDATE menu_item_variations SET name = ?, price = ?, is_available = ?, sort_order = ?"
                                         " WHERE id = ? AND menu_item_id = ?"),
                          {variation.name, variation.price, variation.available ? 1 : 0, int(i), *variation.id, menuItemId});
            } else {
                m_db.insert(QStringLiteral("INSERT INTO menu_item_variations (menu_item_id, name, price, is_available, sort_order)"
                                           " VALUES (?, ?, ?, ?, ?)"),
                            {menuItemId, variation.name, variation.price, variation.available ? 1 : 0, int(i)});
            }
        }
    });
}

} // namespace brivanta::server

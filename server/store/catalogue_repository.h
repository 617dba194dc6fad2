#pragma once

#include <QHash>
#include <QList>

#include <optional>

#include "server/store/catalogue_records.h"

namespace brivanta::server {

class Database;

//! Menu, categories, tables, pricing zones and taxes, always read within one tenant and
//! (except taxes, which are tenant-wide) one branch.
class CatalogueRepository
{
public:
    explicit CatalogueRepository(Database &db) : m_db(db) {}

    QList<CategoryRecord> categories(qint64 tenantId, qint64 branchId) const;
    //! Every menu item of the branch (add-on items included), with variations and add-ons.
    QList<MenuItemRecord> menuItems(qint64 tenantId, qint64 branchId) const;
    std::optional<MenuItemRecord> menuItem(qint64 tenantId, qint64 branchId, qint64 id) const;

    QList<TableRecord> tables(qint64 tenantId, qint64 branchId) const;
    std::optional<TableRecord> table(qint64 tenantId, qint64 branchId, qint64 id) const;
    std::optional<TableRecord> tableByNumber(qint64 tenantId, qint64 branchId, const QString &tableNumber) const;
    void setTableStatus(qint64 tableId, const QString &status);

    QList<PricingZoneRecord> pricingZones(qint64 tenantId, qint64 branchId) const;
    std::optional<PricingZoneRecord> pricingZone(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! The zone's own rules, keyed by menu item id.
    QHash<qint64, ZoneItemPriceRecord> zoneItemPrices(qint64 zoneId) const;

    QList<TaxRecord> activeTaxes(qint64 tenantId) const;

private:
    QList<MenuItemRecord> selectMenuItems(const QString &where, const QVariantList &values) const;
    QList<TableRecord> selectTables(const QString &where, const QVariantList &values) const;
    QList<PricingZoneRecord> selectZones(const QString &where, const QVariantList &values) const;

    Database &m_db;
};

} // namespace brivanta::server

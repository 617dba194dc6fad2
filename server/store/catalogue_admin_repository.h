#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "server/store/catalogue_records.h"

namespace brivanta::server {

class Database;

//! A named kind of variation of the tenant's menu items ("Size").
struct VariationTypeRecord {
    qint64 id = 0;
    QString name;

    QJsonObject toJson() const;
};

//! One variation of a menu item as a write names it: with the id of a variation the
//! item already has (kept and changed), or without (added).
struct VariationWrite {
    std::optional<qint64> id;
    QString name;
    double price = 0;
    bool available = true;
};

//! The writes of catalogue management: categories and tables of a branch, menu items
//! with their variations, and the tenant's variation types and taxes. Callers check
//! that a row belongs to the tenant (and branch) before they change it.
class CatalogueAdminRepository
{
public:
    explicit CatalogueAdminRepository(Database &db) : m_db(db) {}

    //! Runs fn as one transaction: several writes of one request land together or not at all.
    void inTransaction(const std::function<void()> &fn);

    std::optional<CategoryRecord> category(qint64 tenantId, qint64 branchId, qint64 id) const;
    qint64 createCategory(qint64 tenantId, qint64 branchId, const QString &name, const QString &slug);
    void updateCategory(const CategoryRecord &category);
    void deleteCategory(qint64 id);

    qint64 createTable(qint64 tenantId, qint64 branchId, const TableRecord &table);
    void updateTable(const TableRecord &table);
    void deleteTable(qint64 id);

    QList<TaxRecord> taxes(qint64 tenantId) const;
    std::optional<TaxRecord> tax(qint64 tenantId, qint64 id) const;
    qint64 createTax(qint64 tenantId, const TaxRecord &tax);
    void updateTax(const TaxRecord &tax);
    void deleteTax(qint64 id);

    QList<VariationTypeRecord> variationTypes(qint64 tenantId) const;
    std::optional<VariationTypeRecord> variationType(qint64 tenantId, qint64 id) const;
    //! The type of that name, compared without regard to case.
    std::optional<VariationTypeRecord> variationTypeNamed(qint64 tenantId, const QString &name) const;
    qint64 createVariationType(qint64 tenantId, const QString &name);

    //! Stores the item's own fields (not its variations or add-ons); answers its id.
    qint64 createMenuItem(qint64 tenantId, qint64 branchId, const MenuItemRecord &item);
    void updateMenuItem(const MenuItemRecord &item);
    void deleteMenuItem(qint64 id);
    //! The item's variations become exactly these, in this order: named ones are
    //! changed, the others added, the rest removed. Callers check the ids.
    void replaceVariations(qint64 menuItemId, const QList<VariationWrite> &variations);

private:
    QList<TaxRecord> selectTaxes(const QString &where, const QVariantList &values) const;

    Database &m_db;
};

} // namespace brivanta::server

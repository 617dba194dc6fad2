#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! How one column of a promotion row is kept and answered.
struct PromotionColumn {
    enum class Kind {
        Text,    //!< TEXT, answered as text
        Money,   //!< REAL, answered as a number rounded to the paisa
        Integer, //!< INTEGER, answered as a whole number
        Flag,    //!< INTEGER 0/1, answered as a boolean
        IdList,  //!< JSON text of whole numbers, answered as a list
        TextList //!< JSON text of texts, answered as a list
    };
    QString name;
    Kind kind = Kind::Text;
};

//! The columns of one promotion table, in the order the rows are answered.
struct PromotionTable {
    QString table;
    QList<PromotionColumn> columns;
    bool answersBranch = false; //!< the row carries "branch_id"
};

namespace PromotionTables {
extern const PromotionTable discounts;
extern const PromotionTable campaigns;
} // namespace PromotionTables

//! The branch's discounts and offer campaigns, its pricing zones' own fields, and the
//! tenant's loyalty programme (settings, balances, ledger). Rows are JSON objects
//! whose keys are the columns; callers validate the values and check that a row
//! belongs to the tenant and branch before they change it. Every value is bound.
class PromotionsRepository
{
public:
    explicit PromotionsRepository(Database &db) : m_db(db) {}

    QJsonArray rows(const PromotionTable &table, qint64 tenantId, qint64 branchId) const;
    std::optional<QJsonObject> row(const PromotionTable &table, qint64 tenantId, qint64 branchId, qint64 id) const;
    //! Inserts the given columns; answers the new id.
    qint64 insert(const PromotionTable &table, qint64 tenantId, qint64 branchId, const QJsonObject &values);
    //! Writes the given columns over the row.
    void update(const PromotionTable &table, qint64 id, const QJsonObject &values);
    void remove(const PromotionTable &table, qint64 id);

    //! The menu items of the branch among the ids (add-ons included).
    QList<qint64> branchMenuItems(qint64 tenantId, qint64 branchId, const QList<qint64> &ids) const;

    // Pricing zones of a branch (their price rules stay with the catalogue).
    qint64 createZone(qint64 tenantId, qint64 branchId, const QJsonObject &values);
    void updateZone(qint64 id, const QJsonObject &values);
    void deleteZone(qint64 id);

    // Loyalty: one settings row per tenant, one account per customer, a ledger of movements.
    QJsonObject loyaltySettings(qint64 tenantId) const;
    void saveLoyaltySettings(qint64 tenantId, const QJsonObject &settings);
    //! Whether the customer is the tenant's: a row of the customer list when the
    //! store keeps one, else an existing loyalty account.
    bool isTenantCustomer(qint64 tenantId, qint64 customerId) const;
    //! The balance reply: balance, totals, the programme's settings and the last
    //! ten movements, newest first.
    QJsonObject loyaltyBalance(qint64 tenantId, qint64 customerId) const;
    //! Adds the signed change to the balance and writes the ledger line, together.
    void adjustPoints(qint64 tenantId, qint64 customerId, qint64 points, const QString &reason, qint64 userId, const QString &createdAt);

private:
    Database &m_db;
};

} // namespace brivanta::server

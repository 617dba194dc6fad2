/*
 * Reads and writes promotion rows as JSON, driven by column descriptions: the SELECT, INSERT and
 * UPDATE texts are built from a PromotionTable, and toColumn and fromColumn convert each value by
 * its kind. Table and column names go into the SQL text from the constants defined here, while
 * values are bound. The loyalty methods use fixed SQL instead; adjustPoints changes an account and
 * appends to its ledger in one transaction, and loyaltyBalance reads both back together with the
 * tenant's settings.
 */
#include "server/store/promotions_repository.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

using Kind = PromotionColumn::Kind;

// Null or undefined becomes an invalid QVariant, which binds as SQL NULL. Otherwise conversion is
// lenient and a value of the wrong type falls back to the default of its kind: toInteger answers 0
// for 2.5, because it accepts whole numbers only. Callers that want an error must check the values
// beforehand.
QVariant toColumn(const PromotionColumn &column, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    switch (column.kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Money:
        return value.toDouble();
    case Kind::Integer:
        return qint64(value.toInteger());
    case Kind::Flag:
        return value.toBool() ? 1 : 0;
    case Kind::IdList:
    case Kind::TextList:
        // Lists live in one text column as compact JSON, for instance [3,5]. A value that is not
        // an array is stored as [].
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return {};
}

QJsonValue fromColumn(const PromotionColumn &column, const QVariant &value)
{
    // Lists are handled before the general null test because a NULL list reads as an empty array,
    // not as null. A list written as null therefore comes back as [].
    if (column.kind == Kind::IdList || column.kind == Kind::TextList) {
        if (value.isNull())
            return QJsonArray();
        return QJsonDocument::fromJson(value.toString().toUtf8()).array();
    }
    if (value.isNull())
        return QJsonValue::Null;
    switch (column.kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Money:
        // Money is rounded when read; toColumn stores the double as it was given.
        return roundMoney(value.toDouble());
    case Kind::Integer:
        return value.toLongLong();
    case Kind::Flag:
        return value.toInt() != 0;
    // Reached by no list kind, since both have returned above; it satisfies the switch.
    default:
        return QJsonValue::Null;
    }
}

// id and branch_id come first, at positions 0 and 1, and the table's columns follow from 2.
// readRow reads by these positions, so the two functions must keep the same order.
QString columnList(const PromotionTable &table)
{
    QStringList names{QStringLiteral("id"), QStringLiteral("branch_id")};
    for (const PromotionColumn &column : table.columns)
        names << column.name;
    return names.join(QStringLiteral(", "));
}

QJsonObject readRow(const PromotionTable &table, const QSqlQuery &query)
{
    QJsonObject row{{QStringLiteral("id"), query.value(0).toLongLong()}};
    // Starts behind id and branch_id and advances once per column, in the order columnList wrote
    // them.
    int index = 2;
    for (const PromotionColumn &column : table.columns)
        row.insert(column.name, fromColumn(column, query.value(index++)));
    // branch_id is selected for every table, but goes into the answer only where the table asks
    // for it.
    if (table.answersBranch)
        row.insert(QStringLiteral("branch_id"), query.value(1).toLongLong());
    return row;
}

//! Only the table's own columns among the values, in the table's order.
QList<std::pair<QString, QVariant>> knownColumns(const PromotionTable &table, const QJsonObject &values)
{
    // A key that is present with null is kept and writes NULL, while an absent key is left out:
    // insert then leaves the column to the database default and update leaves it unchanged. For
    // discounts, {"code": null, "colour": "red"} gives a single pair, code with NULL.
    QList<std::pair<QString, QVariant>> out;
    for (const PromotionColumn &column : table.columns) {
        if (values.contains(column.name))
            out.append({column.name, toColumn(column, values.value(column.name))});
    }
    return out;
}

// Must stay above zones, which reads this array while it is initialised; objects in one file are
// initialised in the order of their definition.
const PromotionColumn zoneColumns[] = {
    {QStringLiteral("name"), Kind::Text},
    {QStringLiteral("description"), Kind::Text},
    {QStringLiteral("default_adjustment_type"), Kind::Text},
    {QStringLiteral("default_adjustment_value"), Kind::Money},
    {QStringLiteral("is_active"), Kind::Flag},
};

// Used for writing through createZone, updateZone and deleteZone, and not reachable by name from
// other files.
const PromotionTable zones{QStringLiteral("pricing_zones"), {std::begin(zoneColumns), std::end(zoneColumns)}};

} // namespace

namespace PromotionTables {

// The order of the entries is also the order of the selected columns. The valid_from and
// valid_until dates are plain text here: they are stored and answered as given, without being
// parsed.
const PromotionTable discounts{QStringLiteral("discounts"),
                               {{QStringLiteral("name"), Kind::Text},
                                {QStringLiteral("code"), Kind::Text},
                                {QStringLiteral("type"), Kind::Text},
                                {QStringLiteral("value"), Kind::Money},
                                {QStringLiteral("min_order_value"), Kind::Money},
                                {QStringLiteral("max_discount"), Kind::Money},
                                {QStringLiteral("valid_from"), Kind::Text},
                                {QStringLiteral("valid_until"), Kind::Text},
                                {QStringLiteral("usage_limit"), Kind::Integer},
                                {QStringLiteral("usage_count"), Kind::Integer},
                                {QStringLiteral("is_active"), Kind::Flag},
                                {QStringLiteral("description"), Kind::Text}}};

// The item ids and days_of_week are list kinds, so each is one JSON text column and cannot be
// joined on directly. Times and dates are plain text, as in discounts.
const PromotionTable campaigns{QStringLiteral("offer_campaigns"),
                               {{QStringLiteral("name"), Kind::Text},
                                {QStringLiteral("code"), Kind::Text},
                                {QStringLiteral("type"), Kind::Text},
                                {QStringLiteral("auto_apply"), Kind::Flag},
                                {QStringLiteral("priority"), Kind::Integer},
                                {QStringLiteral("buy_quantity"), Kind::Integer},
                                {QStringLiteral("get_quantity"), Kind::Integer},
                                {QStringLiteral("combo_price"), Kind::Money},
                                {QStringLiteral("eligible_item_ids"), Kind::IdList},
                                {QStringLiteral("reward_item_ids"), Kind::IdList},
                                {QStringLiteral("is_active"), Kind::Flag},
                                {QStringLiteral("valid_from"), Kind::Text},
                                {QStringLiteral("valid_until"), Kind::Text},
                                {QStringLiteral("days_of_week"), Kind::TextList},
                                {QStringLiteral("start_time"), Kind::Text},
                                {QStringLiteral("end_time"), Kind::Text},
                                {QStringLiteral("usage_limit"), Kind::Integer},
                                {QStringLiteral("usage_count"), Kind::Integer},
                                {QStringLiteral("stackable"), Kind::Flag},
                                {QStringLiteral("description"), Kind::Text}},
                               true};

} // namespace PromotionTables

// Ordering by id keeps the answer stable between calls. A branch without rows gives an empty
// array.
QJsonArray PromotionsRepository::rows(const PromotionTable &table, qint64 tenantId, qint64 branchId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE tenant_id = ? AND branch_id = ? ORDER BY id")
                                    .arg(columnList(table), table.table),
                                {tenantId, branchId});
    QJsonArray out;
    while (query.next())
        out.append(readRow(table, query));
    return out;
}

// An id that exists under another tenant or branch answers nullopt, just like one that does not
// exist.
std::optional<QJsonObject> PromotionsRepository::row(const PromotionTable &table, qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE tenant_id = ? AND branch_id = ? AND id = ?")
                                    .arg(columnList(table), table.table),
                                {tenantId, branchId, id});
    if (!query.next())
        return std::nullopt;
    return readRow(table, query);
}

// Tenant and branch come from the arguments; the same keys inside values are ignored, as they are
// not among the table's columns. With {"name": "Lunch"} for discounts, the statement becomes
// INSERT INTO discounts (tenant_id, branch_id, name) VALUES (?, ?, ?).
qint64 PromotionsRepository::insert(const PromotionTable &table, qint64 tenantId, qint64 branchId, const QJsonObject &values)
{
    QStringList names{QStringLiteral("tenant_id"), QStringLiteral("branch_id")};
    QVariantList bound{tenantId, branchId};
    for (const auto &[name, value] : knownColumns(table, values)) {
        names << name;
        bound << value;
    }
    // One mark per name; names and bound grow together in the loop, so marks and values line up.
    const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    return m_db.insert(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.table, names.join(QStringLiteral(", ")), marks), bound);
}

// The row is chosen by id alone, so the caller must have settled that it belongs to the right
// tenant and branch, for example with row.
void PromotionsRepository::update(const PromotionTable &table, qint64 id, const QJsonObject &values)
{
    QStringList sets;
    QVariantList bound;
    for (const auto &[name, value] : knownColumns(table, values)) {
        sets << name + QStringLiteral(" = ?");
        bound << value;
    }
    // Without a known column the SET clause would be empty, which is not valid SQL, so nothing is
    // written.
    if (sets.isEmpty())
        return;
    // The id is bound last because its mark in the WHERE clause follows those of the SET clause.
    bound << id;
    m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table.table, sets.join(QStringLiteral(", "))), bound);
}

void PromotionsRepository::remove(const PromotionTable &table, qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table.table), {id});
}

// Runs one lookup per id and keeps the order and duplicates of the input: for 5, 9, 5 with 9
// belonging to another branch, the answer is 5, 5. A result shorter than the input means that some
// id was not found.
QList<qint64> PromotionsRepository::branchMenuItems(qint64 tenantId, qint64 branchId, const QList<qint64> &ids) const
{
    QList<qint64> found;
    for (const qint64 id : ids) {
        // The selected 1 is just a marker; a valid result means the row exists.
        if (m_db.scalar(QStringLiteral("SELECT 1 FROM menu_items WHERE tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id}).isValid())
            found << id;
    }
    return found;
}

qint64 PromotionsRepository::createZone(qint64 tenantId, qint64 branchId, const QJsonObject &values)
{
    return insert(zones, tenantId, branchId, values);
}

void PromotionsRepository::updateZone(qint64 id, const QJsonObject &values)
{
    update(zones, id, values);
}

void PromotionsRepository::deleteZone(qint64 id)
{
    // Tables of the zone stay, without a zone; its item rules go with it.
    m_db.transaction([&] {
        // Tables are detached before the delete, so no table row refers to the zone when it goes.
        // The transaction keeps the two steps together.
        m_db.exec(QStringLiteral("UPDATE restaurant_tables SET pricing_zone_id = NULL WHERE pricing_zone_id = ?"), {id});
        remove(zones, id);
    });
}

QJsonObject PromotionsRepository::loyaltySettings(qint64 tenantId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT enabled, points_per_currency, currency_per_point, min_redeem_points,"
                                               " max_redeem_percent FROM loyalty_settings WHERE tenant_id = ?"),
                                {tenantId});
    // A tenant without a row gets the defaults below: loyalty off, 1 point per currency unit, 1.0
    // currency per point, at least 100 points and at most 50 percent. Reading them does not create
    // a row.
    const bool stored = query.next();
    return {{QStringLiteral("enabled"), stored && query.value(0).toInt() != 0},
            {QStringLiteral("points_per_currency"), stored ? query.value(1).toLongLong() : 1},
            {QStringLiteral("currency_per_point"), stored ? roundMoney(query.value(2).toDouble()) : 1.0},
            {QStringLiteral("min_redeem_points"), stored ? query.value(3).toLongLong() : 100},
            {QStringLiteral("max_redeem_percent"), stored ? query.value(4).toLongLong() : 50}};
}

// Inserts the tenant's row or overwrites every setting of the existing one; the conflict clause
// relies on tenant_id being unique. Pass the complete object: a missing key is written as 0 or
// false, not kept. Saving {"enabled": true} alone would store min_redeem_points as 0, not 100.
void PromotionsRepository::saveLoyaltySettings(qint64 tenantId, const QJsonObject &settings)
{
    m_db.exec(QStringLiteral("INSERT INTO loyalty_settings (tenant_id, enabled, points_per_currency, currency_per_point,"
                             " min_redeem_points, max_redeem_percent) VALUES (?, ?, ?, ?, ?, ?)"
                             " ON CONFLICT (tenant_id) DO UPDATE SET enabled = excluded.enabled,"
                             " points_per_currency = excluded.points_per_currency, currency_per_point = excluded.currency_per_point,"
                             " min_redeem_points = excluded.min_redeem_points, max_redeem_percent = excluded.max_redeem_percent"),
              {tenantId, settings.value(QStringLiteral("enabled")).toBool() ? 1 : 0,
               qint64(settings.value(QStringLiteral("points_per_currency")).toInteger()),
               settings.value(QStringLiteral("currency_per_point")).toDouble(),
               qint64(settings.value(QStringLiteral("min_redeem_points")).toInteger()),
               qint64(settings.value(QStringLiteral("max_redeem_percent")).toInteger())});
}

bool PromotionsRepository::isTenantCustomer(qint64 tenantId, qint64 customerId) const
{
    // The customers table may be absent, and querying it then would fail, so the schema is asked
    // first. Without that table, a loyalty account of the tenant is what makes someone its
    // customer.
    if (m_db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'customers'")).isValid())
        return m_db.scalar(QStringLiteral("SELECT 1 FROM customers WHERE tenant_id = ? AND id = ?"), {tenantId, customerId}).isValid();
    return m_db.scalar(QStringLiteral("SELECT 1 FROM loyalty_accounts WHERE tenant_id = ? AND customer_id = ?"), {tenantId, customerId}).isValid();
}

QJsonObject PromotionsRepository::loyaltyBalance(qint64 tenantId, qint64 customerId) const
{
    QSqlQuery account = m_db.exec(QStringLiteral("SELECT balance, total_earned, total_redeemed, customer_name FROM loyalty_accounts"
                                                 " WHERE tenant_id = ? AND customer_id = ?"),
                                  {tenantId, customerId});
    // A customer without an account is not an error: the figures are answered as 0 and the name as
    // null.
    const bool known = account.next();
    const QJsonObject settings = loyaltySettings(tenantId);
    QJsonArray recent;
    // Newest first by id, not by created_at, and at most ten entries. The order id sits at
    // position 6 and becomes JSON null for an entry that has none.
    QSqlQuery ledger = m_db.exec(QStringLiteral("SELECT id, type, points, balance_after, description, created_at, order_id"
                                                " FROM loyalty_transactions WHERE tenant_id = ? AND customer_id = ?"
                                                " ORDER BY id DESC LIMIT 10"),
                                 {tenantId, customerId});
    while (ledger.next()) {
        recent.append(QJsonObject{{QStringLiteral("id"), ledger.value(0).toLongLong()},
                                  {QStringLiteral("customer_id"), customerId},
                                  {QStringLiteral("order_id"), nullable(optionalId(ledger.value(6)))},
                                  {QStringLiteral("type"), ledger.value(1).toString()},
                                  {QStringLiteral("points"), ledger.value(2).toLongLong()},
                                  {QStringLiteral("balance_after"), ledger.value(3).toLongLong()},
                                  {QStringLiteral("description"), ledger.value(4).toString()},
                                  {QStringLiteral("created_at"), ledger.value(5).toString()}});
    }
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), known && !account.value(3).isNull() ? QJsonValue(account.value(3).toString()) : QJsonValue::Null},
            {QStringLiteral("balance"), known ? account.value(0).toLongLong() : 0},
            {QStringLiteral("total_earned"), known ? account.value(1).toLongLong() : 0},
            {QStringLiteral("total_redeemed"), known ? account.value(2).toLongLong() : 0},
            {QStringLiteral("loyalty_enabled"), settings.value(QStringLiteral("enabled"))},
            {QStringLiteral("config"), settings},
            {QStringLiteral("recent_transactions"), recent}};
}

// Applies a signed correction and records it. Taking 20 points from a balance of 50 (points = -20)
// leaves 30, adds 20 to total_redeemed, leaves total_earned alone and writes a ledger entry with
// points -20 and balance_after 30. With 0 points the account keeps its figures, but an entry is
// still written.
void PromotionsRepository::adjustPoints(qint64 tenantId, qint64 customerId, qint64 points, const QString &reason, qint64 userId,
                                        const QString &createdAt)
{
    m_db.transaction([&] {
        // Creates the account on first use; without it the UPDATE below would match no row for a
        // new customer. An existing account is left untouched.
        m_db.exec(QStringLiteral("INSERT INTO loyalty_accounts (tenant_id, customer_id) VALUES (?, ?)"
                                 " ON CONFLICT (tenant_id, customer_id) DO NOTHING"),
                  {tenantId, customerId});
        m_db.exec(QStringLiteral("UPDATE loyalty_accounts SET balance = balance + ?,"
                                 " total_earned = total_earned + ?, total_redeemed = total_redeemed + ?"
                                 " WHERE tenant_id = ? AND customer_id = ?"),
                  {points, points > 0 ? points : 0, points < 0 ? -points : 0, tenantId, customerId});
        // Read after the update and inside the same transaction, so balance_after is the figure
        // the account really holds after this change.
        const qint64 after = m_db.scalar(QStringLiteral("SELECT balance FROM loyalty_accounts WHERE tenant_id = ? AND customer_id = ?"),
                                         {tenantId, customerId}).toLongLong();
        m_db.insert(QStringLiteral("INSERT INTO loyalty_transactions (tenant_id, customer_id, type, points, balance_after,"
                                   " description, created_by, created_at) VALUES (?, ?, 'adjust', ?, ?, ?, ?, ?)"),
                    {tenantId, customerId, points, after, reason, userId, createdAt});
    });
}

} // namespace brivanta::server

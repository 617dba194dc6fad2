// Cost of the stand-in's large order lists, beside the work they cannot avoid.
//
//   bench_server_lists [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in keeps its database in the working folder (bench support's rule)
// and answers over loopback HTTP, as it does for the terminals:
//
//   all orders      GET /api/orders?per_page=-1 with 1,000, 10,000 and then
//                   50,000 orders in the branch (three lines each, one with an
//                   add-on);
//   active orders   GET /api/kds/active-orders with 1,000 open orders, first
//                   alone and then among 9,000 closed ones.
//
// The bare side runs, on its own connection to the same database file, one SQL
// query per kind of row (orders, lines, their add-ons, bill splits, their lines,
// payments, and the branch's menu items with their variations and add-on links)
// and writes the same document as the reply with QJsonDocument: the same keys,
// nesting and values. At start both sides' documents for 1,000 orders are parsed
// and compared, and the bench stops if they differ. After a warm-up, each round runs both sides, every other
// round the bare side first. Prints median and 99th percentile of both, the ratio
// (aim: at most 3x), and how the all-orders time grows from 1,000 to 10,000 and
// 50,000 orders (aim: linear, within 1.2x of the bare side's growth).

#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/stand_in_bench.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;
using namespace brivanta::server;

namespace {

// Used both to seed the accounts and to sign the client in, so the two cannot drift apart.
const QString Password = u"bench-password-not-secret"_s;
const QString BareConnection = u"bench_server_lists_bare"_s;

// Orders written straight into the stand-in's tables, as many placements would
// leave them: three lines each, the first with an add-on.
void addOrders(Database &db, qint64 tenant, qint64 branch, const QList<QPair<qint64, QString>> &menu, int count,
               const QString &status, int serial)
{
    // One transaction for the whole batch. Each order takes eight statements, so the batch of
    // 40,000 runs 320,000 of them, far too many to commit singly.
    db.transaction([&] {
        for (int i = 0; i < count; ++i) {
            // `serial` continues the numbering of earlier batches. Callers pass 0, 1000 and 10000
            // so that no number, and so no client_order_uuid, comes twice.
            const int n = serial + i;
            // 37 seconds apart, so no two of these orders share a created_at and a higher number
            // is always newer. The open orders, numbered 0 to 999, are therefore the oldest in the
            // branch.
            const QString at = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC).addSecs(n * 37).toString(Qt::ISODateWithMs);
            // Values vary with n where a reply shows them: tables run T1 to T30, and the phone is
            // padded to eight digits, so order 42 gets 9800000042. Only Completed orders count as
            // paid.
            const qint64 order = db.insert(
                u"INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_number, status, payment_status, order_type,"
                " guest_name, guest_phone, subtotal, tax_amount, total_price, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                {tenant, branch, u"bench-%1"_s.arg(n), u"T%1"_s.arg(n % 30 + 1), status,
                 status == u"Completed" ? QVariant(u"Paid"_s) : QVariant(u"Unpaid"_s), u"Dine-in"_s, u"Guest %1"_s.arg(n),
                 u"98%1"_s.arg(n, 8, 10, QLatin1Char('0')), 420.0, 21.0, 441.0, at, at});
            // Neighbouring menu items with quantities 1, 2 and 3. The item's name is stored on the
            // line as well, next to its id.
            for (int line = 0; line < 3; ++line) {
                const auto &item = menu[(n + line) % menu.size()];
                const qint64 lineId = db.insert(u"INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price,"
                                                " line_subtotal, round, line_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                                                {order, item.first, item.second, 1 + line, 140.0, 140.0 * (1 + line), 1,
                                                 u"%1-%2"_s.arg(n).arg(line)});
                // The line points at itself as its source. Its id is known only after the insert,
                // hence the second statement.
                db.exec(u"UPDATE order_items SET source_order_item_id = id WHERE id = ?"_s, {lineId});
                // The add-on refers to the branch's first menu item, whichever that is, under a
                // name and price of its own.
                if (line == 0)
                    db.exec(u"INSERT INTO order_item_addons (order_item_id, addon_item_id, name, price, quantity_per_unit)"
                            " VALUES (?, ?, ?, ?, ?)"_s,
                            {lineId, menu.first().first, u"Extra cheese"_s, 30.0, 1});
            }
        }
    });
}

// The bare side: the same document as the stand-in's reply, built with plain
// queries on its own connection (one per kind of row, each naming the orders by
// the orders' own query) and QJsonObject: every order field, each line with the
// menu item it names (variations and add-on links included), the line's add-ons,
// and bill splits with their lines and payments.

QJsonValue bareText(const QVariant &value)
{
    // A null has to be caught first: QVariant would turn it into an empty string, and the document
    // check would then report a string against null.
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

QJsonValue bareId(const QVariant &value)
{
    // As with text, a null id would otherwise be written as 0 and look like a real reference.
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toLongLong());
}

// Keeps "no value" apart from an amount of 0, as for a price override that is not set.
QJsonValue bareNumber(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toDouble());
}

// {"id", "name"} as categories and variations are embedded, or null.
QJsonValue bareIdAndName(bool present, const QJsonValue &id, const QString &name)
{
    // `present` is separate from `id` because callers decide by different columns: a category by
    // its id, a variation by its name, which may be there while the id is null.
    return present ? QJsonValue(QJsonObject{{u"id"_s, id}, {u"name"_s, name}}) : QJsonValue(QJsonValue::Null);
}

// Prepares, binds by position and runs one query on the bare connection, which must already be
// open. The query comes back standing before its first row, so callers begin with next(). Any SQL
// error ends the bench.
QSqlQuery bareQuery(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(BareConnection, false));
    // Must precede the execution. The callers read each row once from first to last, so Qt has no
    // need to keep them.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        die(query.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        die(query.lastError().text());
    return query;
}

// The branch's menu items as lines embed them, by id.
QHash<qint64, QJsonObject> bareMenu(const QVariantList &scopeValues)
{
    // Used as a subquery by the variations and the add-on links. It holds two placeholders, so the
    // same `scopeValues` (tenant, branch) fit all three queries here.
    const QString itemIds = u"SELECT id FROM menu_items WHERE tenant_id = ? AND branch_id = ?"_s;
    QHash<qint64, QJsonArray> variationsOf;
    QSqlQuery variations = bareQuery(u"SELECT menu_item_id, id, name, price, is_available, sort_order FROM menu_item_variations"
                                     " WHERE menu_item_id IN ("_s + itemIds + u") ORDER BY sort_order, id"_s,
                                     scopeValues);
    // Rows of different items come mixed in one sorted result. Appending each to its own item's
    // array keeps the sort order within every item.
    while (variations.next())
        variationsOf[variations.value(0).toLongLong()].append(
            QJsonObject{{u"id"_s, variations.value(1).toLongLong()}, {u"name"_s, variations.value(2).toString()},
                        {u"price"_s, variations.value(3).toDouble()}, {u"is_available"_s, variations.value(4).toInt() != 0},
                        {u"sort_order"_s, variations.value(5).toInt()}});
    QHash<qint64, QJsonArray> addonsOf;
    // Name, price and availability come from the add-on's own menu item; limits and override come
    // from the link and go under "pivot". Sorting by rowid lists the links in the order the table
    // holds them.
    QSqlQuery addons = bareQuery(u"SELECT l.menu_item_id, a.id, a.name, a.price, a.is_available, l.price_override, l.min_quantity,"
                                 " l.max_quantity, l.is_required, l.default_quantity FROM menu_item_addons l"
                                 " JOIN menu_items a ON a.id = l.addon_item_id WHERE l.menu_item_id IN ("_s
                                     + itemIds + u") ORDER BY l.rowid"_s,
                                 scopeValues);
    while (addons.next())
        addonsOf[addons.value(0).toLongLong()].append(QJsonObject{
            {u"id"_s, addons.value(1).toLongLong()},
            {u"name"_s, addons.value(2).toString()},
            {u"price"_s, addons.value(3).toDouble()},
            {u"is_available"_s, addons.value(4).toInt() != 0},
            {u"pivot"_s, QJsonObject{{u"price_override"_s, bareNumber(addons.value(5))},
                                     {u"min_quantity"_s, addons.value(6).toInt()},
                                     {u"max_quantity"_s, addons.value(7).toInt()},
                                     {u"is_required"_s, addons.value(8).toInt() != 0},
                                     {u"default_quantity"_s, addons.value(9).toInt()}}}});
    QHash<qint64, QJsonObject> menu;
    // The left join keeps items without a category, which then get null for "category".
    QSqlQuery items = bareQuery(u"SELECT m.id, m.name, m.slug, m.description, m.price, m.image_path, m.category_id, c.name,"
                                " m.is_available, m.is_addon, m.variation_type_id, m.prep_time_minutes FROM menu_items m"
                                " LEFT JOIN categories c ON c.id = m.category_id WHERE m.tenant_id = ? AND m.branch_id = ?"_s,
                                scopeValues);
    while (items.next()) {
        const qint64 id = items.value(0).toLongLong();
        // value() gives an empty array for an item without variations, so the reply shows [] and
        // has_variations becomes false.
        const QJsonArray itemVariations = variationsOf.value(id);
        menu.insert(id, QJsonObject{
                            {u"id"_s, id},
                            {u"name"_s, items.value(1).toString()},
                            {u"slug"_s, items.value(2).toString()},
                            {u"description"_s, items.value(3).toString()},
                            {u"price"_s, items.value(4).toDouble()},
                            {u"image_path"_s, bareText(items.value(5))},
                            {u"category_id"_s, bareId(items.value(6))},
                            {u"category"_s, bareIdAndName(!items.value(6).isNull(), bareId(items.value(6)), items.value(7).toString())},
                            {u"is_available"_s, items.value(8).toInt() != 0},
                            {u"is_addon"_s, items.value(9).toInt() != 0},
                            {u"has_variations"_s, !itemVariations.isEmpty()},
                            {u"variation_type_id"_s, bareId(items.value(10))},
                            {u"prep_time_minutes"_s, items.value(11).isNull() ? QJsonValue(QJsonValue::Null)
                                                                              : QJsonValue(items.value(11).toInt())},
                            {u"variations"_s, itemVariations},
                            {u"addons"_s, addonsOf.value(id)}});
    }
    return menu;
}

// The orders matching `where` (over the orders table), newest or oldest first by
// `order`, as the reply's array.
QJsonArray bareOrders(const QString &where, const QVariantList &values, const QString &order, const QVariantList &scopeValues)
{
    // Works from the innermost rows outwards: add-ons, lines, payments, split lines, splits,
    // orders. JSON objects are copied as values when put into another, so a child added after its
    // parent was stored would be lost. The menu is built once, and all lines naming an item share
    // that item's data.
    const QHash<qint64, QJsonObject> menu = bareMenu(scopeValues);
    // Every child query picks its orders through this subquery instead of a list of ids, so it
    // stays one statement at any number of orders. `where` occurs once in each query, which is why
    // the same `values` can be bound to all of them.
    const QString inOrders = u"order_id IN (SELECT id FROM orders WHERE "_s + where + u')';

    QHash<qint64, QJsonArray> addonsOf;
    QSqlQuery addons = bareQuery(u"SELECT order_item_id, addon_item_id, name, price, quantity_per_unit FROM order_item_addons"
                                 " WHERE order_item_id IN (SELECT id FROM order_items WHERE "_s
                                     + inOrders + u") ORDER BY order_item_id, id"_s,
                                 values);
    // The one stored quantity per unit fills both "quantity" and "quantity_per_unit".
    while (addons.next())
        addonsOf[addons.value(0).toLongLong()].append(QJsonObject{{u"id"_s, addons.value(1).toLongLong()},
                                                                  {u"name"_s, addons.value(2).toString()},
                                                                  {u"price"_s, addons.value(3).toDouble()},
                                                                  {u"quantity"_s, addons.value(4).toInt()},
                                                                  {u"quantity_per_unit"_s, addons.value(4).toInt()}});

    // Lines are kept twice: grouped by order for the order's "items", and by their own id for the
    // bill splits, which embed the whole line again.
    QHash<qint64, QJsonArray> linesOf;
    QHash<qint64, QJsonObject> lineById;
    QSqlQuery lines = bareQuery(u"SELECT id, order_id, menu_item_id, menu_item_name, menu_item_variation_id, variation_name,"
                                " quantity, price, line_subtotal, round, line_id, source_order_item_id, is_locked FROM order_items"
                                " WHERE "_s + inOrders + u" ORDER BY order_id, id"_s,
                                values);
    while (lines.next()) {
        const qint64 id = lines.value(0).toLongLong();
        const qint64 menuItemId = lines.value(2).toLongLong();
        // The menu holds only this branch's present items. A line whose item is not among them
        // still gets a small object with the id and the name stored on the line.
        const auto menuItem = menu.constFind(menuItemId);
        // The add-ons of this line are already complete at this point. The variation is shown when
        // the line has a variation name, even if its id is null.
        const QJsonObject line{
            {u"id"_s, id},
            {u"order_id"_s, lines.value(1).toLongLong()},
            {u"menu_item_id"_s, menuItemId},
            {u"menu_item"_s, menuItem != menu.constEnd()
                                 ? *menuItem
                                 : QJsonObject{{u"id"_s, menuItemId}, {u"name"_s, lines.value(3).toString()}}},
            {u"menu_item_variation_id"_s, bareId(lines.value(4))},
            {u"variation"_s, bareIdAndName(!lines.value(5).isNull(), bareId(lines.value(4)), lines.value(5).toString())},
            {u"quantity"_s, lines.value(6).toInt()},
            {u"price"_s, lines.value(7).toDouble()},
            {u"line_subtotal"_s, lines.value(8).toDouble()},
            {u"round"_s, lines.value(9).toInt()},
            {u"line_id"_s, bareText(lines.value(10))},
            {u"source_order_item_id"_s, bareId(lines.value(11))},
            {u"is_locked"_s, lines.value(12).toInt() != 0},
            {u"addons"_s, addonsOf.value(id)}};
        linesOf[lines.value(1).toLongLong()].append(line);
        lineById.insert(id, line);
    }

    // Looked up by id from the splits, so the query needs no ORDER BY.
    QHash<qint64, QJsonObject> payments;
    QSqlQuery paymentRows = bareQuery(u"SELECT id, payment_method, amount, amount_tendered, change_amount, transaction_id,"
                                      " reference_number, created_at FROM payments WHERE "_s + inOrders,
                                      values);
    while (paymentRows.next())
        payments.insert(paymentRows.value(0).toLongLong(),
                        QJsonObject{{u"id"_s, paymentRows.value(0).toLongLong()},
                                    {u"payment_method"_s, paymentRows.value(1).toString()},
                                    {u"amount"_s, paymentRows.value(2).toDouble()},
                                    {u"amount_tendered"_s, bareNumber(paymentRows.value(3))},
                                    {u"change"_s, paymentRows.value(4).toDouble()},
                                    {u"transaction_id"_s, bareText(paymentRows.value(5))},
                                    {u"reference_number"_s, bareText(paymentRows.value(6))},
                                    {u"created_at"_s, paymentRows.value(7).toString()}});

    // addOrders writes neither splits nor payments, so for its orders these queries find nothing.
    // They still run, since an answer has to look for such rows before it can leave them out.
    QHash<qint64, QJsonArray> splitLinesOf;
    QSqlQuery splitLines = bareQuery(u"SELECT id, bill_split_id, order_item_id, quantity, amount FROM bill_split_items"
                                     " WHERE bill_split_id IN (SELECT id FROM bill_splits WHERE "_s
                                         + inOrders + u") ORDER BY bill_split_id, id"_s,
                                     values);
    while (splitLines.next()) {
        // A split line whose order line is not among the lines read gets null for "order_item"
        // instead of a partial object.
        const auto line = lineById.constFind(splitLines.value(2).toLongLong());
        splitLinesOf[splitLines.value(1).toLongLong()].append(
            QJsonObject{{u"id"_s, splitLines.value(0).toLongLong()},
                        {u"bill_split_id"_s, splitLines.value(1).toLongLong()},
                        {u"order_item_id"_s, splitLines.value(2).toLongLong()},
                        {u"quantity"_s, splitLines.value(3).toDouble()},
                        {u"amount"_s, splitLines.value(4).toDouble()},
                        {u"order_item"_s, line != lineById.constEnd() ? QJsonValue(*line) : QJsonValue(QJsonValue::Null)}});
    }
    QHash<qint64, QJsonArray> splitsOf;
    QSqlQuery splits = bareQuery(u"SELECT id, order_id, label, split_type, amount, tax_amount, tip_amount, paid, payment_id"
                                 " FROM bill_splits WHERE "_s + inOrders + u" ORDER BY sort_order, id"_s,
                                 values);
    while (splits.next()) {
        const qint64 id = splits.value(0).toLongLong();
        // A split without a payment id takes the end iterator directly, so an unpaid split and one
        // whose payment was not found both write "payment" as null.
        const auto payment = splits.value(8).isNull() ? payments.constEnd() : payments.constFind(splits.value(8).toLongLong());
        splitsOf[splits.value(1).toLongLong()].append(
            QJsonObject{{u"id"_s, id},
                        {u"order_id"_s, splits.value(1).toLongLong()},
                        {u"label"_s, splits.value(2).toString()},
                        {u"split_type"_s, splits.value(3).toString()},
                        {u"amount"_s, splits.value(4).toDouble()},
                        {u"tax_amount"_s, splits.value(5).toDouble()},
                        {u"tip_amount"_s, splits.value(6).toDouble()},
                        {u"paid"_s, splits.value(7).toInt() != 0},
                        {u"payment_id"_s, bareId(splits.value(8))},
                        {u"payment"_s, payment != payments.constEnd() ? QJsonValue(*payment) : QJsonValue(QJsonValue::Null)},
                        {u"items"_s, splitLinesOf.value(id)}});
    }

    QJsonArray list;
    // `where` and `order` are pasted into the SQL, so they must be fixed text from this program;
    // only `values` are bound.
    QSqlQuery orders = bareQuery(u"SELECT id, branch_id, client_order_uuid, table_id, table_number, status, payment_status,"
                                 " payment_method, total_price, paid_amount, subtotal, tax_amount, discount_total, order_type,"
                                 " created_at, updated_at, guest_name, guest_phone FROM orders WHERE "_s
                                     + where + u" ORDER BY "_s + order,
                                 values);
    while (orders.next()) {
        const qint64 id = orders.value(0).toLongLong();
        // Orders without lines or splits get empty arrays here, not null, because value() returns
        // an empty array for an unknown id.
        list.append(QJsonObject{{u"id"_s, id},
                                {u"branch_id"_s, orders.value(1).toLongLong()},
                                {u"client_order_uuid"_s, bareText(orders.value(2))},
                                {u"table_id"_s, bareId(orders.value(3))},
                                {u"table_number"_s, bareText(orders.value(4))},
                                {u"status"_s, orders.value(5).toString()},
                                {u"payment_status"_s, bareText(orders.value(6))},
                                {u"payment_method"_s, bareText(orders.value(7))},
                                {u"total_price"_s, orders.value(8).toDouble()},
                                {u"paid_amount"_s, orders.value(9).toDouble()},
                                {u"subtotal"_s, orders.value(10).toDouble()},
                                {u"tax_amount"_s, orders.value(11).toDouble()},
                                {u"discount_total"_s, orders.value(12).toDouble()},
                                {u"order_type"_s, orders.value(13).toString()},
                                {u"created_at"_s, orders.value(14).toString()},
                                {u"updated_at"_s, orders.value(15).toString()},
                                {u"guest_name"_s, bareText(orders.value(16))},
                                {u"guest_phone"_s, bareText(orders.value(17))},
                                {u"items"_s, linesOf.value(id)},
                                {u"bill_splits"_s, splitsOf.value(id)}});
    }
    return list;
}

// The reply envelope around a list.
QByteArray bareReply(const QJsonValue &data)
{
    // The envelope needs every key, the null message included, as the check compares key sets. Qt
    // sorts the keys of an object, so the order written here does not matter.
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, data}, {u"message"_s, QJsonValue::Null}})
        .toJson(QJsonDocument::Compact);
}

// All orders as one page, as the orders route pages them.
QByteArray bareAllOrders(const QString &where, const QVariantList &values)
{
    // `values` goes in twice, for the orders and for the menu, so `where` may hold only the tenant
    // and branch placeholders. The id settles the order of rows with equal times.
    const QJsonArray list = bareOrders(where, values, u"created_at DESC, id DESC"_s, values);
    // With per_page -1 everything is page 1 of 1, and the total is simply the length of the list.
    return bareReply(QJsonObject{{u"orders"_s, QJsonObject{{u"current_page"_s, 1},
                                                           {u"data"_s, list},
                                                           {u"last_page"_s, 1},
                                                           {u"per_page"_s, -1},
                                                           {u"total"_s, list.size()}}}});
}

// The first place two parsed documents differ, empty when they do not.
QString firstDifference(const QJsonValue &ours, const QJsonValue &bare, const QString &path)
{
    // Walks both documents side by side and stops at the first mismatch. The path tells where it
    // is, for instance "$.data.orders.data[0].items[2].price: [140] against [150]". The type comes
    // first, as the branches below test only `ours`.
    if (ours.type() != bare.type())
        return path + u": type "_s + QString::number(ours.type()) + u" against "_s + QString::number(bare.type());
    if (ours.isObject()) {
        const QJsonObject a = ours.toObject();
        const QJsonObject b = bare.toObject();
        // keys() is sorted, so only the set of keys counts. Once the sets are equal, every lookup
        // in `b` below finds its value.
        if (a.keys() != b.keys())
            return path + u": keys "_s + a.keys().join(u',') + u" against "_s + b.keys().join(u',');
        for (auto it = a.begin(); it != a.end(); ++it) {
            const QString found = firstDifference(it.value(), b.value(it.key()), path + u'.' + it.key());
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (ours.isArray()) {
        const QJsonArray a = ours.toArray();
        const QJsonArray b = bare.toArray();
        // Checked before the loop, which indexes both arrays with the same i. Elements are
        // compared by position, so a different sort order also counts as a difference.
        if (a.size() != b.size())
            return path + u": "_s + QString::number(a.size()) + u" elements against "_s + QString::number(b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString found = firstDifference(a.at(i), b.at(i), path + u'[' + QString::number(i) + u']');
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    // Strings, numbers, booleans and null end here. QJsonDocument can hold only an array or an
    // object, hence the one-element array around each value in the message.
    if (ours != bare)
        return path + u": "_s + QString::fromUtf8(QJsonDocument(QJsonArray{ours}).toJson(QJsonDocument::Compact)) + u" against "_s
               + QString::fromUtf8(QJsonDocument(QJsonArray{bare}).toJson(QJsonDocument::Compact));
    return {};
}

// Dies unless both sides wrote the same document: a bare side that drifts from
// the reply would time lighter (or heavier) work than the route must do.
void requireSameDocument(const char *label, const QByteArray &ours, const QByteArray &bare)
{
    // Both parses report into the same variable, so it has to be read after the first one before
    // the second overwrites it.
    QJsonParseError error;
    const QJsonDocument oursDocument = QJsonDocument::fromJson(ours, &error);
    if (error.error != QJsonParseError::NoError)
        die(u"%1: the reply is not JSON: %2"_s.arg(QLatin1String(label), error.errorString()));
    const QJsonDocument bareDocument = QJsonDocument::fromJson(bare, &error);
    if (error.error != QJsonParseError::NoError)
        die(u"%1: the bare document is not JSON: %2"_s.arg(QLatin1String(label), error.errorString()));
    // Both roots are read as objects, matching the envelope of bareReply; "$" names the root in
    // the reported path.
    const QString difference = firstDifference(oursDocument.object(), bareDocument.object(), u"$"_s);
    if (!difference.isEmpty())
        die(u"%1: the bare side's document differs from the reply at %2"_s.arg(QLatin1String(label), difference));
}

// One line of the result table: both sides' times in milliseconds and the size of the document
// each produced. The label is only pointed to, so it has to be a string literal or live as long as
// the row.
struct Row
{
    const char *label;
    Stats ours;
    Stats bare;
    qsizetype bytes = 0;
    qsizetype bareBytes = 0;
};

Row measure(const char *label, int runs, const std::function<QByteArray()> &oursWork, const std::function<QByteArray()> &bareWork)
{
    qsizetype bytes = 0;
    qsizetype bareBytes = 0;
    // The sizes are overwritten by every run, so the row keeps those of each side's last one. The
    // data does not change while a pair is measured.
    const SideTimes times = alternateSides(2, runs, [&] { bytes = oursWork().size(); }, [&] { bareBytes = bareWork().size(); });
    return {label, statsOf(times.ours, 1e6), statsOf(times.bare, 1e6), bytes, bareBytes};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_server_lists");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder folder("server_lists", dirArgument(argc, argv));
    QTimer heartbeat;
    // No slot is connected; the timeouts merely wake the thread's event loop every 100 ms whenever
    // it is running.
    heartbeat.start(100);

    const QString databasePath = folder.filePath(u"stand_in.db"_s);
    SeededStandIn standIn = seedStandIn(databasePath, Password);
    BackendServer &server = *standIn.server;
    const SeedResult &seed = standIn.seed;
    if (!server.start())
        die(server.lastError());
    const qint64 branch = seed.branchIds.value(0);
    Database &db = server.database();
    // Id and name together, because each order line stores both.
    QList<QPair<qint64, QString>> menu;
    {
        QSqlQuery items = db.exec(u"SELECT id, name FROM menu_items WHERE tenant_id = ? AND branch_id = ? ORDER BY id"_s,
                                  {seed.tenantId, branch});
        while (items.next())
            menu.append({items.value(0).toLongLong(), items.value(1).toString()});
    }
    // addOrders takes line numbers modulo the menu's size and uses its first item as the add-on,
    // so it cannot work with an empty menu.
    if (menu.isEmpty())
        die(u"the stand-in has no menu"_s);

    // Signed in once, with the branch set before the first measured request, so the timings
    // contain no login.
    StandInClient client(server.baseUrl());
    client.signIn(demo::AdminEmail, Password);
    client.setBranch(branch);

    openBareSqlite(databasePath, BareConnection);
    const QString scope = u"tenant_id = ? AND branch_id = ?"_s;
    // The bare counterpart of the kitchen route's choice of orders. It has the same two
    // placeholders as `scope`, so `scopeValues` serves both.
    const QString active = u"tenant_id = ? AND branch_id = ? AND status IN ('Pending', 'Preparing')"_s;
    const QVariantList scopeValues{seed.tenantId, branch};
    // These four run again at every size. They capture by reference and read whatever the tables
    // hold at that moment, so the calls below have to stay in step with the fills.
    const auto oursAll = [&] { return client.get(u"orders"_s, u"per_page=-1"_s); };
    const auto bareAll = [&] { return bareAllOrders(scope, scopeValues); };
    const auto oursActive = [&] { return client.get(u"kds/active-orders"_s); };
    // Oldest first, the reverse of the all-orders list. The two scopeValues fill the placeholders
    // of the condition and of the menu queries.
    const auto bareActive = [&] { return bareReply(bareOrders(active, scopeValues, u"created_at ASC, id ASC"_s, scopeValues)); };

    // All of the first thousand are open, so the same rows serve both lists at this size.
    addOrders(db, seed.tenantId, branch, menu, 1000, u"Pending"_s, 0);
    // Checked once per route, before anything is timed, so a difference stops the bench early. The
    // later sizes are not compared again; their added orders differ in status, payment status and
    // numbering only.
    requireSameDocument("all orders, 1,000", oursAll(), bareAll());
    requireSameDocument("active orders, 1,000 open", oursActive(), bareActive());
    // Both have to be measured before the next fill: this row is the base of the growth figures,
    // and the other shows the open orders without closed ones around them.
    const Row all1k = measure("all orders, 1,000", runs, oursAll, bareAll);
    const Row active1k = measure("active orders, 1,000 open", runs, oursActive, bareActive);

    // Numbers 1000 to 9999, all closed, so the active list should stay as it was while the table
    // grows tenfold.
    addOrders(db, seed.tenantId, branch, menu, 9000, u"Completed"_s, 1000);
    // Fewer runs for the larger lists to keep the bench short, but at least three: 10 runs become
    // 5 here, and 4 become 3.
    const int bigRuns = std::max(3, runs / 2);
    const Row all10k = measure("all orders, 10,000", bigRuns, oursAll, bareAll);
    // Keeps the full number of runs, as this reply still holds only open orders. Set against
    // active1k, it shows what the closed orders around them cost.
    const Row active10k = measure("active orders, 1,000 of 10,000", runs, oursActive, bareActive);

    // Numbers 10000 to 49999, which brings the written orders to 50,000.
    addOrders(db, seed.tenantId, branch, menu, 40000, u"Completed"_s, 10000);
    const int largestRuns = std::max(3, runs / 3);
    const Row all50k = measure("all orders, 50,000", largestRuns, oursAll, bareAll);

    std::printf("bench_server_lists: %d runs (%d at 10,000, %d at 50,000), folder %s\n", runs, bigRuns, largestRuns,
                qPrintable(folder.path()));
    printComparisonHeader("ms");
    bool within = true;
    for (const Row *row : {&all1k, &active1k, &all10k, &active10k, &all50k}) {
        // The call stands before &&, so a row over the limit does not keep later rows from being
        // printed.
        within = printComparison(row->label, row->ours, row->bare, 3.0) && within;
        std::printf("%-30s reply %.1f KiB, bare document %.1f KiB\n", "", double(row->bytes) / 1024.0,
                    double(row->bareBytes) / 1024.0);
    }
    // Growth is each side's median over its own median at 1,000. If ours goes from 20 to 220 ms
    // (11x) and the bare side from 10 to 100 ms (10x), the last figure is 1.10, within the aim.
    // Dividing by the bare growth takes out slowdowns that both sides share.
    for (const Row *row : {&all10k, &all50k}) {
        const double growth = row->ours.median / all1k.ours.median;
        const double bareGrowth = row->bare.median / all1k.bare.median;
        // Skips the common start of the label to print only the size, such as "10,000". This works
        // just for rows whose label begins with "all orders, ", as these two do.
        std::printf("all orders 1,000 -> %s: ours %.1fx, bare %.1fx, %.2f of bare's (aim: linear, at most 1.2)\n",
                    row->label + std::strlen("all orders, "), growth, bareGrowth, growth / bareGrowth);
    }
    // The verdict covers the 3x ratio alone; the growth figures are printed but do not change it.
    std::printf("%s\n", within ? "every list within 3x of the bare query and write" : "SOME LIST ABOVE 3x");

    closeBareSqlite(BareConnection);
    // Ends with 0 even when a list is above 3x, so a script has to read the printed verdict. Only
    // die() ends the bench earlier.
    return 0;
}

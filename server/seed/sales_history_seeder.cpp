/*
 * Writes past orders, with their lines and payments, for each seeded branch inside a single
 * transaction. It first gathers the staff ids to draw from, then walks branch by branch, day by
 * day from the oldest, and builds each order completely before inserting it. Apart from the
 * passwords, the random choices come from one HistoryDice, so the order of the draws is part of
 * the result: a draw added or moved changes what follows it. Amounts are rounded to cents at each
 * step, so that the stored lines, subtotal, tax and total agree with each other.
 */
#include "server/seed/sales_history_seeder.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <random>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "server/store/password_hasher.h"
#include "server/store/user_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

//! The history's own dice: mt19937 gives the same numbers everywhere, and
//! these draws use nothing whose result depends on the standard library.
class HistoryDice
{
public:
    explicit HistoryDice(quint32 seed) : m_engine(seed) {}
    //! 0 <= n < bound.
    int below(int bound) { return bound <= 1 ? 0 : int(m_engine() % quint32(bound)); }
    //! 0 <= x < 1.
    double unit() { return double(m_engine()) / 4294967296.0; }
    //! An index drawn by weight.
    int weighted(const QList<int> &weights)
    {
        // With weights 55, 30, 15 the total is 100. A roll of 60 is not below 55, so 5 is left
        // over; 5 is below 30, and index 1 is returned.
        int total = 0;
        for (int w : weights)
            total += w;
        int roll = below(total);
        for (int i = 0; i < weights.size(); ++i) {
            if (roll < weights.at(i))
                return i;
            roll -= weights.at(i);
        }
        // Reached when the weights are all zero, which gives the last index. An empty list would
        // give -1, so callers must pass at least one weight.
        return int(weights.size()) - 1;
    }

private:
    // One engine serves all the draws. below() takes no number from it when the bound is 1 or
    // less, so a menu of one dish moves the sequence differently from a menu of two.
    std::mt19937 m_engine;
};

// A menu item reduced to what an order line keeps of it.
struct HistoryDish {
    qint64 id = 0;
    QString name;
    double price = 0;
};

//! Share of a day's orders by hour, 8:00 to 22:59: lunch and dinner peaks.
const QList<int> HistoryHourWeights{2, 3, 4, 6, 12, 16, 13, 6, 4, 4, 7, 12, 17, 15, 7};
// Added to the index drawn from HistoryHourWeights, so the two must change together: index 12,
// with weight 17 out of 128, is the hour from 20:00, and the last index, 14, is 22:00.
constexpr int HistoryFirstHour = 8;
//! Tax on a line total (the demo's two 2.5 % taxes).
constexpr double HistoryTaxRate = 0.05;

// Rounds to two decimals with halves going away from zero, so 12.346 becomes 12.35.
double historyMoney(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// The fixed ORDER BY matters because dishes are picked by their index in this list; without it the
// same draw could land on another dish. Add-ons and free items are left out.
QList<HistoryDish> historyDishes(const Database &db, qint64 branchId)
{
    QList<HistoryDish> dishes;
    QSqlQuery rows = db.exec(QStringLiteral("SELECT id, name, price FROM menu_items WHERE branch_id = ? AND is_addon = 0 AND price > 0"
                                            " ORDER BY category_id, id"),
                             {branchId});
    while (rows.next())
        dishes.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toDouble()});
    return dishes;
}

} // namespace

// Meant to run once on a database: the waiters' emails and the client_order_uuid values are fixed
// texts, so a second run would write the same ones again.
SalesHistorySeed seedSalesHistory(BackendServer &server, const SeedResult &seed, const SalesHistoryOptions &options)
{
    Database &db = server.database();
    // The zone is settled before the clock, because the date of `now` in that zone decides which
    // day counts as today.
    const QTimeZone zone = options.zone.isValid() ? options.zone : server.options().timeZone;
    const QDateTime now = (options.now.isValid() ? options.now : server.now()).toTimeZone(zone);
    HistoryDice dice(options.seed);
    SalesHistorySeed result;
    // Leaves before the transaction, so that asking for no orders does not add the waiter accounts
    // either.
    if (options.days <= 0 || options.ordersPerDay <= 0)
        return result;

    db.transaction([&] {
        // Who takes the orders: the demo accounts that serve, and three waiters of
        // the history alone (their passwords are random and never shown).
        QList<qint64> staff;
        for (const SeededAccount &account : seed.accounts) {
            if (account.email != demo::KitchenEmail)
                staff << account.userId;
        }
        const PasswordHasher hasher(server.options().passwordIterations);
        UserRepository users(db, hasher);
        const QStringList names{QStringLiteral("Asha Rao"), QStringLiteral("Vikram Singh"), QStringLiteral("Neha Iyer")};
        for (int i = 0; i < names.size(); ++i) {
            QByteArray secret(18, Qt::Uninitialized);
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), 4);
            // The new waiters belong to the first branch, but orders of every branch are drawn
            // from this same list.
            staff << users.create(NewUser{names.at(i), QStringLiteral("history.waiter%1@brivanta.test").arg(i + 1),
                                          QString::fromLatin1(secret.toBase64()), seed.tenantId, seed.branchIds.value(0),
                                          {QStringLiteral("waiter")},
                                          {QStringLiteral("manage_pos"), QStringLiteral("view_order_history"), QStringLiteral("view_tables")},
                                          true});
        }

        const QStringList types{QStringLiteral("Dine-in"), QStringLiteral("Takeaway"), QStringLiteral("Delivery")};
        // Matches `types` by position. The weights add up to 100, so they read as percentages;
        // methodWeights pairs with `methods` in the same way.
        const QList<int> typeWeights{55, 30, 15};
        const QStringList methods{QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("UPI")};
        const QList<int> methodWeights{35, 30, 35};
        // Counts on across the branches, which keeps client_order_uuid and the HIST numbers
        // distinct over the whole history.
        int serial = 0;
        for (int b = 0; b < seed.branchIds.size(); ++b) {
            const qint64 branchId = seed.branchIds.at(b);
            const QList<HistoryDish> dishes = historyDishes(db, branchId);
            // Without a dish to sell, dishes.at() below would have no valid index.
            if (dishes.isEmpty())
                continue;
            // The second branch is smaller.
            const double branchShare = b == 0 ? 1.0 : 0.6;
            // Counts down to 0, which is today, so 90 days start 89 days back. Days are written
            // oldest first, but the orders within one day are not sorted by time.
            for (int back = options.days - 1; back >= 0; --back) {
                const QDate day = now.date().addDays(-back);
                const int weekday = day.dayOfWeek();
                // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so 6 and 7 are the weekend
                // and 5 is Friday.
                const double busy = weekday >= 6 ? 1.5 : (weekday == 5 ? 1.2 : 1.0);
                const double swing = 0.85 + 0.3 * dice.unit();
                // With 40 orders a day and a swing of 1.0, a Saturday gives 40 * 1.5 = 60 orders
                // in the first branch and 40 * 0.6 * 1.5 = 36 in another.
                const int count = std::max(1, int(std::lround(options.ordersPerDay * branchShare * busy * swing)));
                for (int n = 0; n < count; ++n) {
                    const int hour = HistoryFirstHour + dice.weighted(HistoryHourWeights);
                    // The hour belongs to the local clock of `zone`; converting to UTC comes
                    // after, so the peaks stay at local lunch and dinner time.
                    const QDateTime at = QDateTime(day, QTime(hour, dice.below(60), dice.below(60)), zone).toUTC();
                    // A skipped order has used only its time draws, so how many are skipped also
                    // shifts the draws of the branches that follow.
                    if (at > now) {
                        continue; // today's orders stop at the present
                    }
                    const QString type = types.at(dice.weighted(typeWeights));
                    const qint64 waiter = staff.at(dice.below(int(staff.size())));
                    // Rolls 0 to 3 out of 100 cancel the order, which is 4 %.
                    const bool cancelled = dice.below(100) < 4;

                    struct Line {
                        HistoryDish dish;
                        int quantity = 1;
                    };
                    QList<Line> lines;
                    // The drawn index plus one gives one to four lines. Dishes are drawn
                    // independently, so one dish can stand on two lines.
                    const int lineCount = 1 + dice.weighted({30, 35, 25, 10});
                    for (int l = 0; l < lineCount; ++l)
                        lines.append({dishes.at(dice.below(int(dishes.size()))), 1 + dice.weighted({70, 22, 8})});
                    double subtotal = 0;
                    // Each line is rounded before it is added, exactly as it is stored in
                    // order_items below, so the subtotal matches the sum of the stored lines.
                    for (const Line &line : lines)
                        subtotal += historyMoney(line.dish.price * line.quantity);
                    subtotal = historyMoney(subtotal);
                    // A subtotal of 240.00 gives 12.00 tax and a total of 252.00.
                    const double tax = historyMoney(subtotal * HistoryTaxRate);
                    const double total = historyMoney(subtotal + tax);
                    // Drawn for cancelled orders too, although they store no method, so cancelling
                    // does not change the number of draws.
                    const QString method = methods.at(dice.weighted(methodWeights));
                    const QString stamp = isoUtc(at);
                    const QString table = type == QLatin1String("Dine-in") ? QStringLiteral("T%1").arg(1 + dice.below(8)) : QString();

                    // A cancelled order keeps its amounts but has nothing paid and NULL for
                    // payment status and method.
                    const qint64 orderId = db.insert(
                        QStringLiteral("INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_number, status, payment_status,"
                                       " order_type, subtotal, tax_amount, discount_total, total_price, paid_amount, payment_method,"
                                       " created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)"),
                        {seed.tenantId, branchId, QStringLiteral("sales-history-%1").arg(++serial), table.isEmpty() ? QVariant() : table,
                         cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Completed"),
                         cancelled ? QVariant() : QStringLiteral("Paid"), type, subtotal, tax, total, cancelled ? 0.0 : total,
                         cancelled ? QVariant() : method, waiter, stamp, stamp});
                    for (const Line &line : lines) {
                        db.insert(QStringLiteral("INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price, line_subtotal)"
                                                 " VALUES (?, ?, ?, ?, ?, ?)"),
                                  {orderId, line.dish.id, line.dish.name, line.quantity, line.dish.price,
                                   historyMoney(line.dish.price * line.quantity)});
                    }
                    if (!cancelled) {
                        // Cash is handed over in the next full hundred: a total of 252.00 is paid
                        // with 300 and returns 48.00, while exactly 300.00 returns nothing.
                        const double tendered = method == QLatin1String("Cash") ? std::ceil(total / 100.0) * 100.0 : total;
                        db.insert(QStringLiteral("INSERT INTO payments (order_id, payment_method, amount, amount_tendered, change_amount,"
                                                 " transaction_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                  {orderId, method, total, tendered, historyMoney(tendered - total),
                                   method == QLatin1String("Cash") ? QVariant() : QStringLiteral("HIST-%1").arg(serial), stamp});
                    } else {
                        ++result.cancelled;
                    }
                    ++result.ordersByBranch[branchId];
                }
            }
        }
    });
    return result;
}

} // namespace brivanta::server

// Cost of the order list's first page on a terminal that keeps many orders of
// its own (created offline, not yet synced).
//
//   bench_order_list [runs] [--dir PATH]     (default 50 runs)
//
// 5,000 local orders (three lines each, the written form the terminal keeps)
// sit in the offline store in the working folder. Page 1 of the orders screen's
// default query is fetched through OrderService::fetchOrders:
//
//   offline   the device offline: the cached backend page merged with the
//             local orders of the page;
//   online    against the stand-in in this process: GET /orders, then the same
//             merge.
//
// The bare side reads what the page shows with no layer of ours: one SQL query
// for the newest local rows of one page and one COUNT on a table of the same
// rows (same folder, same durability), each row parsed with QJsonDocument; for
// the online row it also GETs the same backend page with a plain
// QNetworkAccessManager. Runs alternate after a warm-up. Aim: under 20 ms at
// the median, within 3x of the bare side.

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include "core/network/connectivity.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/pos/providers/order_providers.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"
#include "tests/support/order_service_test_access.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int LocalOrders = 5000;
const QString BareConnection = u"bench_order_list_bare"_s;

OrderData localOrder(int n, const QDateTime &createdAt)
{
    OrderData order;
    order.id = 900'000'000 + n;
    order.localUuid = u"offline-order-%1"_s.arg(n, 6, 10, QLatin1Char('0'));
    order.isOffline = true;
    order.tableNumber = u"T%1"_s.arg(n % 30 + 1);
    order.status = n % 4 == 0 ? u"Completed"_s : u"Pending"_s;
    order.paymentStatus = n % 4 == 0 ? u"Paid"_s : u"Unpaid"_s;
    order.orderType = u"Dine-in"_s;
    order.guestName = u"Guest %1"_s.arg(n);
    order.guestPhone = u"98%1"_s.arg(n, 8, 10, QLatin1Char('0'));
    order.createdAt = createdAt;
    for (int line = 0; line < 3; ++line) {
        OrderItemData item;
        item.id = line + 1;
        item.menuItemId = 10 + line;
        item.name = QStringList{u"Paneer Tikka"_s, u"Veg Biryani"_s, u"Mango Lassi"_s}[line];
        item.quantity = 1 + line;
        item.price = 140.0;
        item.lineSubtotal = 140.0 * (1 + line);
        item.lineId = u"%1-%2"_s.arg(n).arg(line);
        order.items.append(item);
    }
    order.subtotal = 840.0;
    order.taxAmount = 42.0;
    order.totalPrice = 882.0;
    return order;
}

QCoro::Task<int> bareGet(QNetworkAccessManager *network, QNetworkRequest request)
{
    QNetworkReply *reply = network->get(request);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument page = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    co_return page.isObject() ? status : 0;
}

// The newest rows of one page and the count, parsed, with no layer of ours.
qsizetype bareLocalPage(QSqlQuery &rows, QSqlQuery &count, qint64 userId, qint64 branchId)
{
    rows.bindValue(0, userId);
    rows.bindValue(1, branchId);
    if (!rows.exec())
        die(rows.lastError().text());
    qsizetype parsed = 0;
    while (rows.next())
        parsed += QJsonDocument::fromJson(rows.value(0).toString().toUtf8()).isObject() ? 1 : 0;
    rows.finish();
    count.bindValue(0, userId);
    count.bindValue(1, branchId);
    if (!count.exec() || !count.next())
        die(count.lastError().text());
    parsed += count.value(0).toInt() > 0 ? 0 : -1;
    count.finish();
    return parsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_order_list");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 50);
    constexpr int warmup = 3;
    WorkFolder folder("order_list", dirArgument(argc, argv));
    QTimer heartbeat;
    heartbeat.start(100);

    Terminal terminal(folder.filePath(u"databases"_s));
    auto service = terminal.container().read(orderServiceProvider);
    const qint64 userId = terminal.user().id;
    const qint64 branchId = terminal.user().branchId.value_or(0);

    // The orders screen's default query: yesterday and today.
    const QDate today = QDate::currentDate();
    OrderListQuery query;
    query.dateFrom = today.addDays(-1).toString(Qt::ISODate);
    query.dateTo = today.toString(Qt::ISODate);

    QSqlDatabase bare = openBareSqlite(folder.filePath(u"bare.db"_s), BareConnection);
    {
        QSqlQuery q(bare);
        if (!q.exec(u"CREATE TABLE local_orders (id INTEGER PRIMARY KEY, local_order_id INTEGER UNIQUE, local_uuid TEXT UNIQUE,"
                    " user_id INTEGER, tenant_id INTEGER, branch_id INTEGER, order_json TEXT, updated_at TEXT)"_s)
            || !q.exec(u"CREATE INDEX local_orders_scope ON local_orders (user_id, branch_id, updated_at)"_s))
            die(q.lastError().text());
    }
    {
        QSqlQuery insert(bare);
        insert.prepare(u"INSERT INTO local_orders (local_order_id, local_uuid, user_id, tenant_id, branch_id, order_json, updated_at)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
        const QDateTime start = QDateTime(today.addDays(-1), QTime(9, 0));
        bare.transaction();
        for (int n = 0; n < LocalOrders; ++n) {
            const OrderData order = localOrder(n, start.addSecs(n * 17));
            OrderServiceTestAccess::saveLocalOrder(*service, order);
            for (const QVariant &value : QVariantList{order.id, *order.localUuid, userId, terminal.user().tenantId.value_or(0), branchId,
                                                      QString::fromUtf8(Json::write(order.toJson())),
                                                      order.createdAt.toUTC().toString(Qt::ISODateWithMs)})
                insert.addBindValue(value);
            if (!insert.exec())
                die(insert.lastError().text());
        }
        bare.commit();
    }
    QSqlQuery bareRows(bare);
    bareRows.setForwardOnly(true);
    bareRows.prepare(u"SELECT order_json FROM local_orders WHERE user_id = ? AND branch_id = ? ORDER BY updated_at DESC LIMIT 20"_s);
    QSqlQuery bareCount(bare);
    bareCount.setForwardOnly(true);
    bareCount.prepare(u"SELECT COUNT(*) FROM local_orders WHERE user_id = ? AND branch_id = ?"_s);

    QNetworkAccessManager network;
    QUrl pageUrl(terminal.apiBase().toString() + u"/orders"_s);
    pageUrl.setQuery(u"date_from=%1&date_to=%2&page=1&per_page=20"_s.arg(*query.dateFrom, *query.dateTo));
    QNetworkRequest pageRequest(pageUrl);
    pageRequest.setRawHeader("Accept", "application/json");
    pageRequest.setRawHeader("Authorization", "Bearer " + terminal.token().toUtf8());
    pageRequest.setRawHeader("X-Branch-ID", QByteArray::number(branchId));

    std::vector<qint64> onlineOurs, onlineBare, offlineOurs, offlineBare;
    qsizetype shown = 0;
    int total = 0;
    for (int i = -warmup; i < runs; ++i) {
        terminal.connectivity().setResults({ConnectionKind::Wifi});
        qint64 on = 0;
        qint64 onBare = 0;
        inTurn(i + warmup, [&] {
            on = timed([&] {
                const OrderPage page = finish(service->fetchOrders(query));
                shown = page.orders.size();
                total = page.total;
            });
            settle();
        }, [&] {
            onBare = timed([&] {
                if (finish(bareGet(&network, pageRequest)) != 200)
                    die(u"the bare page request failed"_s);
                bareLocalPage(bareRows, bareCount, userId, branchId);
            });
            settle();
        });
        terminal.connectivity().setResults({ConnectionKind::None});
        qint64 off = 0;
        qint64 offBare = 0;
        inTurn(i + warmup, [&] {
            off = timed([&] { finish(service->fetchOrders(query)); });
            settle();
        }, [&] { offBare = timed([&] { bareLocalPage(bareRows, bareCount, userId, branchId); }); });
        if (i < 0)
            continue;
        onlineOurs.push_back(on);
        onlineBare.push_back(onBare);
        offlineOurs.push_back(off);
        offlineBare.push_back(offBare);
    }
    if (total < LocalOrders)
        die(u"page 1 counted %1 orders, fewer than the local ones"_s.arg(total));

    std::printf("bench_order_list: page 1 with %d local orders, %d runs, %lld orders shown, total %d, folder %s\n", LocalOrders,
                runs, qint64(shown), total, qPrintable(folder.path()));
    printComparisonHeader("ms");
    const Stats online = statsOf(onlineOurs, 1e6);
    const Stats offline = statsOf(offlineOurs, 1e6);
    printComparison("page 1 online", online, statsOf(onlineBare, 1e6), 3.0);
    printComparison("page 1 offline", offline, statsOf(offlineBare, 1e6), 3.0);
    std::printf("median under 20 ms: online %s, offline %s\n", online.median < 20 ? "yes" : "NO", offline.median < 20 ? "yes" : "NO");

    bareRows = QSqlQuery();
    bareCount = QSqlQuery();
    bare = QSqlDatabase();
    closeBareSqlite(BareConnection);
    return 0;
}

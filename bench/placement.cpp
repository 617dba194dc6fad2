// Cost of placing an order, against the work it cannot avoid.
//
//   bench_placement [--offline-runs N] [--online-runs N] [--dir PATH]
//
// Offline: OrderService::placeOrder with the device offline (offline quote from
// the cached tax rules, queue row, local order, patched dashboard and report
// copies) beside one bare SQLite transaction with the same writes (the queue
// row, the local order and the five cache entries, texts prepared beforehand)
// on a database in the same folder with the store's durability (write-ahead
// log, full synchronous commits). Meant to stay within 3x.
//
// Both on one signed-in terminal with the features registered as the
// application registers them.
//
// Online: OrderService::placeOrder against the backend stand-in running in this
// process on 127.0.0.1 (on a thread of its own), beside a bare POST of the same
// body with the same headers through a QNetworkAccessManager. Meant to stay
// within 1.5x.
//
// Runs alternate between the two sides, and which goes first alternates, so
// both see the same disk and server conditions; medians and 99th percentiles
// are printed. The working folder follows bench support's rule (--dir, else
// $BRIVANTA_BENCH_DIR, else the current folder).

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <QCoroNetworkReply>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/utils/json.h"
#include "features/analytics/providers/offline_order_analytics.h"
#include "features/auth/providers/auth_providers.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_providers.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"
#include "tests/support/order_service_test_access.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using namespace brivanta::bench;

namespace {

CartItem cartLine(const MenuItem &item, int quantity)
{
    CartItem line;
    line.menuItem = item;
    line.basePrice = item.price;
    line.unitPrice = item.price;
    line.quantity = quantity;
    line.lineId = buildLineId(item.id, {}, std::nullopt);
    return line;
}

QCoro::Task<int> barePost(QNetworkAccessManager *network, QNetworkRequest request, QByteArray body)
{
    QNetworkReply *reply = network->post(request, body);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->readAll();
    reply->deleteLater();
    co_return status;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    dropDebugLines();
    QCommandLineParser parser;
    parser.addOption({u"offline-runs"_s, u"Offline placements."_s, u"N"_s, u"200"_s});
    parser.addOption({u"online-runs"_s, u"Online placements."_s, u"N"_s, u"150"_s});
    parser.addOption({u"dir"_s, u"Folder of the databases."_s, u"PATH"_s});
    parser.process(app);
    const int offlineRuns = std::max(1, parser.value(u"offline-runs"_s).toInt());
    const int onlineRuns = std::max(1, parser.value(u"online-runs"_s).toInt());
    setProgramName("bench_placement");
    const WorkFolder folder("placement", parser.value(u"dir"_s));
    constexpr int warmup = 5;

    // One signed-in waiter's terminal against the stand-in (on a thread of
    // its own), with the features registered as the application registers
    // them: the session's scope, the offline copies the dashboard and the
    // reports keep, the tax rules the offline quote reads.
    Terminal terminal(folder.filePath(u"databases"_s));
    ProviderContainer &container = terminal.container();
    ManualConnectivityMonitor *monitor = &terminal.connectivity();
    const QUrl apiBase = terminal.apiBase();
    const User user = terminal.user();

    auto api = container.read(ApiClient::provider);
    const QueryParams all{{u"per_page"_s, u"-1"_s}};
    QList<MenuItem> menu;
    for (const JsonValue &v : finish(api->get(u"/menu-items"_s, all)).data().toArray())
        menu.append(MenuItem::fromJson(Json::asStringKeyedMap(v)));
    QList<Category> categories;
    for (const JsonValue &v : finish(api->get(u"/categories"_s, all)).data().toArray())
        categories.append(Category::fromJson(Json::asStringKeyedMap(v)));
    if (menu.size() < 3)
        die(u"the stand-in has no menu"_s);
    const QList<CartItem> cart{cartLine(menu[0], 2), cartLine(menu[1], 1), cartLine(menu[2], 3)};
    // What a terminal has cached by the time it places orders offline.
    finish(container.read(managedTaxesServiceProvider)->getActiveTaxes());
    container.read(offlinePosCacheServiceProvider)->cacheCategories(categories);
    // Without the session's scope nothing is stored, and every offline quote
    // would fetch the rules over the network: not the application's path.
    if (!storedActiveTaxRules(container))
        die(u"the terminal keeps no tax rules for its offline quotes"_s);
    auto service = container.read(orderServiceProvider);

    // ---------------------------------------------------------------- offline

    QSqlDatabase bare = openBareSqlite(folder.filePath(u"bare.db"_s), u"bench_placement_bare"_s);
    {
        QSqlQuery q(bare);
        for (const QString &sql :
             {u"CREATE TABLE queue (id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, user_id INTEGER, tenant_id INTEGER,"
              " branch_id INTEGER, payload_json TEXT, status TEXT, attempt_count INTEGER, last_error TEXT, created_at TEXT, updated_at TEXT)"_s,
              u"CREATE TABLE local_orders (local_order_id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, user_id INTEGER,"
              " tenant_id INTEGER, branch_id INTEGER, order_json TEXT, updated_at TEXT)"_s,
              u"CREATE TABLE cache (user_id INTEGER, branch_id INTEGER, resource_key TEXT, tenant_id INTEGER,"
              " payload_json TEXT, updated_at TEXT, PRIMARY KEY (user_id, branch_id, resource_key))"_s}) {
            if (!q.exec(sql))
                die(q.lastError().text());
        }
    }
    QSqlQuery bareQueue = prepareOrDie(bare, u"INSERT INTO queue (local_uuid, user_id, tenant_id, branch_id, payload_json, status,"
                                            " attempt_count, last_error, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    QSqlQuery bareLocal = prepareOrDie(bare, u"INSERT OR REPLACE INTO local_orders (local_order_id, local_uuid, user_id, tenant_id,"
                                            " branch_id, order_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    QSqlQuery bareCache = prepareOrDie(bare, u"INSERT OR REPLACE INTO cache (user_id, branch_id, resource_key, tenant_id, payload_json,"
                                            " updated_at) VALUES (?, ?, ?, ?, ?, ?)"_s);

    // The texts the bare side writes: an order as the terminal keeps it and
    // dashboard payloads of the size one placement leaves behind.
    const PricingQuote quote = finish(service->quoteCart(cart, std::nullopt, false));
    const OrderData sample = buildOfflineOrderSnapshot(cart, 900'000'001, u"sample"_s, u"Takeaway"_s, quote, std::nullopt, {}, QDateTime::currentDateTime());
    const QString orderJson = QString::fromUtf8(Json::write(sample.toJson()));
    const QString queueJson = QString::fromUtf8(
        Json::write(attachOfflineMeta(buildCreateOrderPayload(cart, u"sample"_s, u"Takeaway"_s, std::nullopt, std::nullopt), sample)));
    OfflineOrderAnalytics::AnalyticsOrder analytics;
    analytics.items = cart;
    analytics.total = quote.total;
    analytics.createdAt = sample.createdAt;
    analytics.orderType = u"Takeaway"_s;
    analytics.user = user;
    const QString summaryJson = QString::fromUtf8(Json::write(OfflineOrderAnalytics::mergeAnalyticsSummary({}, analytics)));
    const QString rowsJson = QString::fromUtf8(Json::write(JsonValue(JsonList{OfflineOrderAnalytics::mergeSalesTrend({}, analytics).value(0)})));
    const QString stamp = u"2025-03-01T09:15:02.123Z"_s;
    const qint64 userId = user.id;
    const qint64 tenantId = user.tenantId.value_or(0);
    const qint64 branchId = user.branchId.value_or(0);

    std::vector<qint64> offlineOurs;
    std::vector<qint64> offlineBare;
    monitor->setResults({ConnectionKind::None});
    for (int i = -warmup; i < offlineRuns; ++i) {
        OrderPlacementResult result;
        qint64 ours = 0;
        qint64 bareTime = 0;
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        inTurn(i, [&] {
            ours = timed([&] { result = finish(service->placeOrder(cart, u"Takeaway"_s)); });
            if (!result.queuedOffline)
                die(u"an offline placement was not queued: "_s + result.message);
            settle();
        }, [&] {
            bareTime = timed([&] {
                if (!bare.transaction())
                    die(bare.lastError().text());
                execOrDie(bareQueue, {uuid, userId, tenantId, branchId, queueJson, u"pending"_s, 0, QVariant(QMetaType::fromType<QString>()), stamp, stamp});
                execOrDie(bareLocal, {qint64(900'000'000) + i + warmup, uuid, userId, tenantId, branchId, orderJson, stamp});
                for (const QString &key : {u"analytics_summary"_s, u"analytics_sales_trend"_s, u"report_summary_x"_s,
                                           u"report_category_performance_x"_s, u"report_staff_performance_x"_s})
                    execOrDie(bareCache, {userId, branchId, key, tenantId, key == u"analytics_summary" ? summaryJson : rowsJson, stamp});
                if (!bare.commit())
                    die(bare.lastError().text());
            });
            settle();
        });
        if (i < 0)
            continue;
        offlineOurs.push_back(ours);
        offlineBare.push_back(bareTime);
    }
    monitor->setResults({ConnectionKind::Wifi});
    settle();

    // ---------------------------------------------------------------- online

    QNetworkAccessManager network;
    QUrl ordersUrl = apiBase;
    ordersUrl.setPath(u"/api/orders"_s);
    QNetworkRequest request(ordersUrl);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + terminal.token().toUtf8());
    if (const auto branch = terminal.preferences().getInt(PrefKeys::branchId))
        request.setRawHeader("X-Branch-ID", QByteArray::number(*branch));
    request.setRawHeader("Origin", "http://127.0.0.1");
    request.setRawHeader("Referer", "http://127.0.0.1/");

    std::vector<qint64> onlineOurs;
    std::vector<qint64> onlineBare;
    for (int i = -warmup; i < onlineRuns; ++i) {
        OrderPlacementResult result;
        qint64 ours = 0;
        qint64 bareTime = 0;
        // A new uuid each time, so the backend creates an order as it does for ours.
        const QByteArray body = Json::write(
            buildCreateOrderPayload(cart, QUuid::createUuid().toString(QUuid::WithoutBraces), u"Takeaway"_s, std::nullopt, std::nullopt));
        inTurn(i, [&] {
            ours = timed([&] { result = finish(service->placeOrder(cart, u"Takeaway"_s)); });
            if (!result.success || result.queuedOffline)
                die(u"an online placement failed: "_s + result.message);
            settle();
        }, [&] {
            int status = 0;
            bareTime = timed([&] { status = finish(barePost(&network, request, body)); });
            if (status != 201)
                die(u"the bare post answered %1"_s.arg(status));
            settle();
        });
        if (i < 0)
            continue;
        onlineOurs.push_back(ours);
        onlineBare.push_back(bareTime);
    }

    std::printf("bench_placement: %d offline and %d online placements, folder %s\n", offlineRuns, onlineRuns, qPrintable(folder.path()));
    printComparisonHeader("us");
    const bool offlineWithin = printComparison("offline (queue+cache)", statsOf(offlineOurs), statsOf(offlineBare), 3.0);
    const bool onlineWithin = printComparison("online (POST /orders)", statsOf(onlineOurs), statsOf(onlineBare), 1.5);
    std::printf("offline %s 3x of the bare transaction; online %s 1.5x of the bare round trip\n", offlineWithin ? "within" : "ABOVE",
                onlineWithin ? "within" : "ABOVE");

    bareQueue = QSqlQuery();
    bareLocal = QSqlQuery();
    bareCache = QSqlQuery();
    bare = QSqlDatabase();
    closeBareSqlite(u"bench_placement_bare"_s);
    return 0;
}

// Cost of an offline edit of one menu item in a cached menu of 5,000 items.
//
//   bench_catalogue_offline [--runs N] [--items N] [--dir PATH]
//
// Ours: what ManagedMenuItemsService::saveMenuItem does once the request has
// failed for want of a network: the queued write and the patch of the stored
// menu ("menu_items:0"), in one transaction of the offline store
// (TrackedOfflineWrite::queueAndPatch). Bare: one SQLite transaction that
// writes the same bytes (the queue row and the patched menu text, prepared
// beforehand) to a database in the same folder with the store's journal and
// sync settings (WAL, synchronous FULL). Meant to stay within 2x.
//
// Also printed, without an aim: the whole service call with the backend
// refusing connections (the failed request included).
//
// Runs alternate between the two sides; medians and 99th percentiles are
// printed. The folder defaults to a temporary one in the current directory (a
// real disk rather than /tmp, which may live in memory).

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/json.h"
#include "app/feature_registration.h"
#include "features/auth/providers/session_controller.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

//! A menu row as the backend sends it, with two variations and an add-on.
JsonMap menuRow(qint64 id)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    row.insert(u"name"_s, u"Dish number %1 of the house"_s.arg(id));
    row.insert(u"slug"_s, u"dish-number-%1"_s.arg(id));
    row.insert(u"description"_s, u"Slow cooked with seasonal vegetables and a house spice blend"_s);
    row.insert(u"price"_s, 120.0 + double(id % 37));
    row.insert(u"image_path"_s, u"http://127.0.0.1:8787/storage/files/0123456789abcdef0123456789abcdef/dish-%1.jpg"_s.arg(id));
    row.insert(u"category_id"_s, qint64(1 + id % 12));
    JsonMap category;
    category.insert(u"id"_s, qint64(1 + id % 12));
    category.insert(u"name"_s, u"Category %1"_s.arg(1 + id % 12));
    row.insert(u"category"_s, category);
    row.insert(u"is_available"_s, true);
    row.insert(u"is_addon"_s, false);
    row.insert(u"has_variations"_s, true);
    row.insert(u"variation_type_id"_s, qint64(1));
    row.insert(u"prep_time_minutes"_s, qint64(15));
    JsonList variations;
    for (int v = 0; v < 2; ++v) {
        JsonMap variation;
        variation.insert(u"id"_s, id * 10 + v);
        variation.insert(u"name"_s, v == 0 ? u"Regular"_s : u"Large"_s);
        variation.insert(u"price"_s, 120.0 + double(id % 37) + 60.0 * v);
        variation.insert(u"is_available"_s, true);
        variation.insert(u"sort_order"_s, qint64(v));
        variations.append(variation);
    }
    row.insert(u"variations"_s, variations);
    JsonMap addon;
    addon.insert(u"id"_s, qint64(90000));
    addon.insert(u"name"_s, u"Extra cheese"_s);
    addon.insert(u"price"_s, 30.0);
    row.insert(u"addons"_s, JsonList{addon});
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Edits on each side."_s, u"N"_s, u"100"_s});
    parser.addOption({u"items"_s, u"Items of the cached menu."_s, u"N"_s, u"5000"_s});
    parser.addOption({u"dir"_s, u"Folder of the databases."_s, u"PATH"_s});
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    const int itemCount = std::max(1, parser.value(u"items"_s).toInt());
    setProgramName("bench_catalogue_offline");
    const WorkFolder folder("catalogue_offline", parser.value(u"dir"_s));
    constexpr int warmup = 5;

    // A port nothing listens on: every request is refused at once.
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost, 0))
        die(u"no free port"_s);
    QUrl apiBase;
    apiBase.setScheme(u"http"_s);
    apiBase.setHost(u"127.0.0.1"_s);
    apiBase.setPort(closed.serverPort());
    apiBase.setPath(u"/api"_s);
    closed.close();

    const QString databaseDir = folder.filePath(u"databases"_s);
    ProviderContainer container;
    overrideTerminalServices(container, apiBase, databaseDir, std::make_shared<InMemoryPreferencesStore>());
    registerFeatures(container);
    User manager;
    manager.id = 7;
    manager.name = u"Bench Manager"_s;
    manager.email = u"bench@brivanta.test"_s;
    manager.tenantId = 3;
    manager.branchId = 5;
    manager.roles = {u"manager"_s};
    manager.permissions = {u"manage_menu_items"_s};
    SessionController::publishSignedInUser(container, manager, false);

    // The cached menu a manager's terminal holds.
    JsonList menu;
    for (int i = 1; i <= itemCount; ++i)
        menu.append(menuRow(i));
    auto cache = container.read(offlineResourceCacheServiceProvider);
    const StoredList &list = CatalogueLists::menuItems;
    cache->cacheResource(menu, list.resourceKey, list.branchScoped);
    const qint64 menuBytes = Json::write(menu).size();

    // The edit: the middle item, renamed and repriced.
    ManagedMenuItemDraft edit;
    edit.id = itemCount / 2;
    edit.name = u"Dish of the day"_s;
    edit.slug = u"dish-of-the-day"_s;
    edit.categoryId = 3;
    edit.categoryName = u"Category 3"_s;
    edit.price = 245.5;
    edit.description = u"Changed while the network was away"_s;
    edit.hasVariations = true;
    edit.variationTypeId = 1;
    edit.variations = {MenuItemVariation{*edit.id * 10, u"Regular"_s, 245.5, true, 0}, MenuItemVariation{*edit.id * 10 + 1, u"Large"_s, 305.5, true, 1}};
    const QString path = u"/menu-items/%1"_s.arg(*edit.id);
    const JsonMap payload = edit.queuedPayload(true, std::nullopt);
    const QList<StoredListPatch> patches{StoredListPatches::replaceRows(list.resourceKey, {*edit.id}, edit.toOptimisticMap(*edit.id))};
    TrackedOfflineWrite writer(container);

    // The bare side writes the very texts the store ends up holding.
    JsonList patched = menu;
    patched[*edit.id - 1] = edit.toOptimisticMap(*edit.id);
    const QString patchedText = QString::fromUtf8(Json::write(patched));
    const QString payloadText = QString::fromUtf8(Json::write(payload));

    QSqlDatabase bare = openBareSqlite(folder.filePath(u"bare.db"_s), u"bench_catalogue_bare"_s);
    {
        QSqlQuery q(bare);
        for (const QString &sql : {u"CREATE TABLE queue (id INTEGER PRIMARY KEY, local_uuid TEXT UNIQUE, user_id INTEGER, tenant_id INTEGER,"
                                   " branch_id INTEGER, http_method TEXT, request_path TEXT, resource_key TEXT, payload_json TEXT,"
                                   " status TEXT, attempt_count INTEGER, last_error TEXT, created_at TEXT, updated_at TEXT)"_s,
                                   u"CREATE TABLE cache (user_id INTEGER, branch_id INTEGER, resource_key TEXT, tenant_id INTEGER,"
                                   " payload_json TEXT, updated_at TEXT, PRIMARY KEY (user_id, branch_id, resource_key))"_s}) {
            if (!q.exec(sql))
                die(q.lastError().text());
        }
    }
    QSqlQuery bareQueue = prepareOrDie(bare, u"INSERT INTO queue (local_uuid, user_id, tenant_id, branch_id, http_method, request_path,"
                                             " resource_key, payload_json, status, attempt_count, last_error, created_at, updated_at)"
                                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    QSqlQuery bareCache = prepareOrDie(bare, u"INSERT OR REPLACE INTO cache (user_id, branch_id, resource_key, tenant_id, payload_json,"
                                             " updated_at) VALUES (?, ?, ?, ?, ?, ?)"_s);
    const QString stamp = u"2025-03-01T09:15:02.123Z"_s;
    auto bareEdit = [&](const QString &uuid) {
        if (!bare.transaction())
            die(bare.lastError().text());
        execOrDie(bareQueue, {uuid, qint64(7), qint64(3), qint64(5), u"POST"_s, path, list.resourceKey, payloadText, u"pending"_s, 0,
                              QVariant(QMetaType::fromType<QString>()), stamp, stamp});
        execOrDie(bareCache, {qint64(7), qint64(5), list.resourceKey, qint64(3), patchedText, stamp});
        if (!bare.commit())
            die(bare.lastError().text());
    };

    const SideTimes times = alternateSides(warmup, runs, [&] { writer.queueAndPatch(list, u"POST"_s, path, payload, patches); },
                                           [&] { bareEdit(QUuid::createUuid().toString(QUuid::WithoutBraces)); });
    const std::vector<qint64> &ours = times.ours;
    const std::vector<qint64> &bareTimes = times.bare;
    const QString stored = container.read(offlineOrderStoreProvider)->getCachedBranchResource(7, 5, list.resourceKey)->payloadJson;
    if (stored != patchedText)
        die(u"the store does not hold the patched menu the bare side wrote"_s);

    // The whole service call, the refused request included (no aim: it measures
    // the loopback as well).
    auto service = container.read(managedMenuItemsServiceProvider);
    std::vector<qint64> whole;
    for (int i = -warmup; i < std::min(runs, 50); ++i) {
        const qint64 w = timed([&] { finish(service->saveMenuItem(edit)); });
        if (i >= 0)
            whole.push_back(w);
    }
    const int queued = container.read(offlineOrderStoreProvider)->countQueued(OfflineQueueKind::Mutations, 7);

    const Stats o = statsOf(ours);
    const Stats b = statsOf(bareTimes);
    std::printf("bench_catalogue_offline: %d items (%lld bytes of menu), %d runs each, folder %s\n", itemCount,
                static_cast<long long>(menuBytes), runs, qPrintable(folder.path()));
    printComparisonHeader("us");
    const bool met = printComparison("offline edit (queue + patch)", o, b, 2.0);
    const Stats w = statsOf(whole);
    std::printf("%-30s %11.2f %11s %11.2f\n", "whole saveMenuItem, offline", w.median, "-", w.p99);
    const double ratio = b.median > 0 ? o.median / b.median : 0.0;
    std::printf("ratio %.2fx, aim at most 2x: %s (queued rows: %d)\n", ratio, met ? "met" : "not met", queued);
    return 0;
}

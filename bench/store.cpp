// Cost of the offline store's own layer (statement cache, JSON encoding, time
// stamps, row decoding) against the same SQLite work done directly through
// QSqlQuery on a plain table in the same folder, with the same durability (a
// write-ahead log and full synchronous commits, as the store opens its file).
//
//   bench_store [runs] [--dir PATH]     (default 200)
//
// Prints median and 99th percentile of each operation for both and the ratio
// of the medians; the store is meant to stay within twice the bare figure.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/storage/offline_order_store.h"
#include "core/utils/json.h"
#include "support/bench_support.h"

using namespace brivanta;
using namespace brivanta::bench;

namespace {

QSqlQuery mustPrepare(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        die(q.lastError().text());
    return q;
}

void mustExec(QSqlQuery &q)
{
    if (!q.exec())
        die(q.lastError().text());
}

// A JSON text of at least 1 MiB shaped like a cached product list.
QString megabytePayload()
{
    JsonList data;
    qsizetype size = 0;
    for (int i = 0; size < 1024 * 1024; ++i) {
        JsonMap product;
        product.insert(QStringLiteral("id"), i);
        product.insert(QStringLiteral("name"), QStringLiteral("Product number %1 with a longer name").arg(i));
        product.insert(QStringLiteral("price"), 12.5 + i % 7);
        product.insert(QStringLiteral("category_id"), i % 13);
        product.insert(QStringLiteral("is_available"), i % 3 != 0);
        size += Json::write(product).size() + 1;
        data.append(product);
    }
    JsonMap root;
    root.insert(QStringLiteral("data"), data);
    return QString::fromUtf8(Json::write(root));
}

JsonMap mutationPayload()
{
    JsonMap payload;
    payload.insert(QStringLiteral("name"), QStringLiteral("Grilled halloumi"));
    payload.insert(QStringLiteral("price"), 8.5);
    payload.insert(QStringLiteral("category_id"), -3);
    payload.insert(QStringLiteral("is_available"), true);
    payload.insert(QStringLiteral("_offline_temp_id"), -17);
    return payload;
}

struct Figure
{
    const char *label;
    std::vector<qint64> store;
    std::vector<qint64> bare;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_store");
    const int runs = countArgument(argc, argv, 200);
    constexpr int warmup = 5;

    WorkFolder tmp("store", dirArgument(argc, argv));
    OfflineOrderStore store(tmp.filePath(QStringLiteral("store")));
    QSqlDatabase bare = openBareSqlite(tmp.filePath(QStringLiteral("bare.db")), QStringLiteral("bench_bare"));
    {
        QSqlQuery q(bare);
        if (!q.exec(QStringLiteral("CREATE TABLE bare_mutation (id INTEGER PRIMARY KEY, local_uuid TEXT, "
                                   "user_id INTEGER, tenant_id INTEGER, branch_id INTEGER, http_method TEXT, "
                                   "request_path TEXT, resource_key TEXT, payload_json TEXT, status TEXT, "
                                   "attempt_count INTEGER, last_error TEXT, created_at TEXT, updated_at TEXT)"))
            // The cache table keyed as the store keys its copies: a copy replaced
            // by its key, not by a fixed row id (a replace of the same row id
            // writes the text twice into the log, a different amount of work).
            || !q.exec(QStringLiteral("CREATE TABLE bare_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER, "
                                      "tenant_id INTEGER, branch_id INTEGER, resource_key TEXT, payload_json TEXT NOT NULL, "
                                      "updated_at TEXT, UNIQUE(user_id, branch_id, resource_key))")))
            die(q.lastError().text());
    }
    QSqlQuery bareInsertMutation = mustPrepare(
        bare, QStringLiteral("INSERT INTO bare_mutation (local_uuid, user_id, tenant_id, branch_id, http_method, "
                             "request_path, resource_key, payload_json, status, attempt_count, last_error, "
                             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery bareWriteCache = mustPrepare(
        bare, QStringLiteral("INSERT OR REPLACE INTO bare_cache (user_id, tenant_id, branch_id, resource_key, payload_json, "
                             "updated_at) VALUES (7, 3, 5, 'products', ?, ?)"));
    QSqlQuery bareReadCache = mustPrepare(
        bare, QStringLiteral("SELECT payload_json FROM bare_cache WHERE user_id = 7 AND branch_id = 5 AND resource_key = 'products'"));

    const JsonMap payload = mutationPayload();
    const QString payloadText = QString::fromUtf8(Json::write(payload));
    const QString big = megabytePayload();
    const QString stamp = QStringLiteral("2025-03-01T09:15:02.123Z");

    Figure insert{"queued mutation insert", {}, {}};
    Figure write{"1 MB cache write", {}, {}};
    Figure read{"1 MB cache read", {}, {}};
    qsizetype checksum = 0;

    // Store and bare runs interleave so that both see the same disk
    // conditions, and which goes first alternates from run to run.
    for (int i = -warmup; i < runs; ++i) {
        const QString uuid = QStringLiteral("bench-%1").arg(i + warmup);
        qint64 s1 = 0, b1 = 0, s2 = 0, b2 = 0, s3 = 0, b3 = 0;
        inTurn(i, [&] {
            s1 = timed([&] {
                store.enqueueMutation(7, 3, 5, uuid, QStringLiteral("post"), QStringLiteral("/products"),
                                      QStringLiteral("products"), payload);
            });
        }, [&] {
            b1 = timed([&] {
                const QVariantList values{uuid, 7, 3, 5, QStringLiteral("POST"), QStringLiteral("/products"),
                                          QStringLiteral("products"), payloadText, QStringLiteral("pending"), 0,
                                          QVariant(QMetaType::fromType<QString>()), stamp, stamp};
                for (int c = 0; c < values.size(); ++c)
                    bareInsertMutation.bindValue(c, values.at(c));
                mustExec(bareInsertMutation);
            });
        });
        inTurn(i, [&] { s2 = timed([&] { store.cacheBranchResource(7, 3, 5, QStringLiteral("products"), big); }); },
               [&] {
                   b2 = timed([&] {
                       bareWriteCache.bindValue(0, big);
                       bareWriteCache.bindValue(1, stamp);
                       mustExec(bareWriteCache);
                   });
               });
        inTurn(i, [&] {
            s3 = timed([&] {
                const auto copy = store.getCachedBranchResource(7, 5, QStringLiteral("products"));
                checksum += copy ? copy->payloadJson.size() : 0;
            });
        }, [&] {
            b3 = timed([&] {
                mustExec(bareReadCache);
                if (bareReadCache.next())
                    checksum += bareReadCache.value(0).toString().size();
                bareReadCache.finish();
            });
        });
        if (i < 0)
            continue;
        insert.store.push_back(s1);
        insert.bare.push_back(b1);
        write.store.push_back(s2);
        write.bare.push_back(b2);
        read.store.push_back(s3);
        read.bare.push_back(b3);
    }
    if (checksum != qsizetype(runs + warmup) * big.size() * 2)
        die(QStringLiteral("the cached payload did not read back whole"));

    std::printf("bench_store: %d runs each, payload %lld bytes, folder %s\n", runs,
                static_cast<long long>(big.toUtf8().size()), qPrintable(tmp.path()));
    printComparisonHeader("us");
    bool within = true;
    for (const Figure *f : {&insert, &write, &read})
        within = printComparison(f->label, statsOf(f->store), statsOf(f->bare), 2.0) && within;
    std::printf("%s\n", within ? "all within 2x of bare SQLite" : "SOME ABOVE 2x of bare SQLite");

    store.close();
    bareInsertMutation = QSqlQuery();
    bareWriteCache = QSqlQuery();
    bareReadCache = QSqlQuery();
    bare = QSqlDatabase();
    closeBareSqlite(QStringLiteral("bench_bare"));
    return 0;
}

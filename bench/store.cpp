// Cost of the offline store's own layer (statement cache, JSON encoding, time
// stamps, row decoding) against the same SQLite work done directly through
// QSqlQuery on a plain table in the same folder, with the same settings.
//
//   bench_store [runs]     (default 200)
//
// Prints the median of each operation for both and their ratio; the store is
// meant to stay within twice the bare figure.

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

using namespace brivanta;

namespace {

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_store: %s\n", qPrintable(what));
    std::exit(1);
}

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

qint64 timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

double medianMicros(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double mid = n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
    return mid / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;
    constexpr int warmup = 5;

    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary folder"));

    OfflineOrderStore store(tmp.filePath(QStringLiteral("store")));

    QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_bare"));
    bare.setDatabaseName(tmp.filePath(QStringLiteral("bare.db")));
    if (!bare.open())
        die(bare.lastError().text());
    {
        QSqlQuery q(bare);
        if (!q.exec(QStringLiteral("CREATE TABLE bare_mutation (id INTEGER PRIMARY KEY, local_uuid TEXT, "
                                   "user_id INTEGER, tenant_id INTEGER, branch_id INTEGER, http_method TEXT, "
                                   "request_path TEXT, resource_key TEXT, payload_json TEXT, status TEXT, "
                                   "attempt_count INTEGER, last_error TEXT, created_at TEXT, updated_at TEXT)"))
            || !q.exec(QStringLiteral("CREATE TABLE bare_cache (id INTEGER PRIMARY KEY, payload_json TEXT)")))
            die(q.lastError().text());
    }
    QSqlQuery bareInsertMutation = mustPrepare(
        bare, QStringLiteral("INSERT INTO bare_mutation (local_uuid, user_id, tenant_id, branch_id, http_method, "
                             "request_path, resource_key, payload_json, status, attempt_count, last_error, "
                             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery bareWriteCache =
        mustPrepare(bare, QStringLiteral("INSERT OR REPLACE INTO bare_cache (id, payload_json) VALUES (1, ?)"));
    QSqlQuery bareReadCache = mustPrepare(bare, QStringLiteral("SELECT payload_json FROM bare_cache WHERE id = 1"));

    const JsonMap payload = mutationPayload();
    const QString payloadText = QString::fromUtf8(Json::write(payload));
    const QString big = megabytePayload();
    const QString stamp = QStringLiteral("2025-03-01T09:15:02.123Z");

    Figure insert{"queued mutation insert", {}, {}};
    Figure write{"1 MB cache write", {}, {}};
    Figure read{"1 MB cache read", {}, {}};
    qsizetype checksum = 0;

    // Store and bare runs alternate so that both see the same disk conditions.
    for (int i = -warmup; i < runs; ++i) {
        const QString uuid = QStringLiteral("bench-%1").arg(i + warmup);
        const qint64 s1 = timed([&] {
            store.enqueueMutation(7, 3, 5, uuid, QStringLiteral("post"), QStringLiteral("/products"),
                                  QStringLiteral("products"), payload);
        });
        const qint64 b1 = timed([&] {
            const QVariantList values{uuid, 7, 3, 5, QStringLiteral("POST"), QStringLiteral("/products"),
                                      QStringLiteral("products"), payloadText, QStringLiteral("pending"), 0,
                                      QVariant(QMetaType::fromType<QString>()), stamp, stamp};
            for (int c = 0; c < values.size(); ++c)
                bareInsertMutation.bindValue(c, values.at(c));
            mustExec(bareInsertMutation);
        });
        const qint64 s2 = timed([&] {
            store.cacheBranchResource(7, 3, 5, QStringLiteral("products"), big);
        });
        const qint64 b2 = timed([&] {
            bareWriteCache.bindValue(0, big);
            mustExec(bareWriteCache);
        });
        const qint64 s3 = timed([&] {
            const auto copy = store.getCachedBranchResource(7, 5, QStringLiteral("products"));
            checksum += copy ? copy->payloadJson.size() : 0;
        });
        const qint64 b3 = timed([&] {
            mustExec(bareReadCache);
            if (bareReadCache.next())
                checksum += bareReadCache.value(0).toString().size();
            bareReadCache.finish();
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
    std::printf("%-24s %14s %14s %8s\n", "operation (median)", "store us", "bare us", "ratio");
    bool within = true;
    for (const Figure *f : {&insert, &write, &read}) {
        const double s = medianMicros(f->store);
        const double b = medianMicros(f->bare);
        const double ratio = b > 0 ? s / b : 0;
        within = within && ratio <= 2.0;
        std::printf("%-24s %14.1f %14.1f %7.2fx\n", f->label, s, b, ratio);
    }
    std::printf("%s\n", within ? "all within 2x of bare SQLite" : "SOME ABOVE 2x of bare SQLite");

    store.close();
    bareInsertMutation = QSqlQuery();
    bareWriteCache = QSqlQuery();
    bareReadCache = QSqlQuery();
    bare.close();
    bare = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench_bare"));
    return 0;
}

// Cost of the stand-in's guest routes at a chain's size: the customer search
// typed one character at a time among 200,000 customers, and the QR code images
// of 200 tables exported again and again.
//
//   bench_server_guests [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in keeps its database in the working folder (bench support's rule)
// and answers over loopback HTTP, as it does for the terminals.
//
// Search: "priya4" and then "98765" typed one character at a time; for every
// keystroke the query the customers page sends (page 1, 10 rows, every points
// band, most spent first):
//   ours   GET /api/customers with that query: the matches counted and summed,
//          and the page read, in the stand-in.
//   bare   the same page's rows read by id on a bare connection to the same file
//          and written as JSON: the least an answer takes once the rows are known.
// After a warm-up each round runs both sides, every other round the bare side
// first. Prints median and 99th percentile per keystroke and over all of them;
// aim: the stand-in's answer under 50 ms at the 99th percentile.
//
// QR images: GET /qr-images/<uuid> of each of 200 tables' codes, the whole set
// once (each image drawn) and then `runs` times more. Prints the set's time,
// first against later (aim: later exports at most half the first: an image once
// drawn is kept).

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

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

const QString Password = u"bench-password-not-secret"_s;
const QString BareConnection = u"bench_server_guests_bare"_s;
constexpr int Customers = 200'000;
constexpr int Tables = 200;
const QStringList Typed{u"priya4"_s, u"98765"_s};

void addCustomers(qint64 tenant)
{
    QSqlDatabase db = QSqlDatabase::database(BareConnection, false);
    if (!db.transaction())
        die(u"no transaction for the customers"_s);
    QSqlQuery insert = prepareOrDie(db, u"INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at,"
                                        " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
    const QStringList first = {u"Priya"_s, u"Rahul"_s, u"Anita"_s, u"Vikram"_s, u"Meena"_s, u"Arjun"_s, u"Kavya"_s, u"Rohan"_s};
    const QStringList last = {u"Sharma"_s, u"Iyer"_s, u"Nair"_s, u"Reddy"_s, u"Das"_s, u"Patel"_s, u"Khan"_s, u"Menon"_s};
    const QString at = u"2025-01-01T00:00:00.000Z"_s;
    for (int i = 0; i < Customers; ++i) {
        const QString name = first.at(i % first.size()) + u' ' + last.at((i / first.size()) % last.size()) + u' ' + QString::number(i);
        execOrDie(insert, {tenant, name, u"97%1"_s.arg(10'000'000 + i * 37 % 90'000'000), u"guest%1@example.com"_s.arg(i), i % 1500,
                           qint64(i % 9000) * 100, at, at});
    }
    if (!db.commit())
        die(u"the customers were not stored"_s);
}

QString customerQuery(const QString &search)
{
    QUrlQuery query;
    query.setQueryItems({{u"page"_s, u"1"_s}, {u"per_page"_s, u"10"_s}, {u"search"_s, search}, {u"points_filter"_s, u"all"_s},
                         {u"sort_field"_s, u"total_spent"_s}, {u"sort_direction"_s, u"desc"_s}});
    return query.toString(QUrl::FullyEncoded);
}

QList<qint64> pageIds(const QByteArray &reply)
{
    QList<qint64> ids;
    const QJsonArray rows = QJsonDocument::fromJson(reply).object().value(u"data"_s).toObject().value(u"customers"_s).toObject()
                                .value(u"data"_s).toArray();
    for (const QJsonValue &row : rows)
        ids << row.toObject().value(u"id"_s).toInteger();
    return ids;
}

// The bare side: the page's rows by id, written as JSON.
void barePage(const QList<qint64> &ids)
{
    QSqlDatabase db = QSqlDatabase::database(BareConnection, false);
    QSqlQuery rows = prepareOrDie(db, u"SELECT id, name, phone, email, points, total_spent_paise, created_at, updated_at FROM customers"
                                      " WHERE id = ?"_s);
    QJsonArray page;
    for (qint64 id : ids) {
        execOrDie(rows, {id});
        if (rows.next())
            page.append(QJsonObject{{u"id"_s, rows.value(0).toLongLong()}, {u"name"_s, rows.value(1).toString()},
                                    {u"phone"_s, rows.value(2).toString()}, {u"email"_s, rows.value(3).toString()},
                                    {u"points"_s, rows.value(4).toLongLong()}, {u"total_spent"_s, rows.value(5).toLongLong() / 100.0},
                                    {u"created_at"_s, rows.value(6).toString()}, {u"updated_at"_s, rows.value(7).toString()}});
    }
    QJsonDocument(QJsonObject{{u"data"_s, page}}).toJson(QJsonDocument::Compact);
}

void printTimes(const QString &label, const Stats &ours, const Stats &bare)
{
    std::printf("%-30s %11.2f %11.2f %11.2f %11.2f %s\n", qPrintable(label), ours.median, bare.median, ours.p99, bare.p99,
                ours.p99 < 50.0 ? "" : "(p99 above 50 ms)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_server_guests");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder folder("server_guests", dirArgument(argc, argv));
    QTimer heartbeat;
    heartbeat.start(100);

    const QString databasePath = folder.filePath(u"stand_in.db"_s);
    SeededStandIn standIn = seedStandIn(databasePath, Password);
    BackendServer &server = *standIn.server;
    const SeedResult &seed = standIn.seed;
    if (!server.start())
        die(server.lastError());
    const qint64 branch = seed.branchIds.value(0);
    openBareSqlite(databasePath, BareConnection);
    addCustomers(seed.tenantId);
    Database &db = server.database();
    db.transaction([&] {
        for (int n = 9; n <= Tables; ++n)
            db.exec(u"INSERT INTO restaurant_tables (tenant_id, branch_id, table_number) VALUES (?, ?, ?)"_s,
                    {seed.tenantId, branch, u"T%1"_s.arg(n)});
    });

    StandInClient client(server.baseUrl());
    client.signIn(demo::AdminEmail, Password);
    client.setBranch(branch);

    // The search, keystroke by keystroke.
    std::vector<qint64> allOurs;
    std::vector<qint64> allBare;
    QList<std::tuple<QString, Stats, Stats>> keystrokes;
    for (const QString &typed : Typed) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString query = customerQuery(typed.left(length));
            const QList<qint64> ids = pageIds(client.get(u"customers"_s, query));
            const SideTimes times = alternateSides(1, runs, [&] { client.get(u"customers"_s, query); }, [&] { barePage(ids); });
            allOurs.insert(allOurs.end(), times.ours.begin(), times.ours.end());
            allBare.insert(allBare.end(), times.bare.begin(), times.bare.end());
            keystrokes.append({u"\"%1\" (%2 shown)"_s.arg(typed.left(length)).arg(ids.size()), statsOf(times.ours, 1e6),
                               statsOf(times.bare, 1e6)});
        }
    }

    // The QR images of every table, exported again and again.
    client.post(u"qr-codes-bulk"_s, "{}");
    QStringList images;
    for (const QJsonValue &code : QJsonDocument::fromJson(client.get(u"qr-codes"_s)).object().value(u"data"_s).toArray())
        images << u"/qr-images/"_s + code.toObject().value(u"uuid"_s).toString();
    if (images.size() < Tables)
        die(u"%1 QR codes, not %2"_s.arg(images.size()).arg(Tables));
    const auto exportAll = [&] {
        for (const QString &image : std::as_const(images))
            client.get(image);
    };
    const qint64 first = timed(exportAll);
    std::vector<qint64> later;
    for (int run = 0; run < runs; ++run)
        later.push_back(timed(exportAll));

    std::printf("bench_server_guests: %d customers, %d runs per keystroke after a warm-up, folder %s\n", Customers, runs,
                qPrintable(folder.path()));
    printComparisonHeader("ms");
    for (const auto &[label, ours, bare] : keystrokes)
        printTimes(label, ours, bare);
    const Stats ours = statsOf(allOurs, 1e6);
    const Stats bare = statsOf(allBare, 1e6);
    printTimes(u"every keystroke"_s, ours, bare);
    std::printf("stand-in's answer: median %.1f ms, p99 %.1f ms, %.1fx the page read by id (aim: p99 under 50 ms)%s\n",
                ours.median, ours.p99, ours.median / bare.median, ours.p99 < 50.0 ? "" : ", ABOVE");

    const Stats laterStats = statsOf(later, 1e6);
    const double ratio = laterStats.median / (double(first) / 1e6);
    std::printf("QR images of %d tables: first export %.1f ms, later exports median %.1f ms, p99 %.1f ms: %.2f of the first"
                " (aim: at most 0.5)%s\n",
                int(images.size()), double(first) / 1e6, laterStats.median, laterStats.p99, ratio, ratio <= 0.5 ? "" : ", ABOVE");
    closeBareSqlite(BareConnection);
    return 0;
}

// Cost of a large menu on the point of sale: turning the reply into models,
// searching it while the waiter types, and how long the UI thread is blocked
// while the menu is fetched.
//
//   bench_menu [runs] [--dir PATH]     (default 15)
//   BRIVANTA_BENCH_MENU_ITEMS=N bench_menu ...   one menu size only
//
// For each menu size (a third of the items with variations and add-ons):
//
//   model build   what the application does with a menu reply, on its worker
//                 threads: parse the body, read every item with
//                 MenuItem::fromJson, build the search index (lower-cased
//                 names). Beside a bare QJsonDocument::fromJson of the same
//                 bytes; aim at most 2x.
//   search        MenuSearchIndex::search, the menu grid's filter, for a query
//                 typed one character at a time, every category; aim under
//                 2 ms median and 5 ms at the 99th percentile per keystroke,
//                 beside a bare loop that only compares lower-cased names.
//   UI block      MenuService::fetchMenuItems against the stand-in (on its own
//                 thread) and the search index of the result, while a 1 ms
//                 timer on the UI thread notes the longest gap between its
//                 ticks: the UI thread's longest block; aim under 16 ms. The
//                 same watch over an idle second is printed beside it (what
//                 the machine's own scheduling adds).
//   offline edit  the patch of one item in the stored menu ("menu_items:0")
//                 as the catalogue screens make it without a network
//                 (TrackedOfflineWrite::patch), on the UI thread: its median
//                 and 99th percentile, the UI thread's block; aim under 16 ms.
//                 Beside a bare patch of one row of the same menu kept one row
//                 per item in plain SQLite (read by id, JSON decoded, price
//                 changed, written back, one fully synced commit); aim 2x.
//   edit shown    the same edit with the stand-in stopped, as a menu page
//                 shown without a network makes it: the patch, then the POS
//                 menu (its models and search index) and the back office's
//                 item list read again until both hold the edited item, while
//                 the 1 ms watch notes the UI thread's longest block; aim under
//                 16 ms. Beside a bare side doing the same work the bare way:
//                 the row patch above on the UI thread, then the whole menu
//                 read from its rows and parsed by QJsonDocument on a worker
//                 thread, the UI thread waiting in its event loop.
//   memory        the process's resident set after the menu was fetched and
//                 stored (the stand-in's own share included), beside the
//                 reply's size; what one menu's models hold (the allocator's
//                 bytes in use); the resident set once the allocator gave back
//                 the memory it kept free (malloc_trim).
//
// At 5,000, 20,000 and 50,000 items; growth should stay linear. Every
// comparison alternates which side goes first from one round to the next,
// after warm-up rounds; medians and 99th percentiles are printed.
// Only an optimised build gives meaningful ratios: Qt's parser is always
// optimised, our code not in a debug build.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/storage/stored_list.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/models/menu_search_index.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "server/backend_server.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

const QStringList Adjectives{u"Smoky"_s, u"Crispy"_s, u"Spicy"_s, u"Creamy"_s, u"Tandoori"_s, u"Garlic"_s, u"Classic"_s, u"Masala"_s};
const QStringList Dishes{u"Paneer Tikka"_s, u"Chicken Wings"_s, u"Veg Biryani"_s, u"Margherita Pizza"_s, u"Butter Chicken"_s,
                         u"Mango Lassi"_s, u"Chocolate Brownie"_s, u"Tomato Soup"_s, u"Fish Curry"_s, u"Latte"_s, u"Dal Makhani"_s};

QString itemName(int i)
{
    return u"%1 %2 %3"_s.arg(Adjectives[i % Adjectives.size()], Dishes[i % Dishes.size()]).arg(i);
}

JsonMap addonJson(int id, int n)
{
    JsonMap pivot;
    pivot.insert(u"price_override"_s, n % 2 == 0 ? JsonValue(15.0) : JsonValue(QCborValue::Null));
    pivot.insert(u"min_quantity"_s, 0);
    pivot.insert(u"max_quantity"_s, 3);
    pivot.insert(u"is_required"_s, false);
    pivot.insert(u"default_quantity"_s, 0);
    JsonMap addon;
    addon.insert(u"id"_s, id);
    addon.insert(u"name"_s, u"Extra topping %1"_s.arg(n));
    addon.insert(u"price"_s, 20.0 + n);
    addon.insert(u"is_available"_s, true);
    addon.insert(u"pivot"_s, pivot);
    return addon;
}

// The menu reply as the backend sends it: {"success": true, "data": [...]}.
QByteArray menuReply(int count)
{
    JsonList data;
    for (int i = 1; i <= count; ++i) {
        const bool rich = i % 3 == 0;
        JsonMap item;
        item.insert(u"id"_s, i);
        const QString name = itemName(i);
        item.insert(u"name"_s, name);
        item.insert(u"slug"_s, name.toLower().replace(u' ', u'-'));
        item.insert(u"description"_s, u"House recipe number %1, served hot with a side"_s.arg(i));
        item.insert(u"price"_s, 80.0 + (i % 40) * 7.5);
        item.insert(u"image_path"_s, u"https://cdn.example.test/menu/%1.jpg"_s.arg(i));
        item.insert(u"category_id"_s, 1 + i % 12);
        item.insert(u"is_available"_s, i % 17 != 0);
        item.insert(u"is_addon"_s, false);
        item.insert(u"has_variations"_s, rich);
        item.insert(u"variation_type_id"_s, rich ? JsonValue(1) : JsonValue(QCborValue::Null));
        item.insert(u"prep_time_minutes"_s, 5 + i % 20);
        JsonList variations;
        JsonList addons;
        if (rich) {
            for (int v = 0; v < 3; ++v) {
                JsonMap variation;
                variation.insert(u"id"_s, i * 10 + v);
                variation.insert(u"name"_s, QStringList{u"Regular"_s, u"Large"_s, u"Family"_s}[v]);
                variation.insert(u"price"_s, 100.0 + v * 40.0);
                variation.insert(u"is_available"_s, true);
                variation.insert(u"sort_order"_s, v);
                variations.append(variation);
            }
            for (int a = 0; a < 3; ++a)
                addons.append(addonJson(count + a + 1, a));
        }
        item.insert(u"variations"_s, variations);
        item.insert(u"addons"_s, addons);
        data.append(item);
    }
    JsonMap reply;
    reply.insert(u"success"_s, true);
    reply.insert(u"data"_s, data);
    return Json::write(reply);
}

// The application's work on a reply, done here on one thread to time it: the
// REST client's parse, the menu service's read, the search index.
MenuSearchIndex buildModels(const QByteArray &reply)
{
    const JsonValue data = Json::parse(reply).toMap().value(u"data"_s);
    QList<MenuItem> items;
    const JsonList list = data.toArray();
    items.reserve(list.size());
    for (const JsonValue &element : list)
        items.append(MenuItem::fromJson(Json::asStringKeyedMap(element)));
    return MenuSearchIndex(std::move(items));
}

// Menu rows straight into the stand-in's tables, named as in the reply above.
void seedMenu(server::BackendServer &server, int count)
{
    server::Database &db = server.database();
    const qint64 tenant = db.scalar(u"SELECT id FROM tenants ORDER BY id LIMIT 1"_s).toLongLong();
    const qint64 branch = db.scalar(u"SELECT id FROM branches WHERE tenant_id = ? ORDER BY id LIMIT 1"_s, {tenant}).toLongLong();
    const qint64 category = db.scalar(u"SELECT id FROM categories WHERE branch_id = ? ORDER BY id LIMIT 1"_s, {branch}).toLongLong();
    db.transaction([&] {
        db.exec(u"DELETE FROM menu_items WHERE branch_id = ?"_s, {branch});
        for (int i = 1; i <= count; ++i) {
            const QString name = itemName(i);
            // A menu's photos repeat (one per dish): the prefetch fetches each once.
            db.exec(u"INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price, image_path,"
                    " is_available, prep_time_minutes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"_s,
                    {tenant, branch, category, name, name.toLower().replace(u' ', u'-'),
                     u"House recipe number %1, served hot with a side"_s.arg(i), 80.0 + (i % 40) * 7.5,
                     u"http://127.0.0.1:9/menu/%1.jpg"_s.arg(i % Dishes.size()), 5 + i % 20});
        }
    });
}

//! Runs both sides of one round and answers (ours, bare): ours first in even
//! rounds, the bare side first in odd ones, so neither always meets a cache the
//! other warmed.
std::pair<qint64, qint64> alternated(int round, const std::function<qint64()> &ours, const std::function<qint64()> &bare)
{
    if (round % 2 == 0) {
        const qint64 o = ours();
        return {o, bare()};
    }
    const qint64 b = bare();
    return {ours(), b};
}

//! The bare side of an offline edit: the same menu in plain SQLite, one row per
//! item as the store keeps a large list (an index on the item's id), with the
//! store's durability. An edit reads the item's row by id, decodes its JSON,
//! changes the price, writes it back and commits.
class BareMenuRows
{
public:
    BareMenuRows(const QString &path, const QList<MenuItem> &menu)
        : m_db(openBareSqlite(path, Connection))
    {
        QSqlQuery schema(m_db);
        if (!schema.exec(u"CREATE TABLE rows (id INTEGER PRIMARY KEY, resource_id INTEGER NOT NULL, position INTEGER NOT NULL,"
                         " match_id INTEGER, element_json TEXT NOT NULL)"_s)
            || !schema.exec(u"CREATE INDEX rows_by_id ON rows (resource_id, match_id)"_s))
            die(schema.lastError().text());
        m_db.transaction();
        QSqlQuery insert = prepareOrDie(m_db, u"INSERT INTO rows (resource_id, position, match_id, element_json) VALUES (1, ?, ?, ?)"_s);
        qint64 position = 0;
        for (const MenuItem &item : menu)
            execOrDie(insert, {position++, item.id, QString::fromUtf8(Json::write(item.toJson()))});
        if (!m_db.commit())
            die(m_db.lastError().text());
        m_begin = prepareOrDie(m_db, u"BEGIN IMMEDIATE"_s);
        m_commit = prepareOrDie(m_db, u"COMMIT"_s);
        m_read = prepareOrDie(m_db, u"SELECT id, element_json FROM rows WHERE resource_id = 1 AND match_id = ?"_s);
        m_write = prepareOrDie(m_db, u"UPDATE rows SET element_json = ? WHERE id = ?"_s);
    }
    ~BareMenuRows()
    {
        m_begin = QSqlQuery();
        m_commit = QSqlQuery();
        m_read = QSqlQuery();
        m_write = QSqlQuery();
        m_db = QSqlDatabase();
        closeBareSqlite(Connection);
    }

    void edit(qint64 id, double price)
    {
        execOrDie(m_begin, {});
        execOrDie(m_read, {id});
        if (!m_read.next())
            die(u"the bare copy has no item %1"_s.arg(id));
        const qint64 row = m_read.value(0).toLongLong();
        QJsonObject element = QJsonDocument::fromJson(m_read.value(1).toString().toUtf8()).object();
        m_read.finish();
        element.insert(u"price"_s, price);
        execOrDie(m_write, {QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact)), row});
        execOrDie(m_commit, {});
    }

    //! On a worker thread with a connection of its own: the whole menu read
    //! from its rows in order and parsed; answers the price of item id.
    static double readWholeMenuPrice(const QString &path, qint64 id)
    {
        double price = -1;
        {
            QSqlDatabase db = openBareSqlite(path, ReaderConnection);
            QSqlQuery read(db);
            if (!read.exec(u"SELECT group_concat(element_json, ',') FROM (SELECT element_json FROM rows WHERE resource_id = 1"
                           " ORDER BY position)"_s)
                || !read.next())
                die(read.lastError().text());
            const QByteArray text = '[' + read.value(0).toString().toUtf8() + ']';
            read.finish();
            const QJsonArray menu = QJsonDocument::fromJson(text).array();
            for (const QJsonValue &item : menu) {
                if (item[u"id"_s].toInteger() == id)
                    price = item[u"price"_s].toDouble();
            }
        }
        closeBareSqlite(ReaderConnection);
        return price;
    }

private:
    static inline const QString Connection = u"bench_menu_bare_rows"_s;
    static inline const QString ReaderConnection = u"bench_menu_bare_reader"_s;
    QSqlDatabase m_db;
    QSqlQuery m_begin;
    QSqlQuery m_commit;
    QSqlQuery m_read;
    QSqlQuery m_write;
};

struct Figures
{
    int items = 0;
    double replyKiB = 0;
    Stats build;
    Stats bare;
    Stats search;
    Stats bareSearch;
    double longestBlockMs = 0;
    double idleBlockMs = 0;
    Stats edit;
    Stats bareEdit;
    double residentMiB = 0;
    double modelsMiB = 0;
    double trimmedMiB = 0;
    Stats editShown;
    Stats bareEditShown;
};

//! What the allocator has handed out and not had back (every arena, mapped
//! blocks included): unlike the resident set, memory freed but kept by the
//! allocator does not count.
double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The process's resident set, from the kernel's own count.
double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

//! The models' side of the figures: build and search, and what the models of
//! one menu hold. Everything it made is freed when it returns, so that the
//! application's figures that follow do not count it.
void measureModels(Figures &f, int count, int runs)
{
    const QByteArray reply = menuReply(count);
    f.replyKiB = reply.size() / 1024.0;
    std::vector<qint64> bare;
    std::vector<qint64> build;
    MenuSearchIndex index;
    for (int run = -2; run < runs; ++run) {
        // Both sides include freeing their parse tree.
        bool isObject = false;
        const auto bareSide = [&] {
            return timed([&] {
                const QJsonDocument doc = QJsonDocument::fromJson(reply);
                isObject = doc.isObject();
            });
        };
        MenuSearchIndex built;
        const auto ourSide = [&] { return timed([&] { built = buildModels(reply); }); };
        const auto [ours, b] = alternated(run, ourSide, bareSide);
        if (!isObject)
            die(u"the reply does not parse"_s);
        index = std::move(built); // freeing the previous models is not building these
        if (run < 0)
            continue;
        bare.push_back(b);
        build.push_back(ours);
    }
    if (index.items().size() != count)
        die(u"the models lost items"_s);
    f.build = statsOf(build, 1e6);
    f.bare = statsOf(bare, 1e6);

    QStringList lowered;
    for (const MenuItem &item : index.items())
        lowered.append(item.name.toLower());
    const QString typed = u"tandoori paneer"_s;
    std::vector<qint64> perKeystroke;
    std::vector<qint64> barePerKeystroke;
    qsizetype hits = 0;
    for (int run = -1; run < runs; ++run) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString query = typed.left(length);
            qsizetype bareHits = 0;
            const auto [ours, b] = alternated(
                run * int(typed.size()) + int(length), [&] { return timed([&] { hits = index.search(query).size(); }); },
                [&] {
                    return timed([&] {
                        for (const QString &name : std::as_const(lowered))
                            bareHits += name.contains(query) ? 1 : 0;
                    });
                });
            if (run >= 0) {
                perKeystroke.push_back(ours);
                barePerKeystroke.push_back(b);
            }
            if (bareHits != hits)
                die(u"the search and the bare loop disagree"_s);
        }
    }
    f.search = statsOf(perKeystroke, 1e6);
    f.bareSearch = statsOf(barePerKeystroke, 1e6);

    index = MenuSearchIndex();
    lowered.clear();
    // A large menu is freed on a worker thread: counted once those are done.
    QThreadPool::globalInstance()->waitForDone();
    const double before = heapInUseMiB();
    const MenuSearchIndex held = buildModels(reply);
    QThreadPool::globalInstance()->waitForDone();
    f.modelsMiB = heapInUseMiB() - before;
}

Figures measure(int count, int runs, const QString &dir)
{
    Figures f;
    f.items = count;
    measureModels(f, count, runs);
    // The UI thread while the application fetches the menu from the stand-in.
    WorkFolder folder("menu", dir);
    Terminal terminal(folder.filePath(u"databases"_s), [count](server::BackendServer &server) { seedMenu(server, count); });
    ProviderContainer &c = terminal.container();
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    // The same watch with the UI thread idle: what the machine itself adds.
    {
        lastTick = clock.nsecsElapsed();
        longest = 0;
        ticker.start(1);
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        f.idleBlockMs = double(longest) / 1e6;
    }
    for (int run = 0; run < 3; ++run) {
        c.invalidate(allMenuItemsProvider);
        settle();
        lastTick = clock.nsecsElapsed();
        longest = 0;
        ticker.start(1);
        const QList<MenuItem> menu = finish(c.future(allMenuItemsProvider));
        const MenuSearchIndex fetched = finish(c.future(menuSearchIndexProvider));
        // What the fetch left running (the cache write, the photo prefetch).
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        if (menu.size() < count || fetched.items().size() != menu.size())
            die(u"the fetched menu has %1 items"_s.arg(menu.size()));
        f.longestBlockMs = std::max(f.longestBlockMs, double(longest) / 1e6);
        if (run == 2) {
            QThreadPool::globalInstance()->waitForDone();
            f.residentMiB = residentMiB();
            // One item edited at a time, spread over the menu, as the
            // catalogue screens patch the stored menu without a network.
            BareMenuRows bareRows(folder.filePath(u"bare-menu.sqlite"_s), menu);
            std::vector<qint64> edits;
            std::vector<qint64> bareEdits;
            for (int edit = -2; edit < runs; ++edit) {
                const qint64 id = menu.at((std::max(edit, 0) * 7919) % menu.size()).id;
                const double price = 99.0 + edit;
                JsonMap changes;
                changes.insert(u"price"_s, price);
                const auto [took, bareTook] = alternated(
                    edit,
                    [&] {
                        return timed([&] {
                            TrackedOfflineWrite(c).patch(true, {StoredListPatches::mergeIntoRows(u"menu_items:0"_s, {id}, changes)});
                        });
                    },
                    [&] { return timed([&] { bareRows.edit(id, price); }); });
                if (edit >= 0) {
                    edits.push_back(took);
                    bareEdits.push_back(bareTook);
                }
            }
            f.edit = statsOf(edits, 1e6);
            f.bareEdit = statsOf(bareEdits, 1e6);
            // What of the resident set is memory freed but kept by the allocator
            // (before the pages below read the menu again).
            malloc_trim(0);
            f.trimmedMiB = residentMiB();
            // What a menu page shown without a network does after an edit: the
            // patch, then the pages' lists read again until they show it.
            terminal.onServer([](server::BackendServer &server) { server.stop(); });
            const QString barePath = folder.filePath(u"bare-menu.sqlite"_s);
            std::vector<qint64> shownBlocks;
            std::vector<qint64> bareShownBlocks;
            const auto watchLongest = [&](const std::function<void()> &work) {
                settle();
                lastTick = clock.nsecsElapsed();
                longest = 0;
                ticker.start(1);
                work();
                ticker.stop();
                return longest;
            };
            for (int edit = -1; edit < std::min(runs, 7); ++edit) {
                const qint64 id = menu.at((std::max(edit, 0) * 104729 + 17) % menu.size()).id;
                const double price = 501.0 + edit;
                JsonMap changes;
                changes.insert(u"price"_s, price);
                const auto ours = [&] {
                    return watchLongest([&] {
                        TrackedOfflineWrite(c).patch(true, {StoredListPatches::mergeIntoRows(u"menu_items:0"_s, {id}, changes)});
                        c.invalidate(allMenuItemsProvider);
                        c.invalidate(managedMenuItemsProvider);
                        const QList<MenuItem> shown = finish(c.future(allMenuItemsProvider));
                        finish(c.future(menuSearchIndexProvider));
                        const QList<JsonMap> rows = finish(c.future(managedMenuItemsProvider));
                        const auto item = std::find_if(shown.cbegin(), shown.cend(), [id](const MenuItem &m) { return m.id == id; });
                        if (item == shown.cend() || item->price != price || rows.size() != shown.size())
                            die(u"the pages do not show the edit of item %1"_s.arg(id));
                    });
                };
                const auto bare = [&] {
                    return watchLongest([&] {
                        bareRows.edit(id, price);
                        QFuture<double> reading = QtConcurrent::run([barePath, id] { return BareMenuRows::readWholeMenuPrice(barePath, id); });
                        while (!reading.isFinished())
                            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                        if (reading.result() != price)
                            die(u"the bare read does not show the edit"_s);
                    });
                };
                const auto [took, bareTook] = alternated(edit, ours, bare);
                if (edit >= 0) {
                    shownBlocks.push_back(took);
                    bareShownBlocks.push_back(bareTook);
                }
            }
            f.editShown = statsOf(shownBlocks, 1e6);
            f.bareEditShown = statsOf(bareShownBlocks, 1e6);
        }
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_menu");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 15);
    const QString dir = dirArgument(argc, argv);
    // One size alone (a profiler's run): BRIVANTA_BENCH_MENU_ITEMS.
    QList<int> sizes{5000, 20000, 50000};
    if (const int only = qEnvironmentVariableIntValue("BRIVANTA_BENCH_MENU_ITEMS"); only > 0)
        sizes = {only};
    QList<Figures> all;
    for (const int count : std::as_const(sizes))
        all.append(measure(count, runs, dir));

    std::printf("bench_menu: %d runs\n", runs);
    printComparisonHeader("ms");
    bool within = true;
    for (const Figures &f : all) {
        std::printf("%d items, reply %.0f KiB\n", f.items, f.replyKiB);
        within = printComparison("  model build / bare parse", f.build, f.bare, 2.0) && within;
        printComparison("  search per keystroke", f.search, f.bareSearch, 2.0);
        const bool fast = f.search.median < 2.0 && f.search.p99 < 5.0;
        std::printf("  search per keystroke: median %.3f ms, p99 %.3f ms (aim < 2 ms and < 5 ms%s)\n", f.search.median, f.search.p99,
                    fast ? "" : ", ABOVE");
        std::printf("  UI thread's longest block while fetching: %.1f ms (aim < 16 ms%s); idle, the same watch: %.1f ms\n",
                    f.longestBlockMs, f.longestBlockMs < 16 ? "" : ", ABOVE", f.idleBlockMs);
        printComparison("  offline edit / bare row patch", f.edit, f.bareEdit, 2.0);
        const double longestEdit = f.edit.p99;
        std::printf("  offline edit of one item (the UI thread's block): median %.2f ms, p99 %.2f ms (aim < 16 ms%s)\n",
                    f.edit.median, longestEdit, longestEdit < 16 ? "" : ", ABOVE");
        printComparison("  offline edit until both pages show it, longest UI block / bare", f.editShown, f.bareEditShown, 2.0);
        std::printf("  offline edit until both pages show it (the UI thread's longest block): median %.2f ms, p99 %.2f ms (aim < 16 ms%s)\n",
                    f.editShown.median, f.editShown.p99, f.editShown.p99 < 16 ? "" : ", ABOVE");
        std::printf("  resident after the menu was fetched and stored: %.0f MiB (reply %.1f MiB)\n", f.residentMiB,
                    f.replyKiB / 1024.0);
        std::printf("  the menu's models alone (items and search index): %.1f MiB (%.2fx the reply)\n", f.modelsMiB,
                    f.modelsMiB * 1024.0 / f.replyKiB);
        std::printf("  resident once the allocator returned what it keeps free: %.0f MiB\n", f.trimmedMiB);
        within = within && fast && f.longestBlockMs < 16 && longestEdit < 16 && f.editShown.p99 < 16;
    }
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}

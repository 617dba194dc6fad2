/*
 * Runs the point-of-sale services and providers for tables, menus, categories, zone prices, parked
 * carts and menu photos against an in-process backend, and checks both their answers and the
 * copies they store. The usual path is to build a TestApp on the fresh backend, sign in, fetch
 * while the server runs, then stop it or queue a prepared reply and compare the next answer with
 * the earlier one. That order matters: an offline answer can only come from what an earlier fetch
 * or warm-up stored. Pure pricing and decoding rules are called directly with literal values, and
 * photo downloads go to a small file server defined here.
 */
#include <algorithm>
#include <map>
#include <memory>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

#include "core/storage/offline_order_store_provider.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

namespace {

// Builds a prepared reply for GET requests that the backend sends in place of its own. With the
// default count of one, the request after it reaches the real handler again, which the tests rely
// on when they follow a bad reply with a good one.
FaultRule answer(const QString &path, const QByteArray &body, int times = 1, int status = 200)
{
    FaultRule rule;
    rule.method = u"GET"_s;
    // The path is a regular expression, so callers anchor it with ^ and $; without them, a rule
    // for the menu list could also match longer paths that contain it.
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = times;
    return rule;
}

// Returns a copy of the first table with this number, so the result stays valid after the list is
// gone.
RestaurantTable tableNamed(const QList<RestaurantTable> &tables, const QString &number)
{
    for (const RestaurantTable &table : tables) {
        if (table.tableNumber == number)
            return table;
    }
    // qFatal ends the whole test program and does not return, which is why no value follows it. A
    // missing demo table would make the later checks meaningless.
    qFatal("no table %s", qPrintable(number));
}

// Finds an item by its exact name and returns a copy, with the same hard stop as tableNamed when
// there is none.
MenuItem itemNamed(const QList<MenuItem> &menu, const QString &name)
{
    for (const MenuItem &item : menu) {
        if (item.name == name)
            return item;
    }
    qFatal("no menu item %s", qPrintable(name));
}

QStringList tableNumbers(const QList<RestaurantTable> &tables)
{
    QStringList out;
    for (const RestaurantTable &table : tables)
        out.append(table.tableNumber);
    return out;
}

QStringList names(const QList<MenuItem> &menu)
{
    QStringList out;
    for (const MenuItem &item : menu)
        out.append(item.name);
    return out;
}

// Lists the table_id of the recorded menu requests in the order they arrived. A request without
// that parameter yields an empty string, so two requests for table 7 and one without a table read
// as "7", "7", "". Call clearRequests first to leave out earlier traffic.
QStringList menuRequests(BackendServer &server)
{
    QStringList out;
    for (const RecordedRequest &request : server.requests()) {
        if (request.path == u"/api/menu-items")
            out.append(request.query.queryItemValue(u"table_id"_s));
    }
    return out;
}

// Makes a branch with just an id and a name, enough to put another branch on screen without asking
// the backend for it.
std::shared_ptr<const Branch> branchWithId(qint64 id)
{
    auto branch = std::make_shared<Branch>();
    branch->id = id;
    branch->name = u"Branch %1"_s.arg(id);
    return branch;
}

// Encodes a square PNG whose size in bytes can be steered: a flat colour compresses to very
// little, while random pixels hardly compress at all. At 64 by 64 the noise holds 64 * 64 * 3 =
// 12288 bytes of colour, well above the 4096-byte limit the image test sets.
QByteArray pngBytes(int size, bool noisy)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    if (noisy) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x)
                image.setPixel(x, y, QRandomGenerator::global()->generate());
        }
    }
    QByteArray bytes;
    // The buffer writes straight into bytes through the pointer, so bytes must be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A bare HTTP/1.1 file server on loopback: each path answers a fixed status and
// body, with a Content-Length or chunked (no length said up front), and counts
// its requests. Never a body that only the close ends: the client may read
// such a close as the connection lost before the reply and send the GET again,
// so the server would count requests the code under test never made.
class FileServer
{
public:
    // One prepared reply. Clearing withLength switches the reply to chunked encoding, so a client
    // learns the size only by counting what arrives.
    struct File
    {
        int status = 200;
        QByteArray body;
        bool withLength = true;
    };

    FileServer()
    {
        // Port 0 lets the system pick a free port, so parallel test runs do not collide; url()
        // reads the chosen port back.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("file server did not start");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained until it returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    // Sets the reply for a path, replacing an earlier one. A path that was never set is answered
    // with 404.
    void serve(const QString &path, QByteArray body, int status = 200, bool withLength = true)
    {
        m_files[path] = File{status, std::move(body), withLength};
    }
    QString url(const QString &path) const { return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path); }
    // value() gives 0 for a path nobody asked for and does not add an entry.
    int hits(const QString &path) const { return m_hits.value(path); }
    int totalHits() const
    {
        int total = 0;
        for (int n : m_hits)
            total += n;
        return total;
    }

private:
    // Serves one request on the socket and then closes it. Replies carry "Connection: close", so a
    // client opens a new connection for its next request.
    void accept(QTcpSocket *socket)
    {
        // The lambda shares ownership of this buffer, so it survives between readyRead signals and
        // goes away with the socket's connection.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            // A request may arrive in several pieces. Nothing is answered or counted until the
            // blank line that ends the head has come in.
            if (!received->contains("\r\n\r\n"))
                return;
            // "GET /ok.png HTTP/1.1" splits into three parts, and part 1 is the path. value()
            // gives an empty path for a malformed line, where indexing would be out of range.
            const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
            const QString path = QString::fromLatin1(requestLine.value(1));
            // Counted before the lookup, so requests for unknown paths show up in the totals too.
            m_hits[path] += 1;
            const auto found = m_files.find(path);
            const File file = found == m_files.end() ? File{404, "missing", true} : found->second;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(file.status) + (file.status == 200 ? " OK" : " Not Found")
                + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (file.withLength) {
                head += "Content-Length: " + QByteArray::number(file.body.size()) + "\r\n\r\n" + file.body;
            } else {
                head += "Transfer-Encoding: chunked\r\n\r\n";
                // Splits the body into chunks of at most 1024 bytes, each led by its size in
                // hexadecimal: 2500 bytes go out as 400, 400 and 1c4. An empty body skips the
                // loop, as it must, because a chunk of size zero means the end.
                for (qsizetype at = 0; at < file.body.size(); at += 1024) {
                    const QByteArray chunk = file.body.mid(at, 1024);
                    head += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                }
                // The zero-sized chunk tells the client that the body is complete, so the close
                // that follows is not taken for a lost connection.
                head += "0\r\n\r\n";
            }
            socket->write(head);
            // The close waits until the written bytes have been sent, so the reply is not cut
            // short.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    std::map<QString, File> m_files;
    QHash<QString, int> m_hits;
};

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for the one it is named after. State is not meant to pass from one function to the next: the
// backend is rebuilt around each, and the TestApp objects are local to the function that uses
// them.
class TestPosServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and again for each data row, so a stopped
    // server, a queued fault or a changed record never reaches the next case.
    void init() { m_backend = std::make_unique<TestBackend>(); }
    // Runs after the test function has returned, when its local TestApp is already destroyed, so
    // the backend outlives the application that talks to it.
    void cleanup() { m_backend.reset(); }

    // Goes through the providers, as a screen would: selecting a table makes the menu provider
    // load again, and the category filter and search then work on that loaded menu.
    void menuCategoriesAndTablesLoadForATable()
    {
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();

        const QList<RestaurantTable> tables = await(c.future(tablesProvider));
        QCOMPARE(tableNumbers(tables), (QStringList{u"T1"_s, u"T2"_s, u"T3"_s, u"T4"_s, u"T5"_s, u"T6"_s, u"T7"_s, u"T8"_s}));
        const RestaurantTable patio = tableNamed(tables, u"T5"_s);
        QVERIFY(patio.pricingZone);
        QCOMPARE(patio.pricingZone->name, std::optional<QString>(u"Patio"_s));
        QCOMPARE(patio.pricingZone->defaultAdjustmentValue, 10.0);

        // the menu follows the selected table and its zone's prices
        m_backend->server().clearRequests();
        c.set(selectedTableProvider, std::optional<RestaurantTable>(patio));
        const QList<MenuItem> patioMenu = await(c.future(allMenuItemsProvider));
        // Exactly one request, carrying the patio table's id: changing the selection must not load
        // the menu twice.
        QCOMPARE(menuRequests(m_backend->server()), QStringList{QString::number(patio.id)});
        // The list price of 220 plus the patio's ten percent.
        QCOMPARE(itemNamed(patioMenu, u"Paneer Tikka"_s).price, 242.0);
        const MenuItem patioLatte = itemNamed(patioMenu, u"Latte"_s);
        QCOMPARE(patioLatte.price, 175.0); // the zone's own rule for the latte
        // The zone's latte price covers the variation as well: 175, where the list says 190 and a
        // ten percent markup would give 209.
        QCOMPARE(patioLatte.variations.value(1).price, 175.0);

        // a table of the 0 % zone, and no table, give list prices
        c.set(selectedTableProvider, std::optional<RestaurantTable>(tableNamed(tables, u"T1"_s)));
        QCOMPARE(itemNamed(await(c.future(allMenuItemsProvider)), u"Paneer Tikka"_s).price, 220.0);
        c.set(selectedTableProvider, std::optional<RestaurantTable>());
        const QList<MenuItem> plainMenu = await(c.future(allMenuItemsProvider));
        QCOMPARE(itemNamed(plainMenu, u"Paneer Tikka"_s).price, 220.0);
        QCOMPARE(itemNamed(plainMenu, u"Latte"_s).variations.value(1).price, 190.0);
        // The last request carried no table_id, since the selection had been cleared.
        QCOMPARE(menuRequests(m_backend->server()).last(), QString());

        // each menu is kept under its table's key
        const QList<Category> categories = await(c.future(categoriesProvider));
        auto store = c.read(offlineOrderStoreProvider);
        // Key 0 stands for the menu without a table. The copies are looked up by user and branch
        // as well as by key.
        for (const QString &key : {u"menu_items:%1"_s.arg(patio.id), u"menu_items:0"_s, u"tables"_s, u"categories"_s})
            QVERIFY2(store->getCachedBranchResource(waiter.id, *waiter.branchId, key), qPrintable(key));

        QStringList categoryNames;
        for (const Category &category : categories)
            categoryNames.append(category.name);
        QCOMPARE(categoryNames, (QStringList{u"Starters"_s, u"Mains"_s, u"Drinks"_s, u"Desserts"_s}));

        // the category filter narrows the loaded menu, in menu order
        c.set(selectedCategoryIdProvider, categories[2].id);
        // Read without awaiting: the menu is already loaded, so the filtered list must be there at
        // once.
        const AsyncValue<QList<MenuItem>> drinks = c.read(menuItemsProvider);
        QVERIFY(drinks.data);
        QCOMPARE(names(*drinks.data), (QStringList{u"Latte"_s, u"Masala Chai"_s, u"Fresh Lime Soda"_s, u"Mango Lassi"_s}));
        // Category 0 means no filter, so the full menu comes back.
        c.set(selectedCategoryIdProvider, qint64(0));
        QCOMPARE(c.read(menuItemsProvider).data, std::optional<QList<MenuItem>>(plainMenu));

        // the grid's search runs over the same menu, its keys built off the UI thread
        const MenuSearchIndex index = await(c.future(menuSearchIndexProvider));
        QCOMPARE(index.items(), plainMenu);
        // The search ignores case and matches inside a name: "LA" finds Latte, MasaLA Chai and
        // Mango LAssi, but not Fresh Lime Soda from the same category.
        QCOMPARE(names(index.itemsMatching(u"LA"_s, categories[2].id)), (QStringList{u"Latte"_s, u"Masala Chai"_s, u"Mango Lassi"_s}));
    }

    // Fetches tables, categories, one table's menu and the table-less menu, warms the zone rules,
    // and then stops the server. From there, equal answers show that the stored copies were used.
    void offlineCopiesAnswerWhenTheBackendIsGone()
    {
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        auto menu = c.read(menuServiceProvider);
        auto tableService = c.read(tableServiceProvider);
        const QList<RestaurantTable> tables = await(tableService->fetchTables());
        const RestaurantTable t5 = tableNamed(tables, u"T5"_s);
        const QList<MenuItem> online5 = await(menu->fetchMenuItems(t5));
        // The menu without a table is the shared copy from which other tables' menus are priced
        // offline, so it has to be fetched before the server stops.
        const QList<MenuItem> online0 = await(menu->fetchMenuItems());
        const QList<Category> categories = await(menu->fetchCategories());
        // Stores the per-item zone rules. Without them, the offline latte below could not get its
        // own zone price.
        await(c.read(pricingZonesServiceProvider)->warmZonePricingCache());

        m_backend->server().stop();

        QCOMPARE(await(tableService->fetchTables()), tables);
        QCOMPARE(await(menu->fetchCategories()), categories);
        // the shared copy priced here for the table's zone: the backend's prices
        QCOMPARE(await(menu->fetchMenuItems(t5)), online5);
        QCOMPARE(await(menu->fetchMenuItems()), online0);

        // T6 was never fetched: the shared copy, priced here for its zone
        const QList<MenuItem> offline6 = await(menu->fetchMenuItems(tableNamed(tables, u"T6"_s)));
        QCOMPARE(names(offline6), names(online0));
        // T6's zone adds ten percent, so 220 becomes 242 up to floating-point error, which
        // QCOMPARE tolerates for doubles.
        QCOMPARE(itemNamed(offline6, u"Paneer Tikka"_s).price, 220.0 * (10.0 / 100.0 + 1.0)); // unrounded
        const MenuItem latte = itemNamed(offline6, u"Latte"_s);
        QCOMPARE(latte.price, 175.0); // the stored zone rule still applies
        QCOMPARE(latte.variations.value(1).price, 175.0);
        const MenuItem pizza = itemNamed(online0, u"Margherita Pizza"_s);
        const MenuItem pricedPizza = itemNamed(offline6, u"Margherita Pizza"_s);
        // An add-on's base price takes the zone's markup, while its override, checked next, must
        // come through unchanged.
        QCOMPARE(pricedPizza.addons.value(0).price, pizza.addons.value(0).price * 1.1);
        QCOMPARE(pricedPizza.addons.value(0).priceOverride, pizza.addons.value(0).priceOverride);
        // T2 sits in the 0 % zone: list prices
        QCOMPARE(itemNamed(await(menu->fetchMenuItems(tableNamed(tables, u"T2"_s))), u"Paneer Tikka"_s).price, 220.0);

        // the providers show the copies too, without an error
        c.set(selectedTableProvider, std::optional<RestaurantTable>(t5));
        QCOMPARE(await(c.future(allMenuItemsProvider)), online5);
        QCOMPARE(await(c.future(tablesProvider)), tables);

        // another branch on screen has copies of its own (none yet)
        auto pos = c.read(offlinePosCacheServiceProvider);
        // The cache looks up copies for the branch on screen at the time of the call, so this
        // switch alone hides the copies stored so far.
        c.set(currentBranchProvider, branchWithId(m_backend->secondBranchId()));
        // An empty optional means that nothing was stored, which is different from a stored empty
        // list.
        QCOMPARE(pos->getCachedTables(), std::optional<QList<RestaurantTable>>());
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>());
        // Switching back brings the tables into view again, which shows that they were kept apart
        // and not deleted.
        c.set(currentBranchProvider, branchWithId(*waiter.branchId));
        QCOMPARE(pos->getCachedTables(), std::optional<QList<RestaurantTable>>(tables));
        // reading for table 5 never falls back inside the cache itself
        QCOMPARE(pos->getCachedMenuItems(tableNamed(tables, u"T7"_s).id), std::optional<QList<MenuItem>>());
    }

    // Signing in needs the server, so it is stopped right after that and before anything is
    // fetched. With no copy to fall back on, the error has to reach the caller.
    void offlineWithoutCopiesReportsTheFailure()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        m_backend->server().stop();
        // Awaits any kind of task and turns its exception into text. A task that succeeds gives
        // "no failure", which matches none of the expected prefixes, so an unexpected answer fails
        // the check.
        const auto failureOf = [&c](auto task) -> QString {
            try {
                await(std::move(task));
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
            return u"no failure"_s;
        };
        // Just the beginning of the message is compared, because the rest comes from the failed
        // request.
        QVERIFY2(failureOf(c.future(tablesProvider)).startsWith(u"Failed to fetch tables: "_s), "tables");
        QVERIFY2(failureOf(c.future(allMenuItemsProvider)).startsWith(u"Failed to fetch menu items: "_s), "menu");
        QVERIFY2(failureOf(c.future(categoriesProvider)).startsWith(u"Failed to fetch categories: "_s), "categories");
    }

    // The rows separate three outcomes: a usable reply is returned and stored, a malformed one
    // counts as a failure and gives back the stored copy, and a refused one gives an empty list
    // but leaves the store alone.
    void tablesReplyShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("returned");
        QTest::addColumn<QStringList>("storedAfter"); // "seed": the backend's eight tables
        const QStringList seed{u"seed"_s};
        // The bare 7 between the two tables is not an object. It is skipped, and the rest of the
        // list is still used.
        QTest::newRow("tables list") << QByteArray("{\"success\":true,\"data\":{\"tables\":[{\"id\":1,\"table_number\":\"A1\"},7,{\"id\":2,\"table_number\":\"A2\"}]}}")
                                     << QStringList{u"A1"_s, u"A2"_s} << QStringList{u"A1"_s, u"A2"_s};
        QTest::newRow("page of tables") << QByteArray("{\"success\":true,\"data\":{\"tables\":{\"current_page\":1,\"data\":[{\"id\":3,\"table_number\":\"P1\"}]}}}")
                                        << QStringList{u"P1"_s} << QStringList{u"P1"_s};
        QTest::newRow("page without data is empty and stored") << QByteArray("{\"success\":true,\"data\":{\"tables\":{\"current_page\":1}}}")
                                                               << QStringList{} << QStringList{};
        // A list directly under "data" is not accepted, so the caller gets the seeded tables and
        // the store still holds them.
        QTest::newRow("data as the list is a failure") << QByteArray("{\"success\":true,\"data\":[{\"id\":1,\"table_number\":\"X\"}]}")
                                                       << seed << seed;
        QTest::newRow("page data not a list is a failure") << QByteArray("{\"success\":true,\"data\":{\"tables\":{\"data\":5}}}") << seed << seed;
        QTest::newRow("no tables key is a failure") << QByteArray("{\"success\":true,\"data\":{}}") << seed << seed;
        // Here the two results differ: the caller sees no tables, yet the stored eight remain for
        // later offline use.
        QTest::newRow("not a success: empty, nothing stored") << QByteArray("{\"success\":false,\"message\":\"nope\"}") << QStringList{} << seed;
    }

    // Fetches once with the real reply to fill the store, then once more with the row's body, and
    // compares both the answer and what is stored afterwards.
    void tablesReplyShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, returned);
        QFETCH(QStringList, storedAfter);
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        auto service = c.read(tableServiceProvider);
        const QStringList seeded = tableNumbers(await(service->fetchTables()));
        // Replaces the "seed" marker with the table numbers fetched a moment ago, so the rows need
        // not repeat them.
        const auto expand = [&seeded](const QStringList &list) { return list == QStringList{u"seed"_s} ? seeded : list; };

        m_backend->server().addFault(answer(u"^/api/tables$"_s, body));
        QCOMPARE(tableNumbers(await(service->fetchTables())), expand(returned));
        // value() throws when nothing is stored, so the row that expects an empty list also
        // requires that the empty list was written.
        QCOMPARE(tableNumbers(c.read(offlinePosCacheServiceProvider)->getCachedTables().value()), expand(storedAfter));
    }

    // Steps through odd replies in sequence on one store, so the order counts: the first three
    // fetches fill the copies that the later replies must keep or replace.
    void menuAndCategoryReplies()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        auto menu = c.read(menuServiceProvider);
        auto pos = c.read(offlinePosCacheServiceProvider);
        const QList<RestaurantTable> tables = await(c.read(tableServiceProvider)->fetchTables());
        const QList<Category> categories = await(menu->fetchCategories());
        await(menu->fetchMenuItems());

        // a refused categories reply gives none and keeps the stored copy
        m_backend->server().addFault(answer(u"^/api/categories$"_s, "{\"success\":false}"));
        QVERIFY(await(menu->fetchCategories()).isEmpty());
        QCOMPARE(pos->getCachedCategories(), std::optional<QList<Category>>(categories));

        // a refused menu reply is an empty menu, and replaces the stored one
        m_backend->server().addFault(answer(u"^/api/menu-items$"_s, "{\"success\":false}"));
        QVERIFY(await(menu->fetchMenuItems()).isEmpty());
        // The optional must hold an empty list, not be empty itself: the refused reply was written
        // over the earlier menu. Categories, checked above, behave the other way round.
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(QList<MenuItem>{}));

        // zero prices twice for a patio table: the table-less menu is priced here
        const QByteArray zeroMenu = "{\"success\":true,\"data\":[{\"id\":1,\"name\":\"Free Lunch\",\"price\":0,"
                                    "\"is_available\":true,\"is_addon\":false},{\"id\":2,\"name\":\"Syrup\",\"price\":0,\"is_addon\":true}]}";
        const RestaurantTable t7 = tableNamed(tables, u"T7"_s);
        m_backend->server().clearRequests();
        // The fault answers twice, which covers the first request and its retry for the table. The
        // third request, without a table, reaches the real menu.
        m_backend->server().addFault(answer(u"^/api/menu-items$"_s, zeroMenu, 2));
        const QList<MenuItem> priced = await(menu->fetchMenuItems(t7));
        const QString t7Id = QString::number(t7.id);
        QCOMPARE(menuRequests(m_backend->server()), (QStringList{t7Id, t7Id, QString()}));
        // The real list price of 220 with the patio's ten percent added here, not by the backend.
        QCOMPARE(itemNamed(priced, u"Paneer Tikka"_s).price, 220.0 * 1.1);
        QCOMPARE(itemNamed(priced, u"Latte"_s).price, 175.0);
        // The menu priced here is stored under T7's own key, so a later offline read finds these
        // prices and not the zero ones.
        QCOMPARE(pos->getCachedMenuItems(t7.id), std::optional<QList<MenuItem>>(priced));
        // written one item at a time, the stored text is still the list's JSON as a whole list is written
        JsonList written;
        for (const MenuItem &item : priced)
            written.append(item.toJson());
        const User waiter = *c.read(authStateProvider);
        QCOMPARE(c.read(offlineOrderStoreProvider)->getCachedBranchResource(waiter.id, *waiter.branchId, u"menu_items:%1"_s.arg(t7.id))->payloadJson,
                 QString::fromUtf8(Json::write(written)));

        // without a zone the second zero-priced reply is what is kept
        m_backend->server().addFault(answer(u"^/api/menu-items$"_s, zeroMenu, 2));
        // With no table there is no other menu to turn to, so the reply to the retry is returned
        // and stored, zero prices included. Free Lunch is what triggers the retry: it is available
        // and not an add-on, whereas Syrup is an add-on.
        const QList<MenuItem> suspicious = await(menu->fetchMenuItems());
        QCOMPARE(names(suspicious), (QStringList{u"Free Lunch"_s, u"Syrup"_s}));
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(suspicious));

        // a zero-priced add-on or unavailable item is not suspicious
        MenuItem addon{.id = 5, .name = u"Dip"_s, .price = 0, .isAddon = true};
        MenuItem off{.id = 6, .name = u"Off"_s, .price = 0, .isAvailable = false};
        MenuItem paid{.id = 7, .name = u"Paid"_s, .price = 1};
        QVERIFY(!MenuService::hasSuspiciousZeroPrices({addon, off, paid}));
        // This price is the one thing that changes between the two checks: a single available item
        // at zero that is not an add-on is enough.
        paid.price = 0;
        QVERIFY(MenuService::hasSuspiciousZeroPrices({addon, off, paid}));
    }

    // A chain's menu: a reply of megabytes arrives in pieces and is read whole,
    // stored whole and searched; copies of its search index share the menu, so
    // one outlives the other.
    void largeMenuArrivesWhole()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        auto menu = c.read(menuServiceProvider);
        constexpr int count = 3000;
        // The descriptions alone come to 3000 * 400 = 1,200,000 bytes, already more than the
        // 1,048,576 checked below.
        const QString description(400, u'x');
        QByteArray body = "{\"success\":true,\"data\":[";
        for (int i = 1; i <= count; ++i) {
            if (i > 1)
                body += ',';
            // The first arg() fills both places marked %1. Prices run from 100 to 149 and are
            // never zero, so the reply does not trigger the retry for suspicious prices, which
            // would miss this one-time fault and get the normal menu.
            body += u"{\"id\":%1,\"name\":\"Dish %1\",\"description\":\"%2\",\"price\":%3,\"is_available\":true,"
                    "\"is_addon\":false}"_s.arg(i).arg(description).arg(100 + i % 50).toUtf8();
        }
        body += "]}";
        QVERIFY(body.size() > 1024 * 1024);
        m_backend->server().addFault(answer(u"^/api/menu-items$"_s, body));

        const QList<MenuItem> items = await(menu->fetchMenuItems());
        QCOMPARE(items.size(), count);
        QCOMPARE(items.first().name, u"Dish 1"_s);
        QCOMPARE(items.last().name, u"Dish 3000"_s);
        QCOMPARE(items.last().description, description);
        QCOMPARE(c.read(offlinePosCacheServiceProvider)->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(items));

        // Held in an optional so that the original index can be destroyed while its copy is still
        // in use.
        std::optional<MenuSearchIndex> index(MenuSearchIndex{items});
        const MenuSearchIndex copy = *index;
        index.reset();
        QCOMPARE(copy.items(), items);
        // The upper-case query still matches "Dish", and no category is given, so the whole menu
        // is searched.
        QCOMPARE(names(copy.itemsMatching(u"DISH 299"_s)).size(), 11); // 299 and 2990 to 2999
    }

    // Three menus are written to the same key, the one for no table. The rule under test is that
    // the write started last wins, whichever finishes last.
    void anOlderMenuCopyNeverReplacesANewerOne()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        auto pos = app.container().read(offlinePosCacheServiceProvider);
        // The older menu is large, so it is still encoding on a worker when
        // the newer, small one is done and written.
        const QString description(400, u'x');
        // 20000 items with 400 characters each are about eight million characters to encode,
        // against a single short item in the newer menu.
        QList<MenuItem> older;
        for (int i = 1; i <= 20000; ++i)
            older.append(MenuItem{.id = i, .name = u"Old %1"_s.arg(i), .description = description});
        const QList<MenuItem> newer{MenuItem{.id = 1, .name = u"New"_s, .price = 5}};
        // A QCoro task starts running when it is called, not when it is awaited. The order of
        // these two calls therefore decides which menu is the newer one.
        QCoro::Task<> writingOlder = pos->cacheMenuItemsInBackground(older, std::nullopt);
        QCoro::Task<> writingNewer = pos->cacheMenuItemsInBackground(newer, std::nullopt);
        // The newer write is finished first on purpose, so the older one completes afterwards and
        // has its chance to overwrite it.
        await(std::move(writingNewer));
        await(std::move(writingOlder));
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(newer));

        // A copy written in place after one still encoding is the newest too.
        QCoro::Task<> writingAgain = pos->cacheMenuItemsInBackground(older, std::nullopt);
        // This call writes before it returns, while the large menu started just above may still be
        // encoding.
        pos->cacheMenuItems(newer, std::nullopt);
        // The background write must have run to its end before the check, otherwise a late
        // overwrite would go unnoticed.
        await(std::move(writingAgain));
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(newer));
        // Each on its own is still written.
        await(pos->cacheMenuItemsInBackground(older.mid(0, 3), std::nullopt));
        // Skipping outdated writes must not block later ones: a write started after the others
        // replaces the stored menu, even though it holds items of the older list.
        QCOMPARE(pos->getFallbackCachedMenuItems(), std::optional<QList<MenuItem>>(older.mid(0, 3)));
    }

    // A menu still encoding when the application ends: the store is closed and
    // the data folder removed, and the copy must not open the database again
    // and make the folder anew once it is encoded.
    void aMenuCopyEncodedAfterTheEndIsNotWritten()
    {
        // Held by pointer so that the application can be destroyed in the middle of the test, with
        // the write still pending.
        auto app = std::make_unique<TestApp>(*m_backend);
        app->signIn(demo::WaiterEmail);
        const QString dataDir = app->dataDir();
        // This shared pointer keeps the service alive after the container is gone, so the pending
        // write still has an object to work on.
        const std::shared_ptr<OfflinePosCacheService> pos = app->container().read(offlinePosCacheServiceProvider);
        QCoro::Task<> writing = pos->cacheMenuItemsInBackground({MenuItem{.id = 1, .name = u"Tea"_s}}, std::nullopt);
        app.reset();
        // Checked before the wait as well: the second check proves something only if the folder
        // was already gone here.
        QVERIFY(!QFileInfo::exists(dataDir));
        // Lets the pending write run to its end, the moment at which it could otherwise create the
        // folder anew.
        await(std::move(writing));
        QVERIFY(!QFileInfo::exists(dataDir));
    }

    // A rule for an item decides the price of the item and its variations, while add-ons follow
    // the zone's default adjustment. The expected columns come from an item at 200 with a
    // variation at 250 and an add-on at 30.
    void zonePricingRules_data()
    {
        QTest::addColumn<QString>("zoneType");
        QTest::addColumn<double>("zoneValue");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("ruleType"); // empty: no rule for the item
        QTest::addColumn<double>("ruleValue");
        QTest::addColumn<double>("itemPrice");     // list 200, variation 250
        QTest::addColumn<double>("variationPrice");
        QTest::addColumn<double>("addonPrice");    // list 30
        // 200, 250 and 30 times 1.5 give 300, 375 and 45.
        QTest::newRow("percentage 50, no rule") << u"percentage"_s << 50.0 << true << QString() << 0.0 << 300.0 << 375.0 << 45.0;
        QTest::newRow("percentage 10 unrounded") << u"percentage"_s << 10.0 << true << QString() << 0.0 << 200.0 * 1.1 << 250.0 * 1.1 << 30.0 * 1.1;
        // Prices go to two decimals: 250 * 1.00125 = 250.3125 becomes 250.31, and 30 * 1.00125 =
        // 30.0375 becomes 30.04.
        QTest::newRow("percentage rounded to the paisa") << u"percentage"_s << 0.125 << true << QString() << 0.0 << 200.25 << 250.31 << 30.04;
        // 200 * 1.033333 = 206.6666 becomes 206.67, and 250 * 1.033333 = 258.33325 becomes 258.33.
        // The add-on stays at 30 because the zone itself adjusts nothing.
        QTest::newRow("item rule rounded to the paisa") << u"none"_s << 0.0 << true << u"percentage"_s << 3.3333 << 206.67 << 258.33 << 30.0;
        QTest::newRow("fixed amount") << u"fixed_amount"_s << 5.0 << true << QString() << 0.0 << 205.0 << 255.0 << 35.0;
        // With type "none" the value of 5 is ignored.
        QTest::newRow("none") << u"none"_s << 5.0 << true << QString() << 0.0 << 200.0 << 250.0 << 30.0;
        // An inactive zone switches off its item rules too, so the manual price of 1 has no
        // effect.
        QTest::newRow("inactive zone") << u"percentage"_s << 50.0 << false << u"manual_price"_s << 1.0 << 200.0 << 250.0 << 30.0;
        // A manual price replaces the item's and the variation's price alike, while the add-on
        // still gets the zone's fifty percent: 30 * 1.5 = 45.
        QTest::newRow("manual price rule") << u"percentage"_s << 50.0 << true << u"manual_price"_s << 150.0 << 150.0 << 150.0 << 45.0;
        // A fixed amount may be negative and then works as a discount: 200 - 20 = 180 and 250 - 20
        // = 230.
        QTest::newRow("fixed rule") << u"none"_s << 0.0 << true << u"fixed_amount"_s << -20.0 << 180.0 << 230.0 << 30.0;
        QTest::newRow("percentage rule") << u"none"_s << 0.0 << true << u"percentage"_s << 25.0 << 250.0 << 312.5 << 30.0;
        // A rule of unknown type still takes the place of the zone's default for its item, so 200
        // does not become 300. The add-on, which the rule does not cover, goes to 45.
        QTest::newRow("unknown rule keeps the price") << u"percentage"_s << 50.0 << true << u"surge"_s << 9.0 << 200.0 << 250.0 << 45.0;
    }

    // Needs no application or backend, since applyPricingZoneToMenu is static and works on just
    // the values passed in.
    void zonePricingRules()
    {
        QFETCH(QString, zoneType);
        QFETCH(double, zoneValue);
        QFETCH(bool, active);
        QFETCH(QString, ruleType);
        QFETCH(double, ruleValue);
        QFETCH(double, itemPrice);
        QFETCH(double, variationPrice);
        QFETCH(double, addonPrice);
        const MenuItem item{.id = 9, .name = u"Thali"_s, .price = 200.0, .categoryId = 2,
                            .variations = {MenuItemVariation{.id = 1, .name = u"Large"_s, .price = 250.0}},
                            .addons = {AddonItem{.id = 4, .name = u"Papad"_s, .price = 30.0, .priceOverride = 12.0}}};
        const PricingZoneSnapshot zone{.id = 3, .isActive = active, .defaultAdjustmentType = zoneType, .defaultAdjustmentValue = zoneValue};
        ZoneItemPrices rules;
        // The key must equal the item's id, 9, for the rule to be found. An empty type in the row
        // leaves the map empty, so the zone's default applies.
        if (!ruleType.isEmpty())
            rules.insert(9, PricingZoneItemPrice{.menuItemId = 9, .adjustmentType = ruleType, .adjustmentValue = ruleValue});
        // value(0) gives a default item if the result is empty, so a lost item fails the
        // comparisons below instead of ending the program.
        const MenuItem priced = MenuService::applyPricingZoneToMenu(rules, {item}, zone).value(0);
        QCOMPARE(priced.price, itemPrice);
        QCOMPARE(priced.variations.value(0).price, variationPrice);
        QCOMPARE(priced.addons.value(0).price, addonPrice);
        // The override is not a zone price: it stays 12 even where the add-on's own price changes.
        QCOMPARE(priced.addons.value(0).priceOverride, std::optional<double>(12.0));
        QCOMPARE(priced.name, item.name);
    }

    // Decodes a map keyed by item id that mixes good and bad entries. Bad entries are dropped one
    // by one and do not spoil the others.
    void zoneItemPricesDecode()
    {
        JsonMap data;
        JsonMap full;
        full.insert(u"menu_item_id"_s, qint64(12));
        full.insert(u"adjustment_type"_s, u"fixed_amount"_s);
        // The value is a string, which must be read as the number 7.5.
        full.insert(u"adjustment_value"_s, u"7.5"_s);
        data.insert(u"12"_s, full);
        JsonMap keyed; // no item id: the key names the item; no type: percentage
        keyed.insert(u"adjustment_value"_s, qint64(20));
        data.insert(u"30"_s, keyed);
        data.insert(u"31"_s, u"not an object"_s);
        JsonMap zeroId;
        zeroId.insert(u"menu_item_id"_s, qint64(0));
        data.insert(u"32"_s, zeroId);
        data.insert(u"bad-key"_s, JsonMap());

        const ZoneItemPrices prices = PricingZonesService::decodeZoneItemPrices(data);
        // 31 is dropped because it is not an object, 32 because its explicit id of zero is not
        // replaced by the key, and "bad-key" because neither it nor its content names an item.
        QCOMPARE(prices.keys(), (QList<qint64>{12, 30}));
        QCOMPARE(prices[12].applyTo(100.0), 107.5);
        QCOMPARE(prices[30].adjustmentType, u"percentage"_s);
        QCOMPARE(prices[30].applyTo(100.0), 120.0);
        // A list where a map is expected gives no rules, and no error either.
        QVERIFY(PricingZonesService::decodeZoneItemPrices(JsonValue(JsonList())).isEmpty());
    }

    // A zone's markup changed while the backend cannot be reached prices the
    // menu of its tables at once, as the backend will once the change is
    // sent: not the table's copy read before the change.
    void aMarkupChangedOfflinePricesItsTablesMenu()
    {
        TestApp app(*m_backend);
        app.signIn(demo::AdminEmail);
        ProviderContainer &c = app.container();
        auto menu = c.read(menuServiceProvider);
        const QList<RestaurantTable> tables = await(c.read(tableServiceProvider)->fetchTables());
        const RestaurantTable t5 = tableNamed(tables, u"T5"_s);
        QVERIFY(t5.pricingZone);
        // Stores T5's menu at the old markup. Without this copy the test could not tell whether an
        // outdated price was picked up.
        await(menu->fetchMenuItems(t5));
        // The new prices are worked out from the table-less menu, so that copy has to be stored
        // before the server stops.
        await(menu->fetchMenuItems());
        auto zones = c.read(pricingZonesServiceProvider);
        await(zones->getZones());
        await(zones->warmZonePricingCache());

        m_backend->server().stop();
        // The zone is changed from ten percent to a fixed 20 with the server already stopped, so
        // the new markup can take effect only through what is kept locally.
        await(zones->updateZone(t5.pricingZone->id, JsonMap{{u"name"_s, t5.pricingZone->name.value_or(u"Zone"_s)},
                                                             {u"default_adjustment_type"_s, u"fixed_amount"_s},
                                                             {u"default_adjustment_value"_s, 20}}));
        // 220 + 20 = 240; the earlier copy would give 242. The t5 passed in was read before the
        // change and still carries the old markup, so the new one must come from the stored zones.
        QCOMPARE(itemNamed(await(menu->fetchMenuItems(t5)), u"Paneer Tikka"_s).price, 240.0);
    }

    void zonePricingFallsBackToStoredRules()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        ProviderContainer &c = app.container();
        auto zones = c.read(pricingZonesServiceProvider);
        const QList<PricingZone> list = await(zones->getZones());
        QCOMPARE(list.size(), 2);
        const PricingZone patio = list[1];
        // Listing the zones does not store their item rules; before the warm-up there are none for
        // this zone.
        QCOMPARE(await(zones->getCachedZoneItemPrices(patio.id)).size(), 0);

        // a failing zone is logged and the others still warm
        m_backend->server().addFault(answer(u"^/api/pricing-zones/%1/items$"_s.arg(list[0].id), "{\"message\":\"down\"}", -1, 500));
        // ignoreMessage has to come before the call that logs. It also fails the test if the
        // message never appears, so the log line itself is checked.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^\\[PricingZones\\] Failed to warm overrides for zone %1: "_s.arg(list[0].id)));
        await(zones->warmZonePricingCache());
        const ZoneItemPrices stored = await(zones->getCachedZoneItemPrices(patio.id));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().adjustmentType, u"manual_price"_s);

        m_backend->server().stop();
        // With the server stopped, the ordinary call must return the warmed rules, and the zone
        // list from the earlier fetch as well.
        QCOMPARE(await(zones->getZoneItemPrices(patio.id)), stored);
        QCOMPARE(await(zones->getZones()), list);
    }

    void parkedCartSurvivesARestart()
    {
        // Declared outside the block because it has to outlive the first application and hand its
        // data to the second.
        TestApp::Reuse terminal;
        QList<CartItem> parked;
        qint64 tableId = 0;
        {
            TestApp first(*m_backend);
            first.signIn(demo::WaiterEmail);
            ProviderContainer &c = first.container();
            const RestaurantTable t2 = tableNamed(await(c.future(tablesProvider)), u"T2"_s);
            tableId = t2.id;
            // Drafts are kept by table, so a table must be selected before anything goes into the
            // cart.
            c.set(selectedTableProvider, std::optional<RestaurantTable>(t2));
            const QList<MenuItem> menu = await(c.future(allMenuItemsProvider));
            auto cart = c.notifier(cartProvider);
            cart->addToCart(itemNamed(menu, u"Paneer Tikka"_s));
            const MenuItem latte = itemNamed(menu, u"Latte"_s);
            const AddonItem shot = latte.addons.value(0);
            cart->addToCart(latte, {CartAddon{.id = shot.id, .name = shot.name, .price = shot.effectivePrice(), .quantity = 2}},
                            latte.variations.value(1));
            // The same dish without extras a second time joins the existing line, so three
            // additions give the two cart lines checked below.
            cart->addToCart(itemNamed(menu, u"Paneer Tikka"_s));
            parked = c.read(cartProvider);
            // Taken last, once the cart is complete; the first application is then destroyed at
            // the end of the block, before the second one starts.
            terminal = first.reuse();
        }
        QCOMPARE(parked.size(), 2);

        // the restarted application restores the session, then the drafts
        TestApp second(*m_backend, terminal);
        ProviderContainer &c = second.container();
        await(SessionController::checkAuth(c, [] { return true; }));
        QVERIFY(c.read(authStateProvider));
        // Compares whole cart lines, so add-ons, quantities and the chosen variation have to
        // survive the restart too.
        QCOMPARE(c.read(tableCartDraftsProvider), (TableCartDrafts{{tableId, parked}}));

        // another branch on screen has no parked carts of this branch
        c.set(currentBranchProvider, branchWithId(m_backend->secondBranchId()));
        // Loads the drafts again for the user and branch now in place, and the result replaces
        // what was on screen.
        loadPersistedTableDrafts(c);
        QVERIFY(c.read(tableCartDraftsProvider).isEmpty());

        // another user of the same terminal and branch sees none of them
        second.signIn(demo::ManagerEmail);
        loadPersistedTableDrafts(c);
        QVERIFY(c.read(tableCartDraftsProvider).isEmpty());
        second.signIn(demo::WaiterEmail);
        loadPersistedTableDrafts(c);
        // The waiter's cart is back after the manager's turn, so it was hidden from the other user
        // and not deleted.
        QCOMPARE(c.read(tableCartDraftsProvider), (TableCartDrafts{{tableId, parked}}));
    }

    // Feeds the image cache a mix of good, failing and unsupported addresses, then checks the
    // requests made, the files left on disk and the log. A second pass shows what is fetched
    // again.
    void menuImagesAreCachedSafely()
    {
        FileServer files;
        const QByteArray small = pngBytes(8, false);
        const QByteArray big = pngBytes(64, true);
        // The size limit below is 4096 bytes, so the test depends on the two pictures falling on
        // either side of it.
        QVERIFY(small.size() < 4096 && big.size() > 4096);
        files.serve(u"/ok.png"_s, small);
        files.serve(u"/caps.png"_s, small);
        files.serve(u"/spaced.png"_s, small);
        files.serve(u"/menu.txt"_s, "this is no picture");
        files.serve(u"/big.png"_s, big);
        // The same large picture without a stated length: the limit must also hold when the size
        // shows only as the data arrives.
        files.serve(u"/stream.png"_s, big, 200, false);

        TestApp app(*m_backend);
        // The options must be overridden before the service is first read, because it is built
        // with them.
        app.container().overrideWith(offlinePosCacheOptionsProvider, Provider<OfflinePosCacheOptions>{"offlinePosCacheOptionsProvider", [](Ref &) {
                                                                                                            OfflinePosCacheOptions options;
                                                                                                            options.maxImageBytes = 4096;
                                                                                                            return options;
                                                                                                        }});
        auto pos = app.container().read(offlinePosCacheServiceProvider);
        const QString ok = files.url(u"/ok.png"_s);
        const QString caps = u"HTTP://"_s + files.url(u"/caps.png"_s).mid(7);
        QList<MenuItem> items;
        const QString spaced = files.url(u"/spaced.png"_s);
        // The first eight entries lead to the file server, with ok.png appearing twice. The last
        // four do not: a server-relative path, a file address, an ftp address and no address.
        for (const QString &path : {u"  "_s + ok + u" "_s, ok, caps, u"\t"_s + spaced + u" "_s, files.url(u"/menu.txt"_s), files.url(u"/big.png"_s),
                                    files.url(u"/stream.png"_s), files.url(u"/missing.png"_s), u"/storage/menu/local.png"_s,
                                    u"file:///etc/hostname"_s, u"ftp://127.0.0.1/x.png"_s, QString()}) {
            MenuItem item{.id = items.size() + 1, .name = u"Item %1"_s.arg(items.size() + 1)};
            // The null string leaves the item without an image path, which is not the same as an
            // empty one.
            if (!path.isNull())
                item.imagePath = path;
            items.append(item);
        }

        // One log line is expected for each address that fails. The text for the missing file is
        // left open, as it comes from the network layer.
        for (const QString &failing : {u"/menu.txt: not an image"_s, u"/big.png: larger than 4096 bytes"_s,
                                       u"/stream.png: larger than 4096 bytes"_s, u"/missing.png: .+"_s}) {
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Menu image cache failed for http://127\\.0\\.0\\.1:\\d+"_s + failing + u"$"_s));
        }
        await(pos->cacheMenuImages(items));

        QCOMPARE(files.hits(u"/ok.png"_s), 1); // trimmed, and fetched once
        QCOMPARE(files.hits(u"/caps.png"_s), 1);
        QCOMPARE(files.hits(u"/spaced.png"_s), 1);
        // ok, caps, spaced, menu.txt, big, stream and missing make seven requests; the second
        // ok.png and the last four entries add none.
        QCOMPARE(files.totalHits(), 7);
        const QString folder = pos->imageCacheDirectory();
        QCOMPARE(folder, QDir(app.dataDir()).filePath(u"image_cache"_s));
        const auto sha = [](const QString &address) {
            return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
        };
        QStringList expected{sha(ok), sha(caps), sha(spaced)};
        expected.sort();
        // The exact list also shows that nothing remains on disk from the four failed downloads.
        // Both sides are sorted by name, since the hashes come in no useful order.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
        // The lookup trims the address as the download does, so a stray space still finds the
        // file.
        QCOMPARE(pos->cachedImagePath(u" "_s + ok), std::optional<QString>(QDir(folder).filePath(sha(ok))));
        QFile stored(QDir(folder).filePath(sha(ok)));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), small);
        QCOMPARE(pos->cachedImagePath(files.url(u"/menu.txt"_s)), std::optional<QString>());
        QCOMPARE(pos->cachedImagePath(u"/storage/menu/local.png"_s), std::optional<QString>());

        // fresh copies are not fetched again; items without remote photos fetch nothing
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Menu image cache failed for .*/menu.txt"_s));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Menu image cache failed for .*/big.png"_s));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Menu image cache failed for .*/stream.png"_s));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Menu image cache failed for .*/missing.png"_s));
        await(pos->cacheMenuImages(items));
        QCOMPARE(files.hits(u"/ok.png"_s), 1);
        // The failing addresses may have been asked for again, so the last step compares with the
        // count at this point and not with seven.
        const int before = files.totalHits();
        // From index 8 on there are just the four entries without a web address.
        await(pos->cacheMenuImages(items.mid(8)));
        QCOMPARE(files.totalHits(), before);
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

// The generated moc file is included below because a Q_OBJECT class defined in a source file needs
// its meta-object code in the same file.
BRIVANTA_TEST_GUILESS_MAIN(TestPosServices)
#include "tst_pos_services.moc"

// The catalogue services against the in-process stand-in: list reads and their
// failure texts, the menu item's form as the stand-in receives it, writes made
// with the stand-in stopped (queue rows, markers, optimistic rows, rows made
// offline changed without a request) and replayed by the sync run, and the
// repairs: ids of replayed rows, a queued create's photo, a table's zone name,
// the stored active taxes, one transaction per write, rights and numbers
// refused before anything is sent.

#include <algorithm>

#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/manager/providers/catalogue_exception.h"
#include "core/storage/tracked_offline_write.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"
#include "server/http/api_request.h"
#include "server/http/multipart_form.h"
#include "server/store/database.h"
#include "support/fake_photo_picker.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

using Operation = std::function<QCoro::Task<>(ProviderContainer &)>;

//! A delete as an operation whose outcome the case does not look at.
QCoro::Task<> catalogueDeleteOnly(QCoro::Task<RowDeletion> deleting)
{
    // The task arrives by value and so lives in this coroutine's own frame until the wait is over.
    // The RowDeletion result is dropped, which makes a delete fit Operation, while an exception
    // from it still travels on to whoever awaits this task; failureOf depends on that.
    co_await std::move(deleting);
}

//! The text a screen prints for the failure of the operation; empty when it succeeded.
QString failureOf(ProviderContainer &c, const Operation &operation)
{
    // Both the call and the wait stand inside the try, so a check that throws before the first
    // suspension and a failure that arrives later end up in the same catch.
    try {
        await(operation(c));
        // An empty text stands for success, so comparing the result with an expected message also
        // fails when the operation unexpectedly went through.
        return {};
    } catch (...) {
        return catalogueFailureText(std::current_exception());
    }
}

// Reads the local copy and sends no request. Key and branch flag are taken from the same
// StoredList, so the read looks where the service under test keeps that list.
QList<JsonMap> stored(ProviderContainer &c, const StoredList &list)
{
    return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped);
}

// The first match wins, and temporary negative ids are matched like any other. An id that is not
// in the list gives an empty map, which the tests use as the sign that a row is gone.
JsonMap rowWithId(const QList<JsonMap> &rows, qint64 id)
{
    for (const JsonMap &row : rows) {
        if (row.value(u"id"_s).toInteger() == id)
            return row;
    }
    return {};
}

// Gives "METHOD path" texts in the order the server recorded them, so one comparison checks
// method, target and sequence. Recorded paths start with "/api", while the request paths in the
// offline queue do not: "/api/categories/5" here is "/categories/5" there.
QStringList paths(BackendServer &server, const QString &prefix)
{
    QStringList out;
    for (const RecordedRequest &request : server.requests()) {
        if (request.path.startsWith(prefix))
            out << QString::fromLatin1(request.method) + u' ' + request.path;
    }
    return out;
}

//! A figure SQLite keeps for the connection (its work, its changes).
qint64 connectionFigure(const QSqlDatabase &connection, const QString &sql)
{
    // The query has to run on the connection being measured: total_changes() and sqlite_stmt
    // report on the connection that asks and know nothing of work done through another one.
    QSqlQuery query(connection);
    // Aborts instead of returning 0. Two failed readings of 0 would give a difference of 0, and a
    // test that sets an upper limit on that difference would then pass without having measured
    // anything.
    if (!query.exec(sql) || !query.next())
        qFatal("%s does not read", qPrintable(sql));
    return query.value(0).toLongLong();
}

// Writes a plain 1600 by 400 picture and hands the path back so that calls can be chained. The
// size matters: menuItemFormAsReceived expects the uploaded picture to be 1200 by 300, which is
// the same shape at three quarters of the size.
QString writePhoto(const QString &path)
{
    QImage image(1600, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The format is named explicitly because QImage would otherwise take it from the file suffix,
    // and photoNameNeverBreaksTheForm uses a name whose suffix is not a usable one.
    if (!image.save(path, "JPEG"))
        qFatal("could not write the photo");
    return path;
}

// A valid draft without an id, which saveMenuItem treats as a create. Tests turn it into an update
// by setting the id, or spoil a single field to provoke one particular refusal.
ManagedMenuItemDraft burger(qint64 categoryId)
{
    ManagedMenuItemDraft item;
    item.name = u"Veg Burger"_s;
    item.slug = u"veg-burger"_s;
    item.categoryId = categoryId;
    item.categoryName = u"Mains"_s;
    item.price = 149.5;
    item.description = u"Crisp patty"_s;
    item.prepTimeMinutes = 12;
    item.hasVariations = true;
    // Neither variation has an id, as neither exists on the server yet. The last value is the sort
    // order, so "Double" goes out as variations[1][sort_order] = 1. One price has a fraction and
    // the other is whole, which lets the form test check how both are written.
    item.variations = {MenuItemVariation{std::nullopt, u"Single"_s, 149.5, true, 0}, MenuItemVariation{std::nullopt, u"Double"_s, 219, true, 1}};
    return item;
}

// The body is captured by copy, so the operation stays usable after the caller's map is gone and
// can be run repeatedly; refusedWritesQueueNothing runs the same one five times.
Operation createCategory(JsonMap body)
{
    return [body](ProviderContainer &c) { return c.read(managedCategoriesServiceProvider)->createCategory(body); };
}

} // namespace

// Qt Test runs the private slots as test functions and takes a slot named like a test plus "_data"
// as the source of its rows. Each run gets its own backend from init(), so ids, queue rows and
// server data never carry over; the terminals are locals of the test and are gone before cleanup()
// drops the backend they refer to.
class TestCatalogueServices : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() and released by cleanup(), which Qt Test also calls around each data row.
    // Nothing obtained from it may be kept in a member.
    std::unique_ptr<TestBackend> m_backend;
    // Unlike the backend, this folder lives as long as the test object, so a later preparedPhoto()
    // with the same name writes over the earlier file.
    QTemporaryDir m_files;

    BackendServer &server() { return m_backend->server(); }
    Database &db() { return server().database(); }
    qint64 mainBranch() { return m_backend->mainBranchId(); }
    // Table and column names are pasted into the SQL text, since SQL cannot bind them, so they
    // have to be literals from the tests; the value itself is bound. The search is limited to the
    // main branch, and no match comes out as 0.
    qint64 idOf(const QString &table, const QString &column, const QString &value)
    {
        return db().scalar(u"SELECT id FROM %1 WHERE %2 = ? AND branch_id = ?"_s.arg(table, column), {value, mainBranch()}).toLongLong();
    }
    // Returns the raw variant so that a caller can tell the cases apart: an invalid value means
    // there is no such row, as the delete checks use it, while isNull() serves for a column
    // without a value.
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return db().scalar(sql, values); }
    // Goes through the picker instead of handing over the written path, so a test holds the path a
    // screen would get. The result is dereferenced without a check, which is fine as long as
    // chooseFile has been called first.
    QString preparedPhoto(const QString &name = u"burger.jpg"_s)
    {
        FakePhotoPicker picker;
        picker.chooseFile(writePhoto(m_files.filePath(name)));
        return *await(picker.pickImage());
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // ------------------------------------------------------------ reads

    void listsReadThroughTheCache_data()
    {
        QTest::addColumn<QString>("list");
        // The names double as the keys of the table in listsReadThroughTheCache, so a new list has
        // to be added in both places; an unknown key would give a default entry with an empty read
        // function.
        for (const char *list : {"categories", "menu_items:0", "variation_types", "tables", "taxes", "active_taxes"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }

    // Takes one list through four situations in a fixed order: refused with nothing stored, read
    // normally, server away, refused again with a copy stored. The order matters because the first
    // case needs an empty store and the last two need the copy made by the second.
    void listsReadThroughTheCache()
    {
        QFETCH(QString, list);
        const QHash<QString, std::pair<StoredList, std::function<QCoro::Task<QList<JsonMap>>(ProviderContainer &)>>> reads{
            {u"categories"_s, {CatalogueLists::categories, [](ProviderContainer &c) { return c.read(managedCategoriesServiceProvider)->getCategories(); }}},
            {u"menu_items:0"_s, {CatalogueLists::menuItems, [](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->getMenuItems(); }}},
            {u"variation_types"_s,
             {CatalogueLists::variationTypes, [](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->getVariationTypes(); }}},
            {u"tables"_s, {CatalogueLists::tables, [](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->getTables(); }}},
            {u"taxes"_s, {CatalogueLists::taxes, [](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->getTaxes(); }}},
            {u"active_taxes"_s, {CatalogueLists::activeTaxes, [](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->getActiveTaxes(); }}},
        };
        // value() returns a temporary pair; binding it to a const reference keeps it alive to the
        // end of the function, so both names stay valid.
        const auto &[catalogueList, read] = reads.value(list);

        // Nothing stored yet: a refusal reaches the caller with its trimmed message.
        Terminal admin(*m_backend, demo::AdminEmail);
        // One pattern covers the paths of all six lists, so the same rule serves every data row.
        // Status 200 with "success" set to false makes this a refusal stated in the body, not an
        // HTTP error, and the rule is meant for one request so that the next read gets through.
        FaultRule refusal;
        refusal.method = u"GET"_s;
        refusal.path = QRegularExpression(u"^/api/(categories|menu-items|variation-types|tables|taxes|taxes-active)$"_s);
        refusal.status = 200;
        refusal.body = "{\"success\":false,\"message\":\"  Catalogue closed  \"}";
        refusal.times = 1;
        server().addFault(refusal);
        try {
            await(read(admin.c()));
            QFAIL("the refusal should reach the caller");
        } catch (...) {
            QCOMPARE(catalogueFailureText(std::current_exception()), u"Exception: Catalogue closed"_s);
        }

        const QList<JsonMap> online = await(read(admin.c()));
        // Without this check an empty reply would make the later comparisons with the stored rows
        // pass without proving anything.
        QVERIFY(!online.isEmpty());
        QCOMPARE(stored(admin.c(), catalogueList), online);
        // The stored rows answer while the stand-in is away, and after a bad reply.
        server().stop();
        QCOMPARE(await(read(admin.c())), online);
        QVERIFY(server().start());
        refusal.times = 1;
        // The same reply that failed the first read now goes unnoticed by the caller. The
        // difference is that a stored copy exists, and the service prefers it to reporting the
        // failure.
        server().addFault(refusal);
        QCOMPARE(await(read(admin.c())), online);
    }

    // ------------------------------------------------------------ write failures

    void refusedWritesQueueNothing_data()
    {
        QTest::addColumn<QString>("pathPattern");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<int>("operation");
        // The position in this list is the operation number, so the order has to match the
        // operations list in refusedWritesQueueNothing entry by entry. Create patterns are mostly
        // anchored with "$", while update and delete patterns end in a slash because an id
        // follows; updates and deletes of one resource share a pattern.
        const QList<std::tuple<const char *, const char *, const char *>> writes{
            {"create category", "^/api/categories$", "Failed to create category."},
            {"update category", "^/api/categories/", "Failed to update category."},
            {"delete category", "^/api/categories/", "Failed to delete category."},
            {"create table", "^/api/tables$", "Failed to create table."},
            {"update table", "^/api/tables/", "Failed to update table."},
            {"delete table", "^/api/tables/", "Failed to delete table."},
            {"create tax", "^/api/taxes$", "Failed to create tax."},
            {"update tax", "^/api/taxes/", "Failed to update tax."},
            {"delete tax", "^/api/taxes/", "Failed to delete tax."},
            {"save menu item", "^/api/menu-items", "Failed to save menu item."},
            {"delete menu item", "^/api/menu-items/", "Failed to delete menu item."},
            {"create variation type", "^/api/variation-types$", "Failed to create variation type."},
        };
        for (int i = 0; i < writes.size(); ++i) {
            const auto &[name, pattern, fallback] = writes.at(i);
            QTest::newRow(name) << QString::fromLatin1(pattern) << QString::fromUtf8(fallback) << i;
        }
    }

    // Runs one write against five bad replies in a row and checks the text for each. The queue and
    // the stored lists are checked once at the end, so a trace left by any of the five attempts is
    // caught.
    void refusedWritesQueueNothing()
    {
        QFETCH(QString, pathPattern);
        QFETCH(QString, fallback);
        QFETCH(int, operation);
        Terminal admin(*m_backend, demo::AdminEmail);
        const qint64 starters = idOf(u"categories"_s, u"name"_s, u"Starters"_s);
        const qint64 t1 = idOf(u"restaurant_tables"_s, u"table_number"_s, u"T1"_s);
        const qint64 latte = idOf(u"menu_items"_s, u"name"_s, u"Latte"_s);
        const qint64 cgst = serverValue(u"SELECT id FROM taxes WHERE name = 'CGST'"_s).toLongLong();
        // One body serves categories, tables and taxes: it carries a name and slug, a table number
        // and a numeric rate. It has to pass the services' own checks, otherwise the write would
        // be refused locally and never reach the faulty reply.
        const JsonMap body = map({{u"name"_s, u"Changed"_s}, {u"slug"_s, u"changed"_s}, {u"table_number"_s, u"Z1"_s}, {u"rate"_s, 3}});
        // Looked up by the operation number of the data row, so the order here is tied to the
        // writes list above.
        const QList<Operation> operations{
            createCategory(body),
            [=](ProviderContainer &c) { return c.read(managedCategoriesServiceProvider)->updateCategory(starters, body); },
            [=](ProviderContainer &c) { return catalogueDeleteOnly(c.read(managedCategoriesServiceProvider)->deleteCategory(starters)); },
            [=](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->createTable(body); },
            [=](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->updateTable(t1, body); },
            [=](ProviderContainer &c) { return catalogueDeleteOnly(c.read(managedTablesServiceProvider)->deleteTable(t1)); },
            [=](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->createTax(body); },
            [=](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->updateTax(cgst, body); },
            [=](ProviderContainer &c) { return catalogueDeleteOnly(c.read(managedTaxesServiceProvider)->deleteTax(cgst)); },
            [=](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->saveMenuItem(burger(starters)); },
            [=](ProviderContainer &c) { return catalogueDeleteOnly(c.read(managedMenuItemsServiceProvider)->deleteMenuItem(latte)); },
            [](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->createVariationType(u"Crust"_s); },
        };
        // Gives each list one known row, so a write that wrongly changed or emptied a list would
        // show. Active taxes are not filled, but the snapshot reads them too and would notice a
        // row appearing there.
        for (const StoredList *list : {&CatalogueLists::categories, &CatalogueLists::tables, &CatalogueLists::taxes, &CatalogueLists::menuItems,
                                          &CatalogueLists::variationTypes}) {
            admin.c().read(offlineResourceCacheServiceProvider)
                ->cacheResource(JsonList{map({{u"id"_s, 1}, {u"name"_s, u"Kept"_s}})}, list->resourceKey, list->branchScoped);
        }
        // Reads all six lists, not just the one the operation writes to, because a write may patch
        // more than one: a tax, for example, also touches the active taxes.
        auto snapshot = [&] {
            QList<QList<JsonMap>> lists;
            for (const StoredList *list : {&CatalogueLists::categories, &CatalogueLists::tables, &CatalogueLists::taxes,
                                              &CatalogueLists::activeTaxes, &CatalogueLists::menuItems, &CatalogueLists::variationTypes})
                lists << stored(admin.c(), *list);
            return lists;
        };
        const auto before = snapshot();

        FaultRule rule;
        rule.path = QRegularExpression(pathPattern);
        rule.times = 1;
        rule.status = 200;
        // The backend's message wins, trimmed; a blank one gives the operation's text.
        rule.body = "{\"success\":false,\"message\":\"  Not today  \"}";
        server().addFault(rule);
        QCOMPARE(failureOf(admin.c(), operations.at(operation)), u"Exception: Not today"_s);
        rule.body = "{\"success\":false,\"message\":\" \"}";
        server().addFault(rule);
        QCOMPARE(failureOf(admin.c(), operations.at(operation)), u"Exception: "_s + fallback);
        // The text "true" is not the boolean true, so this reply still counts as a failure, and
        // without a message the operation's own text is used.
        rule.body = "{\"success\":\"true\"}";
        server().addFault(rule);
        QCOMPARE(failureOf(admin.c(), operations.at(operation)), u"Exception: "_s + fallback);
        // An error status is the backend's refusal: it is never queued.
        rule.status = 422;
        rule.body = "{\"success\":false,\"message\":\"The name is taken.\"}";
        server().addFault(rule);
        // The backend's message appears here without the "Exception: " prefix that the refusals
        // with status 200 carry.
        QCOMPARE(failureOf(admin.c(), operations.at(operation)), u"The name is taken."_s);
        rule.status = 500;
        rule.body = "{}";
        server().addFault(rule);
        // A server error without a message gives this general text and not the operation's
        // fallback, so the two kinds of failure must not be merged into one branch.
        QCOMPARE(failureOf(admin.c(), operations.at(operation)), u"Server error. Please try again later."_s);

        // A reply of any kind proves that the backend was reached. Queueing such a write would
        // send it again at the next sync although the backend has already turned it down.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(snapshot(), before);
    }

    // ------------------------------------------------------------ the menu item form

    void menuItemFormAsReceived()
    {
        // This test looks at the real bytes sent. It saves a new item with a photo, reads the
        // recorded request back with the server's form parser, then edits the saved item and
        // checks what the server kept.
        Terminal manager(*m_backend, demo::ManagerEmail);
        const qint64 mains = idOf(u"categories"_s, u"name"_s, u"Mains"_s);
        ManagedMenuItemDraft item = burger(mains);
        // The blanks around the path are deliberate: the photo must still be found and attached,
        // so the service has to trim the path before using it.
        item.imageFilePath = u"  "_s + preparedPhoto() + u" "_s;
        // Drops whatever the terminal's setup sent, so that the count of one below speaks of the
        // save alone.
        server().clearRequests();
        await(manager.c().read(managedMenuItemsServiceProvider)->saveMenuItem(item));

        const QList<RecordedRequest> sent = server().requests();
        QCOMPARE(sent.size(), 1);
        // The recorded request is copied into an ApiRequest because that is what the parser takes.
        // The headers have to come along, since a multipart body can only be split with the
        // boundary named in its Content-Type.
        ApiRequest request;
        request.method = sent.first().method;
        request.path = sent.first().path;
        request.headers = sent.first().headers;
        request.body = sent.first().body;
        QCOMPARE(request.path, u"/api/menu-items"_s);
        const std::optional<MultipartForm> form = MultipartForm::parse(request);
        QVERIFY(form);
        // Form fields are text, so the exact spelling counts: 149.5 stays "149.5", the whole price
        // 219 goes out as "219.0", and a true flag becomes "1".
        QCOMPARE(form->field(u"price"_s), u"149.5"_s);
        QCOMPARE(form->field(u"has_variations"_s), u"1"_s);
        QCOMPARE(form->field(u"variations[1][price]"_s), u"219.0"_s);
        QCOMPARE(form->field(u"variations[1][sort_order]"_s), u"1"_s);
        // A create must not carry the method override or variation ids, as those would make it
        // look like an update. The transport marker belongs to the offline queue and must not
        // reach the backend.
        QVERIFY(!form->has(u"_method"_s));
        QVERIFY(!form->has(u"variations[0][id]"_s));
        QVERIFY(!form->has(u"_offline_transport"_s));
        const auto image = form->file(u"image"_s);
        QVERIFY(image);
        QCOMPARE(image->contentType, QByteArray("image/jpeg"));
        // The written photo was 1600 by 400, so 1200 by 300 shows that it was reduced with its
        // proportions kept.
        QCOMPARE(QImage::fromData(image->data).size(), QSize(1200, 300));

        // The stand-in kept the photo and answers it on its own origin.
        const QList<JsonMap> menu = await(manager.c().read(managedMenuItemsServiceProvider)->getMenuItems());
        // Stays empty when the item is missing from the list, and the image path check below then
        // fails.
        JsonMap saved;
        for (const JsonMap &row : menu)
            if (row.value(u"name"_s).toString() == u"Veg Burger")
                saved = row;
        // The database holds a path that starts with "/storage/files/"; the list reply puts the
        // server's address in front of it, so a screen can load the picture directly.
        QVERIFY(saved.value(u"image_path"_s).toString().startsWith(server().baseUrl().toString() + u"/storage/files/"_s));
        QCOMPARE(saved.value(u"category"_s).toMap().value(u"name"_s).toString(), u"Mains"_s);
        QCOMPARE(saved.value(u"variations"_s).toArray().size(), 2);

        // An update is a POST with "_method" = "PUT" that names the variations it keeps.
        ManagedMenuItemDraft edit = item;
        edit.id = saved.value(u"id"_s).toInteger();
        // No path means no new photo, not the removal of the old one; the last line of the test
        // checks that the server still has the first picture.
        edit.imageFilePath.reset();
        // Only the first variation is given its id. Finding the new price of 159 under that same
        // id shows that the row was updated and not deleted and written anew.
        edit.variations.first().id = saved.value(u"variations"_s).toArray().at(0).toMap().value(u"id"_s).toInteger();
        edit.variations.first().price = 159;
        server().clearRequests();
        await(manager.c().read(managedMenuItemsServiceProvider)->saveMenuItem(edit));
        QCOMPARE(paths(server(), u"/api/menu-items"_s), QStringList{u"POST /api/menu-items/%1"_s.arg(*edit.id)});
        QCOMPARE(serverValue(u"SELECT price FROM menu_item_variations WHERE id = ?"_s, {*edit.variations.first().id}).toDouble(), 159.0);
        QVERIFY(!serverValue(u"SELECT image_path FROM menu_items WHERE id = ?"_s, {*edit.id}).isNull());
    }

    // ------------------------------------------------------------ offline writes

    void offlineWritesReplayAsOnline_data()
    {
        QTest::addColumn<QString>("list");
        // These names are the keys of the cases table in offlineWritesReplayAsOnline.
        for (const char *list : {"categories", "tables", "taxes", "menu items", "variation types"})
            QTest::newRow(list) << QString::fromLatin1(list);
    }

    // Follows a row from its offline create through an edit to the sync run, with a second row
    // that is created and deleted before it is ever sent. The same steps run for each list, and
    // the differences between the services are held in a Case.
    void offlineWritesReplayAsOnline()
    {
        QFETCH(QString, list);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const qint64 mains = idOf(u"categories"_s, u"name"_s, u"Mains"_s);
        // What differs from list to list. edit and remove may be empty, as they are for variation
        // types, and the test then skips the edit and delete part. createPath is written as the
        // queue stores it, without "/api", and serverTable is pasted into SQL text.
        struct Case
        {
            StoredList list;
            QString createPath;
            std::function<QCoro::Task<>(ProviderContainer &, QString name)> create;
            std::function<QCoro::Task<>(ProviderContainer &, qint64 id, QString name)> edit;
            std::function<QCoro::Task<>(ProviderContainer &, qint64 id)> remove;
            QString serverTable;
        };
        const QString photo = preparedPhoto();
        const QHash<QString, Case> cases{
            {u"categories"_s,
             {CatalogueLists::categories, u"/categories"_s,
              [](ProviderContainer &c, QString name) { return c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, name}})); },
              [](ProviderContainer &c, qint64 id, QString name) {
                  return c.read(managedCategoriesServiceProvider)->updateCategory(id, map({{u"name"_s, name}, {u"slug"_s, u"kept"_s}}));
              },
              [](ProviderContainer &c, qint64 id) { return catalogueDeleteOnly(c.read(managedCategoriesServiceProvider)->deleteCategory(id)); }, u"categories"_s}},
            {u"tables"_s,
             {CatalogueLists::tables, u"/tables"_s,
              [](ProviderContainer &c, QString name) {
                  return c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, name}, {u"capacity"_s, 2}}));
              },
              [](ProviderContainer &c, qint64 id, QString name) {
                  return c.read(managedTablesServiceProvider)->updateTable(id, map({{u"table_number"_s, name}, {u"capacity"_s, 6}}));
              },
              [](ProviderContainer &c, qint64 id) { return catalogueDeleteOnly(c.read(managedTablesServiceProvider)->deleteTable(id)); }, u"restaurant_tables"_s}},
            {u"taxes"_s,
             {CatalogueLists::taxes, u"/taxes"_s,
              [](ProviderContainer &c, QString name) {
                  return c.read(managedTaxesServiceProvider)->createTax(map({{u"name"_s, name}, {u"rate"_s, 5.0}, {u"type"_s, u"percentage"_s}}));
              },
              [](ProviderContainer &c, qint64 id, QString name) {
                  return c.read(managedTaxesServiceProvider)->updateTax(id, map({{u"name"_s, name}, {u"rate"_s, 7.5}}));
              },
              [](ProviderContainer &c, qint64 id) { return catalogueDeleteOnly(c.read(managedTaxesServiceProvider)->deleteTax(id)); }, u"taxes"_s}},
            {u"menu items"_s,
             {CatalogueLists::menuItems, u"/menu-items"_s,
              [mains, photo](ProviderContainer &c, QString name) {
                  // The create carries a photo while the edit below does not. The check of
                  // image_path after the sync therefore also shows that changing a queued create
                  // keeps its attachment.
                  ManagedMenuItemDraft item = burger(mains);
                  item.name = name;
                  item.imageFilePath = photo;
                  return c.read(managedMenuItemsServiceProvider)->saveMenuItem(item);
              },
              [mains](ProviderContainer &c, qint64 id, QString name) {
                  ManagedMenuItemDraft item = burger(mains);
                  item.id = id;
                  item.name = name;
                  return c.read(managedMenuItemsServiceProvider)->saveMenuItem(item);
              },
              [](ProviderContainer &c, qint64 id) { return catalogueDeleteOnly(c.read(managedMenuItemsServiceProvider)->deleteMenuItem(id)); }, u"menu_items"_s}},
            {u"variation types"_s,
             {CatalogueLists::variationTypes, u"/variation-types"_s,
              [](ProviderContainer &c, QString name) { return c.read(managedMenuItemsServiceProvider)->createVariationType(name); }, {}, {},
              u"variation_types"_s}},
        };
        // The reference keeps the temporary returned by value() alive for the whole test; the
        // lambdas below use it.
        const Case &tested = cases.value(list);
        auto queue = [&] { return admin.store()->getActiveMutations(admin.user().id); };
        // Counts rows instead of looking for one, so an expected 1 catches a create replayed twice
        // as well as one that was lost. Tables are found by table_number, the others by name.
        auto onServer = [&](const QString &name) {
            const QString column = tested.serverTable == u"restaurant_tables" ? u"table_number"_s : u"name"_s;
            return serverValue(u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s.arg(tested.serverTable, column), {name}).toInt();
        };

        server().stop();
        // The wait ends without an exception: for a write, an unreachable server is not a failure,
        // and the change goes to the queue instead.
        await(tested.create(c, u"Made Offline"_s));
        QList<OfflineQueuedMutation> rows = queue();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().httpMethod, u"POST"_s);
        QCOMPARE(rows.first().requestPath, tested.createPath);
        QCOMPARE(rows.first().resourceKey, tested.list.resourceKey);
        // The payload remembers the id the row was given locally. It is negative, so it cannot be
        // confused with the positive ids the server hands out, and the sync run needs it to find
        // the row that must take the real id.
        const qint64 temporaryId = rows.first().payload->value(u"_offline_temp_id"_s).toInteger();
        QVERIFY(temporaryId < 0);
        // A queued item notes that it has to be sent as a multipart form and keeps the path of the
        // photo, not its content, so the file must still be there when the sync run sends it.
        if (list == u"menu items") {
            QCOMPARE(rows.first().payload->value(u"_offline_transport"_s).toString(), u"multipart_form_data"_s);
            QCOMPARE(rows.first().payload->value(u"_offline_file_paths"_s).toMap().value(u"image"_s).toString(), photo);
        }
        // Shown last, where the backend lists a new row.
        QList<JsonMap> shown = stored(c, tested.list);
        QCOMPARE(shown.last().value(u"id"_s).toInteger(), temporaryId);
        // The shared uuid ties the displayed row to its queue entry, which is how a later edit or
        // delete can find the create that is still waiting.
        QCOMPARE(shown.last().value(u"_offline_local_uuid"_s).toString(), rows.first().localUuid);

        // With the stand-in back, changing the row made offline changes its queued
        // create and sends nothing.
        QVERIFY(server().start());
        server().clearRequests();
        // Variation types have neither an edit nor a remove function, so their row goes straight
        // on to the sync run.
        if (tested.edit) {
            await(tested.edit(c, temporaryId, u"Edited Offline"_s));
            QCOMPARE(server().requests().size(), 0);
            rows = queue();
            // Still one row: the edit was folded into the waiting create. A separate PUT would
            // have to name an id the server does not know.
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().httpMethod, u"POST"_s);
            QCOMPARE(rows.first().payload->value(u"_offline_temp_id"_s).toInteger(), temporaryId);
            // A menu item draft with an id is normally sent with "_method" = "PUT". Folded into a
            // queued create it must not be, or the replay would try to update a row that does not
            // exist.
            QVERIFY(!rows.first().payload->contains(u"_method"_s));
            const JsonMap row = rowWithId(stored(c, tested.list), temporaryId);
            QCOMPARE(row.value(u"_offline_local_uuid"_s).toString(), rows.first().localUuid);
            // Another row made offline and deleted before it was sent leaves no trace.
            server().stop();
            // The server has to be stopped again for this, because a create made online would be
            // sent at once and get a real id.
            await(tested.create(c, u"Dropped Offline"_s));
            QCOMPARE(queue().size(), 2);
            const qint64 dropped = stored(c, tested.list).last().value(u"id"_s).toInteger();
            QVERIFY(server().start());
            // The server is running, yet nothing is sent: the create and the displayed row are
            // both dropped locally, which leaves just the first create in the queue.
            await(tested.remove(c, dropped));
            QCOMPARE(server().requests().size(), 0);
            QCOMPARE(queue().size(), 1);
            QVERIFY(rowWithId(stored(c, tested.list), dropped).isEmpty());
        }

        // Variation types were not edited, so their row reaches the server under its first name.
        const QString finalName = tested.edit ? u"Edited Offline"_s : u"Made Offline"_s;
        admin.runSync();
        QCOMPARE(queue().size(), 0);
        QCOMPARE(onServer(finalName), 1);
        QCOMPARE(onServer(u"Dropped Offline"_s), 0);
        // A temporary id in a path would show as a slash followed by a minus sign, as in
        // "/api/categories/-7". The record goes back to the clearRequests() above, so it covers
        // the local edit and delete as well as the sync run.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.contains(u"/-"_s), qPrintable(request.path));
        // The stored row took the backend's id.
        const qint64 serverId = serverValue(u"SELECT id FROM %1 WHERE %2 = ?"_s.arg(tested.serverTable,
                                                                                    tested.serverTable == u"restaurant_tables" ? u"table_number"_s
                                                                                                                             : u"name"_s),
                                            {finalName})
                                    .toLongLong();
        QVERIFY(!rowWithId(stored(c, tested.list), serverId).isEmpty());
        // With the uuid gone the row no longer counts as made offline, and later edits treat it as
        // an ordinary server row.
        QVERIFY(!rowWithId(stored(c, tested.list), serverId).contains(u"_offline_local_uuid"_s));
        if (list == u"menu items") {
            // The photo reached the stand-in with the replayed create.
            QVERIFY(serverValue(u"SELECT image_path FROM menu_items WHERE id = ?"_s, {serverId}).toString().startsWith(u"/storage/files/"_s));
            // The create and the edit each brought the two variations of burger(). Two rows, not
            // four, show that the edit replaced the queued variations and did not add to them.
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM menu_item_variations WHERE menu_item_id = ?"_s, {serverId}).toInt(), 2);
        }
    }

    // Rows the server already knows take another path than rows made offline: each change becomes
    // a queue entry of its own under the real id, and the stored lists show the result at once.
    void offlineEditsAndDeletesOfServerRows()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        // The lists are read while the server is up because the offline writes patch stored rows;
        // without a stored copy there would be nothing to merge into or remove from.
        await(c.read(managedCategoriesServiceProvider)->getCategories());
        await(c.read(managedTablesServiceProvider)->getTables());
        const qint64 starters = idOf(u"categories"_s, u"name"_s, u"Starters"_s);
        const qint64 desserts = idOf(u"categories"_s, u"name"_s, u"Desserts"_s);
        const qint64 t2 = idOf(u"restaurant_tables"_s, u"table_number"_s, u"T2"_s);
        server().stop();
        await(c.read(managedCategoriesServiceProvider)->updateCategory(starters, map({{u"name"_s, u"Small Plates"_s}})));
        // Queued means that the delete is waiting for the sync run, as opposed to Sent when the
        // backend has already done it and NeverSent when the backend never knew the row.
        QCOMPARE(await(c.read(managedCategoriesServiceProvider)->deleteCategory(desserts)), RowDeletion::Queued);
        await(c.read(managedTablesServiceProvider)->updateTable(t2, map({{u"capacity"_s, 8}})));
        const QList<OfflineQueuedMutation> rows = admin.store()->getActiveMutations(admin.user().id);
        QStringList queued;
        for (const OfflineQueuedMutation &row : rows)
            queued << row.httpMethod + u' ' + row.requestPath;
        // The queue keeps the order in which the changes were made.
        QCOMPARE(queued, (QStringList{u"PUT /categories/%1"_s.arg(starters), u"DELETE /categories/%1"_s.arg(desserts), u"PUT /tables/%1"_s.arg(t2)}));
        QVERIFY(!rows.first().payload->contains(u"_offline_temp_id"_s));
        const QList<JsonMap> categories = stored(c, CatalogueLists::categories);
        QCOMPARE(rowWithId(categories, starters).value(u"name"_s).toString(), u"Small Plates"_s);
        // The edit named only the name, so the stored row must keep its other fields; the patch
        // merges into the row and does not replace it.
        QCOMPARE(rowWithId(categories, starters).value(u"slug"_s).toString(), u"starters"_s);
        QVERIFY(rowWithId(categories, desserts).isEmpty());
        QCOMPARE(rowWithId(stored(c, CatalogueLists::tables), t2).value(u"capacity"_s).toInteger(), 8);
        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(serverValue(u"SELECT name FROM categories WHERE id = ?"_s, {starters}).toString(), u"Small Plates"_s);
        // An invalid value means that no row came back, so the category is really gone and has not
        // just lost a field.
        QVERIFY(!serverValue(u"SELECT id FROM categories WHERE id = ?"_s, {desserts}).isValid());
        QCOMPARE(serverValue(u"SELECT capacity FROM restaurant_tables WHERE id = ?"_s, {t2}).toInt(), 8);
    }

    // ------------------------------------------------------------ repairs

    void replayedRowsAreReachedThroughTheirNewId()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        auto categories = c.read(managedCategoriesServiceProvider);
        server().stop();
        await(categories->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
        await(categories->createCategory(map({{u"name"_s, u"Wraps"_s}, {u"slug"_s, u"wraps"_s}})));
        // Shown in the order they were made, as the backend lists them.
        const QList<JsonMap> shown = stored(c, CatalogueLists::categories);
        // This terminal has not read the category list before, so the two new rows are the only
        // stored ones and can be taken by position.
        const qint64 grills = shown.at(0).value(u"id"_s).toInteger();
        const qint64 wraps = shown.at(1).value(u"id"_s).toInteger();
        QVERIFY(server().start());
        manager.runSync();
        const qint64 grillsId = serverValue(u"SELECT id FROM categories WHERE name = 'Grills'"_s).toLongLong();
        const qint64 wrapsId = serverValue(u"SELECT id FROM categories WHERE name = 'Wraps'"_s).toLongLong();
        QVERIFY(grillsId > 0 && wrapsId > 0);

        // A screen still showing the temporary ids: the edit reaches the new row, the
        // delete removes it on the stand-in; nothing goes out with a temporary id.
        server().clearRequests();
        // The call uses the negative id the row had before the sync; the recorded paths below show
        // that the real one went out.
        await(categories->updateCategory(grills, map({{u"name"_s, u"BBQ"_s}, {u"slug"_s, u"bbq"_s}})));
        QCOMPARE(await(categories->deleteCategory(wraps)), RowDeletion::Sent);
        QCOMPARE(paths(server(), u"/api/categories"_s),
                 (QStringList{u"PUT /api/categories/%1"_s.arg(grillsId), u"DELETE /api/categories/%1"_s.arg(wrapsId)}));
        QCOMPARE(serverValue(u"SELECT name FROM categories WHERE id = ?"_s, {grillsId}).toString(), u"BBQ"_s);
        QVERIFY(!serverValue(u"SELECT id FROM categories WHERE id = ?"_s, {wrapsId}).isValid());

        // Offline as well: the queued edit names the new id.
        server().stop();
        // The translation must also work when the edit is queued, since the queue row holds a
        // finished path.
        await(categories->updateCategory(grills, map({{u"name"_s, u"Barbecue"_s}})));
        const QList<OfflineQueuedMutation> rows = manager.store()->getActiveMutations(manager.user().id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().requestPath, u"/categories/%1"_s.arg(grillsId));
        QCOMPARE(rowWithId(stored(c, CatalogueLists::categories), grillsId).value(u"name"_s).toString(), u"Barbecue"_s);

        // A row made offline whose create is gone without an id known for it is not
        // sent: an edit is refused, a delete only drops what nothing else holds.
        c.read(offlineResourceCacheServiceProvider)
            ->mutateCachedMapList([](QList<JsonMap> list) {
                // Sets up a row that carries the offline marker although no queue entry has its
                // uuid and no real id is recorded for -42. It can be neither folded into a create
                // nor translated.
                list.prepend(map({{u"id"_s, -42}, {u"name"_s, u"Ghost"_s}, {u"_offline_local_uuid"_s, u"gone"_s}}));
                return list;
            }, CatalogueLists::categories.resourceKey);
        QCOMPARE(failureOf(c, [](ProviderContainer &c) { return c.read(managedCategoriesServiceProvider)->updateCategory(-42, map({{u"name"_s, u"X"_s}})); }),
                 u"Exception: This item is not on the server yet. Refresh the list and try again."_s);
        // Nothing exists on the server to delete, so the row is removed from the stored list and
        // the caller is told that nothing was sent.
        QCOMPARE(await(categories->deleteCategory(-42)), RowDeletion::NeverSent);
        QVERIFY(rowWithId(stored(c, CatalogueLists::categories), -42).isEmpty());
        // The one entry left is the "Barbecue" edit from before; the refused edit and the local
        // delete added nothing.
        QCOMPARE(manager.store()->getActiveMutations(manager.user().id).size(), 1);
    }

    void offlineItemKeepsItsQueuedPhoto()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        const qint64 mains = idOf(u"categories"_s, u"name"_s, u"Mains"_s);
        const QString photo = preparedPhoto();
        ManagedMenuItemDraft item = burger(mains);
        item.imageFilePath = photo;
        server().stop();
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(item));
        // The new row is stored last, which gives the temporary id an editor would open it with.
        const qint64 temporaryId = stored(c, CatalogueLists::menuItems).last().value(u"id"_s).toInteger();
        // The editor of the row passes no new photo and no path of its own.
        ManagedMenuItemDraft edit = burger(mains);
        // The temporary id makes this save an edit of the queued create and not a second item,
        // hence the single queue row below.
        edit.id = temporaryId;
        edit.name = u"Veg Burger Deluxe"_s;
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(edit));
        const QList<OfflineQueuedMutation> rows = manager.store()->getActiveMutations(manager.user().id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().payload->value(u"name"_s).toString(), u"Veg Burger Deluxe"_s);
        // An edit without a photo must not wipe the file path already waiting in the queue, or the
        // item would reach the server without its picture.
        QCOMPARE(rows.first().payload->value(u"_offline_file_paths"_s).toMap().value(u"image"_s).toString(), photo);
        // Until the sync run the displayed row points at the local file, so the picture can be
        // shown before any upload.
        QCOMPARE(rowWithId(stored(c, CatalogueLists::menuItems), temporaryId).value(u"image_path"_s).toString(), photo);
        // The POS menu reads the optimistic row from the same stored list.
        QCOMPARE(MenuItem::fromJson(stored(c, CatalogueLists::menuItems).first()).name, u"Veg Burger Deluxe"_s);
        QVERIFY(server().start());
        manager.runSync();
        QVERIFY(serverValue(u"SELECT image_path FROM menu_items WHERE name = 'Veg Burger Deluxe'"_s).toString().startsWith(u"/storage/files/"_s));
    }

    void tableSavedOfflineCarriesItsZone()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        // The zones have to be stored before the server goes away. A table write holds just
        // pricing_zone_id, and the zone's name can then come only from the local copy.
        await(c.read(pricingZonesServiceProvider)->getZones());
        await(c.read(managedTablesServiceProvider)->getTables());
        const qint64 patio = serverValue(u"SELECT id FROM pricing_zones WHERE name = 'Patio' AND branch_id = ?"_s, {mainBranch()}).toLongLong();
        const qint64 t1 = idOf(u"restaurant_tables"_s, u"table_number"_s, u"T1"_s);
        server().stop();
        auto tables = c.read(managedTablesServiceProvider);
        await(tables->createTable(map({{u"table_number"_s, u"P9"_s}, {u"capacity"_s, 4}, {u"status"_s, u"Available"_s}, {u"shape"_s, u"round"_s},
                                       {u"zone"_s, JsonValue(nullptr)}, {u"pricing_zone_id"_s, patio}})));
        await(tables->updateTable(t1, map({{u"table_number"_s, u"T1"_s}, {u"pricing_zone_id"_s, patio}})));
        const QList<JsonMap> shown = stored(c, CatalogueLists::tables);
        QCOMPARE(shown.last().value(u"pricing_zone"_s).toMap().value(u"name"_s).toString(), u"Patio"_s);
        // The body named no width; the optimistic row fills in 80, so the offline floor gets a
        // complete table to show.
        QCOMPARE(shown.last().value(u"width"_s).toInteger(), 80);
        QCOMPARE(rowWithId(shown, t1).value(u"pricing_zone"_s).toMap().value(u"name"_s).toString(), u"Patio"_s);
        // The POS floor, offline, groups both under the zone.
        const QList<RestaurantTable> floor = await(c.read(tableServiceProvider)->fetchTables());
        int inPatio = 0;
        // Each match adds 1. The condition names P9 and T1, so other tables that may belong to the
        // same zone do not change the expected 2.
        for (const RestaurantTable &table : floor)
            inPatio += table.pricingZone && table.pricingZone->name == u"Patio" && (table.tableNumber == u"P9" || table.tableNumber == u"T1");
        QCOMPARE(inPatio, 2);
        // Back to standard pricing: the old zone does not linger on the row.
        await(tables->updateTable(t1, map({{u"pricing_zone_id"_s, JsonValue(nullptr)}})));
        // The key has to be gone altogether. A merge that changed just the id would leave the old
        // zone object behind, and the floor would still group the table under Patio.
        QVERIFY(!rowWithId(stored(c, CatalogueLists::tables), t1).contains(u"pricing_zone"_s));
    }

    // Each tax write may change two stored lists: the full one and the list of active taxes. The
    // steps follow one rule leaving and re-entering the active list and one made offline that is
    // switched on and then deleted.
    void switchedTaxesFollowTheActiveList()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto taxes = c.read(managedTaxesServiceProvider);
        // Both lists are read online first, because the offline writes change stored copies.
        await(taxes->getTaxes());
        await(taxes->getActiveTaxes());
        const qint64 cgst = serverValue(u"SELECT id FROM taxes WHERE name = 'CGST'"_s).toLongLong();
        auto activeNames = [&] {
            QStringList names;
            for (const JsonMap &row : stored(c, CatalogueLists::activeTaxes))
                names << row.value(u"name"_s).toString();
            return names;
        };
        server().stop();
        await(taxes->createTax(map({{u"name"_s, u"Cess"_s}, {u"rate"_s, 1.0}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, false},
                                    {u"is_inclusive"_s, false}, {u"description"_s, u""_s}})));
        // Cess was created inactive, so it appears in the full list but leaves the active one as
        // it was.
        QCOMPARE(activeNames(), (QStringList{u"CGST"_s, u"SGST"_s}));
        QCOMPARE(stored(c, CatalogueLists::taxes).last().value(u"name"_s).toString(), u"Cess"_s);
        const qint64 cess = stored(c, CatalogueLists::taxes).last().value(u"id"_s).toInteger();
        await(taxes->updateTax(cgst, map({{u"name"_s, u"CGST"_s}, {u"rate"_s, 2.5}, {u"is_active"_s, false}})));
        QCOMPARE(activeNames(), (QStringList{u"SGST"_s}));
        await(taxes->updateTax(cess, map({{u"name"_s, u"Cess"_s}, {u"rate"_s, 1.0}, {u"is_active"_s, true}})));
        // A tax switched on joins at the end. CGST does the same two lines below and does not
        // return to its old first place.
        QCOMPARE(activeNames(), (QStringList{u"SGST"_s, u"Cess"_s}));
        // The body holds nothing but the flag, so the name and rate of the row that re-enters the
        // active list have to come from the full list. The rate of 2.5 checked below was set by
        // the earlier edit.
        await(taxes->updateTax(cgst, map({{u"is_active"_s, true}})));
        QCOMPARE(activeNames(), (QStringList{u"SGST"_s, u"Cess"_s, u"CGST"_s}));
        // The copy in the active list is the whole rule, as the price quote reads it.
        QCOMPARE(rowWithId(stored(c, CatalogueLists::activeTaxes), cgst).value(u"rate"_s).toDouble(), 2.5);
        await(taxes->deleteTax(cess));
        QCOMPARE(activeNames(), (QStringList{u"SGST"_s, u"CGST"_s}));
        // The two entries are the two edits of CGST, each queued on its own. Cess leaves none: its
        // create took in the edit that switched it on and was dropped by the delete.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 2);
    }

    // A queued write and the list changes that show it must both happen or neither. A queue row
    // without its displayed row, or the reverse, would leave the screen and the next sync run in
    // disagreement.
    void queuedWriteAndItsPatchAreOneTransaction()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        await(c.read(managedCategoriesServiceProvider)->getCategories());
        const QList<JsonMap> before = stored(c, CatalogueLists::categories);
        TrackedOfflineWrite writer(c);
        // The patch names no row to change, so its whenMissing function is asked for one. Throwing
        // there imitates a failure in the middle of the write.
        StoredListPatch failing;
        failing.resourceKey = CatalogueLists::categories.resourceKey;
        failing.whenMissing = [](const QString &) -> std::optional<JsonMap> { throw std::runtime_error("the disk is full"); };
        // The failing patch comes second on purpose: by then the queue row and the optimistic row
        // of the first patch are already part of the write, and both have to be undone.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writer.queueAndPatch(CatalogueLists::categories, u"POST"_s, u"/categories"_s, map({{u"name"_s, u"X"_s}}),
                                                      {StoredListPatches::prependOptimistic(CatalogueLists::categories.resourceKey, map({{u"id"_s, -1}})), failing}));
        QCOMPARE(manager.store()->getActiveMutations(manager.user().id).size(), 0);
        QCOMPARE(stored(c, CatalogueLists::categories), before);

        // Two writes of one list under way at once both keep their change.
        server().stop();
        auto categories = c.read(managedCategoriesServiceProvider);
        // A QCoro task starts running when it is created, not when it is awaited, so both writes
        // are under way before the first wait. If each wrote back a list it had read earlier, one
        // of the new rows would be lost.
        QCoro::Task<> first = categories->createCategory(map({{u"name"_s, u"One"_s}}));
        QCoro::Task<> second = categories->createCategory(map({{u"name"_s, u"Two"_s}}));
        await(std::move(first));
        await(std::move(second));
        QStringList names;
        for (const JsonMap &row : stored(c, CatalogueLists::categories).mid(before.size(), 2))
            names << row.value(u"name"_s).toString();
        // The two writes may finish in either order, so the names are sorted before they are
        // compared.
        names.sort();
        QCOMPARE(names, (QStringList{u"One"_s, u"Two"_s}));
        QCOMPARE(manager.store()->getActiveMutations(manager.user().id).size(), 2);
    }

    // A menu page shown without a network reads the stored menu again after
    // every edit: the copy (a chain's is tens of megabytes) is read and decoded
    // off the UI thread, so the store's own connection (the UI thread's) does
    // no work that grows with the menu, and both pages show the edit.
    void offlineEditReachesTheMenusWithoutAReadOnThisThread()
    {
        // Large enough that any work done once for each item stands out clearly against the limit
        // of count / 4, which is 500 steps.
        constexpr int count = 2000;
        const qint64 tenant = db().scalar(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {mainBranch()}).toLongLong();
        const qint64 category = idOf(u"categories"_s, u"name"_s, u"Starters"_s);
        // A single transaction keeps the setup quick; outside one, SQLite would commit each of the
        // 2000 inserts separately.
        db().transaction([&] {
            for (int i = 1; i <= count; ++i)
                db().exec(u"INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price, is_available,"
                          " prep_time_minutes) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 10)"_s,
                          {tenant, mainBranch(), category, u"Dish %1"_s.arg(i), u"dish-%1"_s.arg(i), u"House recipe %1"_s.arg(i), 100 + i % 50});
        });
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        const QList<MenuItem> online = await(c.future(allMenuItemsProvider));
        // More than count, because the demo data brings items of its own besides the 2000 dishes.
        QVERIFY(online.size() > count);
        QVERIFY(await(c.future(managedMenuItemsProvider)).size() > count);
        manager.settle();
        const qint64 edited = idOf(u"menu_items"_s, u"name"_s, u"Dish 1234"_s);
        server().stop();
        // The stored copy is changed before the counting starts, so the work of the patch itself
        // is not part of the measured steps.
        TrackedOfflineWrite(c).patch(true, {StoredListPatches::mergeIntoRows(u"menu_items:0"_s, {edited}, map({{u"name"_s, u"Dish 1234 (large)"_s}}))});

        const QSqlDatabase connection = c.read(offlineOrderStoreProvider)->database();
        const auto stepsSoFar = [&connection] {
            // sqlite_stmt lists the statements prepared on this connection, and nstep is the
            // number of virtual machine steps each has run. The query leaves itself out by its own
            // text, as it would otherwise add to the figure it reads. total() gives 0 where sum()
            // would give NULL if no statement is left.
            return connectionFigure(connection, u"SELECT total(nstep) FROM sqlite_stmt WHERE sql NOT LIKE '%sqlite_stmt%'"_s);
        };
        const qint64 before = stepsSoFar();
        // Without this the two futures could answer with the values they already hold, and no read
        // would take place to be measured.
        c.invalidate(managedMenuItemsProvider);
        c.invalidate(allMenuItemsProvider);
        const QList<JsonMap> rows = await(c.future(managedMenuItemsProvider));
        const QList<MenuItem> menu = await(c.future(allMenuItemsProvider));
        const qint64 steps = stepsSoFar() - before;
        QCOMPARE(rowWithId(rows, edited).value(u"name"_s).toString(), u"Dish 1234 (large)"_s);
        QCOMPARE(rows.size(), online.size());
        QCOMPARE(menu.size(), online.size());
        const auto shown = std::find_if(menu.cbegin(), menu.cend(), [edited](const MenuItem &item) { return item.id == edited; });
        QVERIFY(shown != menu.cend());
        QCOMPARE(shown->name, u"Dish 1234 (large)"_s);
        // Reading the copy on this connection would cost steps that grow with the 2000 items;
        // below 500 the work cannot be one step per item.
        QVERIFY2(steps < count / 4, qPrintable(u"%1 steps on the UI thread's connection for a menu of %2 items"_s.arg(steps).arg(count)));
    }

    // A category made offline reaches the backend: its temporary id is
    // rewritten in every stored catalogue list. In a large stored menu only
    // the elements that name it are read and written (SQLite's count of rows
    // changed on the UI thread's connection), in either form of the copy, and
    // the elements that do not name it are left byte for byte.
    void replayedIdReachesALargeListByElement_data()
    {
        QTest::addColumn<int>("items");
        // The two sizes lead to the two stored forms, and the same checks have to hold for both.
        QTest::newRow("small copy, kept whole") << 20;
        QTest::newRow("large copy, kept by element") << 3000;
    }

    // Writes two known lists as raw text, reports that the category made as -7 is now 41, and then
    // looks at the rows, at the amount of database work and at the untouched text.
    void replayedIdReachesALargeListByElement()
    {
        QFETCH(int, items);
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        auto store = c.read(offlineOrderStoreProvider);
        const User &user = manager.user();
        QStringList elements;
        // Every third dish belongs to category -7 and the others to -70. The second number starts
        // with the same characters, so a plain text search for "-7" would also hit rows that must
        // not change.
        for (int id = 1; id <= items; ++id)
            elements << u"{\"id\":%1,\"name\":\"Dish %1\",\"category_id\":%2}"_s.arg(id).arg(id % 3 == 0 ? -7 : -70);
        // This row was itself made offline and is still waiting. Its category has to become 41
        // while its own id -9 and its uuid stay as they are.
        elements << u"{\"id\":-9,\"name\":\"Made offline\",\"category_id\":-7,\"_offline_local_uuid\":\"u-9\"}"_s;
        const QString menuText = u'[' + elements.join(u',') + u']';
        // The text goes in through the store directly, not as rows through the cache service, so
        // the test knows each character and can later look for an unchanged element.
        store->cacheBranchResource(user.id, *user.tenantId, manager.branchId(), CatalogueLists::menuItems.resourceKey, menuText);
        store->cacheBranchResource(user.id, *user.tenantId, manager.branchId(), CatalogueLists::categories.resourceKey,
                                   u"[{\"id\":-7,\"name\":\"Grills\",\"_offline_local_uuid\":\"u-7\"},{\"id\":3,\"name\":\"Mains\"}]"_s);

        const QSqlDatabase connection = store->database();
        // total_changes() counts the rows inserted, updated or deleted since the connection was
        // opened, so the difference between two readings is the work done in between.
        const auto changesSoFar = [&connection] { return connectionFigure(connection, u"SELECT total_changes()"_s); };
        const qint64 before = changesSoFar();
        // The key names the category list, where the new row belongs, yet the menu is expected to
        // change too, because its items refer to the category by id.
        ReplayedCreate create;
        create.userId = user.id;
        create.tenantId = *user.tenantId;
        create.branchId = manager.branchId();
        create.resourceKey = CatalogueLists::categories.resourceKey;
        create.temporaryId = -7;
        create.serverId = 41;
        CatalogueLists::recordReplayedCreate(c, create);
        const qint64 changes = changesSoFar() - before;

        const QList<JsonMap> categories = stored(c, CatalogueLists::categories);
        // The row has its real id and has lost the offline marker; the name is untouched.
        QCOMPARE(categories.first(), map({{u"id"_s, 41}, {u"name"_s, u"Grills"_s}}));
        const QList<JsonMap> menu = stored(c, CatalogueLists::menuItems);
        QCOMPARE(menu.size(), items + 1);
        for (const JsonMap &row : menu) {
            const qint64 id = row.value(u"id"_s).toInteger();
            const bool named = id == -9 || id % 3 == 0;
            // Dish 3 moves to 41 and dish 4 stays at -70. With 20 items that makes seven changed
            // rows: the dishes 3, 6, 9, 12, 15 and 18 and the one made offline.
            QCOMPARE(row.value(u"category_id"_s).toInteger(), named ? 41 : -70);
        }
        QCOMPARE(rowWithId(menu, -9).value(u"_offline_local_uuid"_s).toString(), u"u-9"_s);
        // The elements that do not name the id keep their very text.
        const QString text = store->getCachedBranchResource(user.id, manager.branchId(), CatalogueLists::menuItems.resourceKey)->payloadJson;
        QVERIFY(text.contains(u"{\"id\":1,\"name\":\"Dish 1\",\"category_id\":-70}"_s));
        // The limit makes sense for the large list only. Of 3000 dishes 1000 name the category,
        // and with the offline row 1001 elements have to change; the limit of 1500 leaves room for
        // bookkeeping but not for rewriting the whole list.
        if (items > 100)
            QVERIFY2(changes < items / 2, qPrintable(u"%1 rows changed for a menu of %2 items"_s.arg(changes).arg(items)));
    }

    // Patches work on the stored text, while applyTo works on decoded rows. Both must give the
    // same result, and the input is chosen to be awkward for anything that looks for elements in
    // text.
    void storedTextPatchedAsDecodedRows()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        // Holds brackets, braces and an escaped quote inside a string, an id that comes after
        // other keys, nested objects with ids of their own, and elements that are not objects. The
        // ids come as text, as a fraction, blank-padded and not at all.
        const QByteArray text = "[ {\"name\":\"a ] } [ { \\\" quoted\",\"id\":\"12\",\"nested\":{\"id\":5,\"list\":[1,{\"id\":12}]}},"
                                "7, \"text\", {\"id\":12.9,\"name\":\"twelve as a fraction\"},{\"id\":5},{\"name\":\"no id\"},"
                                "{\"id\":\" 12\",\"name\":\"blank-padded\"}, null ]";
        const JsonValue decoded = Json::parse(text);
        const QList<JsonMap> rows = StoredRows::decodeMapList(decoded);
        QList<StoredListPatch> patches{StoredListPatches::mergeIntoRows(u"probe_a"_s, {12}, map({{u"seen"_s, true}})),
                                          StoredListPatches::dropRows(u"probe_b"_s, {5, 0}),
                                          StoredListPatches::prependOptimistic(u"probe_c"_s, map({{u"id"_s, -1}}))};
        // No row has the id 99, so the replacement finds nothing and whenMissing supplies the row,
        // which is added at the end.
        StoredListPatch missing = StoredListPatches::replaceRows(u"probe_d"_s, {99}, map({{u"id"_s, 99}}));
        missing.whenMissing = [](const QString &) -> std::optional<JsonMap> { return map({{u"id"_s, 99}, {u"added"_s, true}}); };
        patches.append(missing);
        auto cache = c.read(offlineResourceCacheServiceProvider);
        // Each patch gets its own key with a copy of the same text, so no patch sees the result of
        // another.
        for (const StoredListPatch &patch : patches)
            c.read(offlineOrderStoreProvider)->cacheBranchResource(manager.user().id, *manager.user().tenantId, manager.branchId(), patch.resourceKey,
                                                                    QString::fromUtf8(text));
        TrackedOfflineWrite(c).patch(true, patches);
        for (const StoredListPatch &patch : patches)
            QCOMPARE(cache->getCachedMapList(patch.resourceKey), patch.applyTo(rows, QString()));
        // The text "12" is matched as 12, and so is 12.9 in the next row. The numbers, texts and
        // null between the objects are not rows, which is why that row stands at position 1.
        QCOMPARE(cache->getCachedMapList(u"probe_a"_s).at(0).value(u"seen"_s).isTrue(), true);
        QCOMPARE(cache->getCachedMapList(u"probe_a"_s).at(1).value(u"seen"_s).isTrue(), true);
        // Five of the elements are objects. Dropping 5 and 0 removes the row with id 5, the one
        // without an id and the blank-padded one, as the last two read as 0. The first row stays
        // although a nested object in it has the id 5.
        QCOMPARE(cache->getCachedMapList(u"probe_b"_s).size(), 2);
        QCOMPARE(cache->getCachedMapList(u"probe_d"_s).last().value(u"added"_s).isTrue(), true);
        // A stored copy that is not a list reads as empty, and is patched as such.
        c.read(offlineOrderStoreProvider)->cacheBranchResource(manager.user().id, *manager.user().tenantId, manager.branchId(), u"probe_e"_s,
                                                                u"[{\"id\":1},"_s);
        TrackedOfflineWrite(c).patch(true, {StoredListPatches::prependOptimistic(u"probe_e"_s, map({{u"id"_s, -3}}))});
        QCOMPARE(cache->getCachedMapList(u"probe_e"_s), (QList<JsonMap>{map({{u"id"_s, -3}})}));
    }

    void refusedBeforeSentOrQueued_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("failure");
        // The number is the position in the operations list of refusedBeforeSentOrQueued. In the
        // cases about rights the account lacks the permission; in the cases about numbers it has
        // it, so that the check of the value is the one that answers.
        QTest::newRow("manager adds a tax") << demo::ManagerEmail << 0 << u"Exception: You do not have permission to manage taxes."_s;
        QTest::newRow("waiter adds a category") << demo::WaiterEmail << 1 << u"Exception: You do not have permission to manage categories."_s;
        QTest::newRow("waiter adds a table") << demo::WaiterEmail << 2 << u"Exception: You do not have permission to manage tables."_s;
        QTest::newRow("waiter saves an item") << demo::WaiterEmail << 3 << u"Exception: You do not have permission to manage menu items."_s;
        QTest::newRow("waiter deletes an item") << demo::WaiterEmail << 4 << u"Exception: You do not have permission to delete menu items."_s;
        QTest::newRow("waiter adds a variation type") << demo::WaiterEmail << 5 << u"Exception: You do not have permission to manage menu items."_s;
        QTest::newRow("capacity of 0") << demo::ManagerEmail << 6 << u"Exception: Enter a capacity of at least 1."_s;
        // The number 4 sent as text is refused and not converted; the rate "5" and the zone id "3"
        // are treated alike.
        QTest::newRow("capacity as text") << demo::ManagerEmail << 7 << u"Exception: Enter a capacity of at least 1."_s;
        QTest::newRow("rate as text") << demo::AdminEmail << 8 << u"Exception: Enter a valid rate."_s;
        QTest::newRow("price not a number") << demo::ManagerEmail << 9 << u"Exception: Enter a valid price."_s;
        QTest::newRow("negative variation price") << demo::ManagerEmail << 10 << u"Exception: Enter a valid price for every variation."_s;
        QTest::newRow("zone id as text") << demo::ManagerEmail << 11 << u"Exception: Choose a valid pricing zone."_s;
    }

    void refusedBeforeSentOrQueued()
    {
        QFETCH(QString, account);
        QFETCH(int, operation);
        QFETCH(QString, failure);
        // Indexed by the operation number of the data rows, so the order has to stay in step with
        // them.
        const QList<Operation> operations{
            [](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->createTax(map({{u"name"_s, u"Cess"_s}, {u"rate"_s, 1}})); },
            createCategory(map({{u"name"_s, u"Grills"_s}})),
            [](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"Z1"_s}})); },
            [](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->saveMenuItem(burger(1)); },
            [](ProviderContainer &c) { return catalogueDeleteOnly(c.read(managedMenuItemsServiceProvider)->deleteMenuItem(1)); },
            [](ProviderContainer &c) { return c.read(managedMenuItemsServiceProvider)->createVariationType(u"Crust"_s); },
            [](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"Z1"_s}, {u"capacity"_s, 0}})); },
            [](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->updateTable(1, map({{u"capacity"_s, u"4"_s}})); },
            [](ProviderContainer &c) { return c.read(managedTaxesServiceProvider)->updateTax(1, map({{u"rate"_s, u"5"_s}})); },
            [](ProviderContainer &c) {
                ManagedMenuItemDraft item = burger(1);
                // With variations switched off the item's own price is the one that counts, so the
                // refusal speaks of the price and not of a variation.
                item.hasVariations = false;
                item.price = std::nan("");
                return c.read(managedMenuItemsServiceProvider)->saveMenuItem(item);
            },
            [](ProviderContainer &c) {
                ManagedMenuItemDraft item = burger(1);
                // The first variation is still valid, so the check has to go through all of them
                // and not stop after one.
                item.variations.last().price = -1;
                return c.read(managedMenuItemsServiceProvider)->saveMenuItem(item);
            },
            [](ProviderContainer &c) { return c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"Z1"_s}, {u"pricing_zone_id"_s, u"3"_s}})); },
        };
        Terminal terminal(*m_backend, account);
        // The online round comes first because the server is not started again. Online, an
        // unchecked write would show as a request; offline, it would show as a queue row.
        for (bool online : {true, false}) {
            if (!online)
                server().stop();
            server().clearRequests();
            QCOMPARE(failureOf(terminal.c(), operations.at(operation)), failure);
            QCOMPARE(server().requests().size(), 0);
            QCOMPARE(terminal.store()->getActiveMutations(terminal.user().id).size(), 0);
        }
    }

    void photoNameNeverBreaksTheForm()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        // Quotes and a line break in a file name would end the quoted name, or the header line
        // itself, if they were copied into the part header of a multipart form. The path is used
        // without the picker, so the service receives the name as it is.
        const QString odd = writePhoto(m_files.filePath(u"my \"best\"\r\nburger.jp\"g"_s));
        ManagedMenuItemDraft item = burger(idOf(u"categories"_s, u"name"_s, u"Mains"_s));
        item.imageFilePath = odd;
        server().stop();
        await(manager.c().read(managedMenuItemsServiceProvider)->saveMenuItem(item));
        // The queued create attaches a copy in the upload folder under a name of ours.
        const JsonMap payload = *manager.store()->getActiveMutations(manager.user().id).first().payload;
        const QString queued = payload.value(u"_offline_file_paths"_s).toMap().value(u"image"_s).toString();
        QVERIFY(queued != odd);
        // The name of the attached copy is the one the replay will use, so it must be free of the
        // quote that the original name contains.
        QVERIFY(!QFileInfo(queued).fileName().contains(u'"'));
        QVERIFY(server().start());
        manager.runSync();
        QCOMPARE(manager.store()->getActiveMutations(manager.user().id).size(), 0);
        QVERIFY(serverValue(u"SELECT image_path FROM menu_items WHERE name = 'Veg Burger'"_s).toString().startsWith(u"/storage/files/"_s));
        // Sent directly, the same file goes through as well.
        item.name = u"Veg Burger Two"_s;
        // The draft still points at the oddly named file. With the server running the item is sent
        // at once, so the direct path has to cope with the name as well as the queued one.
        await(manager.c().read(managedMenuItemsServiceProvider)->saveMenuItem(item));
        QVERIFY(serverValue(u"SELECT image_path FROM menu_items WHERE name = 'Veg Burger Two'"_s).toString().startsWith(u"/storage/files/"_s));
    }

    void registeredWithTheApplication()
    {
        Terminal manager(*m_backend, demo::ManagerEmail);
        ProviderContainer &c = manager.c();
        auto registries = c.read(appRegistriesProvider);
        QStringList managerWarmups;
        // Picks the labels of tasks meant for managers and run per branch; the check below asks
        // that four of them are among these, so further tasks may be registered freely.
        for (const WarmupTask &task : registries->warmupTasks()) {
            if (task.audience == Audience::ManagerOrAbove && task.group == WarmupGroup::Branch)
                managerWarmups << task.label;
        }
        for (const char *label : {"managed categories cache", "managed menu cache", "variation types cache", "managed tables cache"})
            QVERIFY2(managerWarmups.contains(QString::fromLatin1(label)), label);

        // A sync run that replays a create reads the watched lists again.
        QObject screen;
        QList<qint64> seen;
        c.watch(managedCategoriesProvider, &screen, [&](const AsyncValue<QList<JsonMap>> &value) {
            // A refresh can pass on the old rows while the new ones are loading. Such in-between
            // values are skipped, so seen holds the size of a finished read.
            if (value.data && !value.loading)
                seen = {qint64(value.data->size())};
        });
        // The first value arrives through the event loop, which this macro keeps running while it
        // waits.
        QTRY_VERIFY(!seen.isEmpty());
        const qint64 before = seen.first();
        server().stop();
        await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Late Night"_s}})));
        QVERIFY(server().start());
        manager.runSync();
        // Exactly one more than before: the row shown while offline and the row the backend
        // returns are the same category and must not be listed twice. The list is read again after
        // the sync run, so the check has to wait for it.
        QTRY_COMPARE(seen.first(), before + 1);
        QVERIFY(rowWithId(stored(c, CatalogueLists::categories), serverValue(u"SELECT id FROM categories WHERE name = 'Late Night'"_s).toLongLong())
                    .value(u"name"_s)
                    .toString()
                == u"Late Night"_s);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after the
// class; without it the test slots would have no meta-object and the program would not link.
BRIVANTA_TEST_GUILESS_MAIN(TestCatalogueServices)
#include "tst_catalogue_services.moc"

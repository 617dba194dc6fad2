// Catalogue management on the backend stand-in: menu items as multipart forms with
// their variations and photo, variation types, categories, tables with their pricing
// zone and the tenant's taxes, with their permissions and the 422 for rows that are
// unknown or belong to another branch or tenant.

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {


// Runs catalogue writes over HTTP against a seeded server and checks the answers, then reads the
// lists or the database back to see what was really stored. Before every test function and data
// row, init() starts the server and signs in three accounts, whose headers json(), form() and
// menu() look up by name. Seeded rows are found with idOf() or a direct query, so no test relies
// on fixed ids. Within a test the steps build on each other: an id taken from a create is used by
// the later updates and the delete.
QJsonObject catalogueAdminFindByName(const QJsonArray &rows, const QString &name)
{
    for (const QJsonValue &row : rows) {
        // Tables are looked up by "table_number", other rows by "name". A key that is missing
        // reads as an empty string, so it cannot match a name that is not empty.
        if (row.toObject().value("name").toString() == name || row.toObject().value("table_number").toString() == name)
            return row.toObject();
    }
    // An empty object means "not found". Tests that expect a row to be gone check isEmpty().
    return {};
}

using Form = QList<ServerTestClient::FormPart>;

// Builds a plain text part: file name and content type stay empty. A photo is written out in full
// instead, as {"image", bytes, file name, content type}.
ServerTestClient::FormPart field(const QString &name, const QByteArray &value)
{
    return {name, value, {}, {}};
}

} // namespace

// One row of the refusal table. The path may hold placeholders because the ids are known only once
// the server of that row has been seeded.
struct WriteCase {
    QByteArray method;
    QString path; //!< "{main}" / "{other}": a row of the caller's branch / of the other branch or tenant
    QString account; //!< who sends it
    int status = 0;
};
// Lets Qt Test carry a WriteCase through addColumn() and QFETCH. The macro has to stand at global
// scope after the complete type, which is why the struct is not in the anonymous namespace.
Q_DECLARE_METATYPE(WriteCase)

class TestServerCatalogueAdmin : public SeededServerTest
{
    Q_OBJECT

private:
    // Request headers by account name, filled in init(). A name that is not in the hash yields
    // default headers, so a mistyped account would send the request without its token.
    QHash<QString, Headers> m_accounts;

    // Direct access to the database of the running server, used to find ids and to check what was
    // stored without going through the API.
    Database &db() { return m_server->database(); }
    // The branch the manager works in: rows found here can be changed by that account, while the
    // same writes on rows of riverside() are expected to give 422.
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }

    // Table and column names cannot be bound as parameters, so they are put into the SQL text; the
    // value and the branch are bound. The table needs a branch_id column, so taxes and variation
    // types are not looked up this way.
    qint64 idOf(const QString &table, const QString &column, const QString &value, qint64 branchId)
    {
        return db().scalar(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND branch_id = ?").arg(table, column), {value, branchId}).toLongLong();
    }

    // Sends as the manager unless told otherwise. An empty body still goes out as "{}", which is
    // what the DELETE calls send.
    HttpResult json(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &account = QStringLiteral("manager"))
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), m_accounts.value(account));
    }

    // Always sends a POST. An update of a menu item is a POST to the item's path with a "_method"
    // field of "PUT" among the parts.
    HttpResult form(const QString &path, const Form &parts, const QString &account = QStringLiteral("manager"))
    {
        return m_client->sendForm("POST", path, parts, m_accounts.value(account));
    }

    // Reads the menu through the API as the manager, so the checks see what a client would be
    // shown after a write.
    QJsonArray menu()
    {
        return m_client->get(QStringLiteral("/api/menu-items"), m_accounts.value("manager")).json.value("data").toArray();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Tests can therefore change
    // or delete seeded rows freely, and exact counts such as one variation type or two taxes hold
    // at the start of each.
    void init()
    {
        QVERIFY(startSeeded());
        m_accounts.insert("manager", signIn(demo::ManagerEmail));
        m_accounts.insert("admin", signIn(demo::AdminEmail));
        m_accounts.insert("waiter", signIn(demo::WaiterEmail));
    }

    void cleanup() { stopSeeded(); }

    void writesRefuseWhatTheyMayNotTouch_data()
    {
        QTest::addColumn<WriteCase>("write");
        // The 403 rows use an account that lacks the right; where they name a row, it is one of
        // the caller's own branch, so only the permission can be the cause. The 422 rows use an
        // account that has the right, on a row that is foreign or does not exist. The foreign tax
        // is sent by the admin because the manager would already be stopped with 403.
        const QList<std::pair<const char *, WriteCase>> rows = {
            {"waiter creates a category", {"POST", "/api/categories", "waiter", 403}},
            {"waiter edits a menu item", {"POST", "/api/menu-items/{main}", "waiter", 403}},
            {"waiter creates a table", {"POST", "/api/tables", "waiter", 403}},
            {"manager without the tax right", {"POST", "/api/taxes", "manager", 403}},
            {"waiter creates a variation type", {"POST", "/api/variation-types", "waiter", 403}},
            {"another branch's category", {"PUT", "/api/categories/{other}", "manager", 422}},
            {"another branch's category deleted", {"DELETE", "/api/categories/{other}", "manager", 422}},
            {"another branch's table", {"PUT", "/api/tables/{other}", "manager", 422}},
            {"another branch's menu item", {"POST", "/api/menu-items/{other}", "manager", 422}},
            {"another branch's menu item deleted", {"DELETE", "/api/menu-items/{other}", "manager", 422}},
            {"another tenant's tax", {"PUT", "/api/taxes/{other}", "admin", 422}},
            {"a temporary id", {"DELETE", "/api/categories/-1712345678901234", "manager", 422}},
            {"an unknown id", {"PUT", "/api/tables/999999", "manager", 422}},
        };
        for (const auto &[name, write] : rows)
            QTest::newRow(name) << write;
    }

    // Fills in the placeholders, takes a snapshot of all catalogue names, sends the write and
    // expects both a proper error answer and an unchanged snapshot.
    void writesRefuseWhatTheyMayNotTouch()
    {
        QFETCH(WriteCase, write);
        // The foreign tax needs an owner other than the seeded tenant. Both rows are added before
        // the snapshot, so they appear in "before" and "after" alike.
        const qint64 otherTenant = db().insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Other', '2025-01-01T00:00:00Z')"));
        const qint64 foreignTax = db().insert(QStringLiteral("INSERT INTO taxes (tenant_id, name, rate) VALUES (?, 'VAT', 5)"), {otherTenant});
        QString path = write.path;
        // The start of the path decides which table the ids come from. "Starters", "T1" and
        // "Latte" are looked up in both branches under the same name, so the two ids differ only
        // in whose row they are. Paths without a placeholder, such as /api/tables/999999, pass
        // through unchanged.
        if (path.startsWith(QLatin1String("/api/categories")))
            path.replace("{main}", QString::number(idOf("categories", "name", "Starters", mainBranch())))
                .replace("{other}", QString::number(idOf("categories", "name", "Starters", riverside())));
        else if (path.startsWith(QLatin1String("/api/tables")))
            path.replace("{other}", QString::number(idOf("restaurant_tables", "table_number", "T1", riverside())));
        else if (path.startsWith(QLatin1String("/api/menu-items")))
            path.replace("{main}", QString::number(idOf("menu_items", "name", "Latte", mainBranch())))
                .replace("{other}", QString::number(idOf("menu_items", "name", "Latte", riverside())));
        else
            path.replace("{other}", QString::number(foreignTax));
        // Joins the names of five tables into one string, so an added, renamed or removed row
        // shows up in a single comparison. UNION ALL keeps equal names: with UNION, the "Starters"
        // of two branches would count once, and losing one of them would go unnoticed.
        const QString before = db().scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM categories UNION ALL"
                                                          " SELECT table_number FROM restaurant_tables UNION ALL SELECT name FROM taxes"
                                                          " UNION ALL SELECT name FROM menu_items UNION ALL SELECT name FROM variation_types)"))
                                   .toString();
        // One body serves every case, with a name, a table number and a rate, so that a refusal
        // does not come from one of these being absent. If a write did get through, "Renamed" or
        // "X9" would turn up in the second snapshot.
        const QJsonObject body{{"name", "Renamed"}, {"table_number", "X9"}, {"rate", 1}, {"_method", "PUT"}};
        const HttpResult result = json(write.method, path, body, write.account);
        QCOMPARE(result.status, write.status);
        // The default of true makes an answer without a "success" key fail here as well.
        QCOMPARE(result.json.value("success").toBool(true), false);
        QVERIFY(!result.json.value("message").toString().isEmpty());
        const QString after = db().scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM categories UNION ALL"
                                                         " SELECT table_number FROM restaurant_tables UNION ALL SELECT name FROM taxes"
                                                         " UNION ALL SELECT name FROM menu_items UNION ALL SELECT name FROM variation_types)"))
                                  .toString();
        QCOMPARE(after, before);
    }

    // Takes one item through its life: created with two variations and a photo, updated, refused a
    // foreign variation, stripped of its variations, refused a false photo and deleted. The false
    // photo has a PNG file name and content type but text as its bytes, so the refusal has to rest
    // on the content.
    void menuItemWithVariationsAndPhoto()
    {
        const qint64 mains = idOf("categories", "name", "Mains", mainBranch());
        const qint64 size = db().scalar(QStringLiteral("SELECT id FROM variation_types WHERE name = 'Size'")).toLongLong();
        // Every value in a multipart form is text, and the index in "variations[0][name]" ties the
        // fields of one variation together. The answer is typed again: "320.5" comes back as a
        // number and "0" as false.
        HttpResult created = form(QStringLiteral("/api/menu-items"),
                                  {field("name", "Tikka Roll"), field("slug", "tikka-roll"), field("category_id", QByteArray::number(mains)),
                                   field("price", "180.0"), field("description", "Smoky"), field("is_available", "1"), field("is_addon", "0"),
                                   field("has_variations", "1"), field("prep_time_minutes", "20"),
                                   field("variation_type_id", QByteArray::number(size)), field("variations[0][name]", "Half"),
                                   field("variations[0][price]", "180.0"), field("variations[0][is_available]", "1"),
                                   field("variations[0][sort_order]", "0"), field("variations[1][name]", "Full"),
                                   field("variations[1][price]", "320.5"), field("variations[1][is_available]", "0"),
                                   field("variations[1][sort_order]", "1"), {"image", PngBytes, "tikka.png", "image/png"}});
        QCOMPARE(created.status, 201);
        QJsonObject item = created.json.value("data").toObject();
        const qint64 id = item.value("id").toInteger();
        QVERIFY(id > 0);
        // Compares the whole object, so a further key inside "category" would fail the test too.
        QCOMPARE(item.value("category").toObject(), (QJsonObject{{"id", mains}, {"name", "Mains"}}));
        QCOMPARE(item.value("variation_type_id").toInteger(), size);
        QCOMPARE(item.value("has_variations").toBool(), true);
        QJsonArray variations = item.value("variations").toArray();
        QCOMPARE(variations.size(), 2);
        QCOMPARE(variations.at(1).toObject().value("price").toDouble(), 320.5);
        QCOMPARE(variations.at(1).toObject().value("is_available").toBool(), false);

        // The photo is an address on the stand-in's own origin, served without a token.
        const QString image = item.value("image_path").toString();
        // The base address loses its trailing slash first; otherwise the expected start could hold
        // two slashes before "storage".
        QVERIFY2(image.startsWith(m_server->baseUrl().toString(QUrl::StripTrailingSlash) + QLatin1String("/storage/files/")), qPrintable(image));
        // Only the path of the address is requested, and no headers are passed. The answer must
        // hold exactly the uploaded bytes and type.
        const HttpResult photo = m_client->get(QUrl(image).path());
        QCOMPARE(photo.status, 200);
        QCOMPARE(photo.body, PngBytes);
        QCOMPARE(photo.contentType, QByteArray("image/png"));
        QCOMPARE(catalogueAdminFindByName(menu(), "Tikka Roll").value("image_path").toString(), image);

        // An update names the variation it keeps, adds one and drops the other; without
        // a new photo the item keeps its own.
        const qint64 half = variations.at(0).toObject().value("id").toInteger();
        // The variations sent are the full new list. Entry 0 carries an id and changes that row,
        // entry 1 has none and is added, and "Full" is not mentioned and goes: 2 - 1 + 1 leaves 2.
        HttpResult updated = form(QStringLiteral("/api/menu-items/%1").arg(id),
                                  {field("name", "Tikka Roll"), field("price", "190.0"), field("_method", "PUT"), field("has_variations", "1"),
                                   field("variation_type_id", QByteArray::number(size)), field("variations[0][id]", QByteArray::number(half)),
                                   field("variations[0][name]", "Half plate"), field("variations[0][price]", "190"),
                                   field("variations[1][name]", "Family"), field("variations[1][price]", "560")});
        QCOMPARE(updated.status, 200);
        item = updated.json.value("data").toObject();
        variations = item.value("variations").toArray();
        QCOMPARE(variations.size(), 2);
        // The same id shows that the kept variation was changed in place and not deleted and
        // created anew.
        QCOMPARE(variations.at(0).toObject().value("id").toInteger(), half);
        QCOMPARE(variations.at(0).toObject().value("name").toString(), QStringLiteral("Half plate"));
        QCOMPARE(variations.at(1).toObject().value("name").toString(), QStringLiteral("Family"));
        QCOMPARE(item.value("image_path").toString(), image);

        // A variation of another item is not this item's to change.
        const qint64 foreign = db().scalar(QStringLiteral("SELECT id FROM menu_item_variations WHERE menu_item_id <> ? LIMIT 1"), {id}).toLongLong();
        // Takes a variation id that exists but hangs on another menu item. Knowing the id must not
        // be enough to rename it or pull it over to this item.
        QCOMPARE(form(QStringLiteral("/api/menu-items/%1").arg(id),
                      {field("_method", "PUT"), field("has_variations", "1"), field("variations[0][id]", QByteArray::number(foreign)),
                       field("variations[0][name]", "Stolen"), field("variations[0][price]", "1")})
                     .status,
                 422);

        // Without variations the item loses them and their type.
        updated = form(QStringLiteral("/api/menu-items/%1").arg(id), {field("_method", "PUT"), field("has_variations", "0")});
        QCOMPARE(updated.status, 200);
        QCOMPARE(updated.json.value("data").toObject().value("variations").toArray().size(), 0);
        // isNull() is false for a key that is absent, so the answer has to contain
        // "variation_type_id" with an explicit null.
        QVERIFY(updated.json.value("data").toObject().value("variation_type_id").isNull());

        // Only images are kept as photos.
        QCOMPARE(form(QStringLiteral("/api/menu-items/%1").arg(id),
                      {field("_method", "PUT"), {"image", "<script>alert(1)</script>", "x.png", "image/png"}})
                     .status,
                 422);
        QCOMPARE(json("DELETE", QStringLiteral("/api/menu-items/%1").arg(id), {}).status, 200);
        QVERIFY(catalogueAdminFindByName(menu(), "Tikka Roll").isEmpty());
    }

    void variationTypesOfTheTenant()
    {
        // The waiter may read the types, although creating one is refused with 403 in the table
        // above.
        QJsonArray types = m_client->get(QStringLiteral("/api/variation-types"), m_accounts.value("waiter")).json.value("data").toArray();
        QCOMPARE(types.size(), 1);
        QCOMPARE(types.at(0).toObject().value("name").toString(), QStringLiteral("Size"));
        // The blanks around the name are cut off before it is stored: " Crust " comes back as
        // "Crust".
        const HttpResult created = json("POST", QStringLiteral("/api/variation-types"), {{"name", " Crust "}});
        QCOMPARE(created.status, 201);
        QCOMPARE(created.json.value("data").toObject().value("name").toString(), QStringLiteral("Crust"));
        QVERIFY(created.json.value("data").toObject().value("id").toInteger() > 0);
        // Names are compared without regard to case, so "crust" collides with "Crust". The count
        // of 2 below, "Size" and "Crust", shows that the refused one left no row.
        QCOMPARE(json("POST", QStringLiteral("/api/variation-types"), {{"name", "crust"}}).status, 422);
        types = m_client->get(QStringLiteral("/api/variation-types"), m_accounts.value("manager")).json.value("data").toArray();
        QCOMPARE(types.size(), 2);
    }

    void categoriesOfTheBranch()
    {
        HttpResult created = json("POST", QStringLiteral("/api/categories"), {{"name", "Main Course!"}, {"slug", ""}});
        QCOMPARE(created.status, 201);
        const QJsonObject category = created.json.value("data").toObject();
        // An empty slug is derived from the name: "Main Course!" is lowered, the space becomes a
        // hyphen and the exclamation mark is dropped.
        QCOMPARE(category.value("slug").toString(), QStringLiteral("main-course"));
        const qint64 id = category.value("id").toInteger();
        QCOMPARE(json("PUT", QStringLiteral("/api/categories/%1").arg(id), {{"name", "Mains II"}, {"slug", "mains-ii"}}).status, 200);
        // A name of blanks only counts as empty, also on an update.
        QCOMPARE(json("PUT", QStringLiteral("/api/categories/%1").arg(id), {{"name", "  "}}).status, 422);

        // The items of a deleted category stay on the menu without one.
        const qint64 drinks = idOf("categories", "name", "Drinks", mainBranch());
        QCOMPARE(json("DELETE", QStringLiteral("/api/categories/%1").arg(drinks), {}).status, 200);
        const QJsonObject latte = catalogueAdminFindByName(menu(), "Latte");
        QVERIFY(!latte.isEmpty());
        // Both forms of the link must be cleared, the embedded category and the plain id, and both
        // keys must be present with null.
        QVERIFY(latte.value("category").isNull());
        QVERIFY(latte.value("category_id").isNull());
    }

    void tablesWithTheirPricingZone()
    {
        // Both branches have a zone called "Patio", so the branch in the query is all that
        // separates the valid id from the foreign one.
        const qint64 patio = db().scalar(QStringLiteral("SELECT id FROM pricing_zones WHERE name = 'Patio' AND branch_id = ?"), {mainBranch()}).toLongLong();
        const qint64 foreignZone =
            db().scalar(QStringLiteral("SELECT id FROM pricing_zones WHERE name = 'Patio' AND branch_id = ?"), {riverside()}).toLongLong();
        HttpResult created = json("POST", QStringLiteral("/api/tables"),
                                  {{"table_number", "VIP1"}, {"capacity", 6}, {"status", "Available"}, {"shape", "round"}, {"zone", "Terrace"},
                                   {"pricing_zone_id", patio}});
        QCOMPARE(created.status, 201);
        const QJsonObject table = created.json.value("data").toObject();
        // The request names the zone by id only; the answer embeds it as an object with its name.
        QCOMPARE(table.value("pricing_zone").toObject().value("name").toString(), QStringLiteral("Patio"));
        QCOMPARE(table.value("capacity").toInt(), 6);
        const qint64 id = table.value("id").toInteger();

        // Each of these four requests has one reason to be refused: a zone of the other branch, a
        // capacity of 0, a number already taken by the table above, and an unknown shape. "VIP2"
        // can be used again because a refused request stores nothing.
        QCOMPARE(json("POST", QStringLiteral("/api/tables"), {{"table_number", "VIP2"}, {"pricing_zone_id", foreignZone}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/tables"), {{"table_number", "VIP2"}, {"capacity", 0}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/tables"), {{"table_number", "VIP1"}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/tables"), {{"table_number", "VIP2"}, {"shape", "hexagon"}}).status, 422);

        // An explicit null clears a field. The answer shows the two differently: "pricing_zone" is
        // left out altogether, while "zone" stays as a key with null.
        const HttpResult moved = json("PUT", QStringLiteral("/api/tables/%1").arg(id), {{"pricing_zone_id", QJsonValue::Null}, {"zone", QJsonValue::Null}});
        QCOMPARE(moved.status, 200);
        QVERIFY(!moved.json.value("data").toObject().contains("pricing_zone"));
        QVERIFY(moved.json.value("data").toObject().value("zone").isNull());
        QCOMPARE(json("DELETE", QStringLiteral("/api/tables/%1").arg(id), {}).status, 200);
        const QJsonArray tables = m_client->get(QStringLiteral("/api/tables"), m_accounts.value("manager")).json.value("data").toObject().value("tables").toArray();
        QVERIFY(catalogueAdminFindByName(tables, "VIP1").isEmpty());
    }

    // Writes go out as the admin, since the manager lacks the right to change taxes. The list of
    // active taxes is read as the waiter.
    void taxesOfTheTenant()
    {
        QJsonArray all = m_client->get(QStringLiteral("/api/taxes"), m_accounts.value("admin")).json.value("data").toObject().value("taxes").toArray();
        QCOMPARE(all.size(), 2);
        HttpResult created = json("POST", QStringLiteral("/api/taxes"),
                                  {{"name", "Service"}, {"rate", 10}, {"type", "percentage"}, {"is_active", false}, {"is_inclusive", false},
                                   {"description", ""}},
                                  "admin");
        QCOMPARE(created.status, 201);
        const qint64 id = created.json.value("data").toObject().value("id").toInteger();
        // Asks the server anew on each call, so the same lambda serves before and after the tax is
        // switched on.
        auto active = [&] {
            return m_client->get(QStringLiteral("/api/taxes-active"), m_accounts.value("waiter")).json.value("data").toArray();
        };
        QVERIFY(catalogueAdminFindByName(active(), "Service").isEmpty());
        // Sends only the flag. The rate of 10 read on the next line shows that fields left out of
        // an update keep their value.
        QCOMPARE(json("PUT", QStringLiteral("/api/taxes/%1").arg(id), {{"is_active", true}}, "admin").status, 200);
        QCOMPARE(catalogueAdminFindByName(active(), "Service").value("rate").toDouble(), 10.0);
        // A negative rate, a rate that is text and an unknown type are each refused, even for an
        // account with the right to edit.
        QCOMPARE(json("PUT", QStringLiteral("/api/taxes/%1").arg(id), {{"rate", -1}}, "admin").status, 422);
        QCOMPARE(json("PUT", QStringLiteral("/api/taxes/%1").arg(id), {{"rate", "ten"}}, "admin").status, 422);
        QCOMPARE(json("PUT", QStringLiteral("/api/taxes/%1").arg(id), {{"type", "compound"}}, "admin").status, 422);
        QCOMPARE(json("DELETE", QStringLiteral("/api/taxes/%1").arg(id), {}, "admin").status, 200);
        all = m_client->get(QStringLiteral("/api/taxes"), m_accounts.value("admin")).json.value("data").toObject().value("taxes").toArray();
        // Back to the two seeded taxes: the created one is gone and nothing else went with it.
        QCOMPARE(all.size(), 2);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerCatalogueAdmin)
#include "tst_server_catalogue_admin.moc"

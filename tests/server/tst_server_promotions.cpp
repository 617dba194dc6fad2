// Promotions on the backend stand-in: discounts, offer campaigns, pricing zone
// writes and the loyalty programme, with their refusals (422 with a message),
// permissions, ids of created rows, fields cleared by null, rows of another branch
// or tenant, and the schema step that brings an older database forward.

#include <QJsonArray>
#include <QSqlRecord>
#include <QTemporaryDir>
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


// Text that is not valid JSON, or whose top level is not an object, comes back as an empty object
// and not as an error. A typo in one of the literals below therefore shows up as a request with
// missing fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// One request that the server must turn down. An empty message means that only the status and the
// success flag are compared, for rows where the wording is left open.
struct Refusal {
    QByteArray method;
    // The placeholders exist because data functions run before init(), when there is no started
    // server to ask for ids. withRows() fills them in once the test itself runs.
    QString path; //!< "{discount}", "{campaign}", "{zone}": a row of the main branch; "{other...}": of Riverside
    QJsonObject body;
    QString message;
};
// QTest carries column values as metatypes, so addColumn<Refusal>() and QFETCH need this
// declaration, placed after the complete type and outside any namespace.
Q_DECLARE_METATYPE(Refusal)

class TestServerPromotions : public SeededServerTest
{
    Q_OBJECT

private:
    // Both header sets are renewed by init(), since each test signs in to its own server start.
    // call() falls back to the admin set when it is given none.
    Headers m_admin;
    Headers m_waiter;

    // Opens the server's own database to the tests, so they can look up ids and check stored rows
    // without going through the API they are testing.
    Database &db() { return m_server->database(); }
    // The order of branchIds matters: index 0 is the branch whose rows the tests expect to see and
    // edit, index 1 is the one whose rows must be refused.
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }
    // Gives the lowest id in the branch, or 0 when the branch has no row, because MIN over nothing
    // is NULL. The table name is put into the text since SQL cannot bind identifiers, so pass only
    // fixed names.
    qint64 firstId(const QString &table, qint64 branch)
    {
        return db().scalar(QStringLiteral("SELECT MIN(id) FROM %1 WHERE branch_id = ?").arg(table), {branch}).toLongLong();
    }
    // The branch is part of the lookup because a dish name alone is ambiguous: the tests ask for
    // "Latte" in both the main branch and Riverside and need two different rows.
    qint64 item(const QString &name, qint64 branch)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, branch}).toLongLong();
    }
    // Sends one request and waits for its result. A body passed with GET or DELETE is dropped,
    // while other methods send at least an empty JSON object. Empty headers mean the admin, so
    // this helper cannot send a request without a sign-in.
    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, const Headers &headers = {})
    {
        return m_client->send(method, path, method == "GET" || method == "DELETE" ? QByteArray() : QJsonDocument(body).toJson(),
                              headers.isEmpty() ? m_admin : headers);
    }
    // Works on its own copy of the path and looks up all six ids on every call, whichever
    // placeholder is present. The opening brace keeps the names apart: "{discount}" does not match
    // inside "{otherdiscount}". So "/api/discounts/{otherdiscount}" ends in Riverside's lowest
    // discount id.
    QString withRows(QString path)
    {
        return path.replace("{discount}", QString::number(firstId("discounts", mainBranch())))
            .replace("{campaign}", QString::number(firstId("offer_campaigns", mainBranch())))
            .replace("{zone}", QString::number(firstId("pricing_zones", mainBranch())))
            .replace("{otherdiscount}", QString::number(firstId("discounts", riverside())))
            .replace("{othercampaign}", QString::number(firstId("offer_campaigns", riverside())))
            .replace("{otherzone}", QString::number(firstId("pricing_zones", riverside())));
    }
    // Turns the six promotion tables into one text, one line per row, so that two calls can be
    // compared to prove that a request wrote nothing there. Changes to other tables do not show; a
    // new promotions table has to be added to the list to be covered.
    QString snapshot()
    {
        QStringList parts;
        for (const QString &table : QStringList{"discounts", "offer_campaigns", "pricing_zones", "loyalty_settings", "loyalty_accounts", "loyalty_transactions"}) {
            // Ordering by rowid keeps the text the same for unchanged data, and SELECT * takes in
            // columns that are added later.
            QSqlQuery query = db().exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < query.record().count(); ++i)
                    values << query.value(i).toString();
                parts << values.join('|');
            }
        }
        return parts.join('\n');
    }

private Q_SLOTS:
    // Runs before each test function and again before each data row, so rows do not see each
    // other's writes. The server has to be up before signIn() can get headers from it.
    void init()
    {
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
        m_waiter = signIn(demo::WaiterEmail);
    }

    void cleanup() { stopSeeded(); }

    void seededListsAnswerEveryRow()
    {
        const QJsonArray discounts = call("GET", "/api/discounts").json.value("data").toArray();
        QCOMPARE(discounts.size(), 2);
        const QJsonObject lunch = discounts.first().toObject();
        QCOMPARE(lunch.value("name").toString(), QStringLiteral("Weekday Lunch"));
        // Ids must travel as JSON numbers; a numeric string would fail here.
        QVERIFY(lunch.value("id").isDouble());
        QCOMPARE(lunch.value("usage_count").toInt(), 42);
        // isNull() is false for a key that is absent, so the field has to be sent as an explicit
        // null.
        QVERIFY(lunch.value("valid_until").isNull());
        const QJsonArray campaigns = call("GET", "/api/offer-campaigns").json.value("data").toArray();
        QCOMPARE(campaigns.size(), 2);
        const QJsonObject chai = campaigns.first().toObject();
        QCOMPARE(chai.value("eligible_item_ids").toArray(), QJsonArray{item("Masala Chai", mainBranch())});
        QCOMPARE(chai.value("reward_item_ids").toArray(), QJsonArray());
        QCOMPARE(chai.value("days_of_week").toArray().size(), 5);
        QCOMPARE(chai.value("branch_id").toInteger(), mainBranch());
        const QJsonObject zone = call("GET", "/api/pricing-zones").json.value("data").toArray().first().toObject();
        QCOMPARE(zone.value("description").toString(), QStringLiteral("Main dining hall at menu prices"));
        const QJsonObject settings = call("GET", "/api/loyalty/settings").json.value("data").toObject();
        // Compares the whole object, so a missing setting fails, and so does an extra one.
        QCOMPARE(settings, parse("{\"enabled\":true,\"points_per_currency\":2,\"currency_per_point\":0.25,\"min_redeem_points\":100,\"max_redeem_percent\":50}"));
    }

    void createsAnswerTheirIdAndClearedFieldsAreNull_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("created");
        // Fields that the second request empties: single values are sent as null, lists as []. The
        // eligible items are left out, as a campaign is refused without them on creation.
        QTest::addColumn<QJsonObject>("cleared");
        QTest::newRow("discount") << "/api/discounts"
                                  << parse("{\"name\":\"Festive\",\"code\":\"FEST\",\"type\":\"percentage\",\"value\":15,\"min_order_value\":500,\"max_discount\":200,\"description\":\"Diwali\",\"is_active\":true}")
                                  << parse("{\"code\":null,\"min_order_value\":null,\"max_discount\":null,\"description\":null}");
        // "LATTE" stands in for an id that is not known yet; the test swaps it for the real one.
        // The days are given as fri, mon on purpose for the comparison: arrays compare by order,
        // so the server must return them as they were sent.
        QTest::newRow("campaign") << "/api/offer-campaigns"
                                  << parse("{\"name\":\"Latte Duo\",\"code\":\"DUO\",\"type\":\"buy_x_get_y\",\"auto_apply\":true,\"priority\":100,\"buy_quantity\":2,\"get_quantity\":1,\"eligible_item_ids\":[\"LATTE\"],\"reward_item_ids\":[\"LATTE\"],\"valid_from\":\"2025-01-01\",\"valid_until\":\"2025-12-31\",\"start_time\":\"10:00\",\"end_time\":\"12:00\",\"days_of_week\":[\"fri\",\"mon\"],\"usage_limit\":10,\"stackable\":false,\"is_active\":true,\"description\":\"Two lattes\"}")
                                  << parse("{\"code\":null,\"reward_item_ids\":[],\"valid_from\":null,\"valid_until\":null,\"start_time\":null,\"end_time\":null,\"days_of_week\":[],\"usage_limit\":null,\"description\":null}");
        QTest::newRow("zone") << "/api/pricing-zones"
                              << parse("{\"name\":\"Rooftop\",\"description\":\"Evening seating\",\"default_adjustment_type\":\"percentage\",\"default_adjustment_value\":10}")
                              << parse("{\"description\":null}");
    }

    // Takes one kind of row through its whole life: create, compare, clear, delete, and then an
    // edit that must fail. Each step uses the id returned by the first.
    void createsAnswerTheirIdAndClearedFieldsAreNull()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, created);
        QFETCH(QJsonObject, cleared);
        const qint64 latte = item("Latte", mainBranch());
        // Both lists are replaced in full by the main branch's Latte, for the campaign row only,
        // because the other rows have neither key.
        for (const QString key : {"eligible_item_ids", "reward_item_ids"}) {
            if (created.contains(key))
                created.insert(key, QJsonArray{latte});
        }
        const HttpResult made = call("POST", path, created);
        QCOMPARE(made.status, 201);
        const QJsonObject row = made.json.value("data").toObject();
        const qint64 id = row.value("id").toInteger();
        QVERIFY(id > 0);
        // Every field that was sent must come back with the same value and JSON type. The row may
        // hold more fields, such as its id, without failing.
        for (auto it = created.begin(); it != created.end(); ++it)
            QCOMPARE(row.value(it.key()), it.value());

        const HttpResult edited = call("PUT", path + "/" + QString::number(id), cleared);
        QCOMPARE(edited.status, 200);
        const QJsonObject after = edited.json.value("data").toObject();
        // A cleared field must still be present: an absent key reads as undefined, which is not
        // equal to null.
        for (auto it = cleared.begin(); it != cleared.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        QCOMPARE(after.value("name"), row.value("name")); // what was not sent stays

        QCOMPARE(call("DELETE", path + "/" + QString::number(id)).status, 200);
        // The same edit that worked before the deletion is now refused, which shows the row is
        // gone. The expected status for an unknown row is 422, not 404.
        QCOMPARE(call("PUT", path + "/" + QString::number(id), cleared).status, 422);
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<Refusal>("refusal");
        // Each entry reads method, path, body, message. Some values sit just past their limit,
        // such as 101 where 100 percent is allowed, so a shifted boundary is noticed.
        const QList<std::pair<const char *, Refusal>> rows = {
            {"discount without a name", {"POST", "/api/discounts", parse("{\"name\":\"  \",\"type\":\"fixed\",\"value\":10}"), "The name field is required."}},
            {"percentage above 100", {"POST", "/api/discounts", parse("{\"name\":\"Big\",\"type\":\"percentage\",\"value\":101}"),
                                      "A percentage discount cannot be more than 100."}},
            {"negative discount", {"PUT", "/api/discounts/{discount}", parse("{\"value\":-5}"), "The value must be at least 0."}},
            {"negative minimum order", {"PUT", "/api/discounts/{discount}", parse("{\"min_order_value\":-1}"), "The min order value must be at least 0."}},
            {"discount value that is no number", {"PUT", "/api/discounts/{discount}", parse("{\"value\":\"ten\"}"), {}}},
            {"another branch's discount", {"PUT", "/api/discounts/{otherdiscount}", parse("{\"name\":\"Mine\"}"), "The selected discount is invalid."}},
            {"another branch's discount deleted", {"DELETE", "/api/discounts/{otherdiscount}", {}, "The selected discount is invalid."}},
            {"a temporary id", {"DELETE", "/api/discounts/-1712345678901234", {}, "The selected discount is invalid."}},
            {"campaign without items", {"POST", "/api/offer-campaigns", parse("{\"name\":\"Empty\",\"type\":\"buy_x_get_y\",\"buy_quantity\":1,\"get_quantity\":1,\"eligible_item_ids\":[]}"),
                                        "Select at least one eligible item."}},
            {"campaign item of another branch", {"PUT", "/api/offer-campaigns/{campaign}", parse("{\"reward_item_ids\":[\"RIVERSIDE\"]}"),
                                                 "Every campaign item must be on this branch's menu."}},
            {"combo without its price", {"PUT", "/api/offer-campaigns/{campaign}", parse("{\"type\":\"combo_fixed_price\"}"), "A combo needs its price."}},
            {"another branch's campaign", {"DELETE", "/api/offer-campaigns/{othercampaign}", {}, "The selected campaign is invalid."}},
            {"zone markup above 100 %", {"POST", "/api/pricing-zones", parse("{\"name\":\"Roof\",\"default_adjustment_type\":\"percentage\",\"default_adjustment_value\":150}"),
                                         "A percentage markup cannot be more than 100."}},
            {"negative zone markup", {"PUT", "/api/pricing-zones/{zone}", parse("{\"default_adjustment_type\":\"fixed_amount\",\"default_adjustment_value\":-10}"),
                                      "The markup must be at least 0."}},
            {"another branch's zone", {"PUT", "/api/pricing-zones/{otherzone}", parse("{\"name\":\"Mine\"}"), "The selected pricing zone is invalid."}},
            {"loyalty share above 100 %", {"PUT", "/api/loyalty/settings",
                                           parse("{\"enabled\":true,\"points_per_currency\":1,\"currency_per_point\":1,\"min_redeem_points\":10,\"max_redeem_percent\":101}"),
                                           "The largest share paid by points must be between 1 and 100."}},
            {"loyalty point worth nothing", {"PUT", "/api/loyalty/settings",
                                             parse("{\"enabled\":true,\"points_per_currency\":1,\"currency_per_point\":0,\"min_redeem_points\":10,\"max_redeem_percent\":50}"),
                                             "The value of a point must be more than 0."}},
            {"points of an unknown customer", {"POST", "/api/loyalty/adjust", parse("{\"customer_id\":999,\"points\":10,\"reason\":\"Gift\"}"),
                                               "The selected customer is invalid."}},
            {"more points taken than held", {"POST", "/api/loyalty/adjust", parse("{\"customer_id\":2,\"points\":-81,\"reason\":\"Fix\"}"),
                                             "The customer does not have enough points."}},
            {"adjustment without a reason", {"POST", "/api/loyalty/adjust", parse("{\"customer_id\":2,\"points\":5,\"reason\":\" \"}"),
                                             "The reason field is required."}},
        };
        for (const auto &[name, refusal] : rows)
            QTest::newRow(name) << refusal;
    }

    // Sends the request between two snapshots, so a refusal that has already written part of its
    // change fails even when the answer is right.
    void refusalsChangeNothing()
    {
        QFETCH(Refusal, refusal);
        QJsonObject body = refusal.body;
        // The marker becomes the id of Riverside's Latte. The item has to exist, so that the
        // refusal comes from its branch and not from an unknown id.
        if (body.value("reward_item_ids").toArray().contains("RIVERSIDE"))
            body.insert("reward_item_ids", QJsonArray{item("Latte", riverside())});
        const QString before = snapshot();
        const HttpResult result = call(refusal.method, withRows(refusal.path), body);
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        // Skipped for the row with "ten" as its value, which sets no message.
        if (!refusal.message.isEmpty())
            QCOMPARE(result.json.value("message").toString(), refusal.message);
        QCOMPARE(snapshot(), before);
    }

    void writesNeedTheirRight_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("discount") << QByteArray("POST") << "/api/discounts";
        QTest::newRow("campaign") << QByteArray("DELETE") << "/api/offer-campaigns/{campaign}";
        QTest::newRow("zone") << QByteArray("POST") << "/api/pricing-zones";
        QTest::newRow("loyalty settings") << QByteArray("PUT") << "/api/loyalty/settings";
        QTest::newRow("points") << QByteArray("POST") << "/api/loyalty/adjust";
    }

    // One body serves all rows, though no endpoint gets exactly the fields it wants. The answer
    // must still be 403, the missing right, and not 422 for the content. For the DELETE row call()
    // drops the body.
    void writesNeedTheirRight()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const QString before = snapshot();
        QCOMPARE(call(method, withRows(path), parse("{\"name\":\"Nope\",\"customer_id\":1,\"points\":5,\"reason\":\"x\"}"), m_waiter).status, 403);
        QCOMPARE(snapshot(), before);
    }

    // The seeded customer starts with 240 points: 240 + 50 - 20 = 270. The deduction counts as
    // redeemed and leaves the earned total alone, so earned is 240 + 50 = 290 and redeemed is 20.
    void pointsAdjustmentsWriteTheLedger()
    {
        const HttpResult first = call("POST", "/api/loyalty/adjust", parse("{\"customer_id\":1,\"points\":50,\"reason\":\"Birthday\"}"));
        QCOMPARE(first.status, 200);
        QCOMPARE(call("POST", "/api/loyalty/adjust", parse("{\"customer_id\":1,\"points\":-20,\"reason\":\"Correction\"}")).status, 200);
        const QJsonObject balance = call("GET", "/api/loyalty/customers/1/balance").json.value("data").toObject();
        QCOMPARE(balance.value("balance").toInteger(), 270);
        QCOMPARE(balance.value("total_earned").toInteger(), 290);
        QCOMPARE(balance.value("total_redeemed").toInteger(), 20);
        QCOMPARE(balance.value("customer_name").toString(), QStringLiteral("Asha Menon"));
        QCOMPARE(balance.value("config").toObject().value("points_per_currency").toInteger(), 2);
        const QJsonArray lines = balance.value("recent_transactions").toArray();
        // One seeded line plus the two adjustments. The newest comes first, so the first line is
        // the -20 with the balance it left, 270.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first().toObject().value("points").toInteger(), -20);
        QCOMPARE(lines.first().toObject().value("description").toString(), QStringLiteral("Correction"));
        QCOMPARE(lines.first().toObject().value("balance_after").toInteger(), 270);
        QVERIFY(lines.first().toObject().value("created_at").toString().endsWith('Z'));
        // An unknown customer is refused on reading too, and does not get a balance of zero.
        QCOMPARE(call("GET", "/api/loyalty/customers/77/balance").status, 422);
    }

    void zoneItemRulesCarryTheirIds()
    {
        const qint64 patio = db().scalar(QStringLiteral("SELECT id FROM pricing_zones WHERE branch_id = ? AND name = 'Patio'"), {mainBranch()}).toLongLong();
        // Read with the waiter's headers: a role that may not write zones can still fetch their
        // item rules. The answer is an object keyed by menu item id, so the id is turned into a
        // string for the lookup.
        const QJsonObject rules = call("GET", QStringLiteral("/api/pricing-zones/%1/items").arg(patio), {}, m_waiter).json.value("data").toObject();
        const QJsonObject latte = rules.value(QString::number(item("Latte", mainBranch()))).toObject();
        QVERIFY(latte.value("id").toInteger() > 0);
        QCOMPARE(latte.value("pricing_zone_id").toInteger(), patio);
    }

    // Deleting a zone must detach its tables and not delete them. The first count shows that none
    // still points at the zone, the second that all 8 tables of the branch are still there.
    void deletingAZoneLeavesItsTablesWithout()
    {
        const qint64 patio = db().scalar(QStringLiteral("SELECT id FROM pricing_zones WHERE branch_id = ? AND name = 'Patio'"), {mainBranch()}).toLongLong();
        QCOMPARE(call("DELETE", QStringLiteral("/api/pricing-zones/%1").arg(patio)).status, 200);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM restaurant_tables WHERE pricing_zone_id = ?"), {patio}).toInt(), 0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM restaurant_tables WHERE branch_id = ?"), {mainBranch()}).toInt(), 8);
    }

    // Builds a database with the current schema, takes it back to version 9 by hand, and opens it
    // again so that the later steps run on it. A new step that builds on the promotions tables may
    // need its own undoing here.
    void anOlderDatabaseIsBroughtForward()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.sqlite");
        {
            // Lives in its own block so that this object is gone before the same file is opened a
            // second time.
            Database fresh(path);
            fresh.open();
            // A row from before the upgrade, looked up afterwards to show that existing data
            // survives.
            fresh.exec("INSERT INTO tenants (name, created_at) VALUES ('Old', '2024-01-01T00:00:00Z')");
            // What a file of the previous schema holds.
            for (const char *table : {"discounts", "offer_campaigns", "loyalty_settings", "loyalty_accounts", "loyalty_transactions"})
                fresh.exec(QStringLiteral("DROP TABLE %1").arg(table));
            fresh.exec("ALTER TABLE pricing_zones DROP COLUMN description");
            // The promotions tables came with schema step 10; later steps build on them.
            for (const char *trigger : {"loyalty_accounts_points_insert", "loyalty_accounts_points_update"})
                fresh.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QString::fromLatin1(trigger)));
            // The stored version is what marks the file as old. Without this line it would still
            // claim the latest schema while its tables are missing.
            fresh.exec(QStringLiteral("PRAGMA user_version = 9"));
        }
        Database upgraded(path);
        upgraded.open();
        QCOMPARE(upgraded.schemaVersion(), Database::LatestSchemaVersion);
        QCOMPARE(upgraded.scalar("SELECT name FROM tenants").toString(), QStringLiteral("Old"));
        // Exactly one match means the dropped column was added back.
        QVERIFY(upgraded.scalar("SELECT COUNT(*) FROM pragma_table_info('pricing_zones') WHERE name = 'description'").toInt() == 1);
        QCOMPARE(upgraded.scalar("SELECT COUNT(*) FROM discounts").toInt(), 0);
        QCOMPARE(upgraded.scalar("SELECT COUNT(*) FROM loyalty_transactions").toInt(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it, under this file's own base name.
BRIVANTA_TEST_GUILESS_MAIN(TestServerPromotions)
#include "tst_server_promotions.moc"

// Stock on the backend stand-in, over real HTTP: what an order's lines take off
// the ingredients by their recipes when it is placed and whenever its lines
// change afterwards, and what the ingredient editor may send back once sales or
// wastage have taken a stock below 0.

#include <QJsonArray>
#include <QTemporaryDir>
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

//! One request of a test's steps; its path and body name the fixture by
//! placeholders ("{order}", "{brownie}", ...).
struct StockTestStep {
    QByteArray method;
    QString path;
    QByteArray body;
};

const QString StockBelowZero = QStringLiteral("The stock quantity must be at least 0.");

} // namespace

Q_DECLARE_METATYPE(StockTestStep)

class TestServerStock : public SeededServerTest
{
    Q_OBJECT

private:
    Headers m_admin;

    Database &db() { return m_server->database(); }
    qint64 mainBranch() const { return m_seed.branchIds.first(); }

    qint64 menuItem(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, mainBranch()}).toLongLong();
    }
    qint64 table(const QString &number)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"), {number, mainBranch()})
            .toLongLong();
    }

    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), m_admin);
    }

    qint64 newIngredient(const QString &name, double stock)
    {
        const HttpResult made = call("POST", QStringLiteral("/api/ingredients"),
                                     {{"name", name}, {"unit", "kg"}, {"stock_quantity", stock}, {"cost_per_unit", 5}});
        return made.json.value("data").toObject().value("id").toInteger();
    }

    //! The new recipe's id; 0 when it was refused.
    qint64 newRecipe(const QString &dish, qint64 ingredient, double amount)
    {
        const HttpResult made = call("POST", QStringLiteral("/api/recipes"),
                                     {{"menu_item_id", menuItem(dish)},
                                      {"name", dish + QStringLiteral(" Recipe")},
                                      {"ingredients", QJsonArray{QJsonObject{{"id", ingredient}, {"amount", amount}}}}});
        return made.status == 201 ? made.json.value("data").toObject().value("id").toInteger() : 0;
    }

    //! The ingredient as the list shows it.
    QJsonObject listed(qint64 ingredient)
    {
        for (const QJsonValue &row : m_client->get(QStringLiteral("/api/ingredients"), m_admin).json.value("data").toArray()) {
            if (row.toObject().value("id").toInteger() == ingredient)
                return row.toObject();
        }
        return {};
    }

    double stockOf(qint64 ingredient) { return listed(ingredient).value("stock_quantity").toDouble(); }

    QJsonObject place(const QString &tableNumber, const QJsonArray &items)
    {
        const HttpResult placed = call("POST", QStringLiteral("/api/orders"),
                                       {{"order_type", "Dine-in"}, {"table_id", table(tableNumber)}, {"items", items}});
        return placed.json.value("data").toObject().value("order").toObject();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
    }

    void cleanup() { stopSeeded(); }

    void linesTakeTheirRecipesStock_data()
    {
        QTest::addColumn<QList<StockTestStep>>("steps");
        QTest::addColumn<int>("status"); // of the last step
        QTest::addColumn<double>("chocolate");
        QTest::addColumn<double>("iceCream");
        const auto edit = [](const QByteArray &body) { return StockTestStep{"PUT", QStringLiteral("/api/orders/{order}"), body}; };
        const auto kitchen = [](const QByteArray &status) {
            return StockTestStep{"PATCH", QStringLiteral("/api/kds/orders/{order}/status"), "{\"status\":\"" + status + "\"}"};
        };
        // The order: two brownies with a vanilla scoop each (Chocolate 1.0, Ice
        // Cream 0.2) and a chai (no recipe) at T1; both stocks were 10.
        QTest::newRow("placement") << QList<StockTestStep>{} << 200 << 9.0 << 9.8;
        QTest::newRow("a round of one brownie") << QList<StockTestStep>{edit(R"({"new_items":[{"id":{brownie},"quantity":1}]})")}
                                                << 200 << 8.5 << 9.8;
        QTest::newRow("a round with two scoops a brownie")
            << QList<StockTestStep>{edit(R"({"new_items":[{"id":{brownie},"quantity":3,"addons":[{"id":{scoop},"quantity":2}]}]})")} << 200
            << 7.5 << 9.2;
        QTest::newRow("raised to three") << QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":3},)"
                                                                      R"({"order_item_id":{chai},"quantity":1}]})")}
                                         << 200 << 8.5 << 9.7;
        QTest::newRow("lowered to one") << QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":1},)"
                                                                     R"({"order_item_id":{chai},"quantity":1}]})")}
                                        << 200 << 9.5 << 9.9;
        QTest::newRow("left out") << QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{chai},"quantity":1}]})")} << 200
                                  << 10.0 << 10.0;
        QTest::newRow("raised, with a round") << QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":3},)"
                                                                           R"({"order_item_id":{chai},"quantity":1}],)"
                                                                           R"("new_items":[{"id":{brownie},"quantity":1}]})")}
                                              << 200 << 8.0 << 9.7;
        // What is refused, or frozen, changes no stock.
        QTest::newRow("every line removed: refused") << QList<StockTestStep>{edit(R"({"existing_items":[]})")} << 422 << 9.0 << 9.8;
        QTest::newRow("a round of an unknown dish: refused")
            << QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":5},{"order_item_id":{chai},"quantity":1}],)"
                                         R"("new_items":[{"id":999999,"quantity":1}]})")}
            << 422 << 9.0 << 9.8;
        QTest::newRow("served: the lines are frozen")
            << QList<StockTestStep>{kitchen("Served"), edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":5},)"
                                                            R"({"order_item_id":{chai},"quantity":1}]})")}
            << 200 << 9.0 << 9.8;
        // What was cooked stays taken, wherever its lines end up.
        QTest::newRow("cancelled") << QList<StockTestStep>{kitchen("Cancelled")} << 200 << 9.0 << 9.8;
        QTest::newRow("merged into the order at T2")
            << QList<StockTestStep>{{"POST", QStringLiteral("/api/orders/{order}/transfer"), R"({"target_table_id":{t2}})"}} << 200 << 9.0
            << 9.8;
        // Units given up give back what they took, whatever became of the recipes
        // since: a brownie now takes 2.0 of chocolate and a scoop 0.3 of ice cream.
        const QList<StockTestStep> recipesChanged{
            {"POST", QStringLiteral("/api/recipes/{brownie_recipe}/sync-ingredients"), R"({"ingredients":[{"id":{chocolate},"amount":2.0}]})"},
            {"POST", QStringLiteral("/api/recipes/{scoop_recipe}/sync-ingredients"), R"({"ingredients":[{"id":{ice_cream},"amount":0.3}]})"}};
        const StockTestStep raisedToThree = edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":3},{"order_item_id":{chai},"quantity":1}]})");
        QTest::newRow("the recipes changed, then left out") << recipesChanged + QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{chai},"quantity":1}]})")}
                                                            << 200 << 10.0 << 10.0;
        QTest::newRow("the recipes changed, then lowered to one")
            << recipesChanged + QList<StockTestStep>{edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":1},{"order_item_id":{chai},"quantity":1}]})")}
            << 200 << 9.5 << 9.9;
        // A raise takes by the recipes as they are; a lowering then gives back, for
        // each unit, what the line's units took on average.
        QTest::newRow("the recipes changed, raised to three, then lowered to one")
            << recipesChanged + QList<StockTestStep>{raisedToThree, edit(R"({"existing_items":[{"order_item_id":{brownies},"quantity":1},)"
                                                                          R"({"order_item_id":{chai},"quantity":1}]})")}
            << 200 << 9.0 << 9.833;
        QTest::newRow("the recipes changed, raised to three, then left out")
            << recipesChanged + QList<StockTestStep>{raisedToThree, edit(R"({"existing_items":[{"order_item_id":{chai},"quantity":1}]})")}
            << 200 << 10.0 << 10.0;
        // A merged line takes what it took along to the order it joins.
        QTest::newRow("merged into the order at T2, the recipes changed, then left out there")
            << QList<StockTestStep>{{"POST", QStringLiteral("/api/orders/{order}/transfer"), R"({"target_table_id":{t2}})"}} + recipesChanged
                   + QList<StockTestStep>{{"PUT", QStringLiteral("/api/orders/{host}"),
                                           R"({"existing_items":[{"order_item_id":{host_chai},"quantity":1},{"order_item_id":{chai},"quantity":1}]})"}}
            << 200 << 10.0 << 10.0;
    }

    // A dish's recipe amounts come off the stock for every unit the order holds,
    // as it is placed and as its lines change: a round takes its lines', a raised
    // quantity the units added, and a lowered or removed line gives its units back,
    // add-ons by their quantity per unit alike. A refused change takes nothing.
    void linesTakeTheirRecipesStock()
    {
        QFETCH(QList<StockTestStep>, steps);
        QFETCH(int, status);
        QFETCH(double, chocolate);
        QFETCH(double, iceCream);
        const qint64 chocolateId = newIngredient(QStringLiteral("Chocolate"), 10);
        const qint64 iceCreamId = newIngredient(QStringLiteral("Ice Cream"), 10);
        const qint64 brownieRecipe = newRecipe(QStringLiteral("Chocolate Brownie"), chocolateId, 0.5);
        const qint64 scoopRecipe = newRecipe(QStringLiteral("Vanilla Scoop"), iceCreamId, 0.1);
        QVERIFY(brownieRecipe > 0 && scoopRecipe > 0);
        const qint64 brownie = menuItem(QStringLiteral("Chocolate Brownie"));
        const qint64 scoop = menuItem(QStringLiteral("Vanilla Scoop"));
        const qint64 chai = menuItem(QStringLiteral("Masala Chai"));
        const QJsonObject host = place(QStringLiteral("T2"), {QJsonObject{{"id", chai}, {"quantity", 1}}});
        QVERIFY(!host.isEmpty());
        const QJsonObject order = place(QStringLiteral("T1"), {QJsonObject{{"id", brownie}, {"quantity", 2},
                                                                           {"addons", QJsonArray{QJsonObject{{"id", scoop}, {"quantity", 1}}}}},
                                                               QJsonObject{{"id", chai}, {"quantity", 1}}});
        QHash<qint64, qint64> lineOf;
        for (const QJsonValue &line : order.value("items").toArray())
            lineOf.insert(line.toObject().value("menu_item_id").toInteger(), line.toObject().value("id").toInteger());
        QCOMPARE(lineOf.size(), 2);

        HttpResult last;
        last.status = 200;
        qsizetype stepsSent = 0;
        for (StockTestStep step : std::as_const(steps)) {
            const QList<std::pair<QString, qint64>> names{{QStringLiteral("{order}"), order.value("id").toInteger()},
                                                          {QStringLiteral("{brownie}"), brownie},
                                                          {QStringLiteral("{scoop}"), scoop},
                                                          {QStringLiteral("{brownies}"), lineOf.value(brownie)},
                                                          {QStringLiteral("{chai}"), lineOf.value(chai)},
                                                          {QStringLiteral("{t2}"), table(QStringLiteral("T2"))},
                                                          {QStringLiteral("{brownie_recipe}"), brownieRecipe},
                                                          {QStringLiteral("{scoop_recipe}"), scoopRecipe},
                                                          {QStringLiteral("{chocolate}"), chocolateId},
                                                          {QStringLiteral("{ice_cream}"), iceCreamId},
                                                          {QStringLiteral("{host_chai}"), host["items"][0]["id"].toInteger()},
                                                          {QStringLiteral("{host}"), host.value("id").toInteger()}};
            for (const auto &[name, id] : names) {
                step.path.replace(name, QString::number(id));
                step.body.replace(name.toLatin1(), QByteArray::number(id));
            }
            last = m_client->send(step.method, step.path, step.body, m_admin);
            // Every step but the last must be taken.
            const bool lastStep = ++stepsSent == steps.size();
            QVERIFY2(last.status / 100 == 2 || lastStep, last.body.constData());
        }
        QVERIFY2(last.status == status, last.body.constData());
        QCOMPARE(stockOf(chocolateId), chocolate);
        QCOMPARE(stockOf(iceCreamId), iceCream);
    }

    // A database file of the build before holds lines that kept nothing of what
    // they took: brought to the latest schema, such a line gives back by the
    // recipes as they are now (as before), while a line placed since gives back
    // what it took.
    void linesFromBeforeGiveBackByTheRecipesAsTheyAre()
    {
        QTemporaryDir dir;
        BackendServerOptions options = quickOptions();
        options.databasePath = dir.filePath(QStringLiteral("stock.db"));
        stopSeeded();
        QVERIFY(startSeeded(options));
        m_admin = signIn(demo::AdminEmail);
        const qint64 chocolate = newIngredient(QStringLiteral("Chocolate"), 10);
        const qint64 recipe = newRecipe(QStringLiteral("Chocolate Brownie"), chocolate, 0.5);
        const QJsonObject brownies{{"id", menuItem(QStringLiteral("Chocolate Brownie"))}, {"quantity", 2}};
        const QJsonObject chai{{"id", menuItem(QStringLiteral("Masala Chai"))}, {"quantity", 1}};
        const QJsonObject before = place(QStringLiteral("T1"), {brownies, chai});
        QCOMPARE(stockOf(chocolate), 9.0);

        m_client.reset();
        m_server.reset();
        {
            Database old(options.databasePath);
            old.open(); // the latest schema; taken back to the version before lines kept what they took
            old.exec(QStringLiteral("DROP TABLE order_item_stock"));
            old.exec(QStringLiteral("PRAGMA user_version = 18"));
        }
        m_server = std::make_unique<BackendServer>(options);
        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
        QCOMPARE(db().schemaVersion(), Database::LatestSchemaVersion);

        const QJsonObject since = place(QStringLiteral("T2"), {brownies, chai});
        QCOMPARE(stockOf(chocolate), 8.0);
        QCOMPARE(call("POST", QStringLiteral("/api/recipes/%1/sync-ingredients").arg(recipe),
                      {{"ingredients", QJsonArray{QJsonObject{{"id", chocolate}, {"amount", 2.0}}}}}).status, 200);
        for (const QJsonObject &order : {before, since}) {
            const HttpResult left = call("PUT", QStringLiteral("/api/orders/%1").arg(order.value("id").toInteger()),
                                         {{"existing_items", QJsonArray{QJsonObject{{"order_item_id", order["items"][1]["id"]}, {"quantity", 1}}}}});
            QCOMPARE(left.status, 200);
        }
        QCOMPARE(stockOf(chocolate), 8.0 + 2 * 2.0 + 1.0);
        stopSeeded();
    }

    void aStockBelowZeroStaysEditable_data()
    {
        QTest::addColumn<QString>("route"); // "wastage" or "sale"
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("taken"); // wasted, or each dish's recipe amount
        QTest::addColumn<int>("dishes");
        QTest::addColumn<double>("left");
        QTest::newRow("wastage beyond the stock") << "wastage" << 1.0 << 2.0 << 0 << -1.0;
        QTest::newRow("wastage to thousandths below 0") << "wastage" << 1.0 << 1.333 << 0 << -0.333;
        QTest::newRow("a sale beyond the stock") << "sale" << 1.0 << 2.0 << 1 << -1.0;
        QTest::newRow("sales to thousandths below 0") << "sale" << 2.0 << 0.777 << 3 << -0.331;
    }

    // Sales and wastage take what they take, whatever the stock: a kitchen sells what
    // it cooks, and a loss is logged as it happened. The ingredient then stays
    // editable: the editor sends every field back, the stock as the list shows it,
    // and that stock is taken unchanged; a new stock below 0 is still refused.
    void aStockBelowZeroStaysEditable()
    {
        QFETCH(QString, route);
        QFETCH(double, stock);
        QFETCH(double, taken);
        QFETCH(int, dishes);
        QFETCH(double, left);
        const qint64 chocolate = newIngredient(QStringLiteral("Chocolate"), stock);
        if (route == QLatin1String("wastage")) {
            const HttpResult logged = call("POST", QStringLiteral("/api/wastage"),
                                           {{"ingredient_id", chocolate}, {"quantity", taken}, {"reason", "Spoilage"}});
            QCOMPARE(logged.status, 201);
        } else {
            QVERIFY(newRecipe(QStringLiteral("Chocolate Brownie"), chocolate, taken) > 0);
            QVERIFY(!place(QStringLiteral("T1"), {QJsonObject{{"id", menuItem(QStringLiteral("Chocolate Brownie"))}, {"quantity", dishes}}}).isEmpty());
        }
        const QJsonObject shown = listed(chocolate);
        QCOMPARE(shown.value("stock_quantity").toDouble(), left);

        const auto edit = [&](const QJsonValue &stockSent) {
            return call("PUT", QStringLiteral("/api/ingredients/%1").arg(chocolate),
                        {{"name", "Dark Chocolate"}, {"unit", shown.value("unit")}, {"stock_quantity", stockSent},
                         {"low_stock_threshold", shown.value("low_stock_threshold")}, {"cost_per_unit", 7}});
        };
        const HttpResult lower = edit(left - 1);
        QCOMPARE(lower.status, 422);
        QCOMPARE(lower.json.value("message").toString(), StockBelowZero);
        QCOMPARE(listed(chocolate), shown);

        const HttpResult renamed = edit(shown.value("stock_quantity"));
        QCOMPARE(renamed.status, 200);
        const QJsonObject now = listed(chocolate);
        QCOMPARE(now.value("name").toString(), QStringLiteral("Dark Chocolate"));
        QCOMPARE(now.value("cost_per_unit").toDouble(), 7.0);
        QCOMPARE(now.value("stock_quantity").toDouble(), left);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerStock)
#include "tst_server_stock.moc"

// What a write may carry into the stand-in: numbers within a sane range (one near
// the top of the double range became infinity once rounded or added to, and was then
// sent as null), texts within a cap (every terminal reads them), and each field of
// the type it stands for. Each refusal is a 422 naming the field, and stores nothing.

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

class TestServerFieldChecks : public SeededServerTest
{
    Q_OBJECT

private:
    Headers m_admin;
    qint64 m_ingredient = 0;
    qint64 m_recipe = 0;

    Database &db() { return m_server->database(); }

    qint64 menuItem(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, m_seed.branchIds.first()})
            .toLongLong();
    }

    //! The id of the tenant's first row in that table (of the main branch, seeded first).
    qint64 firstOf(const QString &table)
    {
        return db().scalar(QStringLiteral("SELECT MIN(id) FROM %1 WHERE tenant_id = ?").arg(table), {m_seed.tenantId}).toLongLong();
    }

    qint64 account(const QString &email)
    {
        return db().scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email}).toLongLong();
    }

    //! The path with "{ingredient}", "{recipe}", "{waiter}", "{riverside}", "{order}" (an
    //! open order, placed now) and the first "{discounts}", "{offer_campaigns}", "{taxes}",
    //! "{pricing_zones}" and "{menu_items}" of the tenant filled in.
    QString resolve(QString path)
    {
        for (const QString table : {"discounts", "offer_campaigns", "taxes", "pricing_zones", "menu_items"}) {
            if (path.contains(u'{' + table + u'}'))
                path.replace(u'{' + table + u'}', QString::number(firstOf(table)));
        }
        if (path.contains(QLatin1String("{order}"))) {
            const HttpResult placed = m_client->post(
                QStringLiteral("/api/orders"),
                {{"client_order_uuid", "field-checks-1"}, {"order_type", "Takeaway"},
                 {"items", QJsonArray{QJsonObject{{"id", menuItem(QStringLiteral("Masala Chai"))}, {"quantity", 1}}}}},
                m_admin);
            path.replace(QLatin1String("{order}"), QString::number(placed.json.value("data").toObject().value("order").toObject().value("id").toInteger()));
        }
        return path.replace(QLatin1String("{ingredient}"), QString::number(m_ingredient))
            .replace(QLatin1String("{recipe}"), QString::number(m_recipe))
            .replace(QLatin1String("{waiter}"), QString::number(account(demo::WaiterEmail)))
            .replace(QLatin1String("{riverside}"), QString::number(m_seed.branchIds.at(1)));
    }

    //! The body with "{item}" (a dish without a recipe), "{ingredient}" and "{line}" (the
    //! latest order line) filled in.
    QJsonObject resolve(QJsonObject body)
    {
        QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        text.replace("\"{item}\"", QByteArray::number(menuItem(QStringLiteral("Butter Chicken"))))
            .replace("\"{ingredient}\"", QByteArray::number(m_ingredient))
            .replace("\"{line}\"", db().scalar(QStringLiteral("SELECT MAX(id) FROM order_items")).toByteArray());
        return QJsonDocument::fromJson(text).object();
    }

    //! Sends the body to a path already resolved (resolving may place an order, which
    //! the body then names).
    HttpResult call(const QByteArray &method, const QString &target, const QJsonObject &body)
    {
        return m_client->send(method, target, QJsonDocument(resolve(body)).toJson(QJsonDocument::Compact), m_admin);
    }

    //! Everything these writes may touch, as text: any change shows.
    QString stored()
    {
        QStringList parts;
        for (const QString &sql : {QStringLiteral("SELECT * FROM ingredients"), QStringLiteral("SELECT * FROM recipes"),
                                   QStringLiteral("SELECT * FROM recipe_ingredients"), QStringLiteral("SELECT * FROM wastage_logs"),
                                   QStringLiteral("SELECT * FROM theme_settings"), QStringLiteral("SELECT * FROM branches"),
                                   QStringLiteral("SELECT id, name, email, is_active FROM users"), QStringLiteral("SELECT * FROM staff_phones"),
                                   QStringLiteral("SELECT * FROM discounts"), QStringLiteral("SELECT * FROM offer_campaigns"),
                                   QStringLiteral("SELECT * FROM taxes"), QStringLiteral("SELECT * FROM pricing_zones"),
                                   QStringLiteral("SELECT * FROM menu_items"), QStringLiteral("SELECT * FROM loyalty_settings"),
                                   QStringLiteral("SELECT id, quantity, line_subtotal FROM order_items")}) {
            QSqlQuery query = db().exec(sql);
            while (query.next()) {
                QStringList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.value(i).toString();
                parts << row.join(QLatin1Char(','));
            }
            parts << QStringLiteral("--");
        }
        return parts.join(QLatin1Char('\n'));
    }

    //! A 422 whose message is `message` and whose errors name `field`, with nothing stored.
    void checkRefused(const HttpResult &result, const QString &field, const QString &message, const QString &before)
    {
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        if (!message.isEmpty())
            QCOMPARE(result.json.value("message").toString(), message);
        QCOMPARE(result.json.value("errors").toObject().keys(), QStringList{field});
        QCOMPARE(stored(), before);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
        const HttpResult ingredient = m_client->post(QStringLiteral("/api/ingredients"),
                                                     {{"name", "Paneer"}, {"unit", "kg"}, {"stock_quantity", 10}, {"cost_per_unit", 5}},
                                                     m_admin);
        QCOMPARE(ingredient.status, 201);
        m_ingredient = ingredient.json.value("data").toObject().value("id").toInteger();
        const HttpResult recipe = m_client->post(
            QStringLiteral("/api/recipes"),
            {{"menu_item_id", menuItem(QStringLiteral("Paneer Tikka"))}, {"name", "Tikka"},
             {"ingredients", QJsonArray{QJsonObject{{"id", m_ingredient}, {"amount", 0.2}}}}},
            m_admin);
        QCOMPARE(recipe.status, 201);
        m_recipe = recipe.json.value("data").toObject().value("id").toInteger();
    }

    void cleanup() { stopSeeded(); }

    void numbersOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message"); // empty: the write is taken

        const QString largest = QStringLiteral("The %1 may not be greater than 1000000000.");
        const QString radius = QStringLiteral("The corner radius must be a number from 0 to 32.");
        const QJsonObject ingredient{{"name", "Rice"}, {"unit", "kg"}};
        const auto with = [](QJsonObject body, const QString &key, double value) {
            body.insert(key, value);
            return body;
        };
        const auto line = [](double amount) {
            return QJsonArray{QJsonObject{{"id", "{ingredient}"}, {"amount", amount}}};
        };

        QTest::newRow("stock on create") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "stock_quantity", 1e308)
                                         << "stock_quantity" << largest.arg("stock quantity");
        QTest::newRow("stock just over") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "stock_quantity", 1e9 + 1)
                                         << "stock_quantity" << largest.arg("stock quantity");
        QTest::newRow("stock at the bound") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "stock_quantity", 1e9)
                                            << "stock_quantity" << QString();
        QTest::newRow("threshold") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "low_stock_threshold", 1e308)
                                   << "low_stock_threshold" << largest.arg("low stock threshold");
        QTest::newRow("cost") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "cost_per_unit", 1e308)
                              << "cost_per_unit" << largest.arg("cost per unit");
        QTest::newRow("stock on update") << QByteArray("PUT") << "/api/ingredients/{ingredient}" << QJsonObject{{"stock_quantity", 1e308}}
                                         << "stock_quantity" << largest.arg("stock quantity");
        QTest::newRow("restock quantity") << QByteArray("POST") << "/api/ingredients/{ingredient}/restock"
                                          << QJsonObject{{"quantity", 1e308}} << "quantity" << largest.arg("quantity");
        QTest::newRow("restock unit cost") << QByteArray("POST") << "/api/ingredients/{ingredient}/restock"
                                           << QJsonObject{{"quantity", 1}, {"unit_cost", 1e308}} << "unit_cost" << largest.arg("unit cost");
        QTest::newRow("wastage quantity") << QByteArray("POST") << "/api/wastage"
                                          << QJsonObject{{"ingredient_id", "{ingredient}"}, {"quantity", 1e308}, {"reason", "Spoilage"}}
                                          << "quantity" << largest.arg("quantity");
        QTest::newRow("recipe line on create") << QByteArray("POST") << "/api/recipes"
                                               << QJsonObject{{"menu_item_id", "{item}"}, {"name", "Curry"}, {"ingredients", line(1e308)}}
                                               << "ingredients.0.amount" << largest.arg("amount");
        QTest::newRow("recipe line on sync") << QByteArray("POST") << "/api/recipes/{recipe}/sync-ingredients"
                                             << QJsonObject{{"ingredients", line(2e9)}} << "ingredients.0.amount" << largest.arg("amount");
        // Money and counts of the other back-office routes, and an order line's quantity.
        QTest::newRow("discount minimum order") << QByteArray("PUT") << "/api/discounts/{discounts}"
                                                << QJsonObject{{"min_order_value", 1e308}} << "min_order_value"
                                                << largest.arg("min order value");
        QTest::newRow("discount usage limit") << QByteArray("PUT") << "/api/discounts/{discounts}" << QJsonObject{{"usage_limit", 3e9}}
                                              << "usage_limit" << QStringLiteral("The usage limit may not be greater than 2147483647.");
        QTest::newRow("campaign priority") << QByteArray("PUT") << "/api/offer-campaigns/{offer_campaigns}"
                                           << QJsonObject{{"priority", 1e15}} << "priority"
                                           << QStringLiteral("The priority may not be greater than 2147483647.");
        QTest::newRow("campaign combo price") << QByteArray("PUT") << "/api/offer-campaigns/{offer_campaigns}"
                                              << QJsonObject{{"combo_price", 1e308}} << "combo_price" << largest.arg("combo price");
        QTest::newRow("menu item price") << QByteArray("POST") << "/api/menu-items/{menu_items}" << QJsonObject{{"price", 1e308}}
                                         << "price" << largest.arg("price");
        QTest::newRow("tax rate") << QByteArray("PUT") << "/api/taxes/{taxes}" << QJsonObject{{"rate", 1e308}} << "rate"
                                  << largest.arg("rate");
        QTest::newRow("zone markup") << QByteArray("PUT") << "/api/pricing-zones/{pricing_zones}"
                                     << QJsonObject{{"default_adjustment_type", "fixed_amount"}, {"default_adjustment_value", 1e308}}
                                     << "default_adjustment_value" << largest.arg("default adjustment value");
        QTest::newRow("loyalty point value") << QByteArray("PUT") << "/api/loyalty/settings"
                                             << QJsonObject{{"points_per_currency", 1}, {"currency_per_point", 1e308},
                                                            {"min_redeem_points", 1}, {"max_redeem_percent", 10}}
                                             << "currency_per_point" << largest.arg("currency per point");
        QTest::newRow("order line quantity") << QByteArray("PUT") << "/api/orders/{order}"
                                             << QJsonObject{{"existing_items", QJsonArray{QJsonObject{{"order_item_id", "{line}"},
                                                                                                      {"quantity", 4294967297.0}}}}}
                                             << "existing_items.0.quantity"
                                             << QStringLiteral("The quantity may not be greater than 100000.");
        QTest::newRow("corner radius far over") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"corner_radius", 1e308}}
                                                << "corner_radius" << radius;
        QTest::newRow("corner radius just over") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"corner_radius", 33}}
                                                 << "corner_radius" << radius;
        QTest::newRow("corner radius below 0") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"corner_radius", -1}}
                                               << "corner_radius" << radius;
        QTest::newRow("corner radius at the top") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"corner_radius", 32}}
                                                  << "corner_radius" << QString();
    }

    void numbersOutOfRangeAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, field);
        QFETCH(QString, message);
        const QString target = resolve(path);
        const QString before = stored();
        const HttpResult result = call(method, target, body);
        if (message.isEmpty()) {
            QVERIFY2(result.status / 100 == 2, result.body.constData());
            QCOMPARE(result.json.value("data").toObject().value(field), body.value(field));
            return;
        }
        checkRefused(result, field, message, before);
    }

    // Each restock is within the bound, but they add up: the one that would take the
    // stock past it is refused, so no run of restocks ever reaches infinity.
    void restocksAddUpWithinTheBound()
    {
        const QString path = QStringLiteral("/api/ingredients/%1/restock").arg(m_ingredient);
        QCOMPARE(m_client->post(path, {{"quantity", 6e8}}, m_admin).status, 200);
        const QString before = stored();
        checkRefused(m_client->post(path, {{"quantity", 4e8}}, m_admin), QStringLiteral("quantity"),
                     QStringLiteral("The quantity would take the stock above 1000000000."), before);
        const HttpResult topped = m_client->post(path, {{"quantity", 4e8 - 10}}, m_admin);
        QCOMPARE(topped.status, 200);
        QCOMPARE(topped.json.value("data").toObject().value("stock_quantity").toDouble(), 1e9);
    }

    // Every text a write stores has a cap: one character over it is refused, the cap
    // itself is taken.
    void textsHaveACap_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body"); // without the field
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("cap");

        const QJsonObject staff{{"name", "Lena"}, {"email", "lena@brivanta.test"}, {"password", "secret12"}, {"role", "waiter"}};
        QTest::newRow("staff name") << QByteArray("POST") << "/api/users" << staff << "name" << 255;
        QTest::newRow("staff phone") << QByteArray("POST") << "/api/users" << staff << "phone" << 32;
        QTest::newRow("staff name on update") << QByteArray("PUT") << "/api/users/{waiter}" << QJsonObject() << "name" << 255;
        QTest::newRow("staff phone on update") << QByteArray("PUT") << "/api/users/{waiter}" << QJsonObject() << "phone" << 32;
        QTest::newRow("branch name") << QByteArray("POST") << "/api/branches" << QJsonObject() << "name" << 255;
        QTest::newRow("branch slug") << QByteArray("POST") << "/api/branches" << QJsonObject{{"name", "Hill"}} << "slug" << 255;
        QTest::newRow("branch address") << QByteArray("POST") << "/api/branches" << QJsonObject{{"name", "Hill"}} << "address" << 1000;
        QTest::newRow("branch phone") << QByteArray("POST") << "/api/branches" << QJsonObject{{"name", "Hill"}} << "phone" << 32;
        QTest::newRow("branch name on update") << QByteArray("PUT") << "/api/branches/{riverside}" << QJsonObject() << "name" << 255;
        QTest::newRow("branch address on update") << QByteArray("PUT") << "/api/branches/{riverside}" << QJsonObject() << "address" << 1000;
        QTest::newRow("recipe description") << QByteArray("POST") << "/api/recipes"
                                            << QJsonObject{{"menu_item_id", "{item}"}, {"name", "Curry"}} << "description" << 1000;
        QTest::newRow("recipe description on update") << QByteArray("PUT") << "/api/recipes/{recipe}" << QJsonObject() << "description"
                                                      << 1000;
        QTest::newRow("brand colour") << QByteArray("POST") << "/api/settings/theme" << QJsonObject() << "primary_color" << 32;
        QTest::newRow("brand font") << QByteArray("POST") << "/api/settings/theme" << QJsonObject() << "font" << 100;
        QTest::newRow("brand template") << QByteArray("POST") << "/api/settings/theme" << QJsonObject() << "template" << 100;
    }

    void textsHaveACap()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, field);
        QFETCH(int, cap);
        const QString target = resolve(path);
        const QString before = stored();
        body.insert(field, QString(cap + 1, QLatin1Char('7')));
        checkRefused(call(method, target, body), field,
                     QStringLiteral("The %1 may not be greater than %2 characters.").arg(QString(field).replace(u'_', u' ')).arg(cap), before);
        body.insert(field, QString(cap, QLatin1Char('7')));
        const HttpResult taken = call(method, target, body);
        QVERIFY2(taken.status / 100 == 2, taken.body.constData());
        QCOMPARE(taken.json.value("data").toObject().value(field), body.value(field));
    }

    // A value of another type than its field's is refused, as everywhere else, rather
    // than dropped, read as a default, or read as true.
    void wrongTypesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("field");

        const QJsonObject staff{{"name", "Lena"}, {"email", "lena@brivanta.test"}, {"password", "secret12"}, {"role", "waiter"}};
        const auto with = [](QJsonObject body, const QString &key, const QJsonValue &value) {
            body.insert(key, value);
            return body;
        };
        QTest::newRow("staff active as text on create") << QByteArray("POST") << "/api/users" << with(staff, "is_active", "no")
                                                        << "is_active";
        QTest::newRow("staff active as a number on create") << QByteArray("POST") << "/api/users" << with(staff, "is_active", 2)
                                                            << "is_active";
        QTest::newRow("staff active as text on update") << QByteArray("PUT") << "/api/users/{waiter}"
                                                        << QJsonObject{{"is_active", "false"}} << "is_active";
        QTest::newRow("staff active as an object on update") << QByteArray("PUT") << "/api/users/{waiter}"
                                                             << QJsonObject{{"is_active", QJsonObject{}}} << "is_active";
        QTest::newRow("brand images as text") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"show_images", "false"}}
                                              << "show_images";
        QTest::newRow("brand prices as a number") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"show_prices", 5}}
                                                  << "show_prices";
        QTest::newRow("brand colour as a number") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"primary_color", 123}}
                                                  << "primary_color";
        QTest::newRow("brand font as a boolean") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"font", true}}
                                                 << "font";
        QTest::newRow("brand template as a list") << QByteArray("POST") << "/api/settings/theme"
                                                  << QJsonObject{{"template", QJsonArray{"grid"}}} << "template";
        QTest::newRow("brand banner style as a number") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"banner_style", 2}}
                                                        << "banner_style";
        QTest::newRow("brand category style as a boolean") << QByteArray("POST") << "/api/settings/theme"
                                                           << QJsonObject{{"category_style", false}} << "category_style";
        QTest::newRow("branch active as a number on create") << QByteArray("POST") << "/api/branches"
                                                             << QJsonObject{{"name", "Hill"}, {"is_active", 5}} << "is_active";
        QTest::newRow("branch active as text on update") << QByteArray("PUT") << "/api/branches/{riverside}"
                                                         << QJsonObject{{"is_active", "false"}} << "is_active";
        QTest::newRow("branch active as a fraction on update") << QByteArray("PUT") << "/api/branches/{riverside}"
                                                               << QJsonObject{{"is_active", 0.5}} << "is_active";
        QTest::newRow("branch slug as a number on create") << QByteArray("POST") << "/api/branches"
                                                           << QJsonObject{{"name", "Hill"}, {"slug", 42}} << "slug";
        QTest::newRow("branch slug as a number on update") << QByteArray("PUT") << "/api/branches/{riverside}"
                                                           << QJsonObject{{"slug", 42}} << "slug";
        QTest::newRow("branch address as a number") << QByteArray("PUT") << "/api/branches/{riverside}" << QJsonObject{{"address", 12}}
                                                     << "address";
    }

    void wrongTypesAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, field);
        const QString target = resolve(path);
        const QString before = stored();
        checkRefused(call(method, target, body), field, QString(), before);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerFieldChecks)
#include "tst_server_field_checks.moc"

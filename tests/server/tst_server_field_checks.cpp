// What a write may carry into the stand-in: numbers within a sane range (one near
// the top of the double range became infinity once rounded or added to, and was then
// sent as null), texts within a cap (every terminal reads them), and each field of
// the type it stands for. Each refusal is a 422 naming the field, and stores nothing.

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "server/backend_server.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {

//! A write route as the route table names it, a body it takes, and each free text it
//! stores with its cap. A route that stores none (only numbers, ids, flags, dates or
//! choices from a list) lists no text.
struct TextWrite {
    // Compared as it stands with the method of a registered route, so it needs the upper case that
    // isWrite() also looks for.
    QByteArray method;
    // Together with the method this is the key by which everyWriteRouteIsInTheTextTable() finds a
    // route, so it must equal the registered pattern to the letter, placeholder names included:
    // "/api/users/{id}" and not "/api/users/{waiter}".
    QString route;     //!< the route's pattern as registered
    // Its placeholders say which record to use, where the route's only say that there is one:
    // "{id}" in the route is "{waiter}" or "{taxes}" here. A literal id such as the 1 of the
    // waiter calls is enough where the row lists no text, since its path is then only matched and
    // not sent.
    QString path;      //!< the request path, with the placeholders resolve() fills in
    // It may hold quoted placeholders such as "{item}", which the resolve() for bodies turns into
    // numbers just before sending. An empty one means that the text under test is sent alone.
    QJsonObject body;  //!< taken as it is; the text under test is written over it
    // Each pair becomes one test row. A dot parts the steps of a path, while a name in form style
    // such as "variations[0][name]" has no dot and so stays a single key at the top of the body.
    QList<QPair<QString, int>> texts; //!< a field ("guests.0.label": within a list) and its cap
    //! The texts are cut to their cap rather than refused (a guest's on the public page).
    bool cut = false;
};

// Globals of one source file are set up in the order they are defined, so this and the lists below
// must stay above TextWrites, which copies them while it is being built.
const QJsonObject StaffBody{{"name", "Lena"}, {"email", "lena@brivanta.test"}, {"password", "secret12"}, {"role", "waiter"}};
const QList<QPair<QString, int>> StaffTexts{{"name", 255}, {"email", 254}, {"phone", 32}};
const QList<QPair<QString, int>> BranchTexts{{"name", 255}, {"slug", 255}, {"address", 1000}, {"phone", 32}};
const QList<QPair<QString, int>> NamedTexts{{"name", 255}, {"description", 1000}};
const QList<QPair<QString, int>> ReservationTexts{{"customer_name", 255}, {"phone", 255}, {"email", 255}, {"notes", 2000}};
const QList<QPair<QString, int>> PaymentTexts{{"transaction_id", 255}, {"reference_number", 255}};
// The row at the cap sends 255 sevens even as valid_from and valid_until and expects a 2xx. If a
// route begins to demand a real date there, these two need another text than the one textOf()
// builds.
const QList<QPair<QString, int>> PromotionTexts{{"name", 255}, {"code", 50}, {"description", 1000}, {"valid_from", 255}, {"valid_until", 255}};
// The + builds a new list and leaves PromotionTexts as it was, so a discount has five texts under
// test and a campaign the same five and two more.
const QList<QPair<QString, int>> CampaignTexts = PromotionTexts + QList<QPair<QString, int>>{{"start_time", 255}, {"end_time", 255}};
// "{item}" stands inside a list here. The replacement works on the body's JSON text, so the depth
// of a placeholder does not matter.
const QJsonObject CampaignBody{{"name", "Two for one"}, {"type", "buy_x_get_y"}, {"buy_quantity", 1}, {"get_quantity", 1},
                               {"eligible_item_ids", QJsonArray{"{item}"}}};

// Two tests feed on this table: one checks it against the router in both directions, the other
// makes a row of each listed text. A new POST, PUT or PATCH route therefore needs an entry even if
// it stores no text; it then ends in an empty list. POST /api/menu-items has two entries because
// the name of a variation needs a body with has_variations set, while the plain texts do not. The
// values in braces follow the order of TextWrite's members.
const QList<TextWrite> TextWrites = {
    {"POST", "/api/login", "/api/login", {}, {}},
    {"POST", "/api/logout", "/api/logout", {}, {}},
    {"POST", "/api/broadcasting/auth", "/api/broadcasting/auth", {}, {}},
    {"POST", "/api/pricing/quote", "/api/pricing/quote", {}, {}},
    {"POST", "/api/users", "/api/users", StaffBody, StaffTexts},
    {"PUT", "/api/users/{id}", "/api/users/{waiter}", {}, StaffTexts},
    {"POST", "/api/branches", "/api/branches", {{"name", "Hill"}}, BranchTexts},
    {"PUT", "/api/branches/{branchId}", "/api/branches/{riverside}", {}, BranchTexts},
    {"POST", "/api/branches/{branchId}", "/api/branches/{riverside}", {}, BranchTexts},
    {"POST", "/api/payment/onboarding/{branchId}/credentials", "/api/payment/onboarding/{riverside}/credentials",
     {{"razorpay_key_id", "rzp_test_1"}, {"razorpay_key_secret", "hidden"}}, {{"razorpay_key_id", 255}, {"razorpay_key_secret", 255}}},
    {"POST", "/api/settings/theme", "/api/settings/theme", {}, {{"primary_color", 32}, {"font", 100}, {"template", 100}}},
    {"POST", "/api/categories", "/api/categories", {{"name", "Soups"}}, {{"name", 255}, {"slug", 255}}},
    {"PUT", "/api/categories/{id}", "/api/categories/{categories}", {}, {{"name", 255}, {"slug", 255}}},
    {"POST", "/api/menu-items", "/api/menu-items", {{"name", "Soup"}, {"price", 90}}, {{"name", 255}, {"slug", 255}, {"description", 1000}}},
    {"POST", "/api/menu-items", "/api/menu-items",
     {{"name", "Soup"}, {"price", 90}, {"has_variations", true}, {"variations[0][price]", 90}}, {{"variations[0][name]", 255}}},
    {"POST", "/api/menu-items/{id}", "/api/menu-items/{menu_items}", {}, {{"name", 255}, {"slug", 255}, {"description", 1000}}},
    {"POST", "/api/variation-types", "/api/variation-types", {}, {{"name", 255}}},
    {"POST", "/api/tables", "/api/tables", {{"table_number", "T99"}, {"capacity", 2}}, {{"table_number", 255}, {"zone", 255}}},
    {"PUT", "/api/tables/{id}", "/api/tables/{restaurant_tables}", {}, {{"table_number", 255}, {"zone", 255}}},
    {"POST", "/api/taxes", "/api/taxes", {{"name", "VAT"}, {"rate", 5}}, NamedTexts},
    {"PUT", "/api/taxes/{id}", "/api/taxes/{taxes}", {}, NamedTexts},
    {"POST", "/api/pricing-zones", "/api/pricing-zones", {{"name", "Roof"}}, NamedTexts},
    {"PUT", "/api/pricing-zones/{id}", "/api/pricing-zones/{pricing_zones}", {}, NamedTexts},
    {"POST", "/api/discounts", "/api/discounts", {{"name", "Ten"}, {"type", "percentage"}, {"value", 10}}, PromotionTexts},
    {"PUT", "/api/discounts/{id}", "/api/discounts/{discounts}", {}, PromotionTexts},
    {"POST", "/api/offer-campaigns", "/api/offer-campaigns", CampaignBody, CampaignTexts},
    {"PUT", "/api/offer-campaigns/{id}", "/api/offer-campaigns/{offer_campaigns}", {}, CampaignTexts},
    {"PUT", "/api/loyalty/settings", "/api/loyalty/settings", {}, {}},
    {"POST", "/api/loyalty/adjust", "/api/loyalty/adjust", {{"customer_id", "{customer}"}, {"points", 10}}, {{"reason", 1000}}},
    {"POST", "/api/customers", "/api/customers", {{"name", "Ravi"}, {"phone", "9000000001"}},
     {{"name", 255}, {"phone", 255}, {"email", 255}}},
    {"POST", "/api/reservations", "/api/reservations",
     {{"customer_name", "Asha"}, {"phone", "9000000002"}, {"party_size", 2}, {"date", "2025-03-01"}, {"time", "19:00"}}, ReservationTexts},
    {"PUT", "/api/reservations/{id}", "/api/reservations/{reservations}", {}, ReservationTexts},
    {"PATCH", "/api/reservations/{id}/status", "/api/reservations/{reservations}/status", {}, {}},
    {"POST", "/api/qr-codes", "/api/qr-codes", {}, {}},
    {"POST", "/api/qr-codes-bulk", "/api/qr-codes-bulk", {}, {}},
    {"PATCH", "/api/waiter-calls/{id}/acknowledge", "/api/waiter-calls/1/acknowledge", {}, {}},
    {"PATCH", "/api/waiter-calls/{id}/complete", "/api/waiter-calls/1/complete", {}, {}},
    {"POST", "/api/guest/qr-codes/{uuid}/waiter-call", "/api/guest/qr-codes/{qr}/waiter-call", {}, {{"customer_name", 200}, {"notes", 200}}, true},
    {"POST", "/api/orders", "/api/orders",
     {{"client_order_uuid", "caps-1"}, {"order_type", "Takeaway"}, {"items", QJsonArray{QJsonObject{{"id", "{item}"}, {"quantity", 1}}}}},
     {{"client_order_uuid", 255}, {"guest_name", 255}, {"guest_phone", 255}, {"table_number", 255}}},
    {"PUT", "/api/orders/{id}", "/api/orders/{order}", {}, {{"guest_name", 255}, {"guest_phone", 255}}},
    {"POST", "/api/orders/{id}/complete-payment", "/api/orders/{order}/complete-payment", {{"payment_method", "Card"}}, PaymentTexts},
    {"POST", "/api/orders/{id}/splits", "/api/orders/{order}/splits",
     {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{{"label", "A"}}, QJsonObject{{"label", "B"}}}}}, {{"guests.1.label", 255}}},
    {"POST", "/api/orders/{id}/splits/{splitId}/pay", "/api/orders/{order}/splits/{split}/pay", {{"payment_method", "Card"}}, PaymentTexts},
    {"POST", "/api/orders/{id}/transfer", "/api/orders/{order}/transfer", {}, {}},
    {"PATCH", "/api/kds/orders/{id}/status", "/api/kds/orders/{order}/status", {}, {}},
    {"POST", "/api/reports/summary", "/api/reports/summary", {}, {}},
    {"POST", "/api/reports/category-performance", "/api/reports/category-performance", {}, {}},
    {"POST", "/api/reports/staff-performance", "/api/reports/staff-performance", {}, {}},
    {"POST", "/api/reports/peak-hours", "/api/reports/peak-hours", {}, {}},
    {"POST", "/api/reports/payment-methods", "/api/reports/payment-methods", {}, {}},
    {"POST", "/api/ingredients", "/api/ingredients", {{"name", "Rice"}, {"unit", "kg"}}, {{"name", 255}, {"sku", 255}, {"unit", 20}}},
    {"PUT", "/api/ingredients/{id}", "/api/ingredients/{ingredient}", {}, {{"name", 255}, {"sku", 255}, {"unit", 20}}},
    {"POST", "/api/ingredients/{id}/restock", "/api/ingredients/{ingredient}/restock", {}, {}},
    {"POST", "/api/recipes", "/api/recipes", {{"menu_item_id", "{item}"}, {"name", "Curry"}}, NamedTexts},
    {"PUT", "/api/recipes/{id}", "/api/recipes/{recipe}", {}, NamedTexts},
    {"POST", "/api/recipes/{id}/sync-ingredients", "/api/recipes/{recipe}/sync-ingredients", {}, {}},
    {"POST", "/api/wastage", "/api/wastage", {{"ingredient_id", "{ingredient}"}, {"quantity", 1}, {"reason", "Spoilage"}}, {{"notes", 1000}}},
};

// Other methods, DELETE among them, do not count as writes: their routes need no entry in
// TextWrites and are not probed with an overlong text.
bool isWrite(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

//! A text of `length` characters that the field takes within its cap: an e-mail
//! address for an e-mail field.
QString textOf(const QString &field, int length)
{
    // The suffix takes 5 of the characters, so the whole is exactly `length` long: for the cap of
    // 254, 249 sevens and "@b.in". The length must be at least 5. The test is on the end of the
    // name, so a nested path ending in "email" gets an address too.
    if (field.endsWith(QLatin1String("email")))
        return QString(length - 5, QLatin1Char('7')) + QStringLiteral("@b.in");
    // The character is plain ASCII, so the number of characters and of UTF-8 bytes is the same,
    // and a cap of 255 is passed by exactly one at 256 whichever of them is counted.
    return QString(length, QLatin1Char('7'));
}

//! The value with `text` at the path ("guests.1.label": in a list).
QJsonValue withText(const QJsonValue &value, QStringList path, const QString &text)
{
    // The end of the recursion: whatever stood at the path is replaced by the text. The path is
    // taken by value, so each level takes its first step off its own copy and the caller's list
    // stays whole.
    if (path.isEmpty())
        return text;
    const QString key = path.takeFirst();
    // In a list the step is an index, and it must already exist, because QJsonArray's [] does not
    // make the list longer. "guests.1.label" works since the body of the splits entry brings two
    // guests.
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        array[key.toInt()] = withText(array.at(key.toInt()), path, text);
        return array;
    }
    // A key that is missing gives an undefined value, which toObject() turns into an empty object,
    // so a missing level is made as an object and never as a list. For "guests.1.label" the calls
    // go from the body to the list, to its second guest {"label":"B"}, put the text over "B", and
    // hand the changed copies back up.
    QJsonObject object = value.toObject();
    object.insert(key, withText(object.value(key), path, text));
    return object;
}

} // namespace

// Lets a column of test data hold a TextWrite, which addColumn() and QFETCH in textsHaveACap()
// need. The macro has to stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(TextWrite)

class TestServerFieldChecks : public SeededServerTest
{
    Q_OBJECT

private:
    // Set anew by init() once the server runs, and sent with the requests below, so that a refusal
    // comes from the body and not from a missing sign-in.
    Headers m_admin;
    // These two ids are made by init() for each test row. The resolve() functions put them in
    // place of "{ingredient}" and "{recipe}", so they must be set before either is called.
    qint64 m_ingredient = 0;
    qint64 m_recipe = 0;

    // The database the running server itself works on, so what a route has just written can be
    // read here at once.
    Database &db() { return m_server->database(); }

    // The name is looked up within the first branch only, because a dish's name alone need not be
    // unique across branches.
    qint64 menuItem(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, m_seed.branchIds.first()})
            .toLongLong();
    }

    //! The id of the tenant's first row in that table (of the main branch, seeded first).
    qint64 firstOf(const QString &table)
    {
        // A table's name cannot be a bound value in SQL, so it is written into the statement.
        // Callers pass only names spelled out in this class; the tenant's id is bound as usual.
        return db().scalar(QStringLiteral("SELECT MIN(id) FROM %1 WHERE tenant_id = ?").arg(table), {m_seed.tenantId}).toLongLong();
    }

    // Looked up by address alone, without the tenant, so the address must belong to one account
    // only.
    qint64 account(const QString &email)
    {
        return db().scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email}).toLongLong();
    }

    //! The path with "{ingredient}", "{recipe}", "{waiter}", "{riverside}", "{order}" (an
    //! open order, placed now) and the first "{discounts}", "{offer_campaigns}", "{taxes}",
    //! "{pricing_zones}" and "{menu_items}" of the tenant filled in.
    QString resolve(QString path)
    {
        // These placeholders are named after their tables, so one word serves both for the search
        // and for the query. To allow a further table, add its name here; the table needs a
        // tenant_id and an id column.
        for (const QString table : {"discounts", "offer_campaigns", "taxes", "pricing_zones", "menu_items", "categories",
                                    "restaurant_tables", "reservations"}) {
            // The braces are part of what is searched for, so "/api/discounts/{discounts}" keeps
            // its first part and only the end becomes the id. The query runs only if the
            // placeholder is there.
            if (path.contains(u'{' + table + u'}'))
                path.replace(u'{' + table + u'}', QString::number(firstOf(table)));
        }
        // This writes to the database, so a test must resolve its path before it calls stored() or
        // rowsWritten(); otherwise the order placed here would look like something the tested
        // write had stored. It must also come before "{split}", which needs the order's id in the
        // path.
        if (path.contains(QLatin1String("{order}"))) {
            const HttpResult placed = m_client->post(
                QStringLiteral("/api/orders"),
                {{"client_order_uuid", "field-checks-1"}, {"order_type", "Takeaway"},
                 {"items", QJsonArray{QJsonObject{{"id", menuItem(QStringLiteral("Masala Chai"))}, {"quantity", 1}}}}},
                m_admin);
            // The id sits at data.order.id in the answer. A missing step on the way yields an
            // empty object and in the end 0, so if the order was not placed the path names order 0
            // and the test fails further on.
            path.replace(QLatin1String("{order}"), QString::number(placed.json.value("data").toObject().value("order").toObject().value("id").toInteger()));
        }
        // The part before "/splits/" is the order's own path: from
        // "/api/orders/12/splits/{split}/pay" it takes "/api/orders/12" and posts to
        // "/api/orders/12/splits". Two guests without labels are enough for an equal split, and
        // the first split in the answer is the one that gets paid.
        if (path.contains(QLatin1String("{split}"))) {
            const HttpResult split = m_client->send("POST", path.section(QStringLiteral("/splits/"), 0, 0) + QStringLiteral("/splits"),
                                                    R"({"split_type":"equal","guests":[{},{}]})", m_admin);
            path.replace(QLatin1String("{split}"), QString::number(split.json.value("data").toArray().first().toObject().value("id").toInteger()));
        }
        // The codes are made first, and the uuid is then read from the database rather than from
        // the answer. As with an order, this writes rows and so belongs before any snapshot.
        if (path.contains(QLatin1String("{qr}"))) {
            m_client->post(QStringLiteral("/api/qr-codes-bulk"), {}, m_admin);
            path.replace(QLatin1String("{qr}"), db().scalar(QStringLiteral("SELECT uuid FROM qr_codes WHERE tenant_id = ? AND is_active = 1"),
                                                            {m_seed.tenantId}).toString());
        }
        // replace() changes nothing where the placeholder is absent, so these need no check first,
        // though the waiter's id is looked up each time. The path is a copy, so the caller's
        // pattern keeps its placeholders. "{riverside}" is the second seeded branch, so the seed
        // must have at least two.
        return path.replace(QLatin1String("{ingredient}"), QString::number(m_ingredient))
            .replace(QLatin1String("{recipe}"), QString::number(m_recipe))
            .replace(QLatin1String("{waiter}"), QString::number(account(demo::WaiterEmail)))
            .replace(QLatin1String("{riverside}"), QString::number(m_seed.branchIds.at(1)));
    }

    //! The body with "{item}" (a dish without a recipe), "{ingredient}", "{customer}" and
    //! "{line}" (the latest order line) filled in.
    QJsonObject resolve(QJsonObject body)
    {
        // The replacement is done on the JSON text, and the quotes are replaced along with the
        // braces, so a string becomes a number: {"id":"{item}"} turns into {"id":17} if the dish
        // has id 17. With the quotes left in place the route would be sent the text "17", which is
        // another type.
        QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        text.replace("\"{item}\"", QByteArray::number(menuItem(QStringLiteral("Butter Chicken"))))
            .replace("\"{ingredient}\"", QByteArray::number(m_ingredient))
            .replace("\"{customer}\"", QByteArray::number(firstOf(QStringLiteral("customers"))))
            .replace("\"{line}\"", db().scalar(QStringLiteral("SELECT MAX(id) FROM order_items")).toByteArray());
        // Parsed back into an object so that callers can go on treating it as a body. Text that
        // does not parse would come out as an empty object, so a placeholder must be replaced by a
        // complete JSON value.
        return QJsonDocument::fromJson(text).object();
    }

    //! Sends the body to a path already resolved (resolving may place an order, which
    //! the body then names).
    HttpResult call(const QByteArray &method, const QString &target, const QJsonObject &body)
    {
        // Only the body is resolved here. The path comes in finished, which lets the caller take
        // its snapshot between resolving the path and sending.
        return m_client->send(method, target, QJsonDocument(resolve(body)).toJson(QJsonDocument::Compact), m_admin);
    }

    //! Everything these writes may touch, as text: any change shows.
    QString stored()
    {
        // Two results are only ever compared with each other, so the text needs no fixed format,
        // merely the same one each time.
        QStringList parts;
        // If a new row in the data functions writes to another table, add that table here, or
        // checkRefused() cannot tell that something was stored. From users and order_items only
        // the named columns are compared.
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
                // The number of columns is taken from the result itself, so a SELECT * follows the
                // table's columns without a list to keep up here.
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.value(i).toString();
                parts << row.join(QLatin1Char(','));
            }
            // Marks the end of a table, so that an empty table still leaves a trace and rows of
            // neighbouring tables cannot run together.
            parts << QStringLiteral("--");
        }
        return parts.join(QLatin1Char('\n'));
    }

    //! The rows inserted, changed or deleted so far on the stand-in's database (it
    //! has one connection): a write that stores anything at all moves it on.
    qint64 rowsWritten() { return db().scalar(QStringLiteral("SELECT total_changes()")).toLongLong(); }

    //! A 422 whose message is `message` and whose errors name `field`, with nothing stored.
    void checkRefused(const HttpResult &result, const QString &field, const QString &message, const QString &before)
    {
        // A failed QCOMPARE returns from this helper only. The test is marked as failed, but its
        // function goes on after the call, so nothing that follows should rely on the refusal
        // having held.
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        // wrongTypesAreRefused() passes an empty message, as it is concerned with which field is
        // named and not with the wording.
        if (!message.isEmpty())
            QCOMPARE(result.json.value("message").toString(), message);
        // The whole list of keys is compared, so the refusal must name this field and no other.
        // That is why the bodies in the tables are valid apart from the one value under test.
        QCOMPARE(result.json.value("errors").toObject().keys(), QStringList{field});
        // `before` must be taken after the path is resolved, since filling in "{order}" adds an
        // order line that stored() would show as a difference.
        QCOMPARE(stored(), before);
    }

private Q_SLOTS:
    // Qt Test runs the private slots as tests, but calls init() and cleanup() around each of them,
    // and around each data row. A row therefore starts from its own setup, and the writes of one
    // row cannot use up a name or a limit for the next. If a check in here fails, the test itself
    // is not run.
    void init()
    {
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
        // The stock of 10 is part of the sums in restocksAddUpWithinTheBound(), so a change here
        // must be carried over there.
        const HttpResult ingredient = m_client->post(QStringLiteral("/api/ingredients"),
                                                     {{"name", "Paneer"}, {"unit", "kg"}, {"stock_quantity", 10}, {"cost_per_unit", 5}},
                                                     m_admin);
        QCOMPARE(ingredient.status, 201);
        m_ingredient = ingredient.json.value("data").toObject().value("id").toInteger();
        // The recipe needs the ingredient's id, so it comes second. It is made for Paneer Tikka
        // because the rows that create a recipe do so for "{item}", which is Butter Chicken and
        // has to be still without one.
        const HttpResult recipe = m_client->post(
            QStringLiteral("/api/recipes"),
            {{"menu_item_id", menuItem(QStringLiteral("Paneer Tikka"))}, {"name", "Tikka"},
             {"ingredients", QJsonArray{QJsonObject{{"id", m_ingredient}, {"amount", 0.2}}}}},
            m_admin);
        QCOMPARE(recipe.status, 201);
        m_recipe = recipe.json.value("data").toObject().value("id").toInteger();
    }

    // Runs after a failed row as well, so the server of one row does not live on into the next.
    void cleanup() { stopSeeded(); }

    void numbersOutOfRangeAreRefused_data()
    {
        // The values streamed into a row must match these columns in order and type. A plain
        // literal is stored as a QString, which is why the method is wrapped in QByteArray each
        // time while path and field are not.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message"); // empty: the write is taken

        // Each row fills in the field's name as the message gives it, with spaces for the
        // underscores: "stock_quantity" reads "stock quantity".
        const QString largest = QStringLiteral("The %1 may not be greater than 1000000000.");
        // One message serves both ends of the range, so the rows above 32 and the one below 0
        // expect the same text.
        const QString radius = QStringLiteral("The corner radius must be a number from 0 to 32.");
        const QJsonObject ingredient{{"name", "Rice"}, {"unit", "kg"}};
        // The body is taken by value, so a row gets its own copy and `ingredient` stays as it is
        // for the next one.
        const auto with = [](QJsonObject body, const QString &key, double value) {
            body.insert(key, value);
            return body;
        };
        // The id is still a placeholder here, because the data function cannot know the ingredient
        // its row will run with; call() fills it in.
        const auto line = [](double amount) {
            return QJsonArray{QJsonObject{{"id", "{ingredient}"}, {"amount", amount}}};
        };

        QTest::newRow("stock on create") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "stock_quantity", 1e308)
                                         << "stock_quantity" << largest.arg("stock quantity");
        // With the next row this pins the bound from both sides: 1000000001 is refused and
        // 1000000000 taken. Both are whole numbers that a double holds exactly, so rounding plays
        // no part.
        QTest::newRow("stock just over") << QByteArray("POST") << "/api/ingredients" << with(ingredient, "stock_quantity", 1e9 + 1)
                                         << "stock_quantity" << largest.arg("stock quantity");
        // The empty message makes this a row that must succeed, and whose value must come back
        // unchanged in the answer.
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
        // The quantity is a valid 1, so that unit_cost is the only field the errors can name.
        QTest::newRow("restock unit cost") << QByteArray("POST") << "/api/ingredients/{ingredient}/restock"
                                           << QJsonObject{{"quantity", 1}, {"unit_cost", 1e308}} << "unit_cost" << largest.arg("unit cost");
        QTest::newRow("wastage quantity") << QByteArray("POST") << "/api/wastage"
                                          << QJsonObject{{"ingredient_id", "{ingredient}"}, {"quantity", 1e308}, {"reason", "Spoilage"}}
                                          << "quantity" << largest.arg("quantity");
        // The error's key is the full path, "ingredients.0.amount", while the message names only
        // its last part, "amount".
        QTest::newRow("recipe line on create") << QByteArray("POST") << "/api/recipes"
                                               << QJsonObject{{"menu_item_id", "{item}"}, {"name", "Curry"}, {"ingredients", line(1e308)}}
                                               << "ingredients.0.amount" << largest.arg("amount");
        // 2e9 is an ordinary number, only twice the bound, so this row shows that the limit itself
        // is checked and not merely whether a sum stays finite.
        QTest::newRow("recipe line on sync") << QByteArray("POST") << "/api/recipes/{recipe}/sync-ingredients"
                                             << QJsonObject{{"ingredients", line(2e9)}} << "ingredients.0.amount" << largest.arg("amount");
        // Money and counts of the other back-office routes, and an order line's quantity.
        QTest::newRow("discount minimum order") << QByteArray("PUT") << "/api/discounts/{discounts}"
                                                << QJsonObject{{"min_order_value", 1e308}} << "min_order_value"
                                                << largest.arg("min order value");
        // Counts have a bound of their own, 2147483647, the largest signed 32-bit number, so the
        // message is spelled out instead of using `largest`. The 3e9 sent lies above both bounds,
        // and only the message tells which one was applied.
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
        // The kind of adjustment is sent along with its value, so the value is judged as a fixed
        // amount whatever the seeded zone had before.
        QTest::newRow("zone markup") << QByteArray("PUT") << "/api/pricing-zones/{pricing_zones}"
                                     << QJsonObject{{"default_adjustment_type", "fixed_amount"}, {"default_adjustment_value", 1e308}}
                                     << "default_adjustment_value" << largest.arg("default adjustment value");
        // The three other settings are sent within range, so that currency_per_point alone is at
        // fault.
        QTest::newRow("loyalty point value") << QByteArray("PUT") << "/api/loyalty/settings"
                                             << QJsonObject{{"points_per_currency", 1}, {"currency_per_point", 1e308},
                                                            {"min_redeem_points", 1}, {"max_redeem_percent", 10}}
                                             << "currency_per_point" << largest.arg("currency per point");
        // 4294967297 is 2 to the power of 32, plus 1: cut down to 32 bits it would be 1 and look
        // like a normal quantity, so it has to be refused before any such conversion. "{line}" is
        // the line of the order that resolving "{order}" has just placed.
        QTest::newRow("order line quantity") << QByteArray("PUT") << "/api/orders/{order}"
                                             << QJsonObject{{"existing_items", QJsonArray{QJsonObject{{"order_item_id", "{line}"},
                                                                                                      {"quantity", 4294967297.0}}}}}
                                             << "existing_items.0.quantity"
                                             << QStringLiteral("The quantity may not be greater than 100000.");
        QTest::newRow("corner radius far over") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"corner_radius", 1e308}}
                                                << "corner_radius" << radius;
        // 33 and the 32 of the last row stand on either side of the upper end, so an error by one
        // in the range shows in one of them.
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
        // The path is resolved first because that may place an order; only then does the snapshot
        // hold what the tested write finds.
        const QString target = resolve(path);
        const QString before = stored();
        const HttpResult result = call(method, target, body);
        if (message.isEmpty()) {
            // Dividing by 100 accepts any 2xx, as a create answers 201 and other writes 200. The
            // answer's body is printed on failure and usually tells why the write was refused.
            QVERIFY2(result.status / 100 == 2, result.body.constData());
            // The field is looked up at the top of both objects, so a row that must succeed can
            // only test a plain field and not a path such as "ingredients.0.amount".
            QCOMPARE(result.json.value("data").toObject().value(field), body.value(field));
            return;
        }
        checkRefused(result, field, message, before);
    }

    // Each restock is within the bound, but they add up: the one that would take the
    // stock past it is refused, so no run of restocks ever reaches infinity.
    void restocksAddUpWithinTheBound()
    {
        // The stock starts at the 10 from init(), and this first restock takes it to 600000010.
        const QString path = QStringLiteral("/api/ingredients/%1/restock").arg(m_ingredient);
        QCOMPARE(m_client->post(path, {{"quantity", 6e8}}, m_admin).status, 200);
        // Taken after the first restock, so that the comparison shows the effect of the refused
        // one alone.
        const QString before = stored();
        // 4e8 is well within the bound for a single quantity, but 600000010 and 400000000 make
        // 1000000010, which is 10 too many. The message differs from the one for a quantity that
        // is too large in itself.
        checkRefused(m_client->post(path, {{"quantity", 4e8}}, m_admin), QStringLiteral("quantity"),
                     QStringLiteral("The quantity would take the stock above 1000000000."), before);
        // 399999990 fills the stock to exactly 1000000000, which shows that the bound itself may
        // be reached, and that the refused restock has left nothing behind in the sum.
        const HttpResult topped = m_client->post(path, {{"quantity", 4e8 - 10}}, m_admin);
        QCOMPARE(topped.status, 200);
        // QCOMPARE allows doubles a tiny relative difference, far less than the 10 that matter
        // here.
        QCOMPARE(topped.json.value("data").toObject().value("stock_quantity").toDouble(), 1e9);
    }

    // Every write route of the route table is in the table of texts below, so a new
    // route is not left out of the caps.
    void everyWriteRouteIsInTheTextTable()
    {
        for (const Router::Route &route : m_server->router().routes()) {
            if (!isWrite(route.method))
                continue;
            // Method and pattern are compared together, since one path can take several methods:
            // "/api/branches/{branchId}" is listed for PUT and for POST.
            const bool listed = std::any_of(TextWrites.cbegin(), TextWrites.cend(), [&](const TextWrite &write) {
                return write.method == route.method && write.route == route.path;
            });
            QVERIFY2(listed, qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(route.method), route.path)));
        }
        // The other direction: an entry whose path no registered route takes any more fails here,
        // so the table does not keep stale rows. The path is resolved first because the router
        // matches request paths and not patterns.
        for (const TextWrite &write : TextWrites)
            QVERIFY2(m_server->router().match(write.method, resolve(write.path)).route, qPrintable(write.route));
    }

    // Every text a write stores has a cap (menu names and descriptions among them: every
    // terminal, a waiter's included, reads them and keeps them offline): one character
    // over it is refused, naming the field, and nothing is stored; the cap itself is taken.
    void textsHaveACap_data()
    {
        QTest::addColumn<TextWrite>("write");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("cap");
        // An entry without texts yields no row here; it is in the table for the check against the
        // router only.
        for (const TextWrite &write : TextWrites) {
            // The field is part of the row's name, which keeps the two entries for POST
            // /api/menu-items apart and shows in the log which text failed.
            for (const auto &[field, cap] : write.texts)
                QTest::addRow("%s %s %s", write.method.constData(), qPrintable(write.route), qPrintable(field)) << write << field << cap;
        }
    }

    void textsHaveACap()
    {
        QFETCH(TextWrite, write);
        QFETCH(QString, field);
        QFETCH(int, cap);
        // Resolving may place an order, split it or make QR codes, all of which count as rows
        // written, so the count is taken after it.
        const QString target = resolve(write.path);
        const qint64 before = rowsWritten();
        // "guests.1.label" becomes three steps for withText(). The whole field is kept as well,
        // since the errors name it undivided.
        const QStringList path = field.split(QLatin1Char('.'));
        // The text is put in before call() resolves the body, so other placeholders in it, such as
        // the "{item}" of an order, are still filled in.
        const auto send = [&](int length) {
            return call(write.method, target, withText(write.body, path, textOf(field, length)).toObject());
        };
        // The text is compared only where the answer gives the field back at the top of its data.
        // For a nested field, or a route that does not return it, the 2xx is the whole check. A
        // failure in here leaves the lambda and not the test.
        const auto taken = [&](const HttpResult &result, int length) {
            QVERIFY2(result.status / 100 == 2, result.body.constData());
            const QJsonObject data = result.json.value("data").toObject();
            if (data.contains(field))
                QCOMPARE(data.value(field).toString(), textOf(field, length));
        };

        // The text that is too long goes first: once the one at the cap has been stored, the count
        // of written rows would have moved on for a good reason.
        const HttpResult over = send(cap + 1);
        // Here the long text must succeed: with a cap of 200, 201 characters are sent and, if the
        // answer returns the field, 200 are expected back.
        if (write.cut) {
            taken(over, cap);
            return;
        }
        QCOMPARE(over.status, 422);
        // The name in the message comes from the server's own label(), so this checks the cap and
        // the sentence. The names themselves are spelled out in
        // overlongTextsInListsAreNamedByTheirField_data().
        QCOMPARE(over.json.value("message").toString(),
                 QStringLiteral("The %1 may not be greater than %2 characters.").arg(RequestFields::label(field)).arg(cap));
        QCOMPARE(over.json.value("errors").toObject().keys(), QStringList{field});
        // The count covers all tables, so unlike stored() it needs no list of those a new route
        // may write to.
        QCOMPARE(rowsWritten(), before);
        taken(send(cap), cap);
    }

    // However a route reads its body, no text anywhere in it (in a list, an object, a
    // form field) is taken beyond the longest cap of any field: every write route
    // refuses it, naming it, before it reads anything.
    void noWriteTakesAnOverlongText()
    {
        // One character over the longest cap, so it is too long for a field whatever that field's
        // own cap may be.
        const QString overlong(RequestFields::LongestText + 1, QLatin1Char('7'));
        // One count for all the routes together. If it has moved at the end, some refused request
        // has written a row, though not which one.
        const qint64 before = rowsWritten();
        for (const Router::Route &route : m_server->router().routes()) {
            if (!isWrite(route.method))
                continue;
            QString path = route.path;
            // The id 1 need not exist: the refusal has to come before the record is looked up, so
            // a 404 here would mean that the order is wrong.
            // "/api/orders/{id}/splits/{splitId}/pay" becomes "/api/orders/1/splits/1/pay".
            path.replace(QRegularExpression(QStringLiteral("\\{[a-zA-Z]+\\}")), QStringLiteral("1"));
            const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(route.method), route.path);
            // "probe" is a made-up name, so the refusal cannot depend on a route knowing the
            // field. The text sits in an object in a list, which shows that nested values are
            // searched too and are named by their path.
            const HttpResult json = m_client->send(
                route.method, path, QJsonDocument(QJsonObject{{"probe", QJsonArray{QJsonObject{{"text", overlong}}}}}).toJson(), m_admin);
            // QVERIFY2 is used for the name of the route, as a bare status would not tell which
            // turn of the loop has failed.
            QVERIFY2(json.status == 422, qPrintable(name));
            QVERIFY2(json.json.value("errors").toObject().keys() == QStringList{"probe.0.text"}, qPrintable(name));
            // The same text as a form field, because a form is a different kind of body from JSON
            // and has to be held to the same limit.
            const HttpResult form = m_client->sendForm(route.method, path, {{QStringLiteral("probe"), overlong.toUtf8()}}, m_admin);
            QVERIFY2(form.status == 422, qPrintable(name));
            QVERIFY2(form.json.value("errors").toObject().keys() == QStringList{"probe"}, qPrintable(name));
        }
        QCOMPARE(rowsWritten(), before);
    }

    // A text over the length every write is held to is named by its path in the
    // error's key and, in its message, by the field it belongs to: a text that is
    // itself an element of a list (in JSON or as a form field "tags[1]") was named
    // "The 0 ...", by its index.
    void overlongTextsInListsAreNamedByTheirField_data()
    {
        QTest::addColumn<QByteArray>("json"); // "%1": the text; empty: a form with the field alone
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        // The long text takes the place of "%1" only when the test runs, which keeps the rows
        // readable.
        QTest::newRow("element of a list") << QByteArray(R"({"tags":["short","%1"]})") << QStringLiteral("tags.1") << QStringLiteral("tags");
        // Both indexes are passed over on the way back to a name, so 0 and 2 give way to
        // "eligible_item_ids", whose underscores become spaces in the message.
        QTest::newRow("element of a list in a list") << QByteArray(R"({"eligible_item_ids":[["a","b","%1"]]})")
                                                     << QStringLiteral("eligible_item_ids.0.2") << QStringLiteral("eligible item ids");
        // Here the path already ends in a name, so that name is used and not the list around it.
        QTest::newRow("field of an object in a list") << QByteArray(R"({"items":[{"special_notes":"%1"}]})")
                                                      << QStringLiteral("items.0.special_notes") << QStringLiteral("special notes");
        // A form field keeps its own spelling, brackets included, as the key of the error, where
        // JSON gets a path with dots. The name in the message follows the same rule for both.
        QTest::newRow("form: element of a list") << QByteArray() << QStringLiteral("tags[1]") << QStringLiteral("tags");
        QTest::newRow("form: field of an element of a list") << QByteArray() << QStringLiteral("variations[0][name]") << QStringLiteral("name");
        QTest::newRow("form: plain field") << QByteArray() << QStringLiteral("special_notes") << QStringLiteral("special notes");
    }

    void overlongTextsInListsAreNamedByTheirField()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, label);
        const QString overlong(RequestFields::LongestText + 1, QLatin1Char('7'));
        HttpResult result;
        // An empty `json` marks the rows sent as a form, where `field` serves twice: as the name
        // of the field sent and as the key expected back.
        if (json.isEmpty())
            result = m_client->sendForm("POST", QStringLiteral("/api/customers"), {{field, overlong.toUtf8()}}, m_admin);
        else
            result = m_client->send("POST", QStringLiteral("/api/customers"), QString::fromLatin1(json).arg(overlong).toUtf8(), m_admin);
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("errors").toObject().keys(), QStringList{field});
        QCOMPARE(result.json.value("message").toString(),
                 QStringLiteral("The %1 may not be greater than %2 characters.").arg(label).arg(RequestFields::LongestText));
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
        // Takes any JSON value, unlike the helper of the same name for numbers, since the type is
        // what these rows vary.
        const auto with = [](QJsonObject body, const QString &key, const QJsonValue &value) {
            body.insert(key, value);
            return body;
        };
        // The rest of the body would create an account, so is_active alone can be the cause of the
        // refusal.
        QTest::newRow("staff active as text on create") << QByteArray("POST") << "/api/users" << with(staff, "is_active", "no")
                                                        << "is_active";
        QTest::newRow("staff active as a number on create") << QByteArray("POST") << "/api/users" << with(staff, "is_active", 2)
                                                            << "is_active";
        // The word "false" is a text that is not empty, so a loose reading could take it for true
        // and switch the account on, the opposite of what it says.
        QTest::newRow("staff active as text on update") << QByteArray("PUT") << "/api/users/{waiter}"
                                                        << QJsonObject{{"is_active", "false"}} << "is_active";
        QTest::newRow("staff active as an object on update") << QByteArray("PUT") << "/api/users/{waiter}"
                                                             << QJsonObject{{"is_active", QJsonObject{}}} << "is_active";
        QTest::newRow("brand images as text") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"show_images", "false"}}
                                              << "show_images";
        // 5 is neither 0 nor 1, so it cannot pass for a flag written as a number.
        QTest::newRow("brand prices as a number") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"show_prices", 5}}
                                                  << "show_prices";
        // A number must not be turned into the text "123" and stored as a colour.
        QTest::newRow("brand colour as a number") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"primary_color", 123}}
                                                  << "primary_color";
        QTest::newRow("brand font as a boolean") << QByteArray("POST") << "/api/settings/theme" << QJsonObject{{"font", true}}
                                                 << "font";
        // A list holding one text is still a list, and its element is not to be taken in its
        // place.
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
        // A fraction could come out either way, as 0 when cut to a whole number or as true for not
        // being 0, so it is refused instead.
        QTest::newRow("branch active as a fraction on update") << QByteArray("PUT") << "/api/branches/{riverside}"
                                                               << QJsonObject{{"is_active", 0.5}} << "is_active";
        // The name is there because a branch is created here, so the slug is the only thing wrong
        // with the body.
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
        // Resolved before the snapshot, in the same order as for the numbers.
        const QString target = resolve(path);
        const QString before = stored();
        // The empty message leaves the wording open: the field must be the only one named, the
        // status 422, and the tables unchanged.
        checkRefused(call(method, target, body), field, QString(), before);
    }
};

// Supplies the program's main() for this test class. The .moc file is included after it because
// the class with Q_OBJECT is declared in a source file and not in a header, so its generated code
// has to be compiled here, where the class is known.
BRIVANTA_TEST_GUILESS_MAIN(TestServerFieldChecks)
#include "tst_server_field_checks.moc"

// A write sent again with the same "Idempotency-Key" (Qt sending it once more after a
// closed connection, the offline queue replaying it, a retry after a restart) answers
// what its first try answered and changes nothing: on every write route, whatever the
// route appends (a round of an order, stock, points, a payment), also while the first
// try's reply is still held or after it was lost with its connection.

#include <QCoreApplication>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

#include "server/backend_server.h"
#include "server/http/router.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;
using namespace std::chrono_literals;

namespace {

//! Who sends a write: the demo admin, a guest (no token), or a session of its own
//! (signing out ends the session it is sent with).
enum class RepeatCaller { Admin, Guest, OwnSession };

//! A write route as the route table names it and a valid write of it. "{name}" in the
//! path and the body stands for a row made for it first (see
//! TestServerRepeatedWrites::made).
struct RepeatedWrite {
    QByteArray method;
    // The pattern as the router holds it, compared with Router::Route::path by plain string
    // equality. Its "{id}" is the router's parameter and does not go through resolve(); only
    // `path` and `body` do.
    QString route;
    // The path that is sent, once resolvePath() has filled it in: "/api/users/{user}" becomes
    // "/api/users/7" if the user made for it got id 7. It has to match `route` again, which
    // everyWriteRouteIsInTheTable checks.
    QString path;
    QByteArray body;
    // Entries that name no caller are sent with the admin's token, so only the guest and
    // own-session writes spell it out.
    RepeatCaller caller = RepeatCaller::Admin;
};

// Also what the "user" maker sends. The entry that posts it has no {user} in its path, so the same
// email is not used twice within one write's test.
const QByteArray RepeatedStaff = R"({"name":"Lena","email":"lena@brivanta.test","password":"secret12","role":"waiter"})";
// Holds a placeholder itself, so whoever sends it has to pass it through resolve() first, as the
// "campaign" maker does.
const QByteArray RepeatedCampaign =
    R"({"name":"Two for one","type":"buy_x_get_y","buy_quantity":1,"get_quantity":1,"eligible_item_ids":[{item}]})";
// The report routes only take a date range, but they are POSTs, and the route check goes by
// method. So they are listed like the writes that store something.
const QByteArray RepeatedReport = R"({"start_date":"2025-01-01","end_date":"2025-01-31"})";

// The shared bodies above are copied in here when the program starts, in order of definition, so
// they have to stay above this list. An empty {} as body sends no content. A "{}" inside a JSON
// text, as in the guests of a split, is left alone by resolve(), which wants at least one letter
// between the braces.
const QList<RepeatedWrite> RepeatedWrites = {
    {"POST", "/api/logout", "/api/logout", {}, RepeatCaller::OwnSession},
    {"POST", "/api/broadcasting/auth", "/api/broadcasting/auth", R"({"socket_id":"1234.5678","channel_name":"private-orders.{branch}"})"},
    {"POST", "/api/pricing/quote", "/api/pricing/quote", R"({"items":[{"id":{item},"quantity":2}]})"},
    {"POST", "/api/users", "/api/users", RepeatedStaff},
    {"PUT", "/api/users/{id}", "/api/users/{user}", R"({"name":"Lena B"})"},
    {"DELETE", "/api/users/{id}", "/api/users/{user}", {}},
    {"POST", "/api/branches", "/api/branches", R"({"name":"Hill"})"},
    {"PUT", "/api/branches/{branchId}", "/api/branches/{riverside}", R"({"name":"Riverside Two"})"},
    {"POST", "/api/branches/{branchId}", "/api/branches/{riverside}", R"({"name":"Riverside Three"})"},
    {"DELETE", "/api/branches/{branchId}", "/api/branches/{spare_branch}", {}},
    {"POST", "/api/payment/onboarding/{branchId}/credentials", "/api/payment/onboarding/{riverside}/credentials",
     R"({"razorpay_key_id":"rzp_test_1","razorpay_key_secret":"hidden"})"},
    {"POST", "/api/settings/theme", "/api/settings/theme", R"({"font":"Inter"})"},
    {"POST", "/api/categories", "/api/categories", R"({"name":"Soups"})"},
    {"PUT", "/api/categories/{id}", "/api/categories/{category}", R"({"name":"Broths"})"},
    {"DELETE", "/api/categories/{id}", "/api/categories/{category}", {}},
    {"POST", "/api/menu-items", "/api/menu-items", R"({"name":"Soup","price":90})"},
    {"POST", "/api/menu-items/{id}", "/api/menu-items/{menu_item}", R"({"name":"Soup of the day"})"},
    {"DELETE", "/api/menu-items/{id}", "/api/menu-items/{menu_item}", {}},
    {"POST", "/api/variation-types", "/api/variation-types", R"({"name":"Portion"})"},
    {"POST", "/api/tables", "/api/tables", R"({"table_number":"T98","capacity":2})"},
    {"PUT", "/api/tables/{id}", "/api/tables/{table}", R"({"capacity":4})"},
    {"DELETE", "/api/tables/{id}", "/api/tables/{table}", {}},
    {"POST", "/api/taxes", "/api/taxes", R"({"name":"VAT","rate":5})"},
    {"PUT", "/api/taxes/{id}", "/api/taxes/{tax}", R"({"rate":6})"},
    {"DELETE", "/api/taxes/{id}", "/api/taxes/{tax}", {}},
    {"POST", "/api/pricing-zones", "/api/pricing-zones", R"({"name":"Roof"})"},
    {"PUT", "/api/pricing-zones/{id}", "/api/pricing-zones/{zone}", R"({"name":"Roof Top"})"},
    {"DELETE", "/api/pricing-zones/{id}", "/api/pricing-zones/{zone}", {}},
    {"POST", "/api/discounts", "/api/discounts", R"({"name":"Ten","type":"percentage","value":10})"},
    {"PUT", "/api/discounts/{id}", "/api/discounts/{discount}", R"({"value":12})"},
    {"DELETE", "/api/discounts/{id}", "/api/discounts/{discount}", {}},
    {"POST", "/api/offer-campaigns", "/api/offer-campaigns", RepeatedCampaign},
    {"PUT", "/api/offer-campaigns/{id}", "/api/offer-campaigns/{campaign}", R"({"priority":3})"},
    {"DELETE", "/api/offer-campaigns/{id}", "/api/offer-campaigns/{campaign}", {}},
    {"PUT", "/api/loyalty/settings", "/api/loyalty/settings",
     R"({"points_per_currency":1,"currency_per_point":1,"min_redeem_points":1,"max_redeem_percent":10})"},
    {"POST", "/api/loyalty/adjust", "/api/loyalty/adjust", R"({"customer_id":{customer},"points":10,"reason":"Goodwill"})"},
    {"POST", "/api/customers", "/api/customers", R"({"name":"Ravi","phone":"9000000001"})"},
    {"POST", "/api/reservations", "/api/reservations",
     R"({"customer_name":"Asha","phone":"9000000002","party_size":2,"date":"2025-03-01","time":"19:00"})"},
    {"PUT", "/api/reservations/{id}", "/api/reservations/{reservation}", R"({"party_size":3})"},
    {"PATCH", "/api/reservations/{id}/status", "/api/reservations/{reservation}/status", R"({"status":"Confirmed"})"},
    {"POST", "/api/qr-codes", "/api/qr-codes", R"({"table_id":{table}})"},
    {"POST", "/api/qr-codes-bulk", "/api/qr-codes-bulk", {}},
    {"DELETE", "/api/qr-codes/{id}", "/api/qr-codes/{qr_code}", {}},
    {"PATCH", "/api/waiter-calls/{id}/acknowledge", "/api/waiter-calls/{waiter_call}/acknowledge", {}},
    {"PATCH", "/api/waiter-calls/{id}/complete", "/api/waiter-calls/{acknowledged_call}/complete", {}},
    {"POST", "/api/guest/qr-codes/{uuid}/waiter-call", "/api/guest/qr-codes/{qr_uuid}/waiter-call",
     R"({"customer_name":"Guest","notes":"Water, please"})", RepeatCaller::Guest},
    // Without a client_order_uuid: the key alone keeps the order from being placed twice.
    {"POST", "/api/orders", "/api/orders", R"({"order_type":"Takeaway","items":[{"id":{item},"quantity":1}]})"},
    {"PUT", "/api/orders/{id}", "/api/orders/{order}", R"({"new_items":[{"id":{item},"quantity":2}]})"},
    {"POST", "/api/orders/{id}/complete-payment", "/api/orders/{order}/complete-payment", R"({"payment_method":"Card"})"},
    {"POST", "/api/orders/{id}/splits", "/api/orders/{order}/splits", R"({"split_type":"equal","guests":[{},{}]})"},
    {"POST", "/api/orders/{id}/splits/{splitId}/pay", "/api/orders/{order}/splits/{split}/pay", R"({"payment_method":"Card"})"},
    {"POST", "/api/orders/{id}/transfer", "/api/orders/{order}/transfer", R"({"target_table_id":{free_table}})"},
    {"PATCH", "/api/kds/orders/{id}/status", "/api/kds/orders/{order}/status", R"({"status":"Preparing"})"},
    {"POST", "/api/reports/summary", "/api/reports/summary", RepeatedReport},
    {"POST", "/api/reports/category-performance", "/api/reports/category-performance", RepeatedReport},
    {"POST", "/api/reports/staff-performance", "/api/reports/staff-performance", RepeatedReport},
    {"POST", "/api/reports/peak-hours", "/api/reports/peak-hours", RepeatedReport},
    {"POST", "/api/reports/payment-methods", "/api/reports/payment-methods", RepeatedReport},
    {"POST", "/api/ingredients", "/api/ingredients", R"({"name":"Rice","unit":"kg"})"},
    {"PUT", "/api/ingredients/{id}", "/api/ingredients/{ingredient}", R"({"stock_quantity":12})"},
    {"DELETE", "/api/ingredients/{id}", "/api/ingredients/{ingredient}", {}},
    {"POST", "/api/ingredients/{id}/restock", "/api/ingredients/{ingredient}/restock", R"({"quantity":5})"},
    {"POST", "/api/recipes", "/api/recipes", R"({"menu_item_id":{dish},"name":"Curry"})"},
    {"PUT", "/api/recipes/{id}", "/api/recipes/{recipe}", R"({"name":"Tikka Two"})"},
    {"DELETE", "/api/recipes/{id}", "/api/recipes/{recipe}", {}},
    {"POST", "/api/recipes/{id}/sync-ingredients", "/api/recipes/{recipe}/sync-ingredients",
     R"({"ingredients":[{"id":{ingredient},"amount":0.3}]})"},
    {"POST", "/api/wastage", "/api/wastage", R"({"ingredient_id":{ingredient},"quantity":1,"reason":"Spoilage"})"},
    {"DELETE", "/api/wastage/{id}", "/api/wastage/{wastage}", {}},
};

//! The writes that keep nothing for a repeat, whatever key they carry: each sign-in
//! checks its password and gives a token of its own.
const QList<RepeatedWrite> UnkeptWrites = {
    {"POST", "/api/login", "/api/login", R"({"email":"waiter@brivanta.test","password":"{password}"})", RepeatCaller::Guest},
};

// Decides by method alone which routes must be listed; a route with any other method, such as GET,
// is passed over. The comparison is case-sensitive, so it relies on the route table naming its
// methods in capitals.
bool isRepeatedWrite(const QByteArray &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the type in a QVariant. It has to stand outside the
// namespace and before the first use in the class below.
Q_DECLARE_METATYPE(RepeatedWrite)
Q_DECLARE_METATYPE(FaultRule)

class TestServerRepeatedWrites : public SeededServerTest
{
    Q_OBJECT

private:
    // The admin's sign-in on the server now running. It has to be fetched again whenever a test
    // starts another server, as keptRepliesGoAfterTheirLifetime does.
    Headers m_admin;
    //! The rows made for the current write, by placeholder name.
    QHash<QString, QString> m_made;

    // Reads the running server's database directly, so counting rows sends no request. It is
    // looked up on each call because a test may replace m_server; do not hold on to the reference
    // across stopSeeded().
    Database &db() { return m_server->database(); }

    // Takes the headers by value, so m_admin itself stays without a key and one test can send
    // writes with different keys or with none.
    static Headers keyed(Headers headers, const QByteArray &key)
    {
        headers.append({QByteArrayLiteral("Idempotency-Key"), key});
        return headers;
    }

    // The branch is part of the lookup so that a dish of the same name in another branch is not
    // picked.
    qint64 menuItem(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, m_seed.branchIds.first()})
            .toLongLong();
    }

    //! The id a successful admin write answers (at `at` within "data").
    QString createdId(const QByteArray &method, const QString &path, const QByteArray &body, const QStringList &at = {"id"})
    {
        // Sent without a key, so making a row leaves nothing under the key of the write being
        // tested.
        const HttpResult result = m_client->send(method, path, body, m_admin);
        // QVERIFY cannot be used here, as it returns without a value. The refusal is logged
        // instead and the placeholder becomes empty, so the log tells why the write under test
        // then goes to a path such as "/api/users/".
        if (result.status / 100 != 2) {
            qWarning().noquote() << method << path << result.status << result.body;
            return {};
        }
        // Walks down from "data" one step at a time, by index in an array and by key in an object.
        // {"order", "id"} reads data.order.id, and {"0", "id"} reads the id of the first element
        // when data is a list.
        QJsonValue value = result.json.value("data");
        for (const QString &step : at)
            value = value.isArray() ? value.toArray().at(step.toInt()) : value.toObject().value(step);
        // Ids may come as text or as numbers; both end up as text to paste into a path or body. A
        // missing value counts as the number 0 and gives "0".
        return value.isString() ? value.toString() : QString::number(value.toInteger());
    }

    //! The row "{name}" stands for, made once for the write under test.
    QString made(const QString &name)
    {
        // Being made only once is what ties the parts of a write together. For
        // "/api/orders/{order}/splits/{split}/pay" the "split" maker asks for "order" as well and
        // gets the same one, so the split belongs to the order in the path.
        if (const auto it = m_made.constFind(name); it != m_made.cend())
            return *it;
        // Building this table creates nothing, since each entry is a function and only the one
        // asked for is run. A maker may call made() or resolve() for rows it depends on, but two
        // makers must not depend on each other, or they would call one another without end.
        const QHash<QString, std::function<QString()>> makers{
            {"password", [&] { return Password; }},
            {"branch", [&] { return QString::number(m_seed.branchIds.first()); }},
            {"riverside", [&] { return QString::number(m_seed.branchIds.at(1)); }},
            {"item", [&] { return QString::number(menuItem(QStringLiteral("Masala Chai"))); }},
            {"dish", [&] { return QString::number(menuItem(QStringLiteral("Butter Chicken"))); }},
            {"free_table", [&] {
                 // The highest table id, while the "order" maker seats its order at the lowest, so
                 // a transfer really moves the order. This needs a first branch with at least two
                 // tables.
                 return db().scalar(QStringLiteral("SELECT MAX(id) FROM restaurant_tables WHERE branch_id = ?"), {m_seed.branchIds.first()})
                     .toString();
             }},
            {"spare_branch", [&] { return createdId("POST", "/api/branches", R"({"name":"Spare"})"); }},
            {"user", [&] { return createdId("POST", "/api/users", RepeatedStaff); }},
            {"category", [&] { return createdId("POST", "/api/categories", R"({"name":"Spare"})"); }},
            {"menu_item", [&] { return createdId("POST", "/api/menu-items", R"({"name":"Spare","price":10})"); }},
            {"table", [&] { return createdId("POST", "/api/tables", R"({"table_number":"T99","capacity":2})"); }},
            {"tax", [&] { return createdId("POST", "/api/taxes", R"({"name":"Cess","rate":1})"); }},
            {"zone", [&] { return createdId("POST", "/api/pricing-zones", R"({"name":"Spare"})"); }},
            {"discount", [&] { return createdId("POST", "/api/discounts", R"({"name":"Five","type":"percentage","value":5})"); }},
            {"campaign", [&] { return createdId("POST", "/api/offer-campaigns", resolve(RepeatedCampaign)); }},
            {"customer", [&] { return createdId("POST", "/api/customers", R"({"name":"Mira","phone":"9000000009"})"); }},
            {"reservation", [&] {
                 return createdId("POST", "/api/reservations",
                                  R"({"customer_name":"Asha","phone":"9000000002","party_size":2,"date":"2025-03-01","time":"19:00"})");
             }},
            {"qr_code", [&] { return createdId("POST", "/api/qr-codes", resolve(R"({"table_id":{table}})")); }},
            {"qr_uuid", [&] {
                 // The guest route names the code by uuid and the delete route by id, so this
                 // makes the code through "qr_code" and then looks up its uuid.
                 return db().scalar(QStringLiteral("SELECT uuid FROM qr_codes WHERE id = ?"), {made("qr_code")}).toString();
             }},
            {"waiter_call", [&] {
                 // Posted without the admin's headers, as a guest would, so it cannot go through
                 // createdId(). A refusal is not logged here and shows up as id "0".
                 const HttpResult call = m_client->post("/api/guest/qr-codes/" + made("qr_uuid") + "/waiter-call", {});
                 return QString::number(call.json.value("data").toObject().value("id").toInteger());
             }},
            {"acknowledged_call", [&] {
                 // The last of a chain: table, QR code, its uuid, waiter call, acknowledged call.
                 // Completing a call is thus tested on one that was acknowledged first.
                 return createdId("PATCH", "/api/waiter-calls/" + made("waiter_call") + "/acknowledge", {});
             }},
            {"order", [&] {
                 // The table's id is a value and not a placeholder, so it is joined into the text
                 // by hand before resolve() fills in the dishes.
                 const QString table = db().scalar(QStringLiteral("SELECT MIN(id) FROM restaurant_tables WHERE branch_id = ?"),
                                                   {m_seed.branchIds.first()}).toString();
                 return createdId("POST", "/api/orders",
                                  resolve(R"({"order_type":"Dine-in","table_id":)" + table.toLatin1()
                                          + R"(,"items":[{"id":{item},"quantity":1},{"id":{dish},"quantity":1}]})"),
                                  {"order", "id"});
             }},
            {"split", [&] {
                 // The answer's "data" is a list with the splits, so "0" takes the first of them.
                 return createdId("POST", "/api/orders/" + made("order") + "/splits", R"({"split_type":"equal","guests":[{},{}]})",
                                  {"0", "id"});
             }},
            {"ingredient", [&] {
                 // Starts with 10 in stock, more than the wastage writes ask for: 2 in the maker
                 // below and 1 in the table's entry.
                 return createdId("POST", "/api/ingredients", R"({"name":"Paneer","unit":"kg","stock_quantity":10,"cost_per_unit":5})");
             }},
            {"recipe", [&] {
                 // The ingredient is the one the sync-ingredients entry names too, so that write
                 // changes its amount from 0.2 to 0.3 instead of adding another ingredient.
                 return createdId("POST", "/api/recipes",
                                  resolve(R"({"menu_item_id":{dish},"name":"Tikka","ingredients":[{"id":{ingredient},"amount":0.2}]})"));
             }},
            {"wastage", [&] {
                 return createdId("POST", "/api/wastage", resolve(R"({"ingredient_id":{ingredient},"quantity":2,"reason":"Spoilage"})"));
             }},
        };
        const auto maker = makers.constFind(name);
        // A name without a maker gives an empty text and no error, so a misspelt placeholder shows
        // only in the path or body that is sent.
        const QString value = maker == makers.cend() ? QString() : (*maker)();
        // Stored only after the maker has run, because the maker may itself add rows to m_made
        // through made().
        m_made.insert(name, value);
        return value;
    }

    // Replaces each placeholder by the id or text made for it, creating the row if need be. With
    // table 7, {"table_id":{table}} becomes {"table_id":7}: the outer brace is followed by a quote
    // and so does not match. Names are small letters and underscores only, so a router name such
    // as {branchId} would stay as it is.
    QByteArray resolve(QByteArray text)
    {
        static const QRegularExpression placeholder(QStringLiteral("\\{([a-z_]+)\\}"));
        // The matches run over a copy of the text as it came in, so replacing inside `text` does
        // not disturb them, and values put in are not searched for placeholders again.
        for (auto it = placeholder.globalMatch(QString::fromLatin1(text)); it.hasNext();) {
            const QString name = it.next().captured(1);
            // Replaces every occurrence of the name at once. If the name comes up again as a later
            // match, made() answers from m_made and there is nothing left to replace.
            text.replace("{" + name.toLatin1() + "}", made(name).toUtf8());
        }
        return text;
    }

    QByteArray resolve(const char *text) { return resolve(QByteArray(text)); }
    QString resolvePath(const QString &path) { return QString::fromUtf8(resolve(path.toUtf8())); }


private Q_SLOTS:
    void init()
    {
        // A server that does not start ends the set-up here, before anything tries to sign in.
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
        // The ids belong to the server of the test before and mean nothing on this one.
        m_made.clear();
    }

    // Qt Test runs this after each test and each data row, also after a failed one, so the next
    // init() does not start a second server beside a running one.
    void cleanup() { stopSeeded(); }

    // Every write route of the route table is in the table below (or among the few
    // that keep nothing), so a new one is held to the same rule.
    void everyWriteRouteIsInTheTable()
    {
        const QList<RepeatedWrite> writes = RepeatedWrites + UnkeptWrites;
        for (const Router::Route &route : m_server->router().routes()) {
            if (!isRepeatedWrite(route.method))
                continue;
            // Method and pattern must both agree: PUT and POST on "/api/branches/{branchId}" are
            // two routes and need an entry each.
            const bool listed = std::any_of(writes.cbegin(), writes.cend(), [&](const RepeatedWrite &write) {
                return write.method == route.method && write.route == route.path;
            });
            QVERIFY2(listed, qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(route.method), route.path)));
        }
        // The other direction: each entry's filled-in path has to lead the router to the very
        // route it names. An entry for a route that is gone, or whose path is caught by another
        // pattern, fails here instead of testing the wrong route.
        for (const RepeatedWrite &write : writes) {
            const Router::Match match = m_server->router().match(write.method, resolvePath(write.path));
            QVERIFY2(match.route && match.route->path == write.route, qPrintable(write.route));
        }
    }

    void aRepeatedKeyAnswersTheFirstResult_data()
    {
        // One row for each write, so init() and cleanup() give each its own server and a delete or
        // a logout cannot spoil the next write. UnkeptWrites is left out, as a repeated sign-in
        // gives another token and so another body.
        QTest::addColumn<RepeatedWrite>("write");
        for (const RepeatedWrite &write : RepeatedWrites)
            QTest::addRow("%s %s", write.method.constData(), qPrintable(write.route)) << write;
    }

    // The same write sent twice with one key: the second answers the first's status,
    // type and body byte for byte, and nothing stored changes (no second order, round,
    // payment, stock movement, point, token or row of any kind), nor is any order
    // event sent again.
    void aRepeatedKeyAnswersTheFirstResult()
    {
        QFETCH(RepeatedWrite, write);
        // Filling in the placeholders may send writes of its own, so it comes before the spy and
        // the first try; the rows it makes are then already part of what is compared.
        const QString path = resolvePath(write.path);
        const QByteArray body = resolve(write.body);
        Headers headers;
        if (write.caller == RepeatCaller::Admin)
            headers = m_admin;
        else if (write.caller == RepeatCaller::OwnSession)
            headers = signIn(demo::AdminEmail);
        // Built from method and route, for example "repeat-POST/api/orders". Both tries use this
        // one header list and therefore the same key. A guest's list holds nothing but the key.
        headers = keyed(headers, "repeat-" + write.method + write.route.toUtf8());
        QSignalSpy orderEvents(m_server.get(), &BackendServer::onOrderEvent);

        const HttpResult first = m_client->send(write.method, path, body, headers);
        // The first try must succeed, since two equal refusals would pass the comparisons below
        // without showing that a reply was kept.
        QVERIFY2(first.status / 100 == 2, first.body.constData());
        // Delivers what the first write left queued before the rows and events are recorded.
        // Otherwise its late effects would be blamed on the repeat.
        QCoreApplication::sendPostedEvents();
        const QString afterFirst = storedRows();
        const qsizetype eventsAfterFirst = orderEvents.size();

        const HttpResult again = m_client->send(write.method, path, body, headers);
        // Again before comparing, so that something the repeat queued is not missed.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(again.status, first.status);
        QCOMPARE(again.contentType, first.contentType);
        QCOMPARE(again.body, first.body);
        QCOMPARE(storedRows(), afterFirst);
        // The spy keeps counting over both tries, so if the first sent one event, the total must
        // still be one.
        QCOMPARE(orderEvents.size(), eventsAfterFirst);
    }

    // A placement is kept from being placed twice by its key and by its
    // client_order_uuid: the key answers its first reply as it was; the uuid, under
    // another key or none, answers the order it placed as it is now.
    void placementsAnswerARepeatByKeyOrByUuid()
    {
        // Orders may already exist from the seed, so the test compares with the count before and
        // not with a fixed number.
        const auto orders = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM orders")).toInt(); };
        const int before = orders();
        const QByteArray body = resolve(R"({"client_order_uuid":"till-7-0001","order_type":"Takeaway","items":[{"id":{item},"quantity":1}]})");
        const HttpResult first = m_client->send("POST", QStringLiteral("/api/orders"), body, keyed(m_admin, "place-1"));
        QCOMPARE(first.status, 201);
        const qint64 id = first.json.value("data").toObject().value("order").toObject().value("id").toInteger();
        // The order moves on before the repeats arrive.
        QCOMPARE(m_client->send("PUT", QStringLiteral("/api/orders/%1").arg(id), resolve(R"({"new_items":[{"id":{item},"quantity":2}]})"),
                                m_admin).status, 200);

        // The order has a second line by now, yet the key still gives the 201 and the body from
        // before that change.
        const HttpResult byKey = m_client->send("POST", QStringLiteral("/api/orders"), body, keyed(m_admin, "place-1"));
        QCOMPARE(byKey.status, 201);
        QCOMPARE(byKey.body, first.body);
        // Once with a key not used before and once without any; in both cases only the uuid in the
        // body can lead to the order.
        for (const Headers &headers : {keyed(m_admin, "place-2"), m_admin}) {
            const HttpResult byUuid = m_client->send("POST", QStringLiteral("/api/orders"), body, headers);
            QCOMPARE(byUuid.status, 200);
            QCOMPARE(byUuid.json.value("message").toString(), QStringLiteral("Order already placed"));
            const QJsonObject order = byUuid.json.value("data").toObject().value("order").toObject();
            QCOMPARE(order.value("id").toInteger(), id);
            // One line from the placement and one from the PUT. Both are the same dish but stay
            // two lines, which shows the order is answered in its present state.
            QCOMPARE(order.value("items").toArray().size(), 2);
        }
        // The key is that placement's: another write of the same user with it is refused.
        QCOMPARE(m_client->send("PUT", QStringLiteral("/api/orders/%1").arg(id), "{}", keyed(m_admin, "place-1")).status, 422);
        // Four placements were sent (the first, one by key and two by uuid) and one order came of
        // them.
        QCOMPARE(orders(), before + 1);
    }

    void keptRepliesGoAfterTheirLifetime_data()
    {
        // A reply past its lifetime is tried both while its row may still be stored and after the
        // sweep has removed it.
        QTest::addColumn<bool>("swept");
        QTest::newRow("before the sweep") << false;
        QTest::newRow("once swept") << true;
    }

    // Every write is keyed, so kept replies do not pile up for ever: once its
    // lifetime is over a reply answers no more, so a repeat after that runs again,
    // and the sweep that runs apart from the writes (at start and now and then)
    // lets it go.
    void keptRepliesGoAfterTheirLifetime()
    {
        QFETCH(bool, swept);
        // init() has started a server with the usual options; the clock and the lifetimes can only
        // be given at a start, so that server is stopped and another started.
        stopSeeded();
        // Shared with the server's clock function: assigning to *now moves the server's time. The
        // function holds its own share, so the time outlives this test's variables until cleanup()
        // stops the server.
        auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        BackendServerOptions options = quickOptions();
        options.clock = [now] { return *now; };
        options.idempotencyKeyLifetime = std::chrono::hours(24);
        // 20 ms is short enough for the QTRY_COMPARE below to see the sweep happen, while an hour
        // is far longer than the test runs.
        options.keptReplySweepEvery = swept ? 20ms : std::chrono::milliseconds(std::chrono::hours(1));
        QVERIFY(startSeeded(options));
        m_admin = signIn(demo::AdminEmail);
        // Counts by this test's key only, so replies kept for other writes do not matter.
        const auto kept = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys WHERE idempotency_key = 'soups'")).toInt(); };
        const auto soups = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'Soups'")).toInt(); };
        const QJsonObject body{{QStringLiteral("name"), QStringLiteral("Soups")}};
        QCOMPARE(m_client->post(QStringLiteral("/api/categories"), body, keyed(m_admin, "soups")).status, 201);

        *now = now->addSecs(23 * 3600);
        // 23 hours on, still within the 24. A repeat and a new write both answer 201, so it is the
        // count of categories that tells them apart.
        QCOMPARE(m_client->post(QStringLiteral("/api/categories"), body, keyed(m_admin, "soups")).status, 201);
        QCOMPARE(soups(), 1);
        QCOMPARE(kept(), 1);

        *now = now->addSecs(2 * 3600);
        if (swept)
            QTRY_COMPARE(kept(), 0);
        // Now 25 hours after the first try but only 2 after the repeat, so a repeat does not
        // prolong the lifetime. The write runs anew and makes a second category, and its reply is
        // the one kept under the key, also where the old row had not been swept.
        QCOMPARE(m_client->post(QStringLiteral("/api/categories"), body, keyed(m_admin, "soups")).status, 201);
        QCOMPARE(soups(), 2);
        QCOMPARE(kept(), 1);
    }

    void aRepeatFindsTheFirstTryWhateverBecameOfItsReply_data()
    {
        QTest::addColumn<FaultRule>("fault");
        QTest::addColumn<bool>("sentAgain"); // by the caller; Qt sends it again itself after a closed connection
        // The pattern is anchored at both ends, so it means placing an order and not a path below
        // it such as "/api/orders/5/splits". It applies once, which leaves the try sent again
        // untouched.
        const FaultRule placing{.method = QStringLiteral("POST"), .path = QRegularExpression(QStringLiteral("^/api/orders$")), .times = 1};
        // Each rule starts as a copy of an earlier one and changes only what differs: replyHeld
        // keeps the 300 ms of routeHeld but waits after the route has run, while replyLost and
        // backendStopped start from `placing` and have no delay.
        FaultRule routeHeld = placing;
        // Long enough for the repeat to arrive while the first try is still under way.
        routeHeld.delay = 300ms;
        FaultRule replyHeld = routeHeld;
        replyHeld.afterRoute = true;
        FaultRule replyLost = placing;
        replyLost.afterRoute = true;
        replyLost.dropConnection = true;
        FaultRule backendStopped = placing;
        backendStopped.afterRoute = true;
        backendStopped.stopListening = true;
        QTest::newRow("the first try waits to run") << routeHeld << true;
        QTest::newRow("the first try's reply is held") << replyHeld << true;
        QTest::newRow("the first try's reply is lost with its connection") << replyLost << false;
        QTest::newRow("the backend stopped once it stored the first try") << backendStopped << true;
    }

    // However the first try of a placement fares (it waits to run, its reply is held
    // or lost, the backend stops right after storing it), the try sent again with its
    // key, while it is still under way or later, ends in the one order it placed, and
    // every reply that arrives says so.
    void aRepeatFindsTheFirstTryWhateverBecameOfItsReply()
    {
        QFETCH(FaultRule, fault);
        QFETCH(bool, sentAgain);
        const auto orders = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM orders")).toInt(); };
        const int before = orders();
        // Carries no client_order_uuid, so only the key can lead the repeat to the first order.
        const QByteArray body = resolve(R"({"order_type":"Takeaway","items":[{"id":{item},"quantity":1}]})");
        const Headers headers = keyed(m_admin, "place-once");
        m_server->addFault(fault);
        // Forgets the requests recorded so far, such as the sign-in in init(), so that the wait
        // below is for the placement itself.
        m_server->clearRequests();

        // The first try goes through a network manager of its own because the test has to go on
        // while it is pending, whereas m_client->send() hands back a finished result.
        QUrl url = m_server->baseUrl();
        url.setPath(QStringLiteral("/api/orders"));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkAccessManager network;
        QNetworkReply *firstTry = network.post(request, body);
        // Set up before the event loop runs again, so the end of the first try cannot slip by
        // unseen.
        QSignalSpy firstDone(firstTry, &QNetworkReply::finished);
        // Waits until the server has recorded the first try. Without this the repeat could
        // overtake it and use up the fault, which applies only once.
        QTRY_VERIFY(!m_server->requests().isEmpty());

        QList<HttpResult> answered;
        if (sentAgain) {
            if (fault.stopListening) {
                QTRY_COMPARE(firstDone.size(), 1);
                // Qt sends the request once more after the closed connection and finds nobody
                // listening, so the caller sees a refused connection although the order was
                // stored.
                QCOMPARE(firstTry->error(), QNetworkReply::ConnectionRefusedError);
                // The same server listens again and has to answer the repeat from what it stored
                // before it stopped.
                QVERIFY(m_server->start());
            }
            answered << m_client->send("POST", QStringLiteral("/api/orders"), body, headers);
        }
        // With a held first try this waits for its late reply; with the stopped backend it has
        // already ended and this passes at once.
        QTRY_COMPARE(firstDone.size(), 1);
        // Only a try that got a reply is judged. After a lost connection this is the answer to
        // Qt's own second sending and the only one in the list; with the stopped backend the first
        // try has none and just the repeat counts.
        if (firstTry->error() == QNetworkReply::NoError)
            answered << HttpResult{.status = firstTry->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), .body = firstTry->readAll()};
        firstTry->deleteLater();

        QCOMPARE(orders(), before + 1);
        // Just one order was added, so the highest id is the one placed here.
        const qint64 placed = db().scalar(QStringLiteral("SELECT MAX(id) FROM orders")).toLongLong();
        // Without a reply the loop below would check nothing and pass.
        QVERIFY(!answered.isEmpty());
        for (const HttpResult &result : std::as_const(answered)) {
            QCOMPARE(result.status, 201);
            QCOMPARE(result.body, answered.first().body);
            QCOMPARE(QJsonDocument::fromJson(result.body)["data"]["order"]["id"].toInteger(), placed);
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerRepeatedWrites)
#include "tst_server_repeated_writes.moc"

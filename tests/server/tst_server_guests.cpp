// Customers and reservations on the backend stand-in: the customer page with its
// search, points bands, sorts and totals, the create rules, the day lists of
// reservations with their writes and statuses, scope and permissions, and the
// schema step that brings an older database forward.

#include <QDate>
#include <QJsonArray>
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


// One row of the customer page test: the query items to send and what the answer must hold.
// `total` counts the matches over all pages while `rowsOnPage` counts the rows of the page asked
// for, so the second page of 14 customers expects a total of 14 and 4 rows.
struct PageCase {
    QList<QPair<QString, QString>> query;
    qint64 total = 0;
    QString firstName; //!< empty: no rows
    qint64 rowsOnPage = 0;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a PageCase through a QVariant. The macro has to stand at
// global scope, after the whole struct, hence its place between the unnamed namespace and the test
// class.
Q_DECLARE_METATYPE(PageCase)

class TestServerGuests : public SeededServerTest
{
    Q_OBJECT

private:
    // Sign-in headers by short account name, filled by init(). The request helpers look a name up
    // with value(), so a name that is not in the hash yields empty headers and the request goes
    // out without a sign-in.
    QHash<QString, Headers> m_accounts;

    // The running server's own database, for rows the API cannot write and for checks behind its
    // back. It is reached through m_server, so it can be used only between init() and cleanup().
    Database &db() { return m_server->database(); }
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }
    // The day by the server's clock in the server's zone, not by the machine running the test.
    // Near midnight the two may differ, and the counts of seeded reservations for today and
    // tomorrow would then be looked up on the wrong day.
    QString today() const { return m_server->now().toTimeZone(m_server->options().timeZone).date().toString(Qt::ISODate); }
    QString tomorrow() const
    {
        return m_server->now().toTimeZone(m_server->options().timeZone).date().addDays(1).toString(Qt::ISODate);
    }

    // Sends a JSON body as one of the accounts of init(), the admin unless told otherwise. The
    // whole result is returned so that a test can check a refusal's status as well as the data.
    HttpResult json(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &account = QStringLiteral("admin"))
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), m_accounts.value(account));
    }

    HttpResult get(const QString &path, const QList<QPair<QString, QString>> &items, const QString &account = QStringLiteral("admin"))
    {
        QUrlQuery query;
        // Values are percent-encoded before QUrlQuery sees them, because it would leave characters
        // such as `+` and `&` with their meaning in a query. The search "a+b&c=d#e" thus travels
        // as a%2Bb%26c%3Dd%23e and arrives as one value.
        for (const auto &[key, value] : items)
            query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        return m_client->get(path, m_accounts.value(account), query);
    }

    // The reservations of one day as the API lists them. A refused request has no data array and
    // reads as an empty day, so tests that are about a status call get() instead.
    QJsonArray day(const QString &date, const QString &account = QStringLiteral("admin"))
    {
        return get(QStringLiteral("/api/reservations"), {{"date", date}}, account).json.value("data").toArray();
    }

    // A booking that meets the create rules, dated tomorrow so that today's seeded list stays as
    // it is. bookingRulesAreChecked() spoils one key of it at a time.
    QJsonObject booking() const
    {
        return {{"customer_name", "Ravi Menon"}, {"phone", "9000000001"}, {"email", "ravi@example.com"},
                {"party_size", 3}, {"date", tomorrow()}, {"time", "18:45"}, {"notes", "Quiet corner"}};
    }

private Q_SLOTS:
    // QtTest runs this before each test function and again before each data row, so a write in one
    // does not reach the next. The sign-ins come after the start because they are requests to the
    // server just started.
    void init()
    {
        QVERIFY(startSeeded());
        m_accounts.insert("admin", signIn(demo::AdminEmail));
        m_accounts.insert("manager", signIn(demo::ManagerEmail));
        m_accounts.insert("waiter", signIn(demo::WaiterEmail));
    }

    void cleanup() { stopSeeded(); }

    // ------------------------------------------------------------ customers

    void customerPagesFollowSearchBandAndSort_data()
    {
        QTest::addColumn<PageCase>("page");
        // Each row follows the field order of PageCase: query, total, first name, rows on the
        // page. The totals fit together: the three points bands hold 2, 3 and 9 customers, which
        // makes the 14 of the unfiltered rows, and a page holds 10 rows unless per_page says
        // otherwise.
        const QList<std::pair<const char *, PageCase>> rows = {
            {"default: by spending, high first", {{}, 14, "Aarav Sharma", 10}},
            {"second page", {{{"page", "2"}}, 14, "Saanvi Joshi", 4}},
            {"every row", {{{"per_page", "-1"}}, 14, "Aarav Sharma", 14}},
            {"by spending, low first", {{{"sort_field", "total_spent"}, {"sort_direction", "asc"}}, 14, "Tara Fernandes", 10}},
            {"by name", {{{"sort_field", "name"}, {"sort_direction", "asc"}}, 14, "Aarav Sharma", 10}},
            {"by name, reversed", {{{"sort_field", "name"}, {"sort_direction", "desc"}}, 14, "Vivaan Reddy", 10}},
            {"by points, low first", {{{"sort_field", "points"}, {"sort_direction", "asc"}}, 14, "Tara Fernandes", 10}},
            {"high band", {{{"points_filter", "high"}}, 2, "Aarav Sharma", 2}},
            {"medium band", {{{"points_filter", "medium"}}, 3, "Kabir Mehta", 3}},
            {"low band", {{{"points_filter", "low"}}, 9, "Meera Nair", 9}},
            {"name, any case", {{{"search", "SHARMA"}}, 1, "Aarav Sharma", 1}},
            {"part of a phone", {{{"search", "500011"}}, 1, "Neel Kapoor", 1}},
            {"e-mail", {{{"search", "ishita.b@"}}, 1, "Ishita Banerjee", 1}},
            {"two letters", {{{"search", "ee"}}, 3, "Meera Nair", 3}},
            {"search within a band", {{{"search", "example.com"}, {"points_filter", "high"}}, 2, "Aarav Sharma", 2}},
            {"blanks around the search", {{{"search", "  Kapoor  "}}, 1, "Neel Kapoor", 1}},
            {"quotes and operators", {{{"search", "\"x\" OR a*"}}, 0, "", 0}},
            {"reserved characters", {{{"search", "a+b&c=d#e"}}, 0, "", 0}},
            {"nothing found", {{{"search", "zzzz"}}, 0, "", 0}},
        };
        for (const auto &[name, page] : rows)
            QTest::newRow(name) << page;
    }

    void customerPagesFollowSearchBandAndSort()
    {
        QFETCH(PageCase, page);
        // The query goes through get(), which encodes the values. Quotes, operators and reserved
        // characters therefore reach the server as plain search text, and those rows expect a
        // normal answer with no customers rather than an error.
        const HttpResult result = get(QStringLiteral("/api/customers"), page.query);
        QCOMPARE(result.status, 200);
        const QJsonObject customers = result.json.value("data").toObject().value("customers").toObject();
        const QJsonArray rows = customers.value("data").toArray();
        QCOMPARE(customers.value("total").toInteger(), page.total);
        // Checked before the first row is read: first() on an empty array is not allowed, and a
        // failed QCOMPARE leaves the function here.
        QCOMPARE(rows.size(), page.rowsOnPage);
        if (!page.firstName.isEmpty())
            QCOMPARE(rows.first().toObject().value("name").toString(), page.firstName);
        // The totals count every matching customer, not only the page.
        const QJsonObject stats = result.json.value("data").toObject().value("stats").toObject();
        // For the second page this compares 14 with 14 although the page has 4 rows, which tells a
        // total over the whole match from one over the page.
        QCOMPARE(stats.value("totalCustomers").toInteger(), page.total);
        // With no rows there is no first row to number, so `from` is null rather than 0 or 1, yet
        // the pager still reports one page and not zero.
        if (rows.isEmpty()) {
            QVERIFY(customers.value("from").isNull());
            QCOMPARE(customers.value("last_page").toInteger(), 1);
        }
    }

    void aPageBeyondAnyNumberIsEmpty()
    {
        // The page is the largest signed 64-bit number. Multiplying it by the page size to get an
        // offset does not fit in 64 bits, and a wrapped offset could bring back real rows, so the
        // answer has to be an empty page with the true total.
        const QJsonObject customers = get(QStringLiteral("/api/customers"), {{"page", "9223372036854775807"}})
                                          .json.value("data").toObject().value("customers").toObject();
        QCOMPARE(customers.value("total").toInteger(), 14);
        QCOMPARE(customers.value("data").toArray().size(), 0);
        QVERIFY(customers.value("from").isNull());
        // The exact number is left open, so the server may cap the page it reports. What it may
        // not do is fall back to the first page.
        QVERIFY(customers.value("current_page").toInteger() > 1);
    }

    // Fourteen customers at five a page make three pages, 5 + 5 + 4, and the second page holds
    // rows 6 to 10. The sums in `stats` cover all 14 customers whatever the page.
    void customerTotalsAndPagerFigures()
    {
        const HttpResult result = get(QStringLiteral("/api/customers"), {{"page", "2"}, {"per_page", "5"}});
        const QJsonObject data = result.json.value("data").toObject();
        const QJsonObject customers = data.value("customers").toObject();
        QCOMPARE(customers.value("current_page").toInteger(), 2);
        QCOMPARE(customers.value("last_page").toInteger(), 3);
        QCOMPARE(customers.value("per_page").toInteger(), 5);
        QCOMPARE(customers.value("from").toInteger(), 6);
        QCOMPARE(customers.value("to").toInteger(), 10);
        const QJsonObject stats = data.value("stats").toObject();
        QCOMPARE(stats.value("totalPoints").toInteger(), 6875);
        QCOMPARE(stats.value("totalRevenue").toDouble(), 145262.25);
        // 145262.25 over 14 customers is 10375.875, rounded to two decimals.
        QCOMPARE(stats.value("avgSpent").toDouble(), 10375.88);
        const QJsonObject row = customers.value("data").toArray().first().toObject();
        // Ids are sent as JSON numbers, not text, and times carry the Z of UTC.
        QVERIFY(row.value("id").isDouble());
        QVERIFY(row.value("created_at").toString().endsWith(u'Z'));
    }

    // Filters, sort fields and directions are taken from fixed choices. Anything else is answered
    // with 422 instead of being passed over for a default, and a waiter may not read the list at
    // all.
    void customerListRefusesUnknownChoices()
    {
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"points_filter", "huge"}}).status, 422);
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"sort_field", "phone; DROP TABLE customers"}}).status, 422);
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"sort_direction", "sideways"}}).status, 422);
        QCOMPARE(get(QStringLiteral("/api/customers"), {}, QStringLiteral("waiter")).status, 403);
    }

    void createdCustomersAreFoundAndPhonesStayUnique()
    {
        // The name is sent with blanks around it and must come back trimmed. A new customer starts
        // with no points, since points come from the loyalty side.
        HttpResult created = json("POST", QStringLiteral("/api/customers"),
                                  {{"name", "  Zoya Qureshi "}, {"phone", "9123456789"}, {"email", "zoya@example.com"}});
        QCOMPARE(created.status, 201);
        const QJsonObject row = created.json.value("data").toObject();
        QVERIFY(row.value("id").toInteger() > 0);
        QCOMPARE(row.value("name").toString(), QStringLiteral("Zoya Qureshi"));
        QCOMPARE(row.value("points").toInteger(), 0);
        // The new row has to be in the search at once, by a word of its name and by the last
        // digits of its phone.
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"search", "Qureshi"}}).json.value("data").toObject().value("customers").toObject().value("total").toInteger(), 1);
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"search", "6789"}}).json.value("data").toObject().value("customers").toObject().value("total").toInteger(), 1);

        const HttpResult again = json("POST", QStringLiteral("/api/customers"), {{"name", "Someone Else"}, {"phone", "9123456789"}});
        QCOMPARE(again.status, 422);
        QCOMPARE(again.json.value("message").toString(), QStringLiteral("The phone has already been taken."));
        // A phone of blanks counts as missing. The requests that follow each break one other rule:
        // no name, a malformed e-mail, and an account without the permission, which gets 403
        // rather than 422.
        QCOMPARE(json("POST", QStringLiteral("/api/customers"), {{"name", "No Phone"}, {"phone", "  "}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/customers"), {{"phone", "9000000009"}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/customers"), {{"name", "Bad Mail"}, {"phone", "9000000010"}, {"email", "nope"}}).status, 422);
        QCOMPARE(json("POST", QStringLiteral("/api/customers"), {{"name", "W"}, {"phone", "9000000011"}}, QStringLiteral("waiter")).status, 403);

        // The same phone in another tenant is that tenant's business.
        const qint64 otherTenant = db().insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Other', '2025-01-01T00:00:00Z')"));
        db().exec(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, created_at, updated_at)"
                                 " VALUES (?, 'Foreign Guest', '9000000012', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')"), {otherTenant});
        // The phone is in use by the foreign customer, yet this create succeeds: phones are unique
        // per tenant. The search after it finds nobody, so the foreign row is not shown here
        // either.
        QCOMPARE(json("POST", QStringLiteral("/api/customers"), {{"name", "Local Guest"}, {"phone", "9000000012"}}).status, 201);
        QCOMPARE(get(QStringLiteral("/api/customers"), {{"search", "Foreign"}}).json.value("data").toObject().value("customers").toObject().value("total").toInteger(), 0);
    }

    void pointsAreTheLoyaltyBalance()
    {
        // Asks the server anew on each call, so that every reading shows the points after the
        // latest adjustment and not a copy from the start.
        const auto aarav = [&] {
            return get(QStringLiteral("/api/customers"), {{"search", "Aarav"}}).json.value("data").toObject().value("customers").toObject()
                .value("data").toArray().first().toObject();
        };
        const qint64 id = aarav().value("id").toInteger();
        QCOMPARE(aarav().value("points").toInteger(), 1850);
        // 1850 points and 50 more make 1900. The figure must be the same on the customer row and
        // in the loyalty balance, which are two separate replies.
        QCOMPARE(json("POST", QStringLiteral("/api/loyalty/adjust"), {{"customer_id", id}, {"points", 50}, {"reason", "Birthday"}}).status, 200);
        QCOMPARE(aarav().value("points").toInteger(), 1900);
        const QJsonObject balance = m_client->get(QStringLiteral("/api/loyalty/customers/%1/balance").arg(id), m_accounts.value("admin"))
                                        .json.value("data").toObject();
        QCOMPARE(balance.value("balance").toInteger(), 1900);
        QCOMPARE(balance.value("recent_transactions").toArray().size(), 2);
        // One adjustment is bounded either way.
        for (const qint64 points : {qint64(100001), qint64(-100001), std::numeric_limits<qint64>::max()})
            QCOMPARE(json("POST", QStringLiteral("/api/loyalty/adjust"), {{"customer_id", id}, {"points", points}, {"reason", "Huge"}}).status, 422);
        // The bound itself is allowed: 1900 + 100000 = 101900. The sum also shows that the three
        // refused adjustments before it left nothing behind, and that the bound holds for one
        // adjustment and not for the balance.
        QCOMPARE(json("POST", QStringLiteral("/api/loyalty/adjust"), {{"customer_id", id}, {"points", 100000}, {"reason", "Top"}}).status, 200);
        QCOMPARE(aarav().value("points").toInteger(), 101900);
    }

    // ------------------------------------------------------------ reservations

    void reservationsAreReadDayByDayInTimeOrder()
    {
        const QJsonArray todays = day(today());
        QCOMPARE(todays.size(), 4);
        QStringList times;
        for (const QJsonValue &row : todays)
            times << row.toObject().value("time").toString();
        // Times are compared as an ordered list, so the order of the rows is checked along with
        // their values.
        QCOMPARE(times, (QStringList{"12:30", "13:15", "19:00", "20:30"}));
        QCOMPARE(day(tomorrow()).size(), 2);
        // Without a date the server takes its own today: four rows, where tomorrow has two. A date
        // in any form but ISO, such as 17/05/2024, is refused rather than guessed at.
        QCOMPARE(get(QStringLiteral("/api/reservations"), {}).json.value("data").toArray().size(), 4);
        QCOMPARE(get(QStringLiteral("/api/reservations"), {{"date", "17/05/2024"}}).status, 422);
        QCOMPARE(get(QStringLiteral("/api/reservations"), {}, QStringLiteral("waiter")).status, 403);

        const QJsonObject stats = get(QStringLiteral("/api/reservations/stats"), {}).json.value("data").toObject();
        // The statuses add up to the total: 2 pending, 1 confirmed, 1 seated and 0 completed make
        // the 4 bookings of today.
        QCOMPARE(stats.value("total").toInteger(), 4);
        QCOMPARE(stats.value("pending").toInteger(), 2);
        QCOMPARE(stats.value("confirmed").toInteger(), 1);
        QCOMPARE(stats.value("seated").toInteger(), 1);
        QCOMPARE(stats.value("completed").toInteger(), 0);
    }

    void bookingsAreCreatedEditedAndMoved()
    {
        const HttpResult created = json("POST", QStringLiteral("/api/reservations"), booking());
        QCOMPARE(created.status, 201);
        const qint64 id = created.json.value("data").toObject().value("id").toInteger();
        QVERIFY(id > 0);
        QCOMPARE(created.json.value("data").toObject().value("status").toString(), QStringLiteral("Pending"));
        // Two seeded bookings and the new one. The same count drops back to 2 at the end, once the
        // booking has moved to the day after.
        QCOMPARE(day(tomorrow()).size(), 3);

        // Null clears the e-mail and the notes; a move changes the day's lists.
        const QString later = QDate::fromString(tomorrow(), Qt::ISODate).addDays(1).toString(Qt::ISODate);
        // An edit changes just the keys it sends. The customer name is left out here and must
        // still be there afterwards, while an explicit null empties a field. The time may carry
        // seconds, and "19:30:00" reads back as "19:30".
        const HttpResult edited = json("PUT", QStringLiteral("/api/reservations/%1").arg(id),
                                       {{"email", QJsonValue::Null}, {"notes", QJsonValue::Null}, {"date", later}, {"time", "19:30:00"}});
        QCOMPARE(edited.status, 200);
        const QJsonObject moved = day(later).first().toObject();
        QVERIFY(moved.value("email").isNull());
        QVERIFY(moved.value("notes").isNull());
        QCOMPARE(moved.value("time").toString(), QStringLiteral("19:30"));
        QCOMPARE(moved.value("customer_name").toString(), QStringLiteral("Ravi Menon"));
        QCOMPARE(day(tomorrow()).size(), 2);
    }

    void bookingRulesAreChecked_data()
    {
        // A row names one key of booking() and the value to put there. The column is a QJsonValue
        // so that null, numbers and text can be sent as they are, for instance a party size given
        // as "many".
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("no name") << "customer_name" << QJsonValue(QJsonValue::Null);
        QTest::newRow("blank phone") << "phone" << QJsonValue("   ");
        QTest::newRow("party of 0") << "party_size" << QJsonValue(0);
        QTest::newRow("party as text") << "party_size" << QJsonValue("many");
        QTest::newRow("no such day") << "date" << QJsonValue("2025-02-30");
        QTest::newRow("12-hour time") << "time" << QJsonValue("7:30 PM");
        QTest::newRow("hour 24") << "time" << QJsonValue("24:00");
        QTest::newRow("mail without @") << "email" << QJsonValue("ravi");
    }

    void bookingRulesAreChecked()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject body = booking();
        // insert() replaces the valid value and leaves the rest alone. Since the untouched booking
        // is accepted in bookingsAreCreatedEditedAndMoved(), a 422 here comes from this key.
        body.insert(key, value);
        QCOMPARE(json("POST", QStringLiteral("/api/reservations"), body).status, 422);
    }

    void statusesAreTheSixAndStayInTheBranch()
    {
        const qint64 id = day(today()).first().toObject().value("id").toInteger();
        const QString path = QStringLiteral("/api/reservations/%1/status").arg(id);
        // The statuses follow one another without a fixed path: even a completed, cancelled or
        // missed booking may be changed again. The list ends on Pending.
        for (const QString &status : QStringList{"Confirmed", "Seated", "Completed", "Cancelled", "No-show", "Pending"}) {
            const HttpResult changed = json("PATCH", path, {{"status", status}});
            QCOMPARE(changed.status, 200);
            QCOMPARE(changed.json.value("data").toObject().value("status").toString(), status);
        }
        // Statuses are matched with their case, so "seated" is as unknown as "Arrived".
        QCOMPARE(json("PATCH", path, {{"status", "seated"}}).status, 422);
        QCOMPARE(json("PATCH", path, {{"status", "Arrived"}}).status, 422);
        QCOMPARE(json("PATCH", path, {{"status", "Seated"}}, QStringLiteral("waiter")).status, 403);

        // Another branch's booking, a temporary id and an unknown id are refused for good.
        const qint64 elsewhere = db().scalar(QStringLiteral("SELECT id FROM reservations WHERE branch_id = ?"), {riverside()}).toLongLong();
        const QString before = db().scalar(QStringLiteral("SELECT status FROM reservations WHERE id = ?"), {elsewhere}).toString();
        QCOMPARE(json("PATCH", QStringLiteral("/api/reservations/%1/status").arg(elsewhere), {{"status", "Seated"}}, "manager").status, 422);
        QCOMPARE(json("PUT", QStringLiteral("/api/reservations/%1").arg(elsewhere), {{"party_size", 2}}, "manager").status, 422);
        // A negative id, as made up by a client before the server has given one, gets the same 422
        // as an id that no row has.
        QCOMPARE(json("PUT", QStringLiteral("/api/reservations/-1712345678901234"), {{"party_size", 2}}).status, 422);
        QCOMPARE(json("PATCH", QStringLiteral("/api/reservations/999999/status"), {{"status", "Seated"}}).status, 422);
        QCOMPARE(db().scalar(QStringLiteral("SELECT status FROM reservations WHERE id = ?"), {elsewhere}).toString(), before);
    }

    // ------------------------------------------------------------ schema

    void anOlderDatabaseGainsGuestsAndIndexesItsCustomers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("guests.sqlite"));
        {
            // Opening a new file brings it to the latest schema, and the statements below take it
            // back to an earlier state. The inner block closes this connection before the file is
            // opened again for the upgrade.
            Database old(path);
            old.open();
            for (const char *drop : {"DROP TABLE customers_search", "DROP TABLE customers", "DROP TABLE reservations"})
                old.exec(QString::fromLatin1(drop));
            // The schema number SQLite keeps in the file itself. Setting it back to 7 makes the
            // next open() treat the later steps as still to be done.
            old.exec(QStringLiteral("PRAGMA user_version = 7"));
            // Dropping a table removes only the triggers that belong to that table, so these two
            // have to be dropped by name.
            for (const char *trigger : {"loyalty_accounts_points_insert", "loyalty_accounts_points_update"})
                old.exec(QStringLiteral("DROP TRIGGER %1").arg(QString::fromLatin1(trigger)));
            old.exec(QStringLiteral("INSERT INTO tenants (id, name, created_at) VALUES (1, 'T', '2025-01-01T00:00:00.000Z')"));
            // A customers table that an earlier step of another build already made, with a row.
            old.exec(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id INTEGER NOT NULL,"
                                    " name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT, points INTEGER NOT NULL DEFAULT 0,"
                                    " total_spent_paise INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"));
            // The row is written while no search table exists, so nothing has indexed it. Finding
            // it later shows that the upgrade indexes customers already there, not only those
            // added afterwards.
            old.exec(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, created_at, updated_at)"
                                    " VALUES (1, 'Early Guest', '9111111111', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')"));
        }
        Database upgraded(path);
        upgraded.open();
        QCOMPARE(upgraded.schemaVersion(), Database::LatestSchemaVersion);
        // The inner quotes make "Early" a phrase for the full-text match, and the count of 1 means
        // the customer was indexed once, not twice.
        QCOMPARE(upgraded.scalar(QStringLiteral("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH '\"Early\"'")).toInt(), 1);
        // Besides counting, this query would fail if the upgrade had not made the reservations
        // table again.
        QCOMPARE(upgraded.scalar(QStringLiteral("SELECT COUNT(*) FROM reservations")).toInt(), 0);
        // Its customers' short searches are counted too.
        QCOMPARE(upgraded.scalar(QStringLiteral("SELECT SUM(customers) FROM customer_search_grams WHERE gram = 'ea'")).toInt(), 1);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included at the
// end, after the class is complete.
BRIVANTA_TEST_GUILESS_MAIN(TestServerGuests)
#include "tst_server_guests.moc"

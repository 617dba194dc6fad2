// The customer search of the backend stand-in against a reference: whichever
// index answers a search (the trigram index, the grams of short searches, a scan of
// the lowered text, the sort's own order), the totals, the page and its order are
// what a scan of every customer finds, also after customers changed and went.

#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/server_test_client.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {
// Compares the customer search endpoint with a plain reference worked out in memory.
// initTestCase() seeds the database, adds, changes and deletes customers through SQL, and only
// then starts the server and signs in the admin. Each data row is a set of query parameters; the
// test applies the same filter, sort and paging to the tenant's customers and compares total,
// points and the ids in order. All rows share the one server and only read from it, so they can
// run alone or in any order.
const QString CustomerSearchPassword = QStringLiteral("customer-search-pass");
using SearchQuery = QList<QPair<QString, QString>>;
} // namespace

class TestServerCustomerSearch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendServer> m_server;
    // Built on *m_server, so it is created after the server and released before it.
    std::unique_ptr<ServerTestClient> m_client;
    SeedResult m_seed;
    Headers m_admin;

    Database &db() { return m_server->database(); }

private Q_SLOTS:
    // One fixture for every case: enough customers that the densest searches are
    // answered by a walk of the sort's index and the sparse ones by a sort.
    void initTestCase()
    {
        BackendServerOptions options;
        options.passwordIterations = 8;
        m_server = std::make_unique<BackendServer>(options);
        m_seed = seedDemo(*m_server, SeedOptions{CustomerSearchPassword, {}, {}});
        // Names, phones and addresses of every kind: cases, LIKE wildcards, no e-mail,
        // equal figures (ties are broken by id).
        const QStringList first{"Priya", "RAHUL", "anita", "Qzara", "Arjun", "Kavya", "50%_off", "Back\\slash", "Rohan", "Meena"};
        // Ten first names and eight last names give 80 different names, so each occurs 15 times
        // among the 1200 rows. Mixed case, "%", "_", a backslash and an apostrophe are included on
        // purpose.
        const QStringList last{"Sharma", "Iyer", "NAIR", "Reddy", "d'Souza", "Patel", "Khan", "Menon"};
        // One transaction for all inserts, so that the 1200 rows are committed together and not
        // one by one.
        db().transaction([&] {
            for (int i = 0; i < 1200; ++i) {
                db().exec(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at,"
                                         " updated_at) VALUES (?, ?, ?, ?, ?, ?, '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')"),
                          {m_seed.tenantId, first.at(i % first.size()) + u' ' + last.at(i / first.size() % last.size()),
                           QStringLiteral("9%1").arg(812000000 + i * 7919 % 1000000), i % 3 == 0 ? QVariant()
                                                                                                : QVariant(QStringLiteral("g%1@example.org").arg(i)),
                           i * 37 % 2100, qint64(i % 17) * 2500});
            }
        });
        // Customers change and go: points move between bands (as the loyalty ledger
        // moves them), names and figures change, some are removed.
        db().exec(QStringLiteral("UPDATE loyalty_accounts SET balance = balance + 600 WHERE tenant_id = ?"), {m_seed.tenantId});
        // Moves some customers to another band: 500 points become 3500 % 2100 = 1400, from medium
        // to high.
        db().exec(QStringLiteral("UPDATE customers SET points = (points * 7) % 2100 WHERE id % 5 = 0"));
        // Gives existing customers new text to be found by, and the extra 99 takes their spending
        // out of the steps of 2500.
        db().exec(QStringLiteral("UPDATE customers SET name = name || ' Qz', total_spent_paise = total_spent_paise + 99 WHERE id % 11 = 0"));
        // Deleting comes last, so rows that were changed just before are among those an index has
        // to forget.
        db().exec(QStringLiteral("DELETE FROM customers WHERE id % 13 = 0"));

        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
        m_admin = ServerTestClient::bearer(m_client->login(demo::AdminEmail, CustomerSearchPassword));
    }

    void cleanupTestCase()
    {
        // The client goes first because it was built on the server.
        m_client.reset();
        m_server.reset();
    }

    void searchesFindWhatAScanOfEveryCustomerFinds_data()
    {
        QTest::addColumn<SearchQuery>("query");
        using Query = SearchQuery;
        // Parameters left out of a row are not sent, so these cases also check the server's
        // defaults for sorting, page and page size.
        QTest::newRow("one letter, nearly everyone") << Query{{"search", "a"}};
        QTest::newRow("one letter, deep page") << Query{{"search", "A"}, {"page", "40"}};
        QTest::newRow("one letter, by name") << Query{{"search", "r"}, {"sort_field", "name"}, {"sort_direction", "asc"}};
        QTest::newRow("two letters, a few") << Query{{"search", "qz"}};
        QTest::newRow("two letters, some, by points") << Query{{"search", "Ri"}, {"sort_field", "points"}, {"sort_direction", "asc"}};
        QTest::newRow("two letters in a band") << Query{{"search", "an"}, {"points_filter", "medium"}};
        // "%", "_" and the backslash must match only themselves. Taken as a LIKE pattern, "%"
        // would match every customer.
        QTest::newRow("a wildcard of LIKE") << Query{{"search", "%"}};
        QTest::newRow("another wildcard") << Query{{"search", "_o"}};
        QTest::newRow("the escape character") << Query{{"search", "\\"}};
        QTest::newRow("three letters, many") << Query{{"search", "pri"}};
        QTest::newRow("three letters, many, late page") << Query{{"search", "PRI"}, {"page", "9"}, {"sort_field", "name"}};
        QTest::newRow("digits, a few") << Query{{"search", "9812"}};
        QTest::newRow("an address") << Query{{"search", "EXAMPLE.org"}, {"points_filter", "high"}};
        QTest::newRow("every match on one page") << Query{{"search", "ar"}, {"per_page", "-1"}};
        QTest::newRow("no search, high band") << Query{{"points_filter", "high"}, {"page", "3"}};
        QTest::newRow("no search, deep page") << Query{{"page", "100"}, {"sort_direction", "asc"}};
    }

    // Works out the expected answer from all rows of the tenant with simple string and number
    // comparisons, then sends the same query over HTTP.
    void searchesFindWhatAScanOfEveryCustomerFinds()
    {
        // The alias SearchQuery is needed here: the comma inside QList<QPair<QString, QString>>
        // would split the macro's arguments.
        QFETCH(SearchQuery, query);
        struct Row { qint64 id; QString name, phone, email; qint64 points, spent; };
        QList<Row> everyone;
        // COALESCE turns a missing e-mail into an empty text, which no search term matches.
        QSqlQuery all = db().exec(QStringLiteral("SELECT id, name, phone, COALESCE(email, ''), points, total_spent_paise FROM customers"
                                                 " WHERE tenant_id = ?"), {m_seed.tenantId});
        while (all.next())
            everyone.append({all.value(0).toLongLong(), all.value(1).toString(), all.value(2).toString(), all.value(3).toString(),
                             all.value(4).toLongLong(), all.value(5).toLongLong()});
        QHash<QString, QString> asked;
        for (const auto &[key, value] : query)
            asked.insert(key, value);
        // The term and the fields are both lowered, so "PRI" finds "Priya". An empty term matches
        // everyone.
        const QString search = asked.value("search").toLower();
        const QString band = asked.value("points_filter", "all");
        QList<Row> matches;
        for (const Row &row : everyone) {
            const bool found = search.isEmpty() || row.name.toLower().contains(search) || row.phone.toLower().contains(search)
                               || row.email.toLower().contains(search);
            // The bounds belong to the medium band: 499 is low, 500 and 1000 are medium, 1001 is
            // high.
            const bool inBand = band == "all" || (band == "high" && row.points > 1000)
                                || (band == "medium" && row.points >= 500 && row.points <= 1000) || (band == "low" && row.points < 500);
            if (found && inBand)
                matches.append(row);
        }
        // The fallbacks here and below (total spent, descending, 10 per page, page 1) must stay
        // equal to the server's, because the request carries only what the row names.
        const QString field = asked.value("sort_field", "total_spent");
        const bool descending = asked.value("sort_direction", "desc") == "desc";
        std::sort(matches.begin(), matches.end(), [&](const Row &a, const Row &b) {
            const int byField = field == "name" ? a.name.toLower().compare(b.name.toLower())
                                : field == "points" ? (a.points > b.points) - (a.points < b.points)
                                                    : (a.spent > b.spent) - (a.spent < b.spent);
            // Equal figures are ordered by id, which is unique, so the order is fully determined
            // even though std::sort is not stable. Descending order turns the ids round as well:
            // among equal spenders the highest id comes first.
            const int order = byField != 0 ? byField : (a.id > b.id) - (a.id < b.id);
            return descending ? order > 0 : order < 0;
        });
        const int perPage = asked.value("per_page", "10").toInt();
        const int page = asked.value("page", "1").toInt();
        // A negative page size shows every match. Otherwise page 9 of 10 rows starts at index 80,
        // and mid() cuts off at the end of the list.
        const QList<Row> shown = perPage < 0 ? matches : matches.mid((page - 1) * perPage, perPage);
        // Summed over all matches, not just the page shown, as the endpoint's "totalPoints" is.
        qint64 points = 0;
        for (const Row &row : matches)
            points += row.points;

        QUrlQuery asQuery;
        // The values are percent-encoded before they enter the query, so that "%" travels as "%25"
        // and is not read as the start of an escape.
        for (const auto &[key, value] : query)
            asQuery.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        const HttpResult result = m_client->get(QStringLiteral("/api/customers"), m_admin, asQuery);
        QCOMPARE(result.status, 200);
        const QJsonObject data = result.json.value("data").toObject();
        QCOMPARE(data.value("customers").toObject().value("total").toInteger(), matches.size());
        QCOMPARE(data.value("stats").toObject().value("totalPoints").toInteger(), points);
        QList<qint64> ids;
        for (const QJsonValue &row : data.value("customers").toObject().value("data").toArray())
            ids << row.toObject().value("id").toInteger();
        QList<qint64> expected;
        for (const Row &row : shown)
            expected << row.id;
        // Comparing the lists of ids checks the choice of rows, the page and the order in one go.
        QCOMPARE(ids, expected);
        QVERIFY2(!matches.isEmpty() || search == "qz", "each case finds someone");
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerCustomerSearch)
#include "tst_server_customer_search.moc"

// The customer and reservation records: the list reader with missing pieces and
// camel-case totals, the query's parameters and their encoding, its equality and
// its cache key (fixed across runs), and the strict reservation readers.

#include <QSignalSpy>
#include <QTest>

#include "core/network/http_client.h"
#include "features/crm/models/customer_models.h"
#include "features/crm/models/reservation_models.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

// Lets a CustomerQuery travel through the test table columns. It has to stand at global scope,
// outside the unnamed namespace, because it specialises a global Qt template.
Q_DECLARE_METATYPE(brivanta::CustomerQuery)

namespace {

//! JSON written with single quotes (kept readable inside C++ strings).
QByteArray J(const char *text)
{
    // Each single quote is replaced, so a test text cannot contain an apostrophe of its own.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

// Feeds literal JSON to the readers and compares the resulting records, with no backend or
// application behind it. The customer reader forgives missing parts and numbers written as text,
// while the reservation reader refuses most wrong types; the two sets of tests mark where each
// line is drawn. The query tests cover the text sent to the backend and the key under which a page
// is cached.
class TestCrmModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listReaderToleratesMissingPieces_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("revenue");
        // Numbers and numbers in quotes are mixed on purpose. The list has 2 rows while total is
        // 21, so the total must come from the paging fields and not from counting rows.
        QTest::newRow("full") << QByteArray(J("{'customers':{'data':[{'id':1,'name':'A','phone':'1'},{'id':'2','points':'40'}],"
                "'current_page':1,'last_page':'3','per_page':10,'total':21,'from':1,'to':2},"
                "'stats':{'totalCustomers':21,'totalPoints':'900','totalRevenue':'1500.5','avgSpent':71.45}}"))
                              << 2 << qint64(21) << 1500.5;
        QTest::newRow("customers missing") << QByteArray(J("{'stats':{'totalRevenue':10}}")) << 0 << qint64(0) << 10.0;
        QTest::newRow("stats missing") << QByteArray(J("{'customers':{'data':[{'id':1}],'total':1}}")) << 1 << qint64(1) << 0.0;
        // A part of the wrong kind counts as a missing part: an array for customers and a text for
        // stats both give the empty defaults.
        QTest::newRow("parts not objects") << QByteArray(J("{'customers':[1,2],'stats':'none'}")) << 0 << qint64(0) << 0.0;
        // Of four entries only the object with id 5 becomes a row. The total stays 4, as stated by
        // the data.
        QTest::newRow("rows not objects skipped") << QByteArray(J("{'customers':{'data':[1,'x',null,{'id':5}],'total':4}}")) << 1
                                                  << qint64(4) << 0.0;
        // The 99 under the snake-case name is ignored, and the null under the right name reads as
        // 0.
        QTest::newRow("snake-case totals are not read") << QByteArray(J("{'stats':{'total_revenue':99,'totalRevenue':null}}")) << 0
                                                        << qint64(0) << 0.0;
        QTest::newRow("data null") << QByteArray("null") << 0 << qint64(0) << 0.0;
    }

    void listReaderToleratesMissingPieces()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, rows);
        QFETCH(qint64, total);
        QFETCH(double, revenue);
        const CustomerListResponse page = CustomerListResponse::fromJson(Json::parse(data));
        QCOMPARE(page.customers.size(), rows);
        QCOMPARE(page.pagination.total, total);
        QCOMPARE(page.stats.totalRevenue, revenue);
    }

    void customerRowsReadLenientNumbersAndStrictTexts()
    {
        // Quoted numbers are read, with the grouping comma dropped: '1,500.50' becomes 1500.5. The
        // total is left out of the paging fields and turns up as the 0 in the comparison below.
        const CustomerListResponse page = CustomerListResponse::fromJson(Json::parse(
            J("{'customers':{'data':[{'id':'7','name':null,'phone':null,'email':null,'points':'250','total_spent':'1,500.50',"
                "'created_at':'2025-03-05T10:00:00Z','updated_at':null}],'current_page':'2','last_page':3,'from':11,'to':11}}")));
        const CustomerSummary row = page.customers.first();
        QCOMPARE(row.id, 7);
        QCOMPARE(row.name, QString());
        QCOMPARE(row.phone, QString());
        // A null name or phone becomes an empty text, but a null e-mail stays absent.
        QVERIFY(!row.email);
        QCOMPARE(row.points, 250);
        QCOMPARE(row.totalSpent, 1500.5);
        QCOMPARE(row.createdAt, u"2025-03-05T10:00:00Z"_s);
        QCOMPARE(page.pagination, (CustomerPagination{2, 3, 0, 11, 11}));
        const CustomerStats stats = CustomerListResponse::fromJson(Json::parse(
            J("{'stats':{'totalCustomers':'12','totalPoints':6555,'totalRevenue':141112.25,'avgSpent':'11759.35'}}"))).stats;
        QCOMPARE(stats, (CustomerStats{12, 6555, 141112.25, 11759.35}));

        // Texts get no such leniency: one wrong type in one row makes the whole list fail. The
        // last case marks a fine line: customers of the wrong kind is tolerated, but data inside
        // it must be a list.
        for (const QByteArray &bad : {J("{'customers':{'data':[{'name':5}]}}"), J("{'customers':{'data':[{'email':true}]}}"),
                                J("{'customers':{'data':[{'updated_at':1}]}}"), J("{'customers':{'data':{'id':1}}}")}) {
            QVERIFY_THROWS_EXCEPTION(JsonError, CustomerListResponse::fromJson(Json::parse(bad)));
        }
    }

    void queryParametersKeepTheirOrderAndText_data()
    {
        QTest::addColumn<CustomerQuery>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << CustomerQuery{}
                                 << u"page=1&per_page=10&points_filter=all&sort_field=total_spent&sort_direction=desc"_s;
        // Three spaces trim to nothing, and the parameter is then dropped altogether instead of
        // being sent as an empty search.
        QTest::newRow("blank search left out") << CustomerQuery{.search = u"   "_s}
                                               << u"page=1&per_page=10&points_filter=all&sort_field=total_spent&sort_direction=desc"_s;
        // The search keeps its place between per_page and points_filter; the comparison is by
        // text, so a changed order fails.
        QTest::newRow("search trimmed") << CustomerQuery{.page = 3, .search = u"  ravi "_s, .pointsFilter = u"high"_s,
                                                         .sortField = CustomerSortField::name, .sortDirection = CustomerSortDirection::asc}
                                        << u"page=3&per_page=10&search=ravi&points_filter=high&sort_field=name&sort_direction=asc"_s;
        QTest::newRow("points") << CustomerQuery{.sortField = CustomerSortField::points}
                                << u"page=1&per_page=10&points_filter=all&sort_field=points&sort_direction=desc"_s;
        // Reserved characters of a query string are percent-encoded, so the
        // search can neither add nor change a parameter.
        QTest::newRow("reserved characters") << CustomerQuery{.search = u"a+b&page=9#x y%"_s}
                                             << u"page=1&per_page=10&search=a%2Bb%26page%3D9%23x%20y%25&points_filter=all"
                                                u"&sort_field=total_spent&sort_direction=desc"_s;
        // Each of the six code points takes three UTF-8 bytes, hence eighteen escapes.
        QTest::newRow("non-latin") << CustomerQuery{.search = u"प्रिया"_s}
                                   << u"page=1&per_page=10&search=%E0%A4%AA%E0%A5%8D%E0%A4%B0%E0%A4%BF%E0%A4%AF%E0%A4%BE"
                                      u"&points_filter=all&sort_field=total_spent&sort_direction=desc"_s;
    }

    void queryParametersKeepTheirOrderAndText()
    {
        QFETCH(CustomerQuery, query);
        QFETCH(QString, expected);
        // Only resolve() is called, which builds an address and sends nothing, so no network
        // object is needed.
        const HttpClient client(nullptr, HttpClientOptions{.baseUrl = QUrl(u"http://127.0.0.1:1/api"_s)});
        const QUrl url = client.resolve(u"/customers"_s, query.toQueryParameters());
        // Takes everything after the first question mark. The full encoding keeps the escapes
        // visible; a decoded form would hide a missing one.
        QCOMPARE(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)).section(u'?', 1), expected);
    }

    void equalityAndCacheKeyCoverAllSixValues()
    {
        const CustomerQuery base;
        // Each entry differs from the default. The single space counts as different although a
        // blank search is not sent, so equality goes by the raw values. The last two would both
        // join to "10all".
        const QList<CustomerQuery> others = {
            {.page = 2},
            {.perPage = 20},
            {.search = u" "_s},
            {.search = u"a"_s},
            {.pointsFilter = u"low"_s},
            {.sortField = CustomerSortField::name},
            {.sortDirection = CustomerSortDirection::asc},
            // Values that would run together in a naive concatenation.
            {.search = u"1"_s, .pointsFilter = u"0all"_s},
            {.search = u"10"_s, .pointsFilter = u"all"_s},
        };
        QSet<qint64> codes{base.hashCode()};
        for (const CustomerQuery &other : others) {
            QVERIFY(!(other == base));
            // Unequal queries must also be ordered one way or the other; a comparison that skipped
            // a field would find neither one less.
            QVERIFY(base < other || other < base);
            codes.insert(other.hashCode());
        }
        // Nine variants and the default make ten codes; a single collision would leave fewer.
        QCOMPARE(codes.size(), others.size() + 1);
        QCOMPARE(CustomerQuery{}.hashCode(), base.hashCode());
        QVERIFY(base.hashCode() >= 0);
        // The key of the default page is fixed: pages cached by an earlier run
        // (or another process) are found under it.
        QCOMPARE(base.hashCode(), DefaultQueryHash);
    }

    void enumerationsHaveTheirWireAndLogNames()
    {
        // The wire name goes into the request and differs from the enumerator's spelling;
        // toString() keeps that spelling and puts the type in front.
        QCOMPARE(wireName(CustomerSortField::totalSpent), u"total_spent"_s);
        QCOMPARE(toString(CustomerSortField::totalSpent), u"CustomerSortField.totalSpent"_s);
        QCOMPARE(toString(CustomerSortDirection::asc), u"CustomerSortDirection.asc"_s);
    }

    void reservationReaderDefaultsAndChecks()
    {
        // Party size and status are absent and take their defaults, 1 and pending. The table
        // number is the lenient field: the number 12 becomes the text "12".
        const Reservation r = Reservation::fromJson(Json::parseMap(J("{'id':4,'customer_name':null,'date':'2024-05-17','table_number':12}")));
        QCOMPARE(r.partySize, 1);
        QCOMPARE(r.status, ReservationStatuses::pending);
        QCOMPARE(r.customerName, QString());
        QCOMPARE(r.tableNumber, u"12"_s);
        // An empty table number is still a value, while null in the next check means there is
        // none.
        QCOMPARE(Reservation::fromJson(Json::parseMap(J("{'id':4,'table_number':''}"))).tableNumber, QString(u""_s));
        QVERIFY(!Reservation::fromJson(Json::parseMap(J("{'id':4,'table_number':null}"))).tableNumber);
        // The status is kept as written, with no change of case.
        QCOMPARE(Reservation::fromJson(Json::parseMap(J("{'id':4,'status':'seated'}"))).status, u"seated"_s);

        // Here '4' and 4.0 are both refused as an id, and so is a missing one. A number is no text
        // for the time, and a text is no number for table_id, unlike the table number above.
        for (const QByteArray &bad : {J("{'id':'4'}"), J("{'id':4.0}"), J("{}"), J("{'id':4,'party_size':'2'}"), J("{'id':4,'time':1930}"),
                                J("{'id':4,'email':false}"), J("{'id':4,'table_id':'3'}")}) {
            QVERIFY_THROWS_EXCEPTION(JsonError, Reservation::fromJson(Json::parseMap(bad)));
        }
        const ReservationStats stats = ReservationStats::fromJson(Json::parseMap(J("{'total':4,'pending':null,'seated':1}")));
        QCOMPARE(stats.total, 4);
        // A null count and one that is left out are both absent, not 0.
        QVERIFY(!stats.pending);
        QVERIFY(!stats.confirmed);
        QVERIFY_THROWS_EXCEPTION(JsonError, ReservationStats::fromJson(Json::parseMap(J("{'total':'4'}"))));
    }

private:
    // Adding a value to the query or changing how it is hashed alters this number, and pages
    // stored under the old one are then no longer found.
    static constexpr qint64 DefaultQueryHash = 7811949061573885352;
};

BRIVANTA_TEST_GUILESS_MAIN(TestCrmModels)
#include "tst_crm_models.moc"

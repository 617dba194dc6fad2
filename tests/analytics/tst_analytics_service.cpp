// Today's figures and the sales trend against the in-process stand-in: the
// readers over replies the stand-in is told to send, the zone offset taken
// from the clock at each read, the stored copies answering offline (and never
// for another branch), a reply that does not read leaving the stored copy
// usable, and the offline patch keeping the trend to the days it claims.

#include <QTest>
#include <QTimeZone>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_provider.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/providers/offline_order_analytics.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

FaultRule analyticsReply(const QString &path, const QByteArray &body)
{
    FaultRule rule;
    rule.method = u"GET"_s;
    rule.path = QRegularExpression(u"^/api"_s + QRegularExpression::escape(path) + u'$');
    rule.status = 200;
    rule.body = body;
    rule.times = 1;
    return rule;
}

// The data goes in unchanged, so "null" gives "data":null, which is a different case from an
// object without fields.
QByteArray envelope(const QByteArray &data)
{
    return R"({"success":true,"data":)" + data + "}";
}

// A missing value shows as "-", so a row can tell it from an empty string.
QString text(const std::optional<QString> &value) { return value.value_or(u"-"_s); }

//! A part of the summary as one line, so a table row names what it expects.
QString describeSummary(const AnalyticsSummary &s, const QString &part)
{
    QStringList rows;
    if (part == u"figures") {
        return u"%1 %2 %3 %4 %5 %6 %7 %8"_s.arg(s.salesToday).arg(s.ordersToday).arg(s.averageOrderValueToday).arg(s.totalItemsSoldToday)
            .arg(s.lowStockCount).arg(s.cancelledOrdersToday).arg(s.cancellationRateToday).arg(s.digitalPaymentShareToday);
    }
    if (part == u"top") {
        // Both texts go into one arg call, which fills the two places in a single pass, so a "%"
        // in a name cannot be taken for a place to fill.
        for (const TopItem &i : s.topItems)
            rows << u"%1 %2 %3 %4"_s.arg(i.menuItemId).arg(i.totalSold).arg(text(i.menuItemName), text(i.categoryName));
    } else if (part == u"categories") {
        for (const CategorySale &c : s.salesByCategory)
            rows << u"%1 %2"_s.arg(c.name).arg(c.value);
    } else if (part == u"hours") {
        for (const HourlyTraffic &h : s.hourlyTraffic)
            rows << u"%1 %2 %3"_s.arg(h.hour).arg(h.count).arg(h.total);
    } else if (part == u"payments") {
        for (const PaymentMethodStat &p : s.paymentMethods)
            rows << u"%1 %2"_s.arg(p.paymentMethod).arg(p.count);
    } else if (part == u"types") {
        for (const OrderBreakdown &t : s.orderTypeBreakdown)
            rows << u"%1 %2"_s.arg(t.label).arg(t.count);
    } else if (part == u"staff") {
        for (const WaiterPerformance &w : s.waiterPerformance)
            rows << u"%1 %2 %3"_s.arg(w.name).arg(w.count).arg(w.revenue);
    } else if (part == u"peak") {
        // The peak is optional, and "none" keeps its absence apart from an hour 0 without orders.
        return s.peakHour ? u"%1 %2 %3"_s.arg(s.peakHour->hour).arg(s.peakHour->count).arg(s.peakHour->total) : u"none"_s;
    }
    // An empty list gives an empty string, and so does a part name that is not handled above.
    return rows.join(u'|');
}

// An absent date shows as "-" but an empty label as nothing, which leaves two spaces in a row: "-
// 2 0 0" is a day with neither date nor label and a total of 2.
QString describeTrend(const QList<SalesTrendPoint> &points)
{
    QStringList rows;
    for (const SalesTrendPoint &p : points)
        rows << u"%1 %2 %3 %4 %5"_s.arg(text(p.date), p.label).arg(p.total).arg(p.orderCount).arg(p.avgOrderValue);
    return rows.join(u'|');
}

// Stands for a day with a single order, so the average equals the total.
JsonMap trendRow(const QString &date, double total)
{
    return SyncTest::map({{u"date"_s, date}, {u"label"_s, u"x"_s}, {u"total"_s, total}, {u"order_count"_s, 1}, {u"avg_order_value"_s, total}});
}

//! A staff row as cached: the id only when given (0: none).
JsonMap staffRow(qint64 userId, const QString &name, int count, double revenue)
{
    // The count is stored under both names, so the same row can be given to the waiter merge, read
    // back by "count", and to the staff merge, read back by "order_count".
    JsonMap row = SyncTest::map({{u"name"_s, name}, {u"count"_s, count}, {u"order_count"_s, count}, {u"revenue"_s, revenue}});
    // The key is left out altogether instead of being stored as 0, as a row without an id is a
    // case of its own in the merge.
    if (userId > 0)
        row.insert(u"user_id"_s, userId);
    return row;
}

//! The rows after a merge as "id name count revenue", in list order.
QStringList describeStaff(const QList<JsonMap> &rows, const QString &countKey)
{
    QStringList out;
    for (const JsonMap &row : rows) {
        out << u"%1 %2 %3 %4"_s.arg(row.value(u"user_id"_s).toInteger()).arg(row.value(u"name"_s).toString())
                   .arg(row.value(countKey).toInteger()).arg(row.value(u"revenue"_s).toDouble());
    }
    return out;
}

} // namespace

// Only the backend is shared. Each test that talks to it makes its own Terminal, which starts
// without stored copies, so what one test stores cannot answer for another. The last two tests
// call the merge functions directly and need no server.
class TestAnalyticsService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    BackendServer &server() { return m_backend->server(); }

    static std::shared_ptr<AnalyticsService> service(Terminal &t) { return t.c().read(analyticsServiceProvider); }

    //! The stored copy of a key in the terminal's scope, as JSON text; empty when none.
    static QString storedText(Terminal &t, const QString &key)
    {
        // The reader passed in returns the JSON untouched, so the comparison covers exactly what
        // was stored and does not depend on how the service reads it.
        const auto stored = t.c().read(offlineResourceCacheServiceProvider)->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, key);
        return stored ? QString::fromUtf8(Json::write(*stored)) : QString();
    }

private slots:
    void initTestCase()
    {
        TestEnvironment::init();
        m_backend = std::make_unique<TestBackend>();
    }

    // storedCopiesAnswerOffline ends with the server stopped, so it is started again here for
    // whichever test comes next.
    void cleanup()
    {
        server().clearFaults();
        if (!server().isListening())
            QVERIFY(server().start());
    }

    // Each row looks at one part of the summary, named in the second column, and spells out the
    // expected result in the form describeSummary gives.
    void readsSummaries_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty object: defaults") << QByteArray("{}") << u"figures"_s << u"0 0 0 0 0 0 0 0"_s;
        QTest::newRow("empty object: no peak") << QByteArray("{}") << u"peak"_s << u"none"_s;
        // Text is read as a number, with spaces around it ignored. Counts are cut and not rounded,
        // so 7.9 orders become 7. A value that is no number, such as true, becomes 0 and does not
        // fail the read.
        QTest::newRow("numbers as text, fractions cut")
            << QByteArray(R"({"sales_today":"1250.50","orders_today":7.9,"average_order_value_today":" 178.6 ","total_items_sold_today":"12",
                              "low_stock_count":2,"cancelled_orders_today":"1","cancellation_rate_today":"4.5","digital_payment_share_today":true})")
            << u"figures"_s << u"1250.5 7 178.6 12 2 1 4.5 0"_s;
        // A null menu item leaves both names absent, a null category only the second. The missing
        // total_sold becomes 0, and 4.7 is cut to 4.
        QTest::newRow("top items with and without menu item")
            << QByteArray(R"({"top_items":[{"menu_item_id":"3","total_sold":4.7,"menu_item":{"name":"Latte","category":{"name":"Drinks"}}},
                                          {"menu_item_id":5,"total_sold":2,"menu_item":null},{"menu_item_id":6,"menu_item":{"name":"Tea","category":null}}]})")
            << u"top"_s << u"3 4 Latte Drinks|5 2 - -|6 0 Tea -"_s;
        // A missing name and a null name both become Unknown, and a missing value becomes 0.
        QTest::newRow("categories: name defaults")
            << QByteArray(R"({"sales_by_category":[{"name":"Mains","value":"99.5"},{"value":3},{"name":null}]})") << u"categories"_s
            << u"Mains 99.5|Unknown 3|Unknown 0"_s;
        // 13 stays ahead of 9: the reader does not sort by hour.
        QTest::newRow("hours kept in list order") << QByteArray(R"({"hourly_traffic":[{"hour":13,"count":"2","total":300},{"hour":9}]})") << u"hours"_s
                                                  << u"13 2 300|9 0 0"_s;
        QTest::newRow("payment method null is Other")
            << QByteArray(R"({"payment_methods":[{"payment_method":null,"count":2},{"payment_method":"UPI","count":"5"}]})") << u"payments"_s
            << u"Other 2|UPI 5"_s;
        // order_type wins over status when both are there. A null counts as absent, so the third
        // entry goes on to its source, and the last one, with none of the three, ends as Unknown.
        QTest::newRow("order type from type, status or source")
            << QByteArray(R"({"order_type_breakdown":[{"order_type":"Dine-in","status":"x","count":5},{"status":"Completed","count":3},
                                                     {"order_type":null,"source":"Online","count":2},{"count":1}]})")
            << u"types"_s << u"Dine-in 5|Completed 3|Online 2|Unknown 1"_s;
        QTest::newRow("staff: name defaults") << QByteArray(R"({"waiter_performance":[{"user_id":4,"name":"Asha","count":3,"revenue":"900"},{"revenue":10}]})")
                                              << u"staff"_s << u"Asha 3 900|Unknown 0 10"_s;
        QTest::newRow("peak hour") << QByteArray(R"({"peak_hour":{"hour":"19","count":8,"total":2400.5}})") << u"peak"_s << u"19 8 2400.5"_s;
        // Null is accepted where a list or an object is expected. The peak hour is not part of the
        // text compared here, but its null must not make the read fail. A value of the wrong kind
        // is treated differently, see unreadableRepliesKeepTheStoredCopy.
        QTest::newRow("null lists read empty") << QByteArray(R"({"top_items":null,"peak_hour":null})") << u"top"_s << u""_s;
    }
    void readsSummaries()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, part);
        // A new terminal for each row has no stored summary to fall back on, so a reply that
        // cannot be read would fail the test instead of being hidden by an older copy.
        Terminal manager(*m_backend, demo::ManagerEmail);
        server().addFault(analyticsReply(u"/analytics/summary"_s, envelope(data)));
        const AnalyticsSummary summary = await(service(manager)->getSummary());
        QTEST(describeSummary(summary, part), "expected");
    }

    void readsTrends_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("stored");
        // A null trend is a valid answer: it reads as no days and is stored as an empty list, not
        // as null.
        QTest::newRow("null is no days") << QByteArray("null") << u""_s << u"[]"_s;
        // The 5 is dropped and its neighbours are kept, so one odd entry does not cost the whole
        // trend. The count 3.6 is cut to 3. The empty last column means that the stored text is
        // not checked.
        QTest::newRow("entries not objects skipped")
            << QByteArray(R"([{"date":"2025-03-09","label":"Sun","total":"1200.5","order_count":3.6,"avg_order_value":400},5,{"total":2}])")
            << u"2025-03-09 Sun 1200.5 3 400|-  2 0 0"_s << QString();
    }
    void readsTrends()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, stored);
        Terminal manager(*m_backend, demo::ManagerEmail);
        server().addFault(analyticsReply(u"/analytics/sales-trend"_s, envelope(data)));
        QTEST(describeTrend(await(service(manager)->getSalesTrend())), "expected");
        if (!stored.isEmpty())
            QCOMPARE(storedText(manager, AnalyticsKeys::salesTrend), stored);
    }

    // The sign is the reverse of the zone's own offset: 19800 seconds east of UTC are 330 minutes,
    // sent as -330, and 18000 seconds west are sent as 300.
    void sendsTheClocksOffset_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("sent");
        QTest::newRow("India") << 19800 << u"-330"_s;
        QTest::newRow("New York") << -18000 << u"300"_s;
        QTest::newRow("UTC") << 0 << u"0"_s;
    }
    void sendsTheClocksOffset()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, sent);
        Terminal manager(*m_backend, demo::ManagerEmail);
        // Starts at UTC, so the first read below is made with offset 0.
        auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone(0)));
        // The clock is replaced before the service is first read from the container, so that the
        // service gets this one.
        manager.c().overrideWith(clockProvider, Provider<std::shared_ptr<brivanta::Clock>>{"clockProvider", [clock](Ref &) -> std::shared_ptr<brivanta::Clock> { return clock; }});
        auto analytics = service(manager);
        await(analytics->getSummary()); // taken at each read, not when the service was made
        // Moved after the service has been used once. A service that kept its first offset would
        // go on sending 0 and fail the India and New York rows; the UTC row alone could not tell.
        clock->setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone(offsetSeconds)));
        // The request made at the first offset is dropped, which is why exactly two are expected
        // below.
        server().clearRequests();
        await(analytics->getSummary());
        await(analytics->getSalesTrend());
        const QList<RecordedRequest> requests = server().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, u"/api/analytics/summary"_s);
        // The whole query is compared, so the offset must be the only parameter and not just one
        // of several.
        QCOMPARE(requests.at(0).query.queryItems(), (QList<std::pair<QString, QString>>{{u"timezone_offset_minutes"_s, sent}}));
        QCOMPARE(requests.at(1).path, u"/api/analytics/sales-trend"_s);
        // The trend request carries no offset at all.
        QVERIFY(requests.at(1).query.isEmpty());
    }

    void storedCopiesAnswerOffline()
    {
        {
            Terminal manager(*m_backend, demo::ManagerEmail);
            auto analytics = service(manager);
            // Both reads are made while the server is up, as it is these that leave the stored
            // copies behind.
            const AnalyticsSummary summary = await(analytics->getSummary());
            const QList<SalesTrendPoint> trend = await(analytics->getSalesTrend());
            QVERIFY(!storedText(manager, AnalyticsKeys::summary).isEmpty());
            server().stop();
            // Equal to the summary read online, field for field as the type compares them, and not
            // merely some answer.
            QCOMPARE(await(analytics->getSummary()), summary);
            QCOMPARE(await(analytics->getSalesTrend()), trend);

            // Another branch of the same user has nothing stored: both reads fail.
            manager.app().preferences().setInt(PrefKeys::branchId, m_backend->secondBranchId());
            // The stored copies are looked up by branch, so the main branch's figures must not
            // stand in here. With no copy and no server, the read throws instead of giving an
            // empty summary.
            QVERIFY_THROWS_EXCEPTION(std::exception, await(analytics->getSummary()));
            QVERIFY_THROWS_EXCEPTION(std::exception, await(analytics->getSalesTrend()));
            manager.app().preferences().setInt(PrefKeys::branchId, m_backend->mainBranchId());
            // Back on the main branch its copy is still there: the failed reads for the other
            // branch have not removed it.
            QCOMPARE(await(analytics->getSummary()), summary);
        }
        // A terminal that never read them: nothing to answer with.
        QVERIFY(server().start());
        // Same account but a new terminal, made while the server is up. It fails offline because
        // the copies belong to the terminal that read them and not to the user.
        Terminal fresh(*m_backend, demo::ManagerEmail);
        server().stop();
        QVERIFY_THROWS_EXCEPTION(std::exception, await(service(fresh)->getSummary()));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(service(fresh)->getSalesTrend()));
    }

    // The path says which of the two reads gets the bad body; the other one is answered as usual.
    void unreadableRepliesKeepTheStoredCopy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // sales_today could be read, but the bad entry in the list spoils the whole reply. Nothing
        // may be taken from it in part, so the 5 must not appear.
        QTest::newRow("top item not an object") << u"/analytics/summary"_s << envelope(R"({"sales_today":5,"top_items":[1]})");
        // A list in place of the object makes the reply unreadable, whereas a null peak hour is
        // accepted.
        QTest::newRow("peak hour not an object") << u"/analytics/summary"_s << envelope(R"({"peak_hour":[19]})");
        QTest::newRow("summary a list") << u"/analytics/summary"_s << envelope("[]");
        // Arrives with status 200, so the failure has to be recognised from the body.
        QTest::newRow("summary unsuccessful") << u"/analytics/summary"_s << QByteArray(R"({"success":false,"message":"nope"})");
        // An entry that is no object is skipped, but an object whose label has the wrong type
        // makes the whole trend unreadable.
        QTest::newRow("trend label a number") << u"/analytics/sales-trend"_s << envelope(R"([{"date":"2025-03-09","label":7}])");
        QTest::newRow("trend an object") << u"/analytics/sales-trend"_s << envelope(R"({"date":"2025-03-09"})");
    }
    void unreadableRepliesKeepTheStoredCopy()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Terminal manager(*m_backend, demo::ManagerEmail);
        auto analytics = service(manager);
        // Good reads first, so that each resource has a stored copy before the bad reply arrives.
        const AnalyticsSummary summary = await(analytics->getSummary());
        const QList<SalesTrendPoint> trend = await(analytics->getSalesTrend());
        const QString key = path.endsWith(u"summary") ? AnalyticsKeys::summary : AnalyticsKeys::salesTrend;
        const QString before = storedText(manager, key);

        // The rule answers once, for the read of its own path. That read has to fall back on the
        // stored copy, while the other still gets a live reply. Either way the result equals the
        // first read, so both are compared without asking which one was hit.
        server().addFault(analyticsReply(path, body));
        QCOMPARE(await(analytics->getSummary()), summary);
        QCOMPARE(await(analytics->getSalesTrend()), trend);
        // The stored text is compared as well, as a bad reply that overwrote it would do harm only
        // at the next offline read.
        QCOMPARE(storedText(manager, key), before);
    }

    void providersFollowTheBranch()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        // Both providers are settled on the first branch before the requests are cleared, so no
        // late request for that branch can slip into the list below.
        await(c.future(analyticsSummaryProvider));
        await(c.future(salesTrendProvider));
        server().clearRequests();
        // A branch switch reads both again, for the new branch.
        admin.app().preferences().setInt(PrefKeys::branchId, m_backend->secondBranchId());
        // The preference is set before the provider changes, so that the reads set off by the
        // change already find the new branch id.
        Branch riverside;
        riverside.id = m_backend->secondBranchId();
        riverside.name = u"Riverside"_s;
        c.set(currentBranchProvider, std::shared_ptr<const Branch>(std::make_shared<Branch>(riverside)));
        await(c.future(analyticsSummaryProvider));
        await(c.future(salesTrendProvider));
        // Only the analytics requests are collected, as a branch switch may cause others too.
        QStringList branches;
        for (const RecordedRequest &request : server().requests())
            if (request.path.startsWith(u"/api/analytics/"))
                branches << QString::fromLatin1(request.header("X-Branch-ID"));
        // Exactly two, both for the new branch: a provider that did not follow, one that read
        // twice and a request for the old branch would each fail here.
        QCOMPARE(branches, (QStringList(2, QString::number(m_backend->secondBranchId()))));
    }

    // The signed-in user's row in the dashboard's waiter figures and the
    // report's staff figures: her id decides, her name only for a row without
    // an id, so a namesake keeps her figures and id and nobody is listed twice.
    void offlinePatchCreditsTheUsersOwnRow_data()
    {
        // Each row merges one order of 500. The matched row gains one order and 500 in revenue,
        // and the list is expected with the highest revenue first.
        QTest::addColumn<QList<JsonMap>>("rows");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QStringList>("merged");
        // The id 7 matches although the name differs. The row takes the new name, goes from 1
        // order and 100 to 2 orders and 600, and so moves ahead of the 300.
        QTest::newRow("by id, the name changed since") << QList<JsonMap>{staffRow(5, u"Asha"_s, 3, 300), staffRow(7, u"Ravi"_s, 1, 100)} << qint64(7)
                                                       << u"Ravi Kumar"_s << QStringList{u"7 Ravi Kumar 2 600"_s, u"5 Asha 3 300"_s};
        // Without an id the name decides, compared with the spaces around it removed. The matched
        // row also receives the id 7, so the next merge can find it by id.
        QTest::newRow("by name, a row without an id") << QList<JsonMap>{staffRow(5, u"Asha"_s, 3, 300), staffRow(0, u"Ravi"_s, 1, 100)} << qint64(7)
                                                      << u" Ravi "_s << QStringList{u"7 Ravi 2 600"_s, u"5 Asha 3 300"_s};
        // The first Asha is passed over because the id belongs to the second, whose 100 + 500 =
        // 600 stays behind 900.
        QTest::newRow("two namesakes, the id on the second") << QList<JsonMap>{staffRow(5, u"Asha"_s, 3, 900), staffRow(9, u"Asha"_s, 1, 100)}
                                                             << qint64(9) << u"Asha"_s << QStringList{u"5 Asha 3 900"_s, u"9 Asha 2 600"_s};
        // The same name with a different id is another person, so a new row is added with this one
        // order.
        QTest::newRow("a namesake with another id") << QList<JsonMap>{staffRow(5, u"Asha"_s, 3, 900)} << qint64(9) << u"Asha"_s
                                                    << QStringList{u"5 Asha 3 900"_s, u"9 Asha 1 500"_s};
        QTest::newRow("nobody matches: a new row") << QList<JsonMap>{staffRow(5, u"Asha"_s, 3, 300)} << qint64(9) << u"Ravi"_s
                                                   << QStringList{u"9 Ravi 1 500"_s, u"5 Asha 3 300"_s};
    }
    void offlinePatchCreditsTheUsersOwnRow()
    {
        QFETCH(QList<JsonMap>, rows);
        QFETCH(qint64, userId);
        QFETCH(QString, userName);
        QFETCH(QStringList, merged);
        User user;
        user.id = userId;
        user.name = userName;
        // Both merges must give the same people, order and revenue; they differ only in the key
        // that holds the count.
        QCOMPARE(describeStaff(OfflineOrderAnalytics::mergeWaiterPerformance(rows, user, 500), u"count"_s), merged);
        QCOMPARE(describeStaff(OfflineOrderAnalytics::mergeStaffPerformance(rows, user, 500), u"order_count"_s), merged);
    }

    void offlinePatchKeepsTheClaimedDays_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QString>("orderDay");
        QTest::addColumn<QStringList>("kept");
        // Seven days, 4 to 10 March, oldest first. The kept dates are expected in that order too.
        const QStringList week{u"2025-03-04"_s, u"2025-03-05"_s, u"2025-03-06"_s, u"2025-03-07"_s, u"2025-03-08"_s, u"2025-03-09"_s, u"2025-03-10"_s};
        // Eight days would be one too many, so 4 March goes and 5 to 11 March remain.
        QTest::newRow("a new day pushes the oldest out") << week << u"2025-03-11"_s << (week.mid(1) << u"2025-03-11"_s);
        QTest::newRow("a listed day adds to itself") << week << u"2025-03-08"_s << week;
        // Five days and the new one make six, which is within the limit, so nothing is dropped.
        // The skipped 11 March is not filled in with an empty day.
        QTest::newRow("two days on from a short list") << week.mid(2) << u"2025-03-12"_s << (week.mid(2) << u"2025-03-12"_s);
        // Nine stored days and a new one make ten. All the extra ones go in a single merge, not
        // just one, which leaves 5 to 11 March.
        QTest::newRow("an overlong stored list is cut") << (QStringList{u"2025-03-01"_s, u"2025-03-02"_s} + week) << u"2025-03-11"_s
                                                        << (week.mid(1) << u"2025-03-11"_s);
        // 1 March is put in by date, not at the end. That makes it the oldest of eight and so the
        // one to be dropped, and the stored week stays as it was.
        QTest::newRow("an old day falls out at once") << week << u"2025-03-01"_s << week;
    }
    void offlinePatchKeepsTheClaimedDays()
    {
        QFETCH(QStringList, dates);
        QFETCH(QString, orderDay);
        QList<JsonMap> rows;
        for (const QString &date : dates)
            rows.append(trendRow(date, 100));
        OfflineOrderAnalytics::AnalyticsOrder order;
        order.total = 50;
        // The day the order counts for comes from createdAt. Early afternoon keeps it well away
        // from either midnight.
        order.createdAt = QDateTime(QDate::fromString(orderDay, Qt::ISODate), QTime(13, 0));
        order.orderType = u"Takeaway"_s;
        QStringList kept;
        for (const JsonMap &row : OfflineOrderAnalytics::mergeSalesTrend(rows, order))
            kept << row.value(u"date"_s).toString();
        QTEST(kept, "kept");
    }
};

// Needs no widgets, unlike the dashboard test, so it runs without a GUI application.
BRIVANTA_TEST_GUILESS_MAIN(TestAnalyticsService)
#include "tst_analytics_service.moc"

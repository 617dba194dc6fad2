// The customer and reservation services against the in-process stand-in: reads
// through the cache, the search reaching the backend as typed, the offline
// create in the default customer page only, and reservations booked, edited,
// moved and advanced offline, then replayed to the same state as online.

#include <QSignalSpy>
#include <QTest>

#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "server/http/fault_rule.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

namespace {

// Finds the first row whose id is an integer equal to the one asked for; rows with no id or
// another kind of id are passed over before any conversion. An empty map means not found, which
// callers test with isEmpty().
JsonMap rowWithId(const QList<JsonMap> &rows, qint64 id)
{
    for (const JsonMap &row : rows) {
        if (row.value(u"id"_s).isInteger() && row.value(u"id"_s).toInteger() == id)
            return row;
    }
    return {};
}

// A complete booking apart from a status, which is left to the receiving side. Neither the day nor
// the time is checked here, so a test can pass a date that does not exist.
JsonMap booking(const QString &name, const QString &day, const QString &time)
{
    JsonMap payload;
    payload.insert(u"customer_name"_s, name);
    payload.insert(u"phone"_s, u"9000000042"_s);
    payload.insert(u"email"_s, u"guest@example.com"_s);
    payload.insert(u"party_size"_s, 2);
    payload.insert(u"date"_s, day);
    payload.insert(u"time"_s, time);
    payload.insert(u"notes"_s, u"Near the window"_s);
    return payload;
}

} // namespace

// Works the services through a terminal for the admin account, with a new backend for each test.
// Stopping the server takes the terminal offline: reads then come from stored copies and writes
// are queued. Starting it again and calling runSync() replays the queue. Results are checked at
// three places, namely what the service returns, what the cache holds and what the backend's
// database ends up with, so a test that skips a first online read has no copy to work on.
class TestCrmServices : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    BackendServer &server() { return m_backend->server(); }
    // Asks the backend's database directly, so the answer cannot come from the terminal's cache.
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }
    // Counts from the current date, which the seeded reservations follow too. The ISO form is the
    // one used in the cache keys.
    static QString day(int offset) { return QDate::currentDate().addDays(offset).toString(Qt::ISODate); }
    // Reads the stored rows without the service, so that looking at them neither sends a request
    // nor refreshes the list.
    static QList<JsonMap> storedDay(ProviderContainer &c, const QString &date)
    {
        return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(ReservationsService::resourceKeyFor(date));
    }
    static bool isStored(ProviderContainer &c, const QString &key)
    {
        // The decoder accepts whatever is stored, which leaves presence as the only question. This
        // tells a day stored with no bookings from a day with no entry.
        return c.read(offlineResourceCacheServiceProvider)->getCachedResource<bool>([](const JsonValue &) { return true; }, key).has_value();
    }

private Q_SLOTS:
    // Runs once, before the first init() and so before any backend or terminal exists.
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    void searchReachesTheBackendAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("plus") << u"a+b"_s;
        QTest::newRow("ampersand and equals") << u"x&page=9"_s;
        QTest::newRow("hash and spaces") << u"#1 table"_s;
        QTest::newRow("percent") << u"100%"_s;
    }

    void searchReachesTheBackendAsTyped()
    {
        QFETCH(QString, typed);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        // Drops the requests made while the terminal was set up.
        server().clearRequests();
        await(admin.c().read(crmServiceProvider)->getCustomers(CustomerQuery{.search = typed}));
        const RecordedRequest request = server().requests().last();
        QCOMPARE(request.path, u"/api/customers"_s);
        // Fully decoded, because the default form may leave some escapes in place: "100%" would
        // come back as "100%25".
        QCOMPARE(request.query.queryItemValue(u"search"_s, QUrl::FullyDecoded), typed);
        // For the typed text "x&page=9" a missing escape would add a second page parameter.
        QCOMPARE(request.query.queryItemValue(u"page"_s), u"1"_s);
        // The six are page, per_page, search, points_filter, sort_field and sort_direction; one
        // more would mean that the search had split.
        QCOMPARE(request.query.queryItems().size(), 6);
    }

    void customerPagesAreServedFromTheCacheOffline()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto crm = admin.c().read(crmServiceProvider);
        const CustomerListResponse online = await(crm->getCustomers(CustomerQuery{}));
        // Ten rows fill the first page; the 14 customers in all therefore need 2 pages.
        QCOMPARE(online.customers.size(), 10);
        QCOMPARE(online.stats.totalCustomers, 14);
        QCOMPARE(online.pagination.lastPage, 2);
        server().stop();
        // The whole response is compared, so the totals and paging must be stored along with the
        // rows.
        QCOMPARE(await(crm->getCustomers(CustomerQuery{})), online);
        // Another query was never read: nothing to fall back on.
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(crm->getCustomers(CustomerQuery{.page = 2})));
        // A page cached before a restart is found after it.
        TestApp::Reuse reuse = admin.app().reuse();
        // The backend is up only while the second terminal is set up over the reused storage. It
        // stops again before the read, leaving the stored page to answer.
        QVERIFY(server().start());
        SyncTest::Terminal restarted(*m_backend, demo::AdminEmail, std::chrono::milliseconds(1500), reuse);
        server().stop();
        QCOMPARE(await(restarted.c().read(crmServiceProvider)->getCustomers(CustomerQuery{})), online);
    }

    void aFailedReadServesTheGoodCopy_data()
    {
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("copyServed");
        QTest::newRow("server error") << std::optional<int>(500) << QByteArray("{\"message\":\"down\"}") << true;
        // A reply with status 200 whose content cannot be read counts as a failed read, just as a
        // 500 does.
        QTest::newRow("rows not a list") << std::optional<int>(200)
                                         << QByteArray("{\"success\":true,\"data\":{\"customers\":{\"data\":\"many\"}}}") << true;
        QTest::newRow("data not an object") << std::optional<int>(200) << QByteArray("{\"success\":true,\"data\":[1]}") << true;
        // A refusal is an answer about access, so the stored copy must not be shown in its place.
        QTest::newRow("access refused") << std::optional<int>(403) << QByteArray("{\"message\":\"Forbidden\"}") << false;
    }

    void aFailedReadServesTheGoodCopy()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, copyServed);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto crm = admin.c().read(crmServiceProvider);
        const CustomerListResponse good = await(crm->getCustomers(CustomerQuery{}));
        QCOMPARE(good.customers.size(), 10);
        FaultRule fault;
        // Anchored at both ends, so the rule meets the customer list and no longer path.
        fault.path = QRegularExpression(u"^/api/customers$"_s);
        fault.status = status;
        fault.body = body;
        server().addFault(fault);
        // Any exception will do in the refused case; what matters is that no copy is returned.
        if (copyServed)
            QCOMPARE(await(crm->getCustomers(CustomerQuery{})), good);
        else
            QVERIFY_THROWS_EXCEPTION(std::exception, await(crm->getCustomers(CustomerQuery{})));
        // What failed never replaced the copy.
        server().clearFaults();
        // With the server stopped the copy is the only source left. It has to be intact even after
        // the 403, which hid it but must not delete it.
        server().stop();
        QCOMPARE(await(crm->getCustomers(CustomerQuery{})), good);
    }

    // Follows one offline create from the cached page, through the queue, to the backend. The
    // default page is sorted by money spent, highest first, which decides where the new customer
    // appears.
    void offlineCreateShowsInTheDefaultPageOnly()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto crm = admin.c().read(crmServiceProvider);
        const CustomerQuery search{.search = u"Sharma"_s};
        // Five customers have spent something: the new one, who has not, stands
        // first among those who have not, being the newest of them.
        server().database().exec(u"UPDATE customers SET total_spent_paise = 0 WHERE total_spent_paise < 1000000"_s);
        await(crm->getCustomers(CustomerQuery{}));
        // Read before going offline, so there is a stored search page that could wrongly change.
        const CustomerListResponse searched = await(crm->getCustomers(search));

        server().stop();
        const CustomerSummary created = await(crm->createCustomer(u"Offline Guest"_s, u"9555500001"_s, u"   "_s));
        // A negative id marks a customer the backend has not numbered yet.
        QVERIFY(created.id < 0);
        QCOMPARE(created.points, 0);
        const CustomerListResponse page = await(crm->getCustomers(CustomerQuery{}));
        // The page keeps its size of ten: one row enters and the last one drops off.
        QCOMPARE(page.customers.size(), 10);
        // Indexes 0 to 4 belong to the five who have spent something, which makes 5 the first
        // place after them.
        QCOMPARE(page.customers.at(5).id, created.id);
        QCOMPARE(page.customers.at(5).name, u"Offline Guest"_s);
        QVERIFY(!page.customers.at(5).createdAt);
        // The paging total grows from 14 to 15 at once, while the statistics below stay as last
        // read.
        QCOMPARE(page.pagination.total, 15);
        QCOMPARE(page.stats.totalCustomers, 14);
        QCOMPARE(await(crm->getCustomers(search)), searched);

        // One create makes one queue entry, kept under the signed-in user.
        const QList<OfflineQueuedMutation> queued = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().requestPath, u"/customers"_s);
        // The entry is tied to the default page, the one list that shows the new customer.
        QCOMPARE(queued.first().resourceKey, CRMService::resourceKeyFor(CustomerQuery{}));
        // Compared as a whole map: the blank e-mail must be missing from the body, not sent as an
        // empty text.
        JsonMap body;
        body.insert(u"name"_s, u"Offline Guest"_s);
        body.insert(u"phone"_s, u"9555500001"_s);
        // The create carries the customer's temporary id, so later writes
        // naming it reach the customer the backend makes.
        body.insert(u"_offline_temp_id"_s, created.id);
        QCOMPARE(*queued.first().payload, body);

        QVERIFY(server().start());
        admin.runSync();
        // Exactly one row shows that the create was replayed once, and the blank e-mail ends as
        // NULL.
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM customers WHERE phone = '9555500001' AND email IS NULL"_s).toInt(), 1);
        // The 14 seeded customers and the new one make 15; a temporary row left beside the real
        // one would not fit.
        QCOMPARE(await(crm->getCustomers(CustomerQuery{})).pagination.total, 15);
    }

    void refusedCreatesAreNotQueued()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto crm = admin.c().read(crmServiceProvider);
        try {
            await(crm->createCustomer(u"Twin"_s, u"9876500001"_s));
            QFAIL("a phone already in the tenant was accepted");
        } catch (const HttpFailure &failure) {
            // The status and the backend's own sentence both reach the caller, so a form can show
            // the reason.
            QCOMPARE(failure.status(), 422);
            QCOMPARE(failure.cause()->message(), u"The phone has already been taken."_s);
        }
        // A refusal is not an outage. Queued, it would only be refused again at each replay.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }

    void reservationDaysReadThroughTheCache()
    {
        // The key is made of the day and a second part, which is "all" here. With no day given,
        // "all" takes that place as well.
        QCOMPARE(ReservationsService::resourceKeyFor(u"2024-05-17"_s), u"reservations_2024-05-17_all"_s);
        QCOMPARE(ReservationsService::resourceKeyFor(std::nullopt), u"reservations_all_all"_s);
        // One minute before midnight still belongs to the same day, so the date is taken as it
        // stands, with no shift to another time zone.
        QCOMPARE(reservationDayOf(QDateTime(QDate(2024, 5, 17), QTime(23, 59))), u"2024-05-17"_s);

        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(reservationsServiceProvider);
        const QList<Reservation> today = await(service->getReservations(day(0)));
        QCOMPARE(today.size(), 4);
        QCOMPARE(today.first().time, u"12:30"_s);
        QCOMPARE(await(service->getReservations(day(5))).size(), 0);
        // A day without bookings is stored as an empty list, so offline it differs from a day
        // never read.
        QVERIFY(isStored(admin.c(), ReservationsService::resourceKeyFor(day(5))));
        QCOMPARE(await(service->getStats()).total, 4);
        server().stop();
        QCOMPARE(await(service->getReservations(day(0))), today);
        QCOMPARE(await(service->getStats()).pending, 2);
        // Day 9 was never read. The service reports the failure instead of claiming that there are
        // no bookings.
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(service->getReservations(day(9))));
    }

    // Plays a chain of offline writes in which later ones build on earlier ones, then replays
    // them. The selected date is set before each edit because it names the day whose stored list
    // the edit works on; with the wrong day selected the row would not be found there.
    void offlineBookingsEditsAndStatusesReachTheBackend()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(reservationsServiceProvider);
        c.set(selectedReservationDateProvider, QDateTime(QDate::currentDate(), QTime(0, 0)));
        const QList<Reservation> today = await(service->getReservations(day(0)));
        // Stores tomorrow's list too, so the offline booking has a list to be sorted into.
        await(service->getReservations(day(1)));
        const qint64 seeded = today.at(2).id; // Kabir Mehta, 19:00, Pending

        server().stop();
        // A booking for tomorrow goes into tomorrow's list only, by its time:
        // after the two booked earlier.
        await(service->createReservation(booking(u"Offline Booker"_s, day(1), u"21:00"_s)));
        const QList<JsonMap> tomorrow = storedDay(c, day(1));
        // The two bookings already there and the new one, which stands last by its time of 21:00.
        QCOMPARE(tomorrow.size(), 3);
        QCOMPARE(tomorrow.at(2).value(u"customer_name"_s).toString(), u"Offline Booker"_s);
        const qint64 temporaryId = tomorrow.at(2).value(u"id"_s).toInteger();
        QVERIFY(temporaryId < 0);
        // The payload names no status, so the offline row is given the one a new booking starts
        // with.
        QCOMPARE(tomorrow.at(2).value(u"status"_s).toString(), u"Pending"_s);
        QCOMPARE(storedDay(c, day(0)).size(), 4);
        // A booking for a day never read makes that day's list.
        await(service->createReservation(booking(u"Far Ahead"_s, day(20), u"12:00"_s)));
        QCOMPARE(storedDay(c, day(20)).size(), 1);

        // The new booking is edited (e-mail and notes cleared) and moved to today, then seated.
        c.set(selectedReservationDateProvider, QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
        // Written under tomorrow's selection but dated today, which makes the edit a move between
        // two stored lists.
        JsonMap edit = booking(u"Offline Booker"_s, day(0), u"20:00"_s);
        // An explicit null clears the field, and the key stays in the payload.
        edit.insert(u"email"_s, JsonValue(nullptr));
        edit.insert(u"notes"_s, JsonValue(nullptr));
        await(service->updateReservation(temporaryId, edit));
        // The move has to take the row out of the old day as well, or the guest would be listed
        // twice.
        QVERIFY(rowWithId(storedDay(c, day(1)), temporaryId).isEmpty());
        const JsonMap moved = rowWithId(storedDay(c, day(0)), temporaryId);
        QCOMPARE(moved.value(u"time"_s).toString(), u"20:00"_s);
        QVERIFY(moved.value(u"email"_s).isNull());
        // Index 3 lies just after the 19:00 booking at index 2.
        QCOMPARE(storedDay(c, day(0)).indexOf(moved), 3); // in time order
        // The booking now stands in today's list, so the selection follows it before the status
        // changes.
        c.set(selectedReservationDateProvider, QDateTime(QDate::currentDate(), QTime(0, 0)));
        await(service->updateStatus(temporaryId, u"Seated"_s));
        // Quick taps on a seeded booking all land, in order.
        await(service->updateStatus(seeded, u"Confirmed"_s));
        // The second change must win, both in the stored list and later in the replay.
        await(service->updateStatus(seeded, u"Cancelled"_s));
        QCOMPARE(rowWithId(storedDay(c, day(0)), seeded).value(u"status"_s).toString(), u"Cancelled"_s);
        QCOMPARE(rowWithId(storedDay(c, day(0)), temporaryId).value(u"status"_s).toString(), u"Seated"_s);

        // A day without a stored list stays without one.
        c.set(selectedReservationDateProvider, QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)));
        // Unlike a new booking, a change to a day with no stored list must not create one: a list
        // of one row would pass for the whole day.
        await(service->updateStatus(seeded, u"Seated"_s));
        await(service->updateReservation(seeded, booking(u"Kabir Mehta"_s, day(31), u"19:00"_s)));
        QVERIFY(!isStored(c, ReservationsService::resourceKeyFor(day(30))));
        QVERIFY(!isStored(c, ReservationsService::resourceKeyFor(day(31))));

        QVERIFY(server().start());
        admin.runSync();
        // An empty queue means that each write was accepted and none is waiting for another try.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        // Temporary ids are negative, so a path holding one would contain "/-". The replay has to
        // put in the backend's id before sending.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.contains(u"/-"_s), qPrintable(request.path));
        // COALESCE is needed because one NULL would turn the whole joined text into NULL. The two
        // dashes show that e-mail and notes were really cleared.
        QCOMPARE(serverValue(u"SELECT date || ' ' || time || ' ' || status || ' ' || COALESCE(email, '-') || ' ' || COALESCE(notes, '-')"
                             " FROM reservations WHERE customer_name = 'Offline Booker'"_s).toString(),
                 day(0) + u" 20:00 Seated - -"_s);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM reservations WHERE customer_name = 'Offline Booker'"_s).toInt(), 1);
        // The status is Seated because that change came after Confirmed and Cancelled, and the
        // date is the one from the last edit.
        QCOMPARE(serverValue(u"SELECT date || ' ' || status FROM reservations WHERE id = ?"_s, {seeded}).toString(), day(31) + u" Seated"_s);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM reservations WHERE customer_name = 'Far Ahead'"_s).toInt(), 1);
        // Read again, today's list is the online road's.
        const QList<Reservation> after = await(service->getReservations(day(0)));
        // Still four: the seeded 19:00 booking has left for day 31 and the offline one has come
        // in.
        QCOMPARE(after.size(), 4);
        // With the 19:00 booking gone from index 2, the one at 20:00 moves up from 3 to 2.
        QCOMPARE(after.at(2).customerName, u"Offline Booker"_s);
    }

    void refusedReservationWritesCarryTheBackendsWord()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(reservationsServiceProvider);
        // February has no 30th, so the backend refuses the booking.
        JsonMap bad = booking(u"Nobody"_s, u"2024-02-30"_s, u"19:00"_s);
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(service->createReservation(bad)));
        FaultRule refusal;
        refusal.method = u"POST"_s;
        refusal.path = QRegularExpression(u"^/api/reservations$"_s);
        // The status says success while the body says otherwise; the service must go by the body.
        refusal.status = 200;
        refusal.body = QByteArrayLiteral("{\"success\":false}");
        server().addFault(refusal);
        try {
            await(service->createReservation(booking(u"Someone"_s, day(0), u"19:00"_s)));
            QFAIL("a refusal was taken as a success");
        } catch (const std::runtime_error &error) {
            // The refusal gives no message of its own, so the service's general text is what the
            // caller gets.
            QCOMPARE(QString::fromUtf8(error.what()), u"Failed to create reservation"_s);
        }
        // Neither of the two refused bookings may be left behind for a later replay.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }

    void registeredWithTheApplication()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        const AppRegistries &registries = *admin.c().read(appRegistriesProvider);
        QStringList labels;
        for (const WarmupTask &task : registries.warmupTasks())
            labels << task.label;
        // The labels are compared letter for letter, so renaming a warm-up task means changing
        // this list as well.
        for (const char *label : {"customers cache", "reservation list cache", "reservation stats cache"})
            QVERIFY2(labels.contains(QString::fromLatin1(label)), label);
        // Names from the sync and the branch-switch lists are gathered together, since
        // reservations have to be refreshed on both occasions.
        QStringList invalidations;
        for (const Invalidation &i : registries.syncInvalidations())
            invalidations << i.name;
        for (const Invalidation &i : registries.branchSwitchInvalidations())
            invalidations << i.name;
        QVERIFY(invalidations.contains(u"Reservations Sync Refresh"_s));
        QVERIFY(invalidations.contains(u"Reservations Branch Refresh"_s));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestCrmServices)
#include "tst_crm_services.moc"

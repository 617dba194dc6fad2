// Staff accounts: the member reader, the "/users" reads through the cache,
// the writes with their offline path and their failure texts.

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QTest>

#include "core/network/api_error_message.h"
#include "core/network/http_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/models/staff_models.h"
#include "features/admin/providers/staff_service.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

// Runs the staff service of a signed-in admin terminal against a test backend and checks both what
// callers get and what stays on the terminal. Most tests first read the staff list, which also
// fills the stored copy, then force a reply or stop the server, and then look at the result, the
// mutation queue and the stored rows. That order matters, because the fallback and offline checks
// have nothing to compare with until one good read has happened. The `_data` slots supply rows to
// the slot of the same name, and the backend is the only state held between the helpers and a
// test.
class TestStaffService : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init() and cleanup() around each data row, so every row gets its own backend
    // and no fault rule, queued write or renamed user leaks into the next. Terminals are locals of
    // the test body and hold a reference to this backend, so they are gone before cleanup() resets
    // it.
    std::unique_ptr<TestBackend> m_backend;
    BackendServer &server() { return m_backend->server(); }

    // Adds a fault rule so that matching requests get this status and body. `path` is a regular
    // expression: `^/api/users$` hits the list alone, while `^/api/users` also covers
    // `/api/users/5`. `times` has to equal the number of requests a test wants answered this way.
    void forceReply(const QString &method, const QString &path, int status, const QByteArray &body, int times = 1)
    {
        FaultRule rule;
        rule.method = method;
        rule.path = QRegularExpression(path);
        rule.status = status;
        rule.body = body;
        rule.times = times;
        server().addFault(rule);
    }

    // Turns the outcome of a call into the text a user would be shown, so failures can be compared
    // as strings. std::current_exception() only yields the exception while it is being handled, so
    // the conversion has to stay inside the catch block.
    static QString failureText(const std::function<void()> &call)
    {
        try {
            call();
        } catch (...) {
            return getApiErrorMessage(std::current_exception());
        }
        // A fixed marker rather than an empty string, so a call that unexpectedly succeeds shows
        // up clearly in a failed comparison; the offline edit test also compares against it to
        // prove success.
        return u"(no failure)"_s;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // `reads` decides which half of memberReading() runs. The other columns are the values
    // expected after a good read, including the defaults for absent fields: an empty name, active,
    // and no phone.
    void memberReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("hasPhone");

        QTest::newRow("role as text in roles") << QByteArray(R"({"id":1,"roles":["manager"]})") << true << "manager" << "" << true << false;
        QTest::newRow("role object") << QByteArray(R"({"id":1,"roles":[{"name":"admin"}]})") << true << "admin" << "" << true << false;
        // An object in `roles` without a name gives an empty role, not the default. Only an empty,
        // null or absent `roles` falls back to "waiter", as the rows below show.
        QTest::newRow("role object without name") << QByteArray(R"({"id":1,"roles":[{"id":4}]})") << true << "" << "" << true << false;
        QTest::newRow("number role") << QByteArray(R"({"id":1,"roles":[3]})") << true << "3" << "" << true << false;
        QTest::newRow("no roles") << QByteArray(R"({"id":1,"roles":[]})") << true << "waiter" << "" << true << false;
        QTest::newRow("roles absent") << QByteArray(R"({"id":1,"name":"Asha","email":"a@b.c"})") << true << "waiter" << "Asha" << true << false;
        // When both are present the single `role` decides, so "kds_staff" is read and the "admin"
        // in the list is ignored.
        QTest::newRow("role wins over roles") << QByteArray(R"({"id":1,"role":"kds_staff","roles":["admin"]})") << true << "kds_staff" << "" << true << false;
        QTest::newRow("inactive with phone") << QByteArray(R"({"id":1,"is_active":false,"phone":"+1","branch_id":2,"created_at":"x"})") << true << "waiter" << "" << false << true;
        // Explicit nulls count as absent for these optional fields, so they give the defaults and
        // do not throw.
        QTest::newRow("nulls") << QByteArray(R"({"id":1,"name":null,"role":null,"roles":null,"is_active":null})") << true << "waiter" << "" << true << false;
        // From here on the rows must throw: a missing id, or a field of the wrong type, is refused
        // and not converted. Their last four columns are fillers, since memberReading() returns
        // before comparing them.
        QTest::newRow("id missing") << QByteArray(R"({"name":"A"})") << false << "" << "" << true << false;
        QTest::newRow("id as text") << QByteArray(R"({"id":"1"})") << false << "" << "" << true << false;
        QTest::newRow("name a number") << QByteArray(R"({"id":1,"name":5})") << false << "" << "" << true << false;
        QTest::newRow("is_active as text") << QByteArray(R"({"id":1,"is_active":"1"})") << false << "" << "" << true << false;
        QTest::newRow("role object with number name") << QByteArray(R"({"id":1,"roles":[{"name":2}]})") << false << "" << "" << true << false;
        QTest::newRow("branch_id as text") << QByteArray(R"({"id":1,"branch_id":"2"})") << false << "" << "" << true << false;
    }

    void memberReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(bool, active);
        QFETCH(bool, hasPhone);
        const JsonMap map = Json::parseMap(json);
        if (!reads) {
            QVERIFY_THROWS_EXCEPTION(JsonError, StaffMember::fromJson(map));
            return;
        }
        const StaffMember member = StaffMember::fromJson(map);
        QCOMPARE(member.role, role);
        QCOMPARE(member.name, name);
        QCOMPARE(member.isActive, active);
        QCOMPARE(member.phone.has_value(), hasPhone);
        // Does not depend on the data row. One non-text entry in `permissions` must fail the whole
        // role instead of being dropped.
        QVERIFY_THROWS_EXCEPTION(JsonError, StaffRole::fromJson(Json::parseMap(R"({"id":1,"permissions":["a",2]})")));
    }

    void avatarLetters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        // An empty name has no first letter, so the fallback "S" is expected.
        QTest::newRow("empty") << "" << "S";
        QTest::newRow("lower case") << "priya" << "P";
        // The first letter takes two bytes in UTF-8, so this row fails if the code cuts or
        // upper-cases by byte instead of by character.
        QTest::newRow("accented") << "élan" << "É";
    }

    void avatarLetters()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(StaffRules::avatarLetter(name), letter);
    }

    // Lists the reply shapes the list read accepts: the array directly in `data`, or nested under
    // `users` or `data`. A count of -1 means the reply is rejected and the size of the earlier
    // read is expected instead.
    void listShapes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("data a list") << QByteArray(R"({"success":true,"data":[{"id":1},{"id":2}]})") << 2;
        QTest::newRow("data.users") << QByteArray(R"({"success":true,"data":{"users":[{"id":1}]}})") << 1;
        QTest::newRow("data.data") << QByteArray(R"({"success":true,"data":{"data":[{"id":1},{"id":2},{"id":3}]}})") << 3;
        // An object without a list is a valid empty result, so 0 is expected here and not the
        // stored copy.
        QTest::newRow("object without a list") << QByteArray(R"({"success":true,"data":{"total":0}})") << 0;
        QTest::newRow("non-objects skipped") << QByteArray(R"({"success":true,"data":[{"id":1},7,"x"]})") << 1;
        // The stored copy (the seeded staff) answers instead.
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})") << -1;
        QTest::newRow("success false") << QByteArray(R"({"success":false,"data":[]})") << -1;
    }

    void listShapes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        // This read goes to the real backend and leaves the stored copy that the -1 rows fall back
        // on, so it must come before forceReply().
        const QList<StaffMember> seeded = await(service->getStaff());
        // Keeps the cases apart: the forced replies hold at most 3 members, so with 6 or more
        // seeded a fallback cannot be mistaken for a reply that was read.
        QVERIFY(seeded.size() >= 6);
        forceReply(u"GET"_s, u"^/api/users$"_s, 200, reply);
        const QList<StaffMember> read = await(service->getStaff());
        QCOMPARE(read.size(), count < 0 ? seeded.size() : count);
    }

    void aBadRowFailsTheReadOnceStored()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        await(service->getStaff());
        // The first row is readable and the second lacks its id. Skipping just the bad row would
        // give 1 member, so the check for at least 6 proves that the reply was refused as a whole.
        // This differs from entries that are not objects at all, which listShapes() expects to be
        // skipped.
        forceReply(u"GET"_s, u"^/api/users$"_s, 200, R"({"success":true,"data":[{"id":1},{"name":"no id"}]})");
        // The last good copy answers; the bad reply is never stored over it.
        QVERIFY(await(service->getStaff()).size() >= 6);
        QVERIFY(await(service->getRoles()).size() >= 4);
    }

    // The key order is part of what is checked: `phone` sits between `password` and `role`, and
    // without a phone the key is left out rather than sent as null.
    void createBodyKeepsItsOrder_data()
    {
        QTest::addColumn<bool>("withPhone");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("without phone") << false << QStringList{"name", "email", "password", "role"};
        QTest::newRow("with phone") << true << QStringList{"name", "email", "password", "phone", "role"};
    }

    void createBodyKeepsItsOrder()
    {
        QFETCH(bool, withPhone);
        QFETCH(QStringList, keys);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        // Drops the requests made while the terminal was set up, so the last one recorded below
        // belongs to createStaff().
        server().clearRequests();
        const std::optional<QString> phone = withPhone ? std::optional<QString>(u"+91 1"_s) : std::nullopt;
        await(admin.c().read(staffServiceProvider)->createStaff(u"Lena"_s, u"lena@brivanta.test"_s, u"  pass word "_s, phone, u"waiter"_s));
        const RecordedRequest request = server().requests().last();
        QCOMPARE(request.path, u"/api/users"_s);
        const JsonMap sent = Json::parseMap(request.body);
        // The keys are collected in the map's own iteration order, which must be the order in the
        // body for this comparison to mean anything. Sorting them would hide a reordered body.
        QStringList sentKeys;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            sentKeys << it.key().toString();
        QCOMPARE(sentKeys, keys);
        // The spaces at both ends and in the middle must arrive unchanged, since a trimmed
        // password would no longer be the one the admin typed.
        QCOMPARE(sent.value(u"password"_s).toString(), u"  pass word "_s);
    }

    // Only a 422 passes the server's message on, with "Validation error" when there is none. The
    // "boom" of a 500 and the "no" of a 200 with `success` false are replaced by general texts.
    void writeFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("422 with message") << 422 << QByteArray(R"({"success":false,"message":"The email has already been taken."})")
                                          << "The email has already been taken.";
        QTest::newRow("422 without message") << 422 << QByteArray(R"({"success":false})") << "Validation error";
        QTest::newRow("500") << 500 << QByteArray(R"({"success":false,"message":"boom"})") << "Server error. Please try again later.";
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"message":"no"})") << "An unexpected error occurred.";
    }

    void writeFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        const QList<StaffMember> staff = await(service->getStaff());
        // The three writes below use up the three replies, one each. The empty method leaves the
        // rule open to all of them, and the pattern has no `$` because update and delete add an id
        // to the path. The list is read before this, as its GET would match too.
        forceReply(QString(), u"^/api/users"_s, status, reply, 3);
        QCOMPARE(failureText([&] { await(service->createStaff(u"A"_s, u"a@b.c"_s, u"secret1"_s, std::nullopt, u"waiter"_s)); }), shown);
        QCOMPARE(failureText([&] { await(service->updateStaff(staff.last().id, SyncTest::map({{u"name"_s, u"B"_s}}))); }), shown);
        QCOMPARE(failureText([&] { await(service->deleteStaff(staff.last().id)); }), shown);
        // Refusals are never queued, and the stored list is as it was.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        // The same size as before means that the refused create added no row and the refused
        // delete removed none.
        QCOMPARE(admin.c().read(offlineResourceCacheServiceProvider)->getCachedMapList(u"staff_list"_s).size(), staff.size());
    }

    void offlineEditsAndDeletesReachTheBackend()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        const QList<StaffMember> staff = await(service->getStaff());
        // The second to last member is edited and the last one removed, so that after the delete
        // the edited row is the last. With 6 members, index 4 is renamed, index 5 goes, and 5 rows
        // remain with index 4 at the end.
        const StaffMember edited = staff.at(staff.size() - 2);
        const StaffMember removed = staff.last();
        server().stop();

        await(service->updateStaff(edited.id, SyncTest::map({{u"name"_s, u"Renamed Offline"_s}, {u"role"_s, u"manager"_s}})));
        await(service->deleteStaff(removed.id));
        // With the server stopped this read can only come from the terminal, so it shows whether
        // both writes were applied to the stored list before any sync.
        const QList<StaffMember> shown = await(service->getStaff());
        QCOMPARE(shown.size(), staff.size() - 1);
        QCOMPARE(shown.last().name, u"Renamed Offline"_s);
        QCOMPARE(shown.last().role, u"manager"_s);
        const auto queued = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(queued.size(), 2);
        // The queue keeps the order in which the writes were made, the edit first and the delete
        // second.
        QCOMPARE(queued.at(0).httpMethod, u"PUT"_s);
        QCOMPARE(queued.at(0).requestPath, u"/users/%1"_s.arg(edited.id));
        QCOMPARE(queued.at(1).httpMethod, u"DELETE"_s);

        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        // Asks the backend's database directly, so the result does not depend on the terminal's
        // stored copy, which already showed both changes while offline.
        QCOMPARE(server().database().scalar(u"SELECT name FROM users WHERE id = ?"_s, {edited.id}).toString(), u"Renamed Offline"_s);
        QCOMPARE(server().database().scalar(u"SELECT COUNT(*) FROM users WHERE id = ?"_s, {removed.id}).toInt(), 0);
    }

    // An edit made offline is queued for the branch its data names (else the
    // current one), and the stored row shows it whole: a new role replaces
    // the row's "roles" too, so nothing reading that list sees the old role.
    void offlineEditNamesItsBranchAndRole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("queuedBranch"); // -1: the current branch; 0: nothing queued
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QJsonValue>("roles"); // undefined: as before
        QTest::newRow("new role, current branch") << QByteArray(R"({"name":"Moved","role":"manager"})") << qint64(-1) << QString()
                                                  << QJsonValue(QJsonArray{u"manager"_s});
        QTest::newRow("no role: roles kept") << QByteArray(R"({"name":"Moved"})") << qint64(-1) << QString() << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null role: roles kept") << QByteArray(R"({"name":"Moved","role":null})") << qint64(-1) << QString()
                                               << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("branch named") << QByteArray(R"({"name":"Moved","role":"admin","branch_id":7})") << qint64(7) << QString()
                                      << QJsonValue(QJsonArray{u"admin"_s});
        QTest::newRow("branch null: current") << QByteArray(R"({"name":"Moved","branch_id":null})") << qint64(-1) << QString()
                                              << QJsonValue(QJsonValue::Undefined);
        // A branch of the wrong type fails the edit before anything is queued or stored, while a
        // null branch counts as not given and uses the current one.
        QTest::newRow("branch as text") << QByteArray(R"({"name":"Moved","branch_id":"7"})") << qint64(0) << u"An unexpected error occurred."_s
                                        << QJsonValue(QJsonValue::Undefined);
    }

    void offlineEditNamesItsBranchAndRole()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, queuedBranch);
        QFETCH(QString, failure);
        QFETCH(QJsonValue, roles);
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        // Stays 0 if no member has the expected email, and the check after the loop then stops the
        // test before an edit is sent to a wrong id.
        qint64 waiterId = 0;
        for (const StaffMember &member : await(service->getStaff())) {
            if (member.email == demo::WaiterEmail)
                waiterId = member.id;
        }
        QVERIFY(waiterId > 0);
        auto cache = admin.c().read(offlineResourceCacheServiceProvider);
        // Reads the stored list anew on each call and returns a copy of the row, so `before` keeps
        // its old values after the edit. If the row is gone an empty map comes back, and the
        // comparisons below fail.
        const auto storedRow = [&] {
            for (const JsonMap &row : cache->getCachedMapList(u"staff_list"_s)) {
                if (row.value(u"id"_s).toInteger() == waiterId)
                    return row;
            }
            return JsonMap();
        };
        const JsonMap before = storedRow();
        // The starting role must differ from the "manager" and "admin" in the data rows, or a
        // replaced role could not be told from a kept one.
        QCOMPARE(before.value(u"role"_s).toString(), u"waiter"_s);
        server().stop();

        const QString shown = failureText([&] { await(service->updateStaff(waiterId, Json::parseMap(data))); });
        const auto queued = admin.store()->getActiveMutations(admin.user().id);
        if (!failure.isEmpty()) {
            QCOMPARE(shown, failure);
            QCOMPARE(queued.size(), 0);
            // The whole row is compared, so a refused edit may not leave even its new name behind.
            QCOMPARE(storedRow(), before);
            return;
        }
        QCOMPARE(shown, u"(no failure)"_s);
        QCOMPARE(queued.size(), 1);
        // Here -1 stands for the main branch, the one this terminal is working in. The row naming
        // branch 7 must be queued for 7 instead.
        QCOMPARE(queued.first().branchId, queuedBranch < 0 ? m_backend->mainBranchId() : queuedBranch);
        QCOMPARE(queued.first().requestPath, u"/users/%1"_s.arg(waiterId));
        const JsonMap after = storedRow();
        QCOMPARE(after.value(u"name"_s).toString(), u"Moved"_s);
        // An undefined column means the list has to equal the one saved in `before`; otherwise it
        // has to be exactly the new role, such as ["manager"]. Both sides are written out as JSON
        // text so that nested values are compared too.
        const JsonValue expectedRoles = roles.isUndefined() ? before.value(u"roles"_s) : Json::fromQJson(roles);
        QCOMPARE(Json::write(after.value(u"roles"_s)), Json::write(expectedRoles));
    }

    // Unlike edits and deletes, a create made offline fails at once and is not queued, because a
    // queued body would keep the password on the terminal until the next sync.
    void anOfflineCreateKeepsNoPassword()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(staffServiceProvider);
        const int before = await(service->getStaff()).size();
        server().stop();
        // Long and distinctive, so that finding it in the stored bytes cannot be chance.
        const QString password = u"Unforgettable-Pass-42"_s;
        QCOMPARE(failureText([&] { await(service->createStaff(u"Lena"_s, u"lena@brivanta.test"_s, password, std::nullopt, u"waiter"_s)); }),
                 u"Network error. Please check your connection."_s);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        // The failed create must not leave a provisional member in the list that is shown offline.
        QCOMPARE(await(service->getStaff()).size(), before);
        // Searches the terminal's stored data as raw bytes, which also covers places that the
        // queue and list checks above do not look at.
        QVERIFY(!AdminTest::storedBytes(admin.app().dataDir()).contains(password.toUtf8()));
    }

    // Checks that the staff feature has hooked itself into the application's warm-up, sync and
    // branch switch lists. The entries are matched by their exact text, so renaming a label or an
    // invalidation means changing it here too.
    void registeredWithTheApplication()
    {
        SyncTest::Terminal admin(*m_backend, demo::AdminEmail);
        const AppRegistries &registries = *admin.c().read(appRegistriesProvider);
        QStringList labels;
        for (const WarmupTask &task : registries.warmupTasks())
            labels << task.label;
        QVERIFY(labels.contains(u"staff cache"_s));
        QVERIFY(labels.contains(u"staff roles cache"_s));
        QStringList invalidations;
        for (const Invalidation &i : registries.syncInvalidations())
            invalidations << i.name;
        QVERIFY(invalidations.contains(u"Staff Sync Refresh"_s));
        // The list is reused, so without clearing it the names of the sync invalidations would
        // still be in it during the branch switch check.
        invalidations.clear();
        for (const Invalidation &i : registries.branchSwitchInvalidations())
            invalidations << i.name;
        QVERIFY(invalidations.contains(u"Staff Branch Refresh"_s));
    }
};

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file and not in a header; without it the class's meta-object code would be missing at link time.
BRIVANTA_TEST_GUILESS_MAIN(TestStaffService)
#include "tst_staff_service.moc"

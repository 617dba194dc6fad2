// Staff routes of the backend stand-in: the accounts of the request's branch,
// the rules on writes, and a new account signing in.

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

// Drives the staff routes over the test client against a freshly seeded server and checks the
// replies. Before a test runs, the server is started and the demo admin signed in; the headers
// from that sign-in are the shared state the helpers build on. A request's branch is chosen by a
// header added to a copy of them, so one admin can look at two branches in the same test. The
// tests cover listing, a table of refused writes, and the life of one account from creation to
// deletion, mostly through replies, with one look into the database for the stored password.
class TestServerStaff : public SeededServerTest
{
    Q_OBJECT

private:
    // Belongs to the server started for the current test, so it is renewed in init(). It names no
    // branch; requests that need a particular one go through inBranch().
    Headers m_admin;

    // An empty object is sent as no body at all rather than as "{}", which lets GET and DELETE
    // share this helper with the writes.
    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body, const Headers &headers)
    {
        return m_client->send(method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

    // Takes the headers by value, so the caller's set stays free of the branch. The header is
    // appended, not replaced: pass a set that does not name a branch yet.
    Headers inBranch(Headers headers, qint64 branchId)
    {
        headers.append({QByteArrayLiteral("X-Branch-ID"), QByteArray::number(branchId)});
        return headers;
    }

    // The match is exact, including case. An address that was not seeded gives 0, which would end
    // up in the path as "/api/users/0".
    qint64 accountId(const QString &email)
    {
        for (const SeededAccount &account : m_seed.accounts) {
            if (account.email == email)
                return account.userId;
        }
        return 0;
    }

    // The status is not looked at: a refused request without a "data" array comes back as an empty
    // list. Callers that take first() rely on the branch having staff.
    QJsonArray staffOf(qint64 branchId)
    {
        return call("GET", QStringLiteral("/api/users"), {}, inBranch(m_admin, branchId)).json.value("data").toArray();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so accounts written by one
    // row are not there for the next. The sign-in needs the running server, hence the order.
    void init()
    {
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
    }

    void cleanup() { stopSeeded(); }

    void listsTheStaffOfTheRequestBranch()
    {
        const QJsonArray main = staffOf(m_seed.branchIds.at(0));
        const QJsonArray riverside = staffOf(m_seed.branchIds.at(1));
        QVERIFY2(main.size() >= 6 && main.size() <= 8, qPrintable(QString::number(main.size())));
        QVERIFY2(riverside.size() >= 6 && riverside.size() <= 8, qPrintable(QString::number(riverside.size())));
        QStringList roles;
        for (const QJsonValue &row : main) {
            const QJsonObject member = row.toObject();
            QCOMPARE(member.value("branch_id").toInteger(), m_seed.branchIds.at(0));
            // isBool() tells a JSON true or false from a 0 or 1 passed through from a database
            // column.
            QVERIFY(member.value("is_active").isBool());
            QVERIFY(member.contains("phone"));
            // The role appears twice in a row, as plain text and as the first entry of "roles";
            // both must agree.
            QCOMPARE(member.value("roles").toArray().first().toObject().value("name"), member.value("role"));
            QVERIFY(!member.contains("password_hash"));
            roles << member.value("role").toString();
        }
        QVERIFY(roles.contains("waiter") && roles.contains("admin"));
        for (const QJsonValue &row : riverside)
            QCOMPARE(row.toObject().value("branch_id").toInteger(), m_seed.branchIds.at(1));

        const QJsonArray listed = call("GET", QStringLiteral("/api/roles"), {}, m_admin).json.value("data").toArray();
        QCOMPARE(listed.size(), 5);
        QVERIFY(listed.at(0).toObject().value("permissions").isArray());

        // Managers do not hold manage_staff.
        const Headers manager = signIn(demo::ManagerEmail);
        QCOMPARE(call("GET", QStringLiteral("/api/users"), {}, manager).status, 403);
        QCOMPARE(call("GET", QStringLiteral("/api/roles"), {}, manager).status, 403);
    }

    void refusedWrites_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target"); //!< "new", a demo e-mail, or "other" (a staff row of the second branch)
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        // The create rows start from this acceptable body and alter one field each, so a refusal
        // can be put down to that field.
        const QJsonObject valid{{"name", "Lena"}, {"email", "lena@brivanta.test"}, {"password", "secret12"}, {"role", "waiter"}};
        QJsonObject taken = valid;
        // Upper case makes the address differ from the seeded one as text; it must still count as
        // taken.
        taken["email"] = demo::WaiterEmail.toUpper();
        QJsonObject nameless = valid;
        nameless.remove("name");
        QJsonObject shortPassword = valid;
        shortPassword["password"] = "";
        QJsonObject superAdmin = valid;
        superAdmin["role"] = "super_admin";
        QJsonObject unknownRole = valid;
        unknownRole["role"] = "owner";

        QTest::newRow("duplicate e-mail") << QByteArray("POST") << "new" << taken << 422 << "The email has already been taken.";
        QTest::newRow("no name") << QByteArray("POST") << "new" << nameless << 422 << "The name field is required.";
        QTest::newRow("empty password") << QByteArray("POST") << "new" << shortPassword << 422 << "The password must be at least 6 characters.";
        // A role that does not exist is a validation error, 422, while the existing super_admin
        // role is a matter of rights, 403.
        QTest::newRow("unknown role") << QByteArray("POST") << "new" << unknownRole << 422 << "The selected role is invalid.";
        QTest::newRow("super_admin by an admin") << QByteArray("POST") << "new" << superAdmin << 403
                                                 << "Only a super admin can manage super admin accounts.";
        QTest::newRow("promote to super_admin") << QByteArray("PUT") << demo::WaiterEmail << QJsonObject{{"role", "super_admin"}} << 403
                                                << "Only a super admin can manage super admin accounts.";
        // The requests are sent with the admin's own headers, so this address makes the caller the
        // target.
        QTest::newRow("deactivate oneself") << QByteArray("PUT") << demo::AdminEmail << QJsonObject{{"is_active", false}} << 403
                                            << "You cannot deactivate your own account.";
        QTest::newRow("delete oneself") << QByteArray("DELETE") << demo::AdminEmail << QJsonObject() << 403
                                        << "You cannot delete your own account.";
        QTest::newRow("edit in another branch") << QByteArray("PUT") << "other" << QJsonObject{{"name", "X"}} << 404 << "";
        QTest::newRow("delete in another branch") << QByteArray("DELETE") << "other" << QJsonObject() << 404 << "";
        QTest::newRow("taken e-mail on edit") << QByteArray("PUT") << demo::WaiterEmail << QJsonObject{{"email", demo::KitchenEmail}} << 422
                                              << "The email has already been taken.";
    }

    void refusedWrites()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, message);

        QString path = QStringLiteral("/api/users");
        // The id comes from the second branch's list, but the request below carries no branch
        // header. The account therefore exists and is still answered with 404.
        if (target == QLatin1String("other"))
            path += '/' + QString::number(staffOf(m_seed.branchIds.at(1)).first().toObject().value("id").toInteger());
        else if (target != QLatin1String("new"))
            path += '/' + QString::number(accountId(target));
        // Compared again after the request, so a refused create or delete that still added or
        // removed a row would show.
        const int before = staffOf(m_seed.branchIds.at(0)).size();
        // Without "X-Branch-ID" the admin works in the first branch.
        const HttpResult result = call(method, path, body, m_admin);
        QCOMPARE(result.status, status);
        // The default of true makes a reply without a boolean "success" fail here.
        QCOMPARE(result.json.value("success").toBool(true), false);
        if (!message.isEmpty())
            QCOMPARE(result.json.value("message").toString(), message);
        QCOMPARE(staffOf(m_seed.branchIds.at(0)).size(), before);
    }

    // The steps build on each other: the account is created, signs in, is changed and deactivated,
    // fails to sign in, and is deleted.
    void newAccountSignsInWithItsPasswordAndChanges()
    {
        const QJsonObject body{{"name", "Lena Park"}, {"email", "lena@brivanta.test"}, {"password", "waiter-pass-1"},
                               {"phone", "+91 90000 00001"}, {"role", "waiter"}};
        // The body names no branch, so the new row's branch must come from the header.
        const HttpResult created = call("POST", QStringLiteral("/api/users"), body, inBranch(m_admin, m_seed.branchIds.at(1)));
        QCOMPARE(created.status, 201);
        const QJsonObject row = created.json.value("data").toObject();
        QCOMPARE(row.value("branch_id").toInteger(), m_seed.branchIds.at(1));
        QCOMPARE(row.value("phone").toString(), QStringLiteral("+91 90000 00001"));
        const qint64 id = row.value("id").toInteger();

        // Stored hashed as sign-in expects, never in clear.
        const QString stored = m_server->database().scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {id}).toString();
        QVERIFY(stored.startsWith(QStringLiteral("pbkdf2_sha256$")));
        QVERIFY(!stored.contains(QStringLiteral("waiter-pass-1")));
        // login() gives back something non-empty when the sign-in succeeds; the check after the
        // update relies on the reverse.
        QVERIFY(!m_client->login(QStringLiteral("lena@brivanta.test"), QStringLiteral("waiter-pass-1")).isEmpty());

        // A role change brings its permissions; the phone is cleared with an empty text.
        const HttpResult updated = call("PUT", QStringLiteral("/api/users/%1").arg(id),
                                        {{"role", "manager"}, {"phone", ""}, {"is_active", false}}, inBranch(m_admin, m_seed.branchIds.at(1)));
        QCOMPARE(updated.status, 200);
        const QJsonObject changed = updated.json.value("data").toObject();
        QCOMPARE(changed.value("role").toString(), QStringLiteral("manager"));
        // A missing key would be undefined, not null, so this also requires "phone" to be present
        // in the reply.
        QVERIFY(changed.value("phone").isNull());
        QCOMPARE(changed.value("is_active").toBool(true), false);
        // The same credentials worked before the update, so it is the update that keeps the
        // account out.
        QVERIFY(m_client->login(QStringLiteral("lena@brivanta.test"), QStringLiteral("waiter-pass-1")).isEmpty());

        // The first delete must find the deactivated account; the second shows it is gone, since
        // the same path now gives 404.
        QCOMPARE(call("DELETE", QStringLiteral("/api/users/%1").arg(id), {}, inBranch(m_admin, m_seed.branchIds.at(1))).status, 200);
        QCOMPARE(call("DELETE", QStringLiteral("/api/users/%1").arg(id), {}, inBranch(m_admin, m_seed.branchIds.at(1))).status, 404);
    }
};

// The moc include after this is needed because the class with Q_OBJECT is defined in a .cpp file.
BRIVANTA_TEST_GUILESS_MAIN(TestServerStaff)
#include "tst_server_staff.moc"

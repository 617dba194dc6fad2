// The stand-in held to the rules an outsider would probe: every branch-scoped write
// checks the branch it names, payment secrets are sealed at rest, uploaded files are
// images served under unguessable names, socket ids are whole-text matches, repeated
// client uuids stay within their branch, order dates are the restaurant's days, and
// splits, payments and transfers never charge twice or leave an amount unaccounted.

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/store/payment_secret_box.h"
#include "server/store/user_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {

// Compared word for word. A 403 can also mean a missing permission, so the text is what shows that
// the branch rule refused the request.
const QString BranchForbidden = QStringLiteral("You do not have access to this branch.");

//! A branch-scoped write as the route table names it. "{order}" and "{split}" are an
//! order (and split) of the caller's own branch; "{branch}" the branch under test.
struct ScopedWrite {
    // Together with `route` this must equal a registered route exactly, because
    // everyBranchScopedWriteIsInTheTable() compares both as text. "PUT" and "POST" on one pattern
    // are two entries.
    QByteArray method;
    QString route;   //!< the route's pattern as registered
    // Besides the placeholders named above, {category}, {table}, {item} and {tax} are filled in by
    // branchScopedWritesCheckEveryBranchTheyName(), each with an existing row. A placeholder that
    // is not replaced there would be sent as it stands.
    QString path;    //!< the request path, with the placeholders above
    // True when the path itself carries the branch id. Such a write is also tried with the other
    // branch in the path, and the table test compares this flag with the route's parameters, so it
    // cannot be left out by mistake.
    bool namesBranch = false;
};

// The writes the branch rule is tried on, one data row for each entry. Some paths use a fixed id
// of 1, which is enough because the refusal has to come for the branch in the header, whatever row
// that id stands for. An entry without the last value does not name a branch in its path.
const QList<ScopedWrite> BranchScopedWrites = {
    {"POST", "/api/branches", "/api/branches"},
    {"PUT", "/api/branches/{branchId}", "/api/branches/{branch}", true},
    {"POST", "/api/branches/{branchId}", "/api/branches/{branch}", true},
    {"DELETE", "/api/branches/{branchId}", "/api/branches/{branch}", true},
    {"POST", "/api/payment/onboarding/{branchId}/credentials", "/api/payment/onboarding/{branch}/credentials", true},
    {"POST", "/api/orders", "/api/orders"},
    {"PUT", "/api/orders/{id}", "/api/orders/{order}"},
    {"POST", "/api/orders/{id}/complete-payment", "/api/orders/{order}/complete-payment"},
    {"POST", "/api/orders/{id}/splits", "/api/orders/{order}/splits"},
    {"POST", "/api/orders/{id}/splits/{splitId}/pay", "/api/orders/{order}/splits/{split}/pay"},
    {"POST", "/api/orders/{id}/transfer", "/api/orders/{order}/transfer"},
    {"PATCH", "/api/kds/orders/{id}/status", "/api/kds/orders/{order}/status"},
    {"POST", "/api/pricing/quote", "/api/pricing/quote"},
    {"POST", "/api/settings/theme", "/api/settings/theme"},
    {"POST", "/api/reports/summary", "/api/reports/summary"},
    {"POST", "/api/reports/category-performance", "/api/reports/category-performance"},
    {"POST", "/api/reports/staff-performance", "/api/reports/staff-performance"},
    {"POST", "/api/reports/peak-hours", "/api/reports/peak-hours"},
    {"POST", "/api/reports/payment-methods", "/api/reports/payment-methods"},
    {"POST", "/api/categories", "/api/categories"},
    {"PUT", "/api/categories/{id}", "/api/categories/{category}"},
    {"DELETE", "/api/categories/{id}", "/api/categories/{category}"},
    {"POST", "/api/tables", "/api/tables"},
    {"PUT", "/api/tables/{id}", "/api/tables/{table}"},
    {"DELETE", "/api/tables/{id}", "/api/tables/{table}"},
    {"POST", "/api/menu-items", "/api/menu-items"},
    {"POST", "/api/menu-items/{id}", "/api/menu-items/{item}"},
    {"DELETE", "/api/menu-items/{id}", "/api/menu-items/{item}"},
    {"POST", "/api/variation-types", "/api/variation-types"},
    {"POST", "/api/taxes", "/api/taxes"},
    {"PUT", "/api/taxes/{id}", "/api/taxes/{tax}"},
    {"DELETE", "/api/taxes/{id}", "/api/taxes/{tax}"},
    {"POST", "/api/customers", "/api/customers"},
    {"POST", "/api/reservations", "/api/reservations"},
    {"PUT", "/api/reservations/{id}", "/api/reservations/1"},
    {"PATCH", "/api/reservations/{id}/status", "/api/reservations/1/status"},
    {"POST", "/api/qr-codes", "/api/qr-codes"},
    {"POST", "/api/qr-codes-bulk", "/api/qr-codes-bulk"},
    {"DELETE", "/api/qr-codes/{id}", "/api/qr-codes/1"},
    {"PATCH", "/api/waiter-calls/{id}/acknowledge", "/api/waiter-calls/1/acknowledge"},
    {"PATCH", "/api/waiter-calls/{id}/complete", "/api/waiter-calls/1/complete"},
    {"POST", "/api/discounts", "/api/discounts"},
    {"PUT", "/api/discounts/{id}", "/api/discounts/1"},
    {"DELETE", "/api/discounts/{id}", "/api/discounts/1"},
    {"POST", "/api/offer-campaigns", "/api/offer-campaigns"},
    {"PUT", "/api/offer-campaigns/{id}", "/api/offer-campaigns/1"},
    {"DELETE", "/api/offer-campaigns/{id}", "/api/offer-campaigns/1"},
    {"POST", "/api/pricing-zones", "/api/pricing-zones"},
    {"PUT", "/api/pricing-zones/{id}", "/api/pricing-zones/1"},
    {"DELETE", "/api/pricing-zones/{id}", "/api/pricing-zones/1"},
    {"PUT", "/api/loyalty/settings", "/api/loyalty/settings"},
    {"POST", "/api/users", "/api/users"},
    {"PUT", "/api/users/{id}", "/api/users/1"},
    {"DELETE", "/api/users/{id}", "/api/users/1"},
    {"POST", "/api/loyalty/adjust", "/api/loyalty/adjust"},
    {"POST", "/api/ingredients", "/api/ingredients"},
    {"PUT", "/api/ingredients/{id}", "/api/ingredients/1"},
    {"DELETE", "/api/ingredients/{id}", "/api/ingredients/1"},
    {"POST", "/api/ingredients/{id}/restock", "/api/ingredients/1/restock"},
    {"POST", "/api/recipes", "/api/recipes"},
    {"PUT", "/api/recipes/{id}", "/api/recipes/1"},
    {"DELETE", "/api/recipes/{id}", "/api/recipes/1"},
    {"POST", "/api/recipes/{id}/sync-ingredients", "/api/recipes/1/sync-ingredients"},
    {"POST", "/api/wastage", "/api/wastage"},
    {"DELETE", "/api/wastage/{id}", "/api/wastage/1"},
};

} // namespace

// Lets the data column carry a ScopedWrite through a QVariant. It stands outside the unnamed
// namespace because the macro needs global scope.
Q_DECLARE_METATYPE(ScopedWrite)

class TestServerHardening : public SeededServerTest
{
    Q_OBJECT

private:
    // Sign-ins of the server now running. startServer() renews both, so a test that restarts the
    // server must go through it and not keep copies of the old headers.
    Headers m_admin;
    Headers m_waiter;
    // Counts up for each order from place() and each branch from upload(). A repeated client uuid
    // gives back the earlier order instead of a new one, so two orders of one test must not share
    // a number.
    int m_uuid = 0;
    QDateTime m_now; //!< the stand-in's clock, for a test that sets it

    // The running server's database. Tests that build a BackendServer of their own use that
    // server's database() instead.
    Database &db() { return m_server->database(); }
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }

    // Works on a copy of the headers, so the shared sign-ins stay without a branch and later
    // requests are not tied to this one.
    static Headers inBranch(Headers headers, qint64 branchId)
    {
        headers.append({QByteArrayLiteral("X-Branch-ID"), QByteArray::number(branchId)});
        return headers;
    }

    // A dish name may occur in more than one branch, as Latte does, so the name alone does not
    // pick a row. A branch id of 0 stands for the main branch.
    qint64 item(const QString &name, qint64 branchId = 0)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"),
                           {name, branchId ? branchId : mainBranch()}).toLongLong();
    }
    // Finds a table by its number in the main branch, which is where place() seats its orders.
    qint64 table(const QString &number)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, mainBranch()}).toLongLong();
    }

    // Takes the headers themselves rather than an account name, since the branch tests need to
    // combine sign-ins and branch headers freely.
    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body, const Headers &headers)
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

    // Places an order and returns it as the server answers it. A refused order yields an empty
    // object whose id reads as 0, which is why some callers check for an id above 0.
    QJsonObject place(const QList<QPair<QString, int>> &lines, const QString &tableNumber, const Headers &headers = {})
    {
        QJsonArray items;
        for (const auto &[name, quantity] : lines)
            items.append(QJsonObject{{"id", item(name)}, {"quantity", quantity}});
        // A new uuid each time: h-1, h-2 and so on.
        QJsonObject body{{"client_order_uuid", QStringLiteral("h-%1").arg(++m_uuid)}, {"order_type", "Dine-in"}, {"items", items}};
        // An empty table number leaves table_id out altogether, so the order belongs to no table
        // and several such orders can be placed side by side.
        if (!tableNumber.isEmpty())
            body.insert("table_id", table(tableNumber));
        const HttpResult result = call("POST", QStringLiteral("/api/orders"), body, headers.isEmpty() ? m_waiter : headers);
        return result.json.value("data").toObject().value("order").toObject();
    }

    //! A menu item of exactly this price in the main branch.
    QString probe(double price)
    {
        // The price is part of the name, as in "Probe 63", and item() finds the row by that name.
        // Within one test a price should therefore be used once, or two rows would share a name.
        const QString name = QStringLiteral("Probe %1").arg(price);
        // Written straight to the database, so the price can be one paisa or two without passing
        // through the menu rules.
        db().exec(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, price) VALUES (?, ?, ?, ?, ?)"),
                  {m_seed.tenantId, mainBranch(), name, name.toLower().replace(' ', '-'), price});
        return name;
    }

    // Uploads by creating a branch with a logo, so the caller finds the file's address in
    // logo_path of the reply. The declared type is passed on as given and need not agree with the
    // bytes, and the counter keeps branch names apart.
    HttpResult upload(const QByteArray &bytes, const QString &fileName, const QByteArray &declaredType)
    {
        return m_client->sendForm("POST", QStringLiteral("/api/branches"),
                                  {{QStringLiteral("name"), QByteArrayLiteral("Upload ") + QByteArray::number(++m_uuid)},
                                   {QStringLiteral("logo"), bytes, fileName, declaredType}},
                                  m_admin);
    }

    // The amounts in the order of the splits, which matters where the first guests bear the larger
    // shares.
    static QList<double> amounts(const QJsonArray &splits)
    {
        QList<double> list;
        for (const QJsonValue &split : splits)
            list << split.toObject().value("amount").toDouble();
        return list;
    }

    // Rounds rather than cuts off, because most decimal amounts have no exact double. 0.29 * 100
    // comes out just below 29, and truncating it would lose a paisa.
    static qint64 paise(double amount) { return std::llround(amount * 100); }

    //! A whole 2x2 JPEG image.
    static QByteArray wholeJpeg()
    {
        // Encoded by Qt at run time instead of kept as bytes, so the result is a complete file
        // that passes a check of the whole image.
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    //! Restarts the stand-in in the zones of the current restaurantDays() row with its
    //! clock at the row's hour, after a Latte ordered (and paid in cash when `paid`)
    //! every three hours over the two days before, the last one now. `zone` gets the
    //! restaurant's zone, `placed` the local time of each order.
    void orderAroundTheRowsHour(bool paid, QTimeZone &zone, QList<QDateTime> &placed)
    {
        // QFETCH reads the data row of the test function now running, so this helper works only
        // for tests whose data comes from restaurantDays().
        QFETCH(QString, branchZone);
        QFETCH(QString, serverZone);
        QFETCH(QDateTime, at);
        m_now = at;
        // init() has already started a server with the usual options. Zone and clock are handed
        // over at the start, so that server has to go first.
        cleanup();
        BackendServerOptions options = quickOptions();
        options.timeZone = QTimeZone(serverZone.toLatin1());
        // The server asks this function whenever it needs the time, so moving m_now moves the
        // server's clock without a restart.
        options.clock = [this] { return m_now; };
        startServer(options);
        // A branch zone is set only when the row gives one. With an empty one the branch keeps
        // none of its own and the server's zone has to apply.
        if (!branchZone.isEmpty())
            db().exec(QStringLiteral("UPDATE branches SET time_zone = ? WHERE id = ?"), {branchZone, mainBranch()});
        zone = QTimeZone((branchZone.isEmpty() ? serverZone : branchZone).toLatin1());
        // The clock itself is the loop variable, so each order is stamped with its own time. From
        // 48 hours before up to the hour itself in steps of three, that is 17 orders.
        for (m_now = at.addSecs(-48 * 3600); m_now <= at; m_now = m_now.addSecs(3 * 3600)) {
            // The QVERIFY and QCOMPARE in this loop leave only this helper when they fail. The
            // callers therefore ask currentTestFailed() before they go on.
            const qint64 id = place({{"Latte", 1}}, QString()).value("id").toInteger();
            QVERIFY(id > 0);
            if (paid)
                QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), {{"payment_method", "Cash"}}, m_waiter)
                             .status,
                         200);
            // The expected side of the tests: the instant the server was told, expressed in the
            // restaurant's zone.
            placed << m_now.toTimeZone(zone);
        }
        // The loop ends three hours past the row's hour. The clock goes back so that the replies
        // are computed for the hour the row is about.
        m_now = at;
    }

    // Starts a seeded server and signs in at it. Tests that need other options call cleanup() and
    // then this with theirs; the sign-ins follow the start because they are requests to the new
    // server.
    void startServer(BackendServerOptions options = quickOptions())
    {
        QVERIFY(startSeeded(options));
        m_admin = signIn(demo::AdminEmail);
        m_waiter = signIn(demo::WaiterEmail);
    }

private Q_SLOTS:
    void init() { startServer(); }

    // Called by QtTest after each test or data row, and by tests themselves when they replace the
    // server that init() started.
    void cleanup() { stopSeeded(); }

    // ------------------------------------------------------------ branch scope

    void everyBranchScopedWriteIsInTheTable()
    {
        // A new write route must join the table below (and so its test).
        QStringList missing;
        for (const Router::Route &route : m_server->router().routes()) {
            // Reads are left out, as are routes whose access is not scoped to a branch. What
            // remains has to be listed.
            if (route.access != Access::Scoped || route.method == "GET")
                continue;
            // Method, pattern and flag must all agree. An entry whose namesBranch does not match
            // the route's parameters counts as missing, since its path would otherwise go
            // untested.
            const bool listed = std::any_of(BranchScopedWrites.cbegin(), BranchScopedWrites.cend(), [&](const ScopedWrite &w) {
                return w.method == route.method && w.route == route.path
                       && w.namesBranch == route.paramNames.contains(BranchPathParam);
            });
            if (!listed)
                missing << QString::fromLatin1(route.method) + QLatin1Char(' ') + route.path;
        }
        // All missing routes are gathered first, so one run names the lot.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void branchScopedWritesCheckEveryBranchTheyName_data()
    {
        QTest::addColumn<ScopedWrite>("write");
        // Method and pattern together name the row, which keeps apart entries such as PUT, POST
        // and DELETE on the same path.
        for (const ScopedWrite &write : BranchScopedWrites)
            QTest::newRow(qPrintable(QString::fromLatin1(write.method) + QLatin1Char(' ') + write.route)) << write;
    }

    void branchScopedWritesCheckEveryBranchTheyName()
    {
        QFETCH(ScopedWrite, write);
        // A manager of the main branch who holds every permission: only the branch rule
        // stands between it and the other branch.
        m_server->users().create(NewUser{QStringLiteral("Main Manager"), QStringLiteral("main.manager@brivanta.test"), Password,
                                         m_seed.tenantId, mainBranch(), {QStringLiteral("manager")}, allPermissionKeys(), true});
        // Signed in anew, because the account was created just above and is not among the accounts
        // of startServer().
        const Headers manager = ServerTestClient::bearer(m_client->login(QStringLiteral("main.manager@brivanta.test"), Password));
        // A real order with two real splits of the main branch, so that paths with {order} and
        // {split} point at rows that exist. A refusal can then not be put down to a missing row.
        const QJsonObject order = place({{"Latte", 1}}, QString());
        const qint64 orderId = order.value("id").toInteger();
        const QJsonArray splits = call("POST", QStringLiteral("/api/orders/%1/splits").arg(orderId),
                                       {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}}, m_waiter)
                                      .json.value("data").toArray();
        auto pathFor = [&](qint64 branchId) {
            // replace() changes the string in place, so it works on a copy. Only {branch} follows
            // the argument; the other placeholders stand for rows of the test's own setting,
            // whichever branch is asked for.
            QString path = write.path;
            return path.replace("{branch}", QString::number(branchId))
                .replace("{order}", QString::number(orderId))
                .replace("{split}", QString::number(splits.first().toObject().value("id").toInteger()))
                .replace("{category}", db().scalar(QStringLiteral("SELECT id FROM categories WHERE branch_id = ?"), {mainBranch()}).toString())
                .replace("{table}", QString::number(table("T4")))
                .replace("{item}", QString::number(item("Latte")))
                .replace("{tax}", db().scalar(QStringLiteral("SELECT id FROM taxes")).toString());
        };
        // One body serves all the routes and holds keys for many of them: credentials, a name, a
        // status, a payment, a target table, splits. A write that slipped past the branch check
        // would thus have something to change.
        const QJsonObject body{{"razorpay_key_id", "rzp_other"}, {"razorpay_key_secret", "other-secret"}, {"name", "Taken Over"},
                               {"status", "Cancelled"}, {"payment_method", "Cash"}, {"target_table_id", table("T4")},
                               {"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}}}, {"items", QJsonArray()}};
        // Name, active flag and key id joined into one text, so one comparison notices a change in
        // any of them. COALESCE is needed because joining with NULL makes the whole text NULL in
        // SQL.
        auto otherBranch = [&] {
            return db().scalar(QStringLiteral("SELECT name || '|' || is_active || '|' || COALESCE(razorpay_key_id, '') FROM branches"
                                              " WHERE id = ?"), {riverside()}).toString();
        };
        const QString before = otherBranch();
        // Two empty texts would compare equal at the end and prove nothing, so the state must have
        // been read.
        QVERIFY(!before.isEmpty());

        // Another branch in the header is refused, whatever the path.
        HttpResult refused = call(write.method, pathFor(mainBranch()), body, inBranch(manager, riverside()));
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json.value("message").toString(), BranchForbidden);
        if (write.namesBranch) {
            // Another branch in the path is refused as well, whatever the header.
            refused = call(write.method, pathFor(riverside()), body, inBranch(manager, mainBranch()));
            QCOMPARE(refused.status, 403);
            QCOMPARE(refused.json.value("message").toString(), BranchForbidden);
            // Once more without a branch header: the branch in the path is checked by itself, not
            // only when it disagrees with the header.
            refused = call(write.method, pathFor(riverside()), body, manager);
            QCOMPARE(refused.status, 403);
        }
        QCOMPARE(otherBranch(), before);
        // An admin may use every branch of the tenant.
        if (write.namesBranch)
            QVERIFY(call(write.method, pathFor(riverside()), body, m_admin).status != 403);
    }

    void paymentCredentialsOfTheOwnBranchAreSaved()
    {
        // The seeded manager, whose branch is the main one, may save credentials there and is
        // refused at the other.
        const Headers manager = ServerTestClient::bearer(m_client->login(demo::ManagerEmail, Password));
        const QString path = QStringLiteral("/api/payment/onboarding/%1/credentials");
        const QJsonObject body{{"razorpay_key_id", "rzp_own"}, {"razorpay_key_secret", "own-secret"}};
        QCOMPARE(call("POST", path.arg(mainBranch()), body, manager).status, 200);
        QCOMPARE(call("POST", path.arg(riverside()), body, manager).status, 403);
        // The refused request must not have written anything before it was turned down.
        QVERIFY(db().scalar(QStringLiteral("SELECT razorpay_key_id FROM branches WHERE id = ?"), {riverside()}).isNull());
    }

    // The account id is what the onboarding gives: saving credentials never puts the
    // key id there, since every branch reply carries it to every terminal.
    void savingCredentialsLeavesTheAccountIdAlone()
    {
        const QString keyId = QStringLiteral("rzp_live_key42");
        // The two branches are the two cases: Riverside has an account id from the seed and must
        // keep it, the main branch has none and must stay without one.
        const QVariant riversideAccount = db().scalar(QStringLiteral("SELECT razorpay_account_id FROM branches WHERE id = ?"), {riverside()});
        QVERIFY(!riversideAccount.isNull());
        for (const qint64 branch : {mainBranch(), riverside()}) {
            const HttpResult saved = call("POST", QStringLiteral("/api/payment/onboarding/%1/credentials").arg(branch),
                                          {{"razorpay_key_id", keyId}, {"razorpay_key_secret", "key-secret"}}, m_admin);
            QCOMPARE(saved.status, 200);
            QCOMPARE(saved.json.value("data").toObject().value("payment_onboarding_status").toString(), QStringLiteral("active"));
            // The whole body is searched rather than one field, so the key id may not turn up
            // under any name.
            QVERIFY(!saved.body.contains(keyId.toLatin1()));
        }
        // Read by an admin and by a waiter, as the branch list goes to both.
        QVERIFY(!m_client->get(QStringLiteral("/api/branches"), m_admin).body.contains(keyId.toLatin1()));
        QVERIFY(!m_client->get(QStringLiteral("/api/branches"), m_waiter).body.contains(keyId.toLatin1()));
        QVERIFY(db().scalar(QStringLiteral("SELECT razorpay_account_id FROM branches WHERE id = ?"), {mainBranch()}).isNull());
        QCOMPARE(db().scalar(QStringLiteral("SELECT razorpay_account_id FROM branches WHERE id = ?"), {riverside()}), riversideAccount);
    }

    void keyIdsCopiedByAnOlderBuildAreDroppedAtStart()
    {
        QTemporaryDir dir;
        BackendServerOptions options = quickOptions();
        // A database in a file, because two servers open it one after the other. Both get the same
        // options and with them the same secret key.
        options.databasePath = dir.filePath(QStringLiteral("backend.sqlite"));
        options.paymentSecretKey = PaymentSecretBox::generateKey();
        QList<qint64> branches;
        {
            // The block ends the first server and closes its database before the second one opens
            // the same file.
            BackendServer older(options);
            branches = seedDemo(older, SeedOptions{Password, {}, {}}).branchIds;
            // The first branch gets the copied state, with the account id equal to the key id. The
            // second gets a key id beside the account id it was seeded with.
            older.database().exec(QStringLiteral("UPDATE branches SET razorpay_key_id = 'rzp_live_old', razorpay_account_id = 'rzp_live_old'"
                                                 " WHERE id = ?"), {branches.at(0)});
            older.database().exec(QStringLiteral("UPDATE branches SET razorpay_key_id = 'rzp_live_old' WHERE id = ?"), {branches.at(1)});
        }
        // Constructing the server is enough: it is not started here, and yet the rows below are
        // already put right.
        BackendServer server(options);
        QVERIFY2(server.lastError().isEmpty(), qPrintable(server.lastError()));
        const auto account = [&server](qint64 branch) {
            return server.database().scalar(QStringLiteral("SELECT razorpay_account_id FROM branches WHERE id = ?"), {branch});
        };
        // Only an account id that equals the key id is dropped. The second branch has a key id
        // too, but its account id differs and stays.
        QVERIFY(account(branches.at(0)).isNull());
        QCOMPARE(account(branches.at(1)).toString(), QStringLiteral("acc_RVS%1").arg(branches.at(1))); // onboarding's own
    }

    // ------------------------------------------------------------ payment secrets

    void paymentSecretIsSealedAtRest()
    {
        const QString secret = QStringLiteral("rzp-secret-0123456789");
        const HttpResult saved = call("POST", QStringLiteral("/api/payment/onboarding/%1/credentials").arg(riverside()),
                                      {{"razorpay_key_id", "rzp_live_1"}, {"razorpay_key_secret", secret}}, m_admin);
        QCOMPARE(saved.status, 200);
        // The secret is looked for in the reply to the save and in the branch list, as plain text
        // anywhere in the body.
        QVERIFY(!saved.body.contains(secret.toUtf8()));
        QVERIFY(!m_client->get(QStringLiteral("/api/branches"), m_admin).body.contains(secret.toUtf8()));

        // The column for the clear text stays empty and the sealed bytes have a column of their
        // own.
        QVERIFY(db().scalar(QStringLiteral("SELECT razorpay_key_secret FROM branches WHERE id = ?"), {riverside()}).isNull());
        const QByteArray sealed = db().scalar(QStringLiteral("SELECT razorpay_key_secret_sealed FROM branches WHERE id = ?"),
                                              {riverside()}).toByteArray();
        // Guards against a "seal" that merely wraps the text. The next check opens it with the
        // server's own box and the right branch id, which must give back the same bytes.
        QVERIFY(!sealed.contains(secret.toUtf8()));
        const PaymentSecretBox &box = m_server->paymentSecrets();
        QCOMPARE(box.open(sealed, riverside()), std::optional<QByteArray>(secret.toUtf8()));
        // Bound to its branch, its key and every byte.
        QCOMPARE(box.open(sealed, mainBranch()), std::nullopt);
        // A box with another key cannot open the seal even for the right branch. Failure is an
        // empty optional, not an error or garbled bytes.
        QCOMPARE(PaymentSecretBox(PaymentSecretBox::generateKey()).open(sealed, riverside()), std::nullopt);
        QByteArray tampered = sealed;
        // Flips a single bit of a copy. One changed bit must be enough for open() to refuse the
        // whole seal.
        tampered[tampered.size() - 20] = char(tampered.at(tampered.size() - 20) ^ 1);
        QCOMPARE(box.open(tampered, riverside()), std::nullopt);
        // Two seals of one secret differ (a fresh nonce each time).
        QVERIFY(box.seal(secret.toUtf8(), riverside()) != box.seal(secret.toUtf8(), riverside()));
    }

    void secretsKeptInClearByAnOlderBuildAreSealedAtStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backend.sqlite"));
        // Kept in a variable because it is needed three times: by the older server, by the new one
        // and by the box that opens the result.
        const QByteArray key = PaymentSecretBox::generateKey();
        BackendServerOptions options;
        options.databasePath = path;
        options.paymentSecretKey = key;
        options.passwordIterations = 8;
        qint64 branchId = 0;
        {
            BackendServer older(options);
            branchId = seedDemo(older, SeedOptions{Password, {}, {}}).branchIds.first();
            // Writes the secret to the clear-text column directly, which leaves the row in the
            // state that the next start has to repair.
            older.database().exec(QStringLiteral("UPDATE branches SET razorpay_key_secret = 'clear-secret' WHERE id = ?"), {branchId});
        }
        BackendServer server(options);
        QVERIFY2(server.lastError().isEmpty(), qPrintable(server.lastError()));
        // The clear column must be emptied as well as the sealed one filled; a copy in both would
        // not do.
        QVERIFY(server.database().scalar(QStringLiteral("SELECT razorpay_key_secret FROM branches WHERE id = ?"), {branchId}).isNull());
        const QByteArray sealed = server.database().scalar(QStringLiteral("SELECT razorpay_key_secret_sealed FROM branches WHERE id = ?"),
                                                           {branchId}).toByteArray();
        // A box made from the same key opens it, so the seal depends on the key and the branch and
        // not on the server object that made it.
        QCOMPARE(PaymentSecretBox(key).open(sealed, branchId), std::optional<QByteArray>("clear-secret"));
        // Nor is it left on disk, in the database or its write-ahead log.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(path + suffix);
            // The log file need not exist, in which case there is nothing to search.
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains("clear-secret"), qPrintable(suffix));
        }
    }

    // ------------------------------------------------------------ uploaded files

    void uploadedFilesAreImagesOnly_data()
    {
        // The columns set what is sent, which is the bytes, the name and the declared type,
        // against the type the file must be served with. The rows mix them on purpose, since only
        // the bytes are to decide.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("declaredType");
        QTest::addColumn<QByteArray>("servedType"); // empty: refused

        // Sent as application/octet-stream in its row and still expected back as image/jpeg.
        const QByteArray jpeg = wholeJpeg();
        // One white pixel.
        const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                             ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                             43);
        // One lossless pixel in its RIFF container.
        const QByteArray webp("RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00", 34);
        // Put behind real or partial image data in several rows, to show that an image at the
        // front does not carry it in.
        const QByteArray script("<script>alert(document.cookie)</script>");
        QTest::newRow("png") << PngBytes << "logo.png" << QByteArray("image/png") << QByteArray("image/png");
        // Name and declared type both say HTML, but the bytes are a PNG. The upload is accepted
        // and served as image/png, so what the sender declares has no effect.
        QTest::newRow("png declared as a page") << PngBytes << "logo.html" << QByteArray("text/html") << QByteArray("image/png");
        QTest::newRow("jpeg") << jpeg << "logo.jpg" << QByteArray("application/octet-stream") << QByteArray("image/jpeg");
        QTest::newRow("gif") << gif << "logo.gif" << QByteArray("image/gif") << QByteArray("image/gif");
        QTest::newRow("webp") << webp << "logo.webp" << QByteArray("image/webp") << QByteArray("image/webp");
        // A signature is not an image: the whole file must be one.
        QTest::newRow("png with a script behind it") << PngBytes + script << "logo.png" << QByteArray("image/png") << QByteArray();
        // The first 16 bytes of a real PNG and then the script: the start alone looks right, the
        // file as a whole does not decode.
        QTest::newRow("png signature then a script") << PngBytes.left(16) + script << "logo.png" << QByteArray("image/png") << QByteArray();
        QTest::newRow("jpeg signature then a script")
            << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) + script << "logo.jpg" << QByteArray("image/jpeg") << QByteArray();
        QTest::newRow("gif header only") << QByteArray("GIF89a\1\0\1\0") << "logo.gif" << QByteArray("image/gif") << QByteArray();
        QTest::newRow("webp with a script chunk only") << QByteArray("RIFF\x34\x00\x00\x00WEBPXSCR\x28\x00\x00\x00", 20) + script + QByteArray(1, '\0')
                                                       << "logo.webp" << QByteArray("image/webp") << QByteArray();
        QTest::newRow("page with a script, named and declared a png")
            << QByteArray("<html><script>alert(document.cookie)</script></html>") << "logo.png" << QByteArray("image/png") << QByteArray();
        // SVG is refused although it is an image format, because it may carry scripts that a
        // browser would run. The accepted kinds are the four named in the message.
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>") << "logo.svg"
                             << QByteArray("image/svg+xml") << QByteArray();
        // An upload without a single byte is refused as not being an image, with the same message
        // as the others.
        QTest::newRow("empty") << QByteArray() << "logo.png" << QByteArray("image/png") << QByteArray();
    }

    void uploadedFilesAreImagesOnly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, declaredType);
        QFETCH(QByteArray, servedType);
        const HttpResult created = upload(bytes, fileName, declaredType);
        if (servedType.isEmpty()) {
            // A refusal answers with 422 and leaves no row in stored_files, so the check has to
            // come before the file is kept.
            QCOMPARE(created.status, 422);
            QCOMPARE(created.json.value("message").toString(), QStringLiteral("The logo must be a PNG, JPEG, GIF or WebP image."));
            QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM stored_files")).toInt(), 0);
            return;
        }
        QCOMPARE(created.status, 201);
        const QString logo = created.json.value("data").toObject().value("logo_path").toString();
        // 128 random bits name the file: nothing to count through.
        QVERIFY2(QRegularExpression(QStringLiteral("^/storage/files/[0-9a-f]{32}/[A-Za-z0-9._-]+$")).match(logo).hasMatch(),
                 qPrintable(logo));
        // Fetched through the plain network access, because the checks below need the reply's
        // headers and not just its status and body.
        QUrl url = m_server->baseUrl();
        url.setPath(logo);
        QNetworkReply *reply = m_client->network().get(QNetworkRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Waits up to five seconds for the reply; without this the status and headers would be
        // read before they have arrived.
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), servedType);
        // Tells the browser to keep to the declared type and not to guess one from the content,
        // which matters for files that users send in.
        QCOMPARE(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));
        // The bytes come back exactly as sent: the image is checked, not encoded again.
        QCOMPARE(reply->readAll(), bytes);
        reply->deleteLater();
        // The row id no longer names a file.
        const qint64 row = db().scalar(QStringLiteral("SELECT id FROM stored_files")).toLongLong();
        QCOMPARE(m_client->get(QStringLiteral("/storage/files/%1/%2").arg(row).arg(logo.section('/', -1))).status, 404);
    }

    // A file name is kept short and path-safe, its extension kept.
    void uploadedFileNamesAreCapped()
    {
        const QString longName = QString(5000, u'a') + QStringLiteral(".png");
        const HttpResult created = upload(PngBytes, longName, "image/png");
        QCOMPARE(created.status, 201);
        const QString logo = created.json.value("data").toObject().value("logo_path").toString();
        const QString kept = logo.section('/', -1);
        // 96 letters and the four characters of ".png" make 100. The cut is made in the stem, so
        // the extension survives.
        QCOMPARE(kept, QString(96, u'a') + QStringLiteral(".png"));
        QCOMPARE(db().scalar(QStringLiteral("SELECT length(file_name) FROM stored_files")).toInt(), 100);
        // The shortened name still leads to the file, so the stored name and the one in the
        // address were cut alike.
        QCOMPARE(m_client->get(logo).body, PngBytes);
    }

    // A logo replaced or removed, and the photo of a menu item replaced or
    // deleted, stop being served; a file still named elsewhere stays.
    void replacedImagesAreRemoved()
    {
        const HttpResult created = upload(PngBytes, QStringLiteral("first.png"), "image/png");
        QCOMPARE(created.status, 201);
        const QJsonObject branch = created.json.value("data").toObject();
        const QString first = branch.value("logo_path").toString();
        QCOMPARE(m_client->get(first).status, 200);
        const QString path = QStringLiteral("/api/branches/%1").arg(branch.value("id").toInteger());
        // A form sent by POST whose _method field says PUT, which the server handles as an edit of
        // the branch.
        const HttpResult replaced = m_client->sendForm("POST", path,
                                                       {{QStringLiteral("_method"), QByteArrayLiteral("PUT")},
                                                        {QStringLiteral("logo"), wholeJpeg(), QStringLiteral("second.jpg"), "image/jpeg"}},
                                                       m_admin);
        QCOMPARE(replaced.status, 200);
        const QString second = replaced.json.value("data").toObject().value("logo_path").toString();
        QVERIFY(second != first);
        // The old address must stop working at once, and the one row left in stored_files shows
        // that the old bytes were deleted and not merely unlinked.
        QCOMPARE(m_client->get(first).status, 404);
        QCOMPARE(m_client->get(second).status, 200);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM stored_files")).toInt(), 1);

        // The same file named by another branch too stays while one names it.
        db().exec(QStringLiteral("UPDATE branches SET logo_path = ? WHERE id = ?"), {second, mainBranch()});
        const HttpResult removed = m_client->sendForm("POST", path,
                                                      {{QStringLiteral("_method"), QByteArrayLiteral("PUT")},
                                                       {QStringLiteral("remove_logo"), QByteArrayLiteral("1")}},
                                                      m_admin);
        QCOMPARE(removed.status, 200);
        // The first branch no longer names the file, but the main branch still does, so it has to
        // be served. Deleting it along with the first reference would break the other logo.
        QCOMPARE(m_client->get(second).status, 200);
        db().exec(QStringLiteral("UPDATE branches SET logo_path = NULL WHERE id = ?"), {mainBranch()});

        const qint64 dish = item(QStringLiteral("Paneer Tikka"));
        QVERIFY(dish > 0);
        // Replaces the dish's photo through the edit form and returns the path of the new one. The
        // declared type is image/png even when a JPEG is sent, which does not matter because the
        // bytes decide.
        const auto photo = [&](const QByteArray &bytes, const QString &name) {
            const HttpResult saved = m_client->sendForm("POST", QStringLiteral("/api/menu-items/%1").arg(dish),
                                                        {{QStringLiteral("_method"), QByteArrayLiteral("PUT")},
                                                         {QStringLiteral("image"), bytes, name, "image/png"}},
                                                        inBranch(m_admin, mainBranch()));
            // Served at the backend's origin; its path is what names the file.
            return QUrl(saved.json.value("data").toObject().value("image_path").toString()).path();
        };
        const QString dishFirst = photo(PngBytes, QStringLiteral("dish.png"));
        QVERIFY2(dishFirst.startsWith(QStringLiteral("/storage/files/")), qPrintable(dishFirst));
        const QString dishSecond = photo(wholeJpeg(), QStringLiteral("dish.jpg"));
        QVERIFY(dishSecond != dishFirst);
        QCOMPARE(m_client->get(dishFirst).status, 404);
        QCOMPARE(m_client->get(dishSecond).status, 200);
        // Deleting the dish takes its photo along, though no request ever removed the photo
        // itself.
        QCOMPARE(m_client->send("DELETE", QStringLiteral("/api/menu-items/%1").arg(dish), {}, inBranch(m_admin, mainBranch())).status, 200);
        QCOMPARE(m_client->get(dishSecond).status, 404);
    }

    void filesOfAnOlderBuildGetUnguessableNames()
    {
        QTemporaryDir dir;
        BackendServerOptions options = quickOptions();
        options.databasePath = dir.filePath(QStringLiteral("old.sqlite"));
        {
            // A database of the previous schema with a file at its old, counted address.
            Database old(options.databasePath);
            old.open(); // the latest schema; take it back to what an older build left
            // The index goes before its column, because SQLite refuses to drop a column that an
            // index uses.
            old.exec(QStringLiteral("DROP INDEX stored_files_public_name"));
            old.exec(QStringLiteral("ALTER TABLE stored_files DROP COLUMN public_name"));
            old.exec(QStringLiteral("DROP TABLE replaced_bill_splits"));
            old.exec(QStringLiteral("ALTER TABLE branches DROP COLUMN time_zone"));
            old.exec(QStringLiteral("ALTER TABLE branches DROP COLUMN razorpay_key_secret_sealed"));
            // Puts back the earlier rule, under which a client uuid was unique in the whole
            // tenant. The present rule is per branch, so the upgrade has to replace this index
            // too.
            old.exec(QStringLiteral("DROP INDEX orders_client_uuid"));
            old.exec(QStringLiteral("CREATE UNIQUE INDEX orders_client_uuid ON orders(tenant_id, client_order_uuid)"
                                    " WHERE client_order_uuid IS NOT NULL"));
            // With the number set to 4, opening the file again runs the steps after it, which must
            // bring back what was dropped here.
            old.exec(QStringLiteral("PRAGMA user_version = 4"));
            old.exec(QStringLiteral("INSERT INTO tenants (id, name, created_at) VALUES (1, 'T', '2025-01-01T00:00:00.000Z')"));
            // File and branch get fixed ids because the old address is built from one of them:
            // branch 3 names file 7 as /storage/files/7/logo.png.
            old.exec(QStringLiteral("INSERT INTO stored_files (id, tenant_id, file_name, content_type, data, created_at)"
                                    " VALUES (7, 1, 'logo.png', 'image/png', ?, '2025-01-01T00:00:00.000Z')"), {PngBytes});
            old.exec(QStringLiteral("INSERT INTO branches (id, tenant_id, name, slug, logo_path, created_at)"
                                    " VALUES (3, 1, 'B', 'b', '/storage/files/7/logo.png', '2025-01-01T00:00:00.000Z')"));
        }
        BackendServer server(options);
        // Started and not just constructed, since the files are requested from it below.
        QVERIFY(server.start());
        QCOMPARE(server.database().schemaVersion(), Database::LatestSchemaVersion);
        const QString logo = server.database().scalar(QStringLiteral("SELECT logo_path FROM branches WHERE id = 3")).toString();
        // The upgrade has to give the file a random name and rewrite the branch's logo_path to
        // match; doing one without the other would leave the branch with a dead address. The file
        // name at the end is kept.
        QVERIFY2(QRegularExpression(QStringLiteral("^/storage/files/[0-9a-f]{32}/logo\\.png$")).match(logo).hasMatch(), qPrintable(logo));
        ServerTestClient client(server);
        QCOMPARE(client.get(logo).body, PngBytes);
        // The counted address is gone for good and does not redirect to the new one.
        QCOMPARE(client.get(QStringLiteral("/storage/files/7/logo.png")).status, 404);
    }

    // ------------------------------------------------------------ realtime authorisation

    void socketIdMustBeTheWholeText_data()
    {
        QTest::addColumn<QString>("socketId");
        QTest::addColumn<int>("status");
        QTest::newRow("plain") << "123.456" << 200;
        // In a regular expression `$` also matches just before a final newline, so a check written
        // that way would let this value through.
        QTest::newRow("trailing newline") << "123.456\n" << 422;
        QTest::newRow("leading newline") << "\n123.456" << 422;
        // Arabic-Indic digits, which a Unicode-aware digit class accepts. Only 0 to 9 may count as
        // digits here.
        QTest::newRow("other script's digits") << QString::fromUtf8("١٢٣.٤٥٦") << 422;
        QTest::newRow("second line") << "123.456\n789.1" << 422;
    }

    void socketIdMustBeTheWholeText()
    {
        QFETCH(QString, socketId);
        QFETCH(int, status);
        QUrlQuery form;
        // Percent-encoded so that newlines and non-Latin digits reach the server unchanged inside
        // the form. The encoded text is plain ASCII, so turning it into Latin-1 below loses
        // nothing.
        form.addQueryItem(QStringLiteral("socket_id"), QString::fromLatin1(QUrl::toPercentEncoding(socketId)));
        // The waiter's own branch, a channel that may be joined, which leaves the socket id as the
        // one thing that decides the status.
        form.addQueryItem(QStringLiteral("channel_name"), QStringLiteral("private-orders.%1").arg(mainBranch()));
        Headers headers = m_waiter;
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
        const HttpResult result = m_client->send("POST", QStringLiteral("/api/broadcasting/auth"),
                                                 form.toString(QUrl::FullyEncoded).toLatin1(), headers);
        QCOMPARE(result.status, status);
    }

    // ------------------------------------------------------------ orders

    void repeatedClientUuidStaysInItsBranch()
    {
        // The uuid is fixed instead of counted, as the test is about two orders that share it.
        const QJsonObject body{{"client_order_uuid", "shared-uuid"}, {"order_type", "Takeaway"},
                               {"items", QJsonArray{QJsonObject{{"id", item("Latte")}, {"quantity", 1}}}}};
        const HttpResult main = call("POST", QStringLiteral("/api/orders"), body, inBranch(m_admin, mainBranch()));
        QCOMPARE(main.status, 201);
        QJsonObject other = body;
        // Riverside has its own Latte with its own id. The quantity of 2 sets this order apart
        // from the main branch's, so getting the wrong one back would show.
        other.insert("items", QJsonArray{QJsonObject{{"id", item("Latte", riverside())}, {"quantity", 2}}});
        const HttpResult there = call("POST", QStringLiteral("/api/orders"), other, inBranch(m_admin, riverside()));
        // 201 means a new order was made although the tenant already had one with this uuid.
        QCOMPARE(there.status, 201);
        const QJsonObject order = there.json.value("data").toObject().value("order").toObject();
        QVERIFY(order.value("id") != main.json.value("data").toObject().value("order").toObject().value("id"));
        QCOMPARE(order.value("items").toArray().first().toObject().value("quantity").toInt(), 2);
        // Within the branch the uuid still names its one order.
        const HttpResult again = call("POST", QStringLiteral("/api/orders"), other, inBranch(m_admin, riverside()));
        // 200 instead of 201: the repeat creates nothing and returns the order placed before, so a
        // client may send an order again after a lost reply.
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value("data").toObject().value("order").toObject().value("id"), order.value("id"));
    }

    void orderDatesAreTheRestaurantsDays_data()
    {
        QTest::addColumn<QString>("branchZone"); // empty: none of its own
        QTest::addColumn<QString>("query");
        // Orders come newest first, which is why a day that holds both is written {1, 0}.
        QTest::addColumn<QList<int>>("expected"); // indexes of the placed orders

        // Placed at 2025-03-01 10:00Z (15:30 in India) and 2025-03-01 20:00Z (01:30 on the
        // 2nd in India), under a server whose default zone is UTC.
        QTest::newRow("branch in India, 1st") << "Asia/Kolkata" << "date_from=2025-03-01&date_to=2025-03-01" << QList<int>{0};
        QTest::newRow("branch in India, 2nd") << "Asia/Kolkata" << "date_from=2025-03-02&date_to=2025-03-02" << QList<int>{1};
        // With an offset of 0 the day runs from midnight to midnight UTC and holds both orders,
        // though the branch is in India. Without the offset the same dates give just the first
        // order.
        QTest::newRow("offset sent wins") << "Asia/Kolkata" << "date_from=2025-03-01&date_to=2025-03-01&timezone_offset_minutes=0"
                                          << QList<int>{1, 0};
        // The offset is what has to be added to local time to reach UTC, so India is -330. March 1
        // then ends at 18:30Z: the order of 10:00Z is in, the one of 20:00Z is not.
        QTest::newRow("offset sent, branch without zone") << "" << "date_to=2025-03-01&timezone_offset_minutes=-330" << QList<int>{0};
        QTest::newRow("server's zone") << "" << "date_from=2025-03-01&date_to=2025-03-01" << QList<int>{1, 0};
    }

    void orderDatesAreTheRestaurantsDays()
    {
        QFETCH(QString, branchZone);
        QFETCH(QString, query);
        QFETCH(QList<int>, expected);
        QDateTime now(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
        // The server from init() runs on other options, so it is stopped before one with this
        // clock and zone is started.
        cleanup();
        BackendServerOptions options = quickOptions();
        options.timeZone = QTimeZone::utc();
        // Reads the local variable by reference, so the orders below get their times simply by
        // changing `now`.
        options.clock = [&now] { return now; };
        startServer(options);
        if (!branchZone.isEmpty())
            db().exec(QStringLiteral("UPDATE branches SET time_zone = ? WHERE id = ?"), {branchZone, mainBranch()});
        QList<qint64> ids;
        for (const int hour : {10, 20}) {
            now = QDateTime(QDate(2025, 3, 1), QTime(hour, 0), Qt::UTC);
            // The position in this list is the index that the `expected` column speaks of: 0 for
            // the order of 10:00Z, 1 for that of 20:00Z.
            ids << place({{"Latte", 1}}, QString()).value("id").toInteger();
        }
        const HttpResult result = m_client->get(QStringLiteral("/api/orders"), m_waiter, QUrlQuery(query));
        QCOMPARE(result.status, 200);
        QList<int> got;
        // Each returned id is turned back into its position. An order that was not placed here
        // would show up as -1 and fail the comparison.
        for (const QJsonValue &row : result.json.value("data").toObject().value("orders").toObject().value("data").toArray())
            got << int(ids.indexOf(row.toObject().value("id").toInteger()));
        QCOMPARE(got, expected);
        // 9999 minutes is nearly seven days, which no time zone is away from UTC. It is refused
        // and not quietly cut to a possible value.
        QCOMPARE(m_client->get(QStringLiteral("/api/orders"), m_waiter, QUrlQuery("timezone_offset_minutes=9999")).status, 422);
    }

    //! Hours around midnight of restaurants east and west of UTC, one of them in a week
    //! whose clocks went forward.
    static void restaurantDays()
    {
        QTest::addColumn<QString>("branchZone"); // empty: none of its own
        QTest::addColumn<QString>("serverZone");
        QTest::addColumn<QDateTime>("at");

        // India is five and a half hours ahead, so 18:30Z on the 10th is midnight there. The rows
        // below are set around this instant, where the UTC day and the local day differ.
        const QDateTime indianMidnight(QDate(2025, 3, 10), QTime(18, 30), Qt::UTC); // 00:00 on the 11th there
        QTest::newRow("India, just after midnight") << "Asia/Kolkata" << "UTC" << indianMidnight.addSecs(5 * 60);
        // 23:59 on the 10th in India, one minute before the day changes. Together with the row
        // above, it catches a day boundary that is off in either direction.
        QTest::newRow("India, just before midnight") << "Asia/Kolkata" << "UTC" << indianMidnight.addSecs(-60);
        QTest::newRow("India, at noon") << "Asia/Kolkata" << "UTC" << indianMidnight.addSecs(12 * 3600);
        // The branch has no zone here and the server's is India, so the same days must come out by
        // way of the fallback.
        QTest::newRow("India as the stand-in's own zone") << "" << "Asia/Kolkata" << indianMidnight.addSecs(5 * 60);
        // Clocks went forward on the 9th there: a day of 23 hours in the week.
        QTest::newRow("New York, just after midnight") << "America/New_York" << "UTC"
                                                       << QDateTime(QDate(2025, 3, 10), QTime(4, 5), Qt::UTC);
    }

    // The application asks for the trend without an offset, so its days are the
    // restaurant's (the branch's zone, else the stand-in's): at any hour its last day
    // is the day the summary, asked with that zone's offset, calls today, and every
    // day holds the orders of that local day.
    void salesTrendCountsTheRestaurantsDays_data() { restaurantDays(); }

    void salesTrendCountsTheRestaurantsDays()
    {
        QTimeZone zone;
        QList<QDateTime> placed;
        orderAroundTheRowsHour(false, zone, placed);
        // A failed check inside the helper returns from the helper alone, so the test has to stop
        // by itself here.
        if (QTest::currentTestFailed())
            return;
        // The expected count of each local day. For India just after midnight, the 17 orders from
        // 00:05 on the 9th to 00:05 on the 11th fall 8, 8 and 1 on the three days.
        QHash<QDate, int> ordersOn;
        for (const QDateTime &local : std::as_const(placed))
            ++ordersOn[local.date()];

        QUrlQuery offset;
        // Seconds east of UTC become minutes with the sign turned: India's 19800 seconds give
        // -330, New York's -14400 in summer time give 240. It is taken at m_now, since the offset
        // changes with the clocks.
        offset.addQueryItem(QStringLiteral("timezone_offset_minutes"), QString::number(-zone.offsetFromUtc(m_now) / 60));
        const QJsonObject summary = m_client->get(QStringLiteral("/api/analytics/summary"), m_admin, offset).json.value("data").toObject();
        // No offset is sent, so the server has to find the zone itself; the summary above was told
        // it. The two must agree on what today is.
        const HttpResult trend = m_client->get(QStringLiteral("/api/analytics/sales-trend"), m_admin);
        QCOMPARE(trend.status, 200);
        const QJsonArray days = trend.json.value("data").toArray();
        QCOMPARE(days.size(), 7);
        const QJsonObject last = days.last().toObject();
        // Date, count and amount are each compared, since a wrong day could still happen to hold
        // the same number of orders.
        QCOMPARE(last.value("date").toString(), summary.value("date").toString());
        QCOMPARE(last.value("order_count").toInt(), summary.value("orders_today").toInt());
        QCOMPARE(last.value("total").toDouble(), summary.value("sales_today").toDouble());
        for (const QJsonValue &day : days) {
            const QDate date = QDate::fromString(day.toObject().value("date").toString(), Qt::ISODate);
            // value() gives 0 for a day without orders, so the quiet days of the week must be
            // listed too, with a count of 0. In the New York row the days hold 1, 8, 7 and 1
            // orders, the 7 being the day of 23 hours.
            QCOMPARE(day.toObject().value("order_count").toInt(), ordersOn.value(date));
        }
    }

    // Nor does the application send an offset with the reports, nor need a caller send
    // one with the summary: without it they count the restaurant's days and hours as
    // the trend does, so the summary's today, the trend's last day and the reports of
    // that day (and of the trend's week) hold the same orders at any hour.
    void summaryAndReportsCountTheRestaurantsDays_data() { restaurantDays(); }

    void summaryAndReportsCountTheRestaurantsDays()
    {
        QTimeZone zone;
        QList<QDateTime> placed;
        // Paid this time, because the report on payment methods counts payments and would have
        // nothing to show for open orders.
        orderAroundTheRowsHour(true, zone, placed);
        if (QTest::currentTestFailed())
            return;

        const QJsonArray days = m_client->get(QStringLiteral("/api/analytics/sales-trend"), m_admin).json.value("data").toArray();
        QCOMPARE(days.size(), 7);
        const QJsonObject last = days.last().toObject();
        const HttpResult summary = m_client->get(QStringLiteral("/api/analytics/summary"), m_admin);
        QCOMPARE(summary.status, 200);
        const QJsonObject today = summary.json.value("data").toObject();
        // Neither request carries an offset here, so both have to arrive at the restaurant's day
        // on their own.
        QCOMPARE(today.value("date").toString(), last.value("date").toString());
        QCOMPARE(today.value("orders_today").toInt(), last.value("order_count").toInt());
        QCOMPARE(today.value("sales_today").toDouble(), last.value("total").toDouble());

        // Two ranges with the same end: the last day alone and then the whole week. The first
        // catches an error at a day's edge, which the second could hide in its sum.
        for (const QJsonValue &first : {days.last(), days.first()}) {
            const QDate from = QDate::fromString(first.toObject().value("date").toString(), Qt::ISODate);
            const QDate to = QDate::fromString(last.value("date").toString(), Qt::ISODate);
            const QJsonObject range{{"start_date", from.toString(Qt::ISODate)}, {"end_date", to.toString(Qt::ISODate)}};
            int orders = 0;
            double revenue = 0;
            for (const QJsonValue &day : days) {
                // The trend's own days inside the range are added up, which makes the trend the
                // measure for the reports.
                if (QDate::fromString(day.toObject().value("date").toString(), Qt::ISODate) >= from) {
                    orders += day.toObject().value("order_count").toInt();
                    revenue += day.toObject().value("total").toDouble();
                }
            }
            QHash<QString, int> byHour; // "Mon 21" and so on, in the restaurant's hours
            for (const QDateTime &local : std::as_const(placed)) {
                // Orders outside the range are passed over, so in the single-day round only the
                // hours of the last day are expected. Day names come from the C locale, as the
                // machine's own language must not change the keys.
                if (local.date() >= from && local.date() <= to)
                    ++byHour[QLocale::c().dayName(local.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + QString::number(local.time().hour())];
            }
            // Had no order fallen in the range, all the comparisons below would hold with zeros
            // and show nothing.
            QVERIFY(orders > 0);

            // A failed report becomes a null value. Its sums then come out as 0 and differ from
            // `orders`, which is above 0, so a refusal cannot pass unnoticed.
            const auto report = [&](const char *name) {
                const HttpResult result = call("POST", QStringLiteral("/api/reports/%1").arg(QLatin1String(name)), range, m_admin);
                return result.status == 200 ? result.json.value("data") : QJsonValue();
            };
            // Adds one count over the rows of a report. The rows divide the orders by category, by
            // person or by payment method, and the parts must make up the whole.
            const auto sum = [](const QJsonValue &rows, const char *key) {
                int total = 0;
                for (const QJsonValue &row : rows.toArray())
                    total += row.toObject().value(QLatin1String(key)).toInt();
                return total;
            };
            const QJsonObject period = report("summary").toObject().value("current_period").toObject();
            QCOMPARE(period.value("order_count").toInt(), orders);
            QCOMPARE(period.value("revenue").toDouble(), revenue);
            // Holds because an order has a single line. With dishes of two categories, one order
            // could be counted in both rows.
            QCOMPARE(sum(report("category-performance"), "order_count"), orders); // one Latte each
            QCOMPARE(sum(report("staff-performance"), "order_count"), orders);
            QCOMPARE(sum(report("payment-methods"), "count"), orders);
            QHash<QString, int> heatmap;
            for (const QJsonValue &day : report("peak-hours").toObject().value("heatmap").toArray()) {
                for (const QJsonValue &hour : day.toObject().value("hours").toArray()) {
                    // Hours without orders are left out, since byHour has no entry for them
                    // either; with zeros included the two hashes could not be equal.
                    if (const int count = hour.toObject().value("order_count").toInt())
                        heatmap.insert(day.toObject().value("day_name").toString() + u' ' + QString::number(hour.toObject().value("hour").toInt()),
                                       count);
                }
            }
            // Compares hour by hour, so an order put in the hour of another zone fails here even
            // when it stays on the right day.
            QCOMPARE(heatmap, byHour);
        }
    }

    void equalSplitsAreWholePaise_data()
    {
        // The shares are worked out in paise: 63.00 among 8 is 6300 = 8 * 787 + 4, so four guests
        // pay 7.88 and four pay 7.87. The remainder goes out one paisa at a time to the first
        // guests.
        QTest::addColumn<double>("price"); // taxes off: the order's total
        QTest::addColumn<int>("guests");
        QTest::addColumn<int>("largerShares"); // the first guests, one paisa more
        QTest::addColumn<double>("share");     // every other guest's

        QTest::newRow("63.00 among 8") << 63.0 << 8 << 4 << 7.87;
        QTest::newRow("63.00 among 200") << 63.0 << 200 << 100 << 0.31;
        QTest::newRow("100 among 3") << 100.0 << 3 << 1 << 33.33;
        // Two paise among four: the first two pay one paisa each and the others nothing. A share
        // of 0 is allowed, as the sum has to stay exact.
        QTest::newRow("0.02 among 4") << 0.02 << 4 << 2 << 0.0;
        QTest::newRow("even") << 90.0 << 3 << 0 << 30.0;
    }

    void equalSplitsAreWholePaise()
    {
        QFETCH(double, price);
        QFETCH(int, guests);
        QFETCH(int, largerShares);
        QFETCH(double, share);
        // Without taxes the order's total is the price of its one line, so the row's price is
        // exactly what gets divided.
        db().exec(QStringLiteral("DELETE FROM taxes"));
        const qint64 id = place({{probe(price), 1}}, QString()).value("id").toInteger();
        QJsonArray list;
        for (int i = 0; i < guests; ++i)
            list.append(QJsonObject{});
        const HttpResult created = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                        {{"split_type", "equal"}, {"guests", list}}, m_waiter);
        QCOMPARE(created.status, 200);
        const QList<double> got = amounts(created.json.value("data").toArray());
        QList<double> expected;
        // The larger share is built from whole paise, (787 + 1) / 100.0 = 7.88, so that no error
        // from adding 0.01 to a double creeps into the expected value.
        for (int i = 0; i < guests; ++i)
            expected << (i < largerShares ? (paise(share) + 1) / 100.0 : share);
        QCOMPARE(got, expected);
        // Summed as integers, because adding 200 doubles of 0.31 and 0.32 could drift away from
        // the price.
        qint64 sum = 0;
        for (const double amount : got)
            sum += paise(amount);
        QCOMPARE(sum, paise(price));
    }

    void sharesByItemsCarryTaxAndAddUpToWhatIsDue()
    {
        // 500.00 of lines and 25.00 of tax (two 2.5 % taxes).
        const QJsonObject placed = place({{probe(300), 1}, {probe(200), 1}}, QString());
        const qint64 id = placed.value("id").toInteger();
        // Confirms the starting figure before it is divided: 500.00 and 5 percent of it.
        QCOMPARE(placed.value("total_price").toDouble(), 525.0);
        const qint64 first = placed.value("items").toArray().at(0).toObject().value("id").toInteger();
        const qint64 second = placed.value("items").toArray().at(1).toObject().value("id").toInteger();
        // The first guest takes the whole first line and half of the second, the other guest the
        // rest. Quantities may be fractions, so a dish can be shared.
        const QJsonArray guests{QJsonObject{{"items", QJsonArray{QJsonObject{{"order_item_id", first}, {"quantity", 1}},
                                                                 QJsonObject{{"order_item_id", second}, {"quantity", 0.5}}}}},
                                QJsonObject{{"items", QJsonArray{QJsonObject{{"order_item_id", second}, {"quantity", 0.5}}}}}};
        const HttpResult created = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                        {{"split_type", "by_items"}, {"guests", guests}}, m_waiter);
        QCOMPARE(created.status, 200);
        const QJsonArray splits = created.json.value("data").toArray();
        // With tax the lines are worth 315.00 and 210.00. The first guest owes 315 + 105 = 420,
        // the second 105, and together that is the 525 due.
        QCOMPARE(amounts(splits), (QList<double>{420.0, 105.0}));
        QCOMPARE(splits.at(0).toObject().value("items").toArray().at(0).toObject().value("amount").toDouble(), 315.0);

        // Overwritten by each payment, so after the loop it holds the order as the last payment
        // left it. It must be paid in full then, which would fail if the shares left out the tax.
        QJsonObject order;
        for (const QJsonValue &split : splits)
            order = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(split.toObject().value("id").toInteger()),
                         {{"payment_method", "Card"}}, m_waiter).json.value("data").toObject().value("order").toObject();
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Paid"));
        // The payments on record are compared as well, since a status of Paid alone would not show
        // a paisa too many or too few.
        QCOMPARE(db().scalar(QStringLiteral("SELECT SUM(amount) FROM payments WHERE order_id = ?"), {id}).toDouble(), 525.0);
    }

    void payingAReplacedSplitIsRefusedForGood()
    {
        const qint64 id = place({{"Latte", 2}}, QString()).value("id").toInteger();
        const QString splitsPath = QStringLiteral("/api/orders/%1/splits").arg(id);
        // The splits of the first division are kept, because their ids are what a till with an old
        // screen would still send.
        const QJsonArray before = call("POST", splitsPath, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}},
                                       m_waiter).json.value("data").toArray();
        // Dividing the bill again, now among three, replaces the two splits above while none of
        // them is paid.
        QCOMPARE(call("POST", splitsPath, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}}},
                      m_waiter).status, 200);
        const HttpResult refused = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id)
                                                    .arg(before.first().toObject().value("id").toInteger()),
                                        {{"payment_method", "Cash"}}, m_waiter);
        QCOMPARE(refused.status, 422);
        // The message says why and what to do instead. A plain "not found" would leave the waiter
        // guessing, as the split did exist a moment ago.
        QCOMPARE(refused.json.value("message").toString(),
                 QStringLiteral("This bill split was replaced by a newer split of the bill. Pay one of the current splits."));
        // The refusal must come before any money is recorded.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE order_id = ?"), {id}).toInt(), 0);
    }

    void partlyPaidOrderIsNotMergedOntoAnother()
    {
        // Two orders at two tables. Moving the guest's order to T2, where the host sits, means
        // merging the two.
        const qint64 host = place({{"Latte", 1}}, QStringLiteral("T2")).value("id").toInteger();
        const QJsonObject guest = place({{"Masala Chai", 2}}, QStringLiteral("T3"));
        const qint64 guestId = guest.value("id").toInteger();
        const QJsonArray splits = call("POST", QStringLiteral("/api/orders/%1/splits").arg(guestId),
                                       {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}}, m_waiter)
                                      .json.value("data").toArray();
        // One of two halves is paid, so the guest's order is partly paid and still open.
        QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(guestId).arg(splits.first().toObject().value("id").toInteger()),
                      {{"payment_method", "Cash"}}, m_waiter).status, 200);
        // The whole order is kept as JSON, so any change to it by the refused transfer would show,
        // not just one in the total.
        const QJsonObject hostBefore = m_client->get(QStringLiteral("/api/orders/%1").arg(host), m_waiter).json.value("data").toObject();

        const HttpResult refused = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(guestId), {{"target_table_id", table("T2")}},
                                        m_waiter);
        QCOMPARE(refused.status, 422);
        QCOMPARE(refused.json.value("message").toString(),
                 QStringLiteral("This order is partly paid and cannot be merged with the order at table T2. "
                                "Settle it first, or move it to a free table."));
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/%1").arg(host), m_waiter).json.value("data").toObject(), hostBefore);
        const QJsonObject guestAfter = m_client->get(QStringLiteral("/api/orders/%1").arg(guestId), m_waiter).json.value("data").toObject();
        QCOMPARE(guestAfter.value("status").toString(), QStringLiteral("Pending"));
        // The paid share must still be on the guest's order: lost it would be charged twice, moved
        // to the host it would pay for someone else.
        QCOMPARE(guestAfter.value("paid_amount"), splits.first().toObject().value("amount"));
        // To a free table it moves, paid share and all.
        const HttpResult moved = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(guestId), {{"target_table_id", table("T6")}},
                                      m_waiter);
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.json.value("data").toObject().value("paid_amount"), splits.first().toObject().value("amount"));
    }

    void fixedDiscountIsRoundedToThePaisaAndHeldToWhatIsDue_data()
    {
        // The discount sent, the status expected and the discount the order must show afterwards,
        // which is 0 where the payment is refused.
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("discountTotal");
        // The order: 462.00 due.
        QTest::newRow("the amount due") << 462.0 << 200 << 462.0;
        QTest::newRow("a fraction of a paisa over, rounding to it") << 462.004 << 200 << 462.0;
        // 462.006 rounds to 462.01, a paisa more than is due, so it is refused, while 462.004
        // above rounds to 462.00 and passes. The limit is thus applied after rounding and not
        // before.
        QTest::newRow("rounding to a paisa over") << 462.006 << 422 << 0.0;
        QTest::newRow("a paisa over") << 462.01 << 422 << 0.0;
        // 61.996 is well below the amount due, so here only the rounding is at work, and 62.00
        // must be what the order records.
        QTest::newRow("rounded before it is applied") << 61.996 << 200 << 62.0;
    }

    void fixedDiscountIsRoundedToThePaisaAndHeldToWhatIsDue()
    {
        QFETCH(double, value);
        QFETCH(int, status);
        QFETCH(double, discountTotal);
        // Two portions seated at T1 make the order of 462.00 that the rows are written for.
        const qint64 id = place({{"Paneer Tikka", 2}}, QStringLiteral("T1")).value("id").toInteger();
        // Till discounts are the payment managers'.
        const HttpResult paid = call("POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id),
                                     {{"payment_method", "Cash"}, {"payment_discount_type", "fixed"}, {"payment_discount_value", value}},
                                     m_admin);
        QCOMPARE(paid.status, status);
        // Read back with a request of its own, as a refused payment's reply brings no order to
        // look at, and the discount must then be absent from the stored order too.
        const QJsonObject order = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject();
        QCOMPARE(order.value("discount_total").toDouble(), discountTotal);
    }
};

// As the test class with Q_OBJECT lives in this .cpp, its moc output is included after it.
BRIVANTA_TEST_GUILESS_MAIN(TestServerHardening)
#include "tst_server_hardening.moc"

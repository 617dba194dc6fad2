// What the stand-in keeps to answer a write sent again with its "Idempotency-Key":
// a key is a short text of visible ASCII characters, compared byte for byte, kept for
// its whole lifetime so that its write never runs twice; a caller (a user; a guest by
// the QR code it calls through; a sign-out by its token), and a tenant in all, keeps
// a capped number and size of replies, each scope its own oldest going first (a
// repeat whose reply went is answered 409, naming the ids of what it made), and a
// capped number of keys, so a flood of fresh keys grows the database by a bounded
// amount and costs only its sender (a QR code's guests, whose keys answer for an
// hour, make room by letting their oldest keys go instead of being refused);
// a key names one request (method, path, query, branch and body, however the body
// is spelled or framed); reads keep nothing; and a kept reply is stored in its
// write's own commit.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/store/idempotency_store.h"
#include "server/store/keyed_digest.h"
#include "server/store/token_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;
using namespace std::chrono_literals;

namespace {

const QString UsedForAnotherRequest = QStringLiteral("This idempotency key was already used for another request.");

//! A reply read off a connection of its own.
struct KeptTestRawReply {
    int status = 0;
    QByteArray body;
};

//! Sends the bytes as they are on a connection of its own and waits, at most 5 s,
//! for the whole reply (its head and its Content-Length of body), or the close.
KeptTestRawReply exchangeRawBytes(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray got;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    const QDeadlineTimer deadline(5s);
    const auto whole = [&] {
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = got.first(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        return got.size() >= end + 4 + length;
    };
    QSignalSpy read(&socket, &QTcpSocket::readyRead);
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    while (!whole() && socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        read.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    KeptTestRawReply reply;
    if (got.startsWith("HTTP/1.1 "))
        reply.status = got.mid(9, 3).toInt();
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end >= 0)
        reply.body = got.mid(end + 4);
    return reply;
}

//! The transactions a write-ahead log holds: its frames that end a commit (a
//! frame's second word, the database size after the commit, is set only there)
//! under the log's own salt (frames of an older generation are not counted).
int committedTransactions(const QString &walPath)
{
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wal = file.readAll();
    constexpr qsizetype HeaderBytes = 32;
    constexpr qsizetype FrameHeaderBytes = 24;
    if (wal.size() < HeaderBytes)
        return 0;
    const auto word = [&](qsizetype at) { return qFromBigEndian<quint32>(wal.constData() + at); };
    const qsizetype pageBytes = word(8);
    const quint32 salt1 = word(16);
    const quint32 salt2 = word(20);
    int commits = 0;
    for (qsizetype at = HeaderBytes; at + FrameHeaderBytes + pageBytes <= wal.size(); at += FrameHeaderBytes + pageBytes) {
        if (word(at + 8) != salt1 || word(at + 12) != salt2)
            break;
        if (word(at + 4) != 0)
            ++commits;
    }
    return commits;
}

//! One try of a write: JSON (or no) body, or a form of text fields and files.
struct KeptTestTry {
    QByteArray method = "POST";
    QString path;
    QString query;
    qint64 branch = 0; //!< "X-Branch-ID"; 0: none
    QByteArray body;
    QList<ServerTestClient::FormPart> form;
    QByteArray contentType; //!< of a body that is no form; empty: JSON's
};

} // namespace

Q_DECLARE_METATYPE(KeptTestTry)

class TestServerKeptReplies : public SeededServerTest
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    Headers m_admin;

    Database &db() { return m_server->database(); }
    QString databasePath() const { return m_dir->filePath(QStringLiteral("kept.db")); }

    //! A seeded stand-in on a database file of this test's own.
    bool startOnFile(BackendServerOptions options = quickOptions())
    {
        stopSeeded();
        m_dir = std::make_unique<QTemporaryDir>();
        options.databasePath = databasePath();
        if (!startSeeded(options))
            return false;
        m_admin = signIn(demo::AdminEmail);
        return true;
    }

    static Headers keyed(Headers headers, const QByteArray &key)
    {
        headers.append({QByteArrayLiteral("Idempotency-Key"), key});
        return headers;
    }

    qint64 mainBranch() const { return m_seed.branchIds.first(); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }

    int keptReplies() { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys")).toInt(); }

    //! The bytes the kept replies of keys starting with `prefix` hold: every text
    //! and blob of their rows.
    qint64 replyBytes(const QString &prefix)
    {
        return db().scalar(QStringLiteral("SELECT COALESCE(SUM(length(CAST(idempotency_key AS BLOB)) + length(CAST(method AS BLOB))"
                                          " + length(CAST(path AS BLOB)) + length(CAST(body AS BLOB))"
                                          " + length(CAST(content_type AS BLOB)) + length(CAST(headers AS BLOB))), 0)"
                                          " FROM idempotency_keys WHERE substr(idempotency_key, 1, ?) = ? AND status <> 0"),
                           {prefix.size(), prefix})
            .toLongLong();
    }

    //! The keys starting with `prefix` whose replies are kept, in order.
    QStringList keysWithReplies(const QString &prefix)
    {
        QSqlQuery rows = db().exec(QStringLiteral("SELECT idempotency_key FROM idempotency_keys WHERE substr(idempotency_key, 1, ?) = ?"
                                                  " AND status <> 0 ORDER BY idempotency_key"),
                                   {prefix.size(), prefix});
        QStringList keys;
        while (rows.next())
            keys << rows.value(0).toString();
        return keys;
    }

    //! The keys starting with `prefix`, their replies kept or not.
    int keysKept(const QString &prefix)
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys WHERE substr(idempotency_key, 1, ?) = ?"),
                           {prefix.size(), prefix})
            .toInt();
    }

    //! The database file's size: its pages, used or free.
    qint64 fileBytes()
    {
        return db().scalar(QStringLiteral("PRAGMA page_count")).toLongLong() * db().scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    }

    qint64 menuItem(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, mainBranch()}).toLongLong();
    }

    qint64 newIngredient()
    {
        const HttpResult made = m_client->send("POST", QStringLiteral("/api/ingredients"),
                                               R"({"name":"Paneer","unit":"kg","stock_quantity":10,"cost_per_unit":5})", m_admin);
        return made.json.value("data").toObject().value("id").toInteger();
    }

    double stockOf(qint64 ingredient)
    {
        return db().scalar(QStringLiteral("SELECT stock_quantity FROM ingredients WHERE id = ?"), {ingredient}).toDouble();
    }

    //! The uuid of a new QR code of a new table in the branch of the tenant.
    QString newQrCode(qint64 tenantId, qint64 branchId, const QString &table)
    {
        const qint64 tableId = db().insert(QStringLiteral("INSERT INTO restaurant_tables (tenant_id, branch_id, table_number) VALUES (?, ?, ?)"),
                                           {tenantId, branchId, table});
        const QString uuid = Database::randomPublicName();
        db().exec(QStringLiteral("INSERT INTO qr_codes (tenant_id, branch_id, table_id, uuid, created_at) VALUES (?, ?, ?, ?, ?)"),
                  {tenantId, branchId, tableId, uuid, QStringLiteral("2025-01-01T00:00:00.000Z")});
        return uuid;
    }

    //! A restaurant of its own: a tenant with one branch.
    std::pair<qint64, qint64> newRestaurant()
    {
        const qint64 tenant = db().insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Elsewhere', '2025-01-01T00:00:00Z')"));
        const qint64 branch = db().insert(QStringLiteral("INSERT INTO branches (tenant_id, name, slug, created_at)"
                                                         " VALUES (?, 'Corner', 'corner', '2025-01-01T00:00:00Z')"),
                                          {tenant});
        return {tenant, branch};
    }

    HttpResult callWaiter(const QString &uuid, const QByteArray &key, const QByteArray &notes = "Water, please")
    {
        const QByteArray body = "{\"customer_name\":\"Guest\",\"notes\":\"" + notes + "\"}";
        return m_client->send("POST", QStringLiteral("/api/guest/qr-codes/%1/waiter-call").arg(uuid), body,
                              key.isEmpty() ? Headers{} : keyed({}, key));
    }

    //! The waiter calls raised through the QR code.
    int callsAt(const QString &uuid)
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM waiter_calls w JOIN qr_codes q ON q.id = w.qr_code_id WHERE q.uuid = ?"), {uuid})
            .toInt();
    }

    HttpResult restock(const Headers &caller, qint64 ingredient, const QByteArray &key, int quantity = 1)
    {
        return m_client->send("POST", QStringLiteral("/api/ingredients/%1/restock").arg(ingredient),
                              "{\"quantity\":" + QByteArray::number(quantity) + '}', keyed(caller, key));
    }

    HttpResult sendTry(const KeptTestTry &write, const QByteArray &key)
    {
        Headers headers = keyed(m_admin, key);
        if (write.branch != 0)
            headers.append({QByteArrayLiteral("X-Branch-ID"), QByteArray::number(write.branch)});
        if (!write.contentType.isEmpty())
            headers.append({QByteArrayLiteral("Content-Type"), write.contentType});
        if (!write.form.isEmpty())
            return m_client->sendForm(write.method, write.path, write.form, headers);
        return m_client->send(write.method, write.path, write.body, headers, 5000ms, QUrlQuery(write.query));
    }

private Q_SLOTS:
    void init() { QVERIFY(startOnFile()); }
    void cleanup()
    {
        stopSeeded();
        m_dir.reset();
    }

    void keysAreShortVisibleAscii_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("accepted");
        QByteArray everyVisible;
        for (char c = 0x21; c <= 0x7e; ++c)
            everyVisible += c;
        QTest::newRow("one character") << QByteArray("k") << true;
        QTest::newRow("255 characters") << QByteArray(255, 'k') << true;
        QTest::newRow("every visible character") << everyVisible << true;
        QTest::newRow("256 characters") << QByteArray(256, 'k') << false;
        QTest::newRow("10,000 characters") << QByteArray(10000, 'k') << false;
        QTest::newRow("a space inside") << QByteArray("two words") << false;
        QTest::newRow("a tab inside") << QByteArray("two\twords") << false;
        QTest::newRow("SOH inside") << QByteArray("key\x01one") << false;
        QTest::newRow("DEL inside") << QByteArray("key\x7fone") << false;
        QTest::newRow("byte 0xFF") << QByteArray("key-\xff") << false;
        QTest::newRow("byte 0xFE") << QByteArray("key-\xfe") << false;
        QTest::newRow("UTF-8 text") << QByteArray("cl\xc3\xa9") << false;
    }

    // A key is 1 to 255 visible ASCII characters (no space): within that it answers
    // its first reply to a repeat; anything else is refused before the write runs,
    // with a 422 that says what a key must be. Keys are never read as UTF-8, so no
    // two byte strings can end up as one key.
    void keysAreShortVisibleAscii()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, accepted);
        const QByteArray authorization = m_admin.first().second;
        const auto post = [&](const QByteArray &name) {
            const QByteArray body = "{\"name\":\"" + name + "\"}";
            return exchangeRawBytes(m_server->port(), "POST /api/categories HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization
                                                          + "\r\nIdempotency-Key: " + key + "\r\nContent-Type: application/json\r\n"
                                                          + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        };
        const auto categories = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(); };
        const int before = categories();

        const KeptTestRawReply first = post("Soups");
        if (accepted) {
            QCOMPARE(first.status, 201);
            const KeptTestRawReply again = post("Soups");
            QCOMPARE(again.status, 201);
            QCOMPARE(again.body, first.body);
            QCOMPARE(categories(), before + 1);
            QCOMPARE(keptReplies(), 1);
            return;
        }
        QCOMPARE(first.status, 422);
        const QJsonObject envelope = QJsonDocument::fromJson(first.body).object();
        QCOMPARE(envelope.value("success").toBool(true), false);
        QCOMPARE(envelope.value("message").toString(),
                 QStringLiteral("The idempotency key must be 1 to 255 visible ASCII characters, without spaces."));
        QVERIFY(envelope.value("errors").toObject().contains("Idempotency-Key"));
        QCOMPARE(categories(), before);
        QCOMPARE(keptReplies(), 0);
    }

    void aFloodOfFreshKeysKeepsAtMostTheCap_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::addColumn<int>("repliesCap");
        QTest::addColumn<qint64>("bytesCap");
        QTest::addColumn<int>("writes");
        const KeptReplyLimits defaults;
        QTest::newRow("a guest calling the waiter, as configured") << true << defaults.repliesPerGuest << defaults.bytesPerCaller << 160;
        QTest::newRow("a signed-in caller, over the count") << false << 12 << defaults.bytesPerCaller << 60;
        QTest::newRow("a signed-in caller, over the size") << false << defaults.repliesPerCaller << qint64(8 * 1024) << 60;
    }

    // One client sending write after write, each with a fresh key of the longest
    // kind: the replies it can keep are capped, by count and by size, the oldest
    // going first, so after the cap is reached the database file grows by the keys
    // alone (a key without its reply, its row and its index entry, holds under 2 KiB
    // of pages at 255 characters). The newest replies still answer a repeat; the
    // oldest answer that their write was applied, and it does not run again.
    void aFloodOfFreshKeysKeepsAtMostTheCap()
    {
        QFETCH(bool, guest);
        QFETCH(int, repliesCap);
        QFETCH(qint64, bytesCap);
        QFETCH(int, writes);
        BackendServerOptions options = quickOptions();
        if (guest) {
            options.keptReplies.repliesPerGuest = repliesCap;
        } else {
            options.keptReplies.repliesPerCaller = repliesCap;
            options.keptReplies.bytesPerCaller = bytesCap;
        }
        QVERIFY(startOnFile(options));
        const QString uuid = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T77"));
        const qint64 ingredient = newIngredient();
        const QByteArray notes(200, 'n');
        // Keys of 255 characters that sort in the order they are sent.
        const auto keyOf = [](int n) { return QByteArray("flood-") + QByteArray::number(100000 + n) + QByteArray(243, 'k'); };
        const auto write = [&](int n) {
            return guest ? callWaiter(uuid, keyOf(n), notes)
                         : m_client->send("POST", QStringLiteral("/api/ingredients/%1/restock").arg(ingredient), R"({"quantity":1})",
                                          keyed(m_admin, keyOf(n)));
        };
        const auto effect = [&] { return QStringLiteral("%1 %2").arg(stockOf(ingredient)).arg(callsAt(uuid)); };

        qint64 halfway = 0;
        for (int n = 0; n < writes; ++n) {
            QCOMPARE(write(n).status / 100, 2);
            if (n == writes / 2)
                halfway = fileBytes();
        }
        const QStringList kept = keysWithReplies(QStringLiteral("flood-"));
        QVERIFY2(kept.size() <= repliesCap, qPrintable(QString::number(kept.size())));
        QVERIFY2(replyBytes(QStringLiteral("flood-")) <= bytesCap, qPrintable(QString::number(replyBytes(QStringLiteral("flood-")))));
        // The newest are kept, in order.
        QVERIFY(!kept.isEmpty());
        QCOMPARE(kept.last(), QString::fromLatin1(keyOf(writes - 1)));
        QCOMPARE(kept.first(), QString::fromLatin1(keyOf(writes - int(kept.size()))));
        QCOMPARE(keysKept(QStringLiteral("flood-")), writes);
        const qint64 keysSinceHalfway = writes - 1 - writes / 2;
        QVERIFY2(fileBytes() - halfway <= keysSinceHalfway * 2048,
                 qPrintable(QStringLiteral("%1 -> %2 for %3 keys").arg(halfway).arg(fileBytes()).arg(keysSinceHalfway)));

        const QString before = effect();
        const HttpResult newest = write(writes - 1);
        QCOMPARE(newest.status / 100, 2);
        QVERIFY(!newest.json.contains("reply_no_longer_kept"));
        QCOMPARE(write(0).status, 409);
        QCOMPARE(effect(), before);
    }

    void aTenantKeepsAtMostItsCap_data()
    {
        QTest::addColumn<bool>("guests");
        QTest::addColumn<int>("repliesCap");
        QTest::addColumn<qint64>("bytesCap");
        const KeptReplyLimits defaults;
        QTest::newRow("its users, over the count") << false << 30 << defaults.bytesPerTenant;
        QTest::newRow("its users, over the size") << false << defaults.repliesPerTenant << qint64(24 * 1024);
        // One scope per QR code, each far below its own cap here.
        QTest::newRow("guests at three tables, over the count") << true << 30 << defaults.bytesPerTenant;
    }

    // Three callers of one tenant (its admin, manager and waiter placing orders, or
    // guests at three tables calling the waiter) taking turns at sending fresh keys,
    // each below its own caps: the replies the tenant keeps in all are capped, the
    // callers keeping the most losing their oldest first, so that the newest of all
    // stay. The newest still answer a repeat, the oldest answer that their write was
    // applied and do not run again, and what another tenant kept before the flood
    // (the oldest rows of all) is untouched.
    void aTenantKeepsAtMostItsCap()
    {
        QFETCH(bool, guests);
        QFETCH(int, repliesCap);
        QFETCH(qint64, bytesCap);
        BackendServerOptions options = quickOptions();
        options.keptReplies.repliesPerTenant = repliesCap;
        options.keptReplies.bytesPerTenant = bytesCap;
        QVERIFY(startOnFile(options));
        const auto [tenant, branch] = newRestaurant();
        const QString elsewhere = newQrCode(tenant, branch, QStringLiteral("A1"));
        const QByteArray order = R"({"order_type":"Takeaway","items":[{"id":)" + QByteArray::number(menuItem(QStringLiteral("Masala Chai")))
                                 + R"(,"quantity":1}]})";
        const auto placeOrder = [&](const Headers &caller, const QByteArray &key) {
            return m_client->send("POST", QStringLiteral("/api/orders"), order, keyed(caller, key));
        };
        const auto otherTenantsWrite = [&] { return callWaiter(elsewhere, "other-tenant"); };
        const HttpResult otherTenants = otherTenantsWrite();
        QCOMPARE(otherTenants.status / 100, 2);

        QList<Headers> callers;
        QStringList tables;
        for (const QString &email : {demo::AdminEmail, demo::ManagerEmail, demo::WaiterEmail})
            callers << signIn(email);
        for (const QString &table : {QStringLiteral("T71"), QStringLiteral("T72"), QStringLiteral("T73")})
            tables << newQrCode(m_seed.tenantId, mainBranch(), table);
        const QByteArray notes(200, 'n');
        const auto keyOf = [](int n) { return QByteArray("flood-") + QByteArray::number(100000 + n) + QByteArray(243, 'k'); };
        const auto write = [&](int n) {
            return guests ? callWaiter(tables.at(n % 3), keyOf(n), notes) : placeOrder(callers.at(n % 3), keyOf(n));
        };
        // What the writes made: the orders and the waiter calls.
        const auto written = [&] {
            return db().scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM waiter_calls)")).toInt();
        };

        constexpr int Writes = 120;
        HttpResult newest;
        for (int n = 0; n < Writes; ++n) {
            newest = write(n);
            QVERIFY2(newest.status / 100 == 2, newest.body.constData());
        }
        const QStringList kept = keysWithReplies(QStringLiteral("flood-"));
        QVERIFY2(kept.size() <= repliesCap, qPrintable(QString::number(kept.size())));
        QVERIFY2(replyBytes(QStringLiteral("flood-")) <= bytesCap, qPrintable(QString::number(replyBytes(QStringLiteral("flood-")))));
        // The newest are kept, whichever caller sent them.
        QVERIFY(kept.size() >= 3);
        QCOMPARE(kept.last(), QString::fromLatin1(keyOf(Writes - 1)));
        QCOMPARE(kept.first(), QString::fromLatin1(keyOf(Writes - int(kept.size()))));

        const int before = written();
        QCOMPARE(write(Writes - 1).body, newest.body);
        QCOMPARE(write(Writes - 2).status / 100, 2);
        QCOMPARE(write(0).status, 409);
        QCOMPARE(written(), before);
        QCOMPARE(keysWithReplies(QStringLiteral("other-tenant")).size(), 1);
        QCOMPARE(otherTenantsWrite().body, otherTenants.body);
    }

    void aKeptReplySurvivesOtherScopesFloods_data()
    {
        QTest::addColumn<QString>("victim"); // "restock", "guest call" or "sign-out"
        QTest::addColumn<QString>("flood");
        QTest::newRow("a manager's restock, the tenant's other callers") << "restock" << "the tenant's other callers";
        QTest::newRow("a guest's call, guests at the restaurant's other tables") << "guest call" << "other tables";
        QTest::newRow("a guest's call, guests of another restaurant") << "guest call" << "another restaurant's tables";
        QTest::newRow("a sign-out, other sign-outs") << "sign-out" << "other sign-outs";
    }

    // What one caller keeps is not pushed out by the writes of another: not by
    // other callers of its tenant, however many writes they keep together, not by
    // guests at other tables or of other restaurants, not by other sign-outs. Its
    // retry answers its own reply and changes nothing.
    void aKeptReplySurvivesOtherScopesFloods()
    {
        QFETCH(QString, victim);
        QFETCH(QString, flood);
        BackendServerOptions options = quickOptions();
        options.keptReplies.repliesPerTenant = 30;
        if (victim == QLatin1String("sign-out"))
            options.keptReplies.repliesPerCaller = 4;
        QVERIFY(startOnFile(options));
        const Headers manager = signIn(demo::ManagerEmail);
        const qint64 ingredient = newIngredient();
        const QString table = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T70"));
        const auto [tenant, branch] = newRestaurant();
        const QString orderBody = R"({"order_type":"Takeaway","items":[{"id":)" + QString::number(menuItem(QStringLiteral("Masala Chai")))
                                  + R"(,"quantity":1}]})";
        const auto retry = [&] {
            if (victim == QLatin1String("restock"))
                return restock(manager, ingredient, "victim");
            if (victim == QLatin1String("guest call"))
                return callWaiter(table, "victim");
            return m_client->send("POST", QStringLiteral("/api/logout"), {}, keyed(manager, "victim"));
        };
        const HttpResult first = retry();
        QVERIFY2(first.status / 100 == 2, first.body.constData());
        const auto effect = [&] { return QStringLiteral("%1 %2").arg(stockOf(ingredient)).arg(callsAt(table)); };
        const QString before = effect();

        int n = 0;
        const auto freshKey = [&n] { return QByteArray("flood-") + QByteArray::number(++n); };
        if (flood == QLatin1String("the tenant's other callers")) {
            const QList<Headers> callers{m_admin, signIn(demo::WaiterEmail)};
            for (int i = 0; i < 60; ++i)
                QCOMPARE(m_client->send("POST", QStringLiteral("/api/orders"), orderBody.toUtf8(), keyed(callers.at(i % 2), freshKey())).status, 201);
        } else if (flood == QLatin1String("other sign-outs")) {
            for (int i = 0; i < 8; ++i)
                QCOMPARE(m_client->send("POST", QStringLiteral("/api/logout"), {}, keyed(signIn(demo::WaiterEmail), freshKey())).status, 200);
        } else {
            const bool here = flood == QLatin1String("other tables");
            for (const QString &number : {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")}) {
                const QString other = here ? newQrCode(m_seed.tenantId, mainBranch(), number) : newQrCode(tenant, branch, number);
                for (int i = 0; i < 20; ++i)
                    QCOMPARE(callWaiter(other, freshKey()).status / 100, 2);
            }
        }

        const HttpResult again = retry();
        QCOMPARE(again.status, first.status);
        QCOMPARE(again.body, first.body);
        QCOMPARE(effect(), before);
    }

    void aRetryWhoseReplyWasLetGoIsNotRunAgain_data()
    {
        QTest::addColumn<QString>("cap");
        QTest::newRow("the caller's count") << "caller's count";
        QTest::newRow("the caller's size") << "caller's size";
        QTest::newRow("the tenant's count, the caller keeping the most") << "tenant's count";
        QTest::newRow("the QR code's count, another guest at the table") << "QR code's count";
    }

    // A reply let go for space leaves its key behind for the key's whole lifetime:
    // a retry under it is answered that the write was applied and its reply is no
    // longer kept, and the write does not run again; the key with another request
    // is still refused as one used for another request.
    void aRetryWhoseReplyWasLetGoIsNotRunAgain()
    {
        QFETCH(QString, cap);
        BackendServerOptions options = quickOptions();
        if (cap == QLatin1String("caller's count"))
            options.keptReplies.repliesPerCaller = 4;
        else if (cap == QLatin1String("caller's size"))
            options.keptReplies.bytesPerCaller = 2048;
        else if (cap == QLatin1String("tenant's count"))
            options.keptReplies.repliesPerTenant = 8;
        QVERIFY(startOnFile(options));
        const Headers manager = signIn(demo::ManagerEmail);
        const qint64 ingredient = newIngredient();
        const QString table = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T70"));
        const bool guest = cap == QLatin1String("QR code's count");
        const auto write = [&](const QByteArray &key, int quantity) {
            return guest ? callWaiter(table, key, QByteArray::number(quantity)) : restock(manager, ingredient, key, quantity);
        };
        const auto effect = [&] { return QStringLiteral("%1 %2").arg(stockOf(ingredient)).arg(callsAt(table)); };
        const HttpResult first = write("let-go", 1);
        QVERIFY(first.status / 100 == 2);

        for (int n = 0; n < 20; ++n) {
            if (cap == QLatin1String("tenant's count") && n % 4 == 0)
                QCOMPARE(restock(m_admin, ingredient, "other-" + QByteArray::number(n)).status, 200); // the tenant's other caller
            QCOMPARE(write("fresh-" + QByteArray::number(n), 1).status / 100, 2);
        }
        const QString before = effect();

        const HttpResult again = write("let-go", 1);
        QCOMPARE(again.status, 409);
        // What the write made is still named: the row's id.
        QJsonObject answer = again.json;
        QCOMPARE(answer.take("data").toObject().value("id"), first.json.value("data").toObject().value("id"));
        QCOMPARE(QJsonDocument(answer).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"message":"This request was already applied; its reply is no longer kept.",)"
                            R"("reply_no_longer_kept":true,"success":false})"));
        QCOMPARE(again.contentType, QByteArray("application/json"));
        QCOMPARE(effect(), before);

        const HttpResult other = write("let-go", 5);
        QCOMPARE(other.status, 422);
        QCOMPARE(other.json.value("message").toString(), UsedForAnotherRequest);
        QCOMPARE(effect(), before);
    }

    void aReplyLetGoKeepsItsIds_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("ids"); // compact JSON; empty: none
        QTest::newRow("an object") << QByteArray(R"({"success":true,"data":{"id":5,"name":"X"},"message":null})")
                                   << QByteArray(R"({"id":5})");
        QTest::newRow("nested, with rounds, beside a scalar")
            << QByteArray(R"({"success":true,"data":{"order":{"id":9,"items":[{"id":1,"round":1,"name":"Tea"}]},"change":0}})")
            << QByteArray(R"({"order":{"id":9,"items":[{"id":1,"round":1}]}})");
        QTest::newRow("a list") << QByteArray(R"({"success":true,"data":[{"id":3,"label":"A"},{"id":4,"label":"B"}]})")
                                << QByteArray(R"([{"id":3},{"id":4}])");
        QTest::newRow("an element naming nothing keeps its place")
            << QByteArray(R"({"success":true,"data":{"rows":[{"name":"A"},{"id":4,"tags":["x"]},7]}})")
            << QByteArray(R"({"rows":[{},{"id":4},{}]})");
        QTest::newRow("members holding nothing go")
            << QByteArray(R"({"success":true,"data":{"id":1,"payment":null,"items":[],"addons":[{"name":"Shot"}],"menu_item":{"name":"Tea"}}})")
            << QByteArray(R"({"id":1})");
        QTest::newRow("a null id is kept as it is") << QByteArray(R"({"success":true,"data":{"variation":{"id":null,"name":"Large"}}})")
                                                    << QByteArray(R"({"variation":{"id":null}})");
        QTest::newRow("a number") << QByteArray(R"({"success":true,"data":5})") << QByteArray();
        QTest::newRow("null") << QByteArray(R"({"success":true,"data":null,"message":"Logged out"})") << QByteArray();
        QTest::newRow("a list naming nothing") << QByteArray(R"({"success":true,"data":[{"name":"A"},3]})") << QByteArray();
        QTest::newRow("no JSON (a sealed body)") << QByteArray("\x01\x02sealed") << QByteArray();
    }

    // What a key keeps of its reply once the reply is let go: the reply's data
    // pruned to the ids (and rounds) of what the write made, every list keeping
    // its length so that the ids line up with the rows of the full reply.
    void aReplyLetGoKeepsItsIds()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, ids);
        QCOMPARE(IdempotencyStore::idsOfReply(reply), ids);
    }

    void aRetryWhoseReplyWasLetGoNamesWhatItMade_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("a category made") << "category";
        QTest::newRow("a round of an order") << "round";
        QTest::newRow("a bill split") << "split";
    }

    // A write whose reply was let go for space still tells a retry what it made:
    // the 409 that says it was applied carries the reply's data pruned to its ids,
    // so a client that never read the reply learns the ids of its rows (a created
    // row's, an order's and its lines' with their rounds, the splits' in order).
    void aRetryWhoseReplyWasLetGoNamesWhatItMade()
    {
        QFETCH(QString, write);
        BackendServerOptions options = quickOptions();
        options.keptReplies.repliesPerCaller = 4;
        QVERIFY(startOnFile(options));
        const qint64 ingredient = newIngredient();
        const QByteArray chai = QByteArray::number(menuItem(QStringLiteral("Masala Chai")));
        const qint64 order = m_client->send("POST", QStringLiteral("/api/orders"),
                                            R"({"order_type":"Takeaway","items":[{"id":)" + chai + R"(,"quantity":1}]})", m_admin)
                                 .json.value("data")["order"]["id"].toInteger();
        QVERIFY(order > 0);
        QByteArray method = "POST";
        QString path;
        QByteArray body;
        if (write == QLatin1String("category")) {
            path = QStringLiteral("/api/categories");
            body = R"({"name":"Soups"})";
        } else if (write == QLatin1String("round")) {
            method = "PUT";
            path = QStringLiteral("/api/orders/%1").arg(order);
            body = R"({"new_items":[{"id":)" + chai + R"(,"quantity":2},{"id":)" + chai + R"(,"quantity":1}]})";
        } else {
            path = QStringLiteral("/api/orders/%1/splits").arg(order);
            body = R"({"split_type":"equal","guests":[{},{},{}]})";
        }
        const HttpResult first = m_client->send(method, path, body, keyed(m_admin, "made"));
        QVERIFY2(first.status / 100 == 2, first.body.constData());
        for (int n = 0; n < 8; ++n)
            QCOMPARE(restock(m_admin, ingredient, "fresh-" + QByteArray::number(n)).status, 200);
        const QString before = storedRows();

        const HttpResult again = m_client->send(method, path, body, keyed(m_admin, "made"));
        QCOMPARE(again.status, 409);
        QCOMPARE(again.json.value("reply_no_longer_kept").toBool(), true);
        QCOMPARE(storedRows(), before);
        const QJsonValue made = first.json.value("data");
        const QJsonValue named = again.json.value("data");
        if (write == QLatin1String("category")) {
            QCOMPARE(named.toObject(), QJsonObject({{"id", made["id"]}}));
        } else if (write == QLatin1String("round")) {
            QCOMPARE(named["id"].toInteger(), order);
            const QJsonArray lines = made["items"].toArray();
            QCOMPARE(lines.size(), 3);
            QCOMPARE(named["items"].toArray().size(), lines.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                QCOMPARE(named["items"][i]["id"], lines.at(i)["id"]);
                QCOMPARE(named["items"][i]["round"], lines.at(i)["round"]);
                QVERIFY(!named["items"][i].toObject().contains("price"));
            }
            QCOMPARE(named["items"][2]["round"].toInt(), 2);
            QVERIFY(!named.toObject().contains("total_price"));
        } else {
            const QJsonArray splits = made.toArray();
            QCOMPARE(splits.size(), 3);
            QJsonArray ids;
            for (const QJsonValue &split : splits)
                ids.append(QJsonObject{{"id", split["id"]}});
            QCOMPARE(named.toArray(), ids);
        }
    }

    // A signed-in caller holds at most its cap of keys within their lifetime,
    // replies kept or not: past it a write under a new key is refused (429) before
    // it runs, while its keys still answer their repeats and every other caller of
    // the tenant writes on. Once the keys' lifetime is over and the sweep lets them
    // go, the caller takes new keys again.
    void aCallerAtItsKeyCapTakesNoNewKey()
    {
        auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        BackendServerOptions options = quickOptions();
        options.clock = [now] { return *now; };
        options.idempotencyKeyLifetime = std::chrono::hours(24);
        options.keptReplySweepEvery = 20ms;
        options.keptReplies.keysPerCaller = 5;
        QVERIFY(startOnFile(options));
        const QList<Headers> callers{signIn(demo::ManagerEmail), m_admin};
        const qint64 ingredient = newIngredient();
        const auto write = [&](int caller, const QByteArray &key) { return restock(callers.at(caller), ingredient, key); };
        const auto effect = [&] { return stockOf(ingredient); };
        // A refused write keeps nothing, its key neither.
        QCOMPARE(restock(callers.at(0), ingredient, "key-refused", 0).status, 422);

        HttpResult first;
        for (int n = 0; n < options.keptReplies.keysPerCaller; ++n) {
            const HttpResult written = write(0, "key-" + QByteArray::number(n));
            QCOMPARE(written.status / 100, 2);
            if (n == 0)
                first = written;
        }
        const double before = effect();
        const HttpResult refused = write(0, "key-over");
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.json.value("message").toString(), QStringLiteral("Too many requests under new idempotency keys. Please try again later."));
        QCOMPARE(effect(), before);
        QCOMPARE(keysKept(QStringLiteral("key-over")), 0);
        QCOMPARE(write(0, "key-0").body, first.body);
        QCOMPARE(write(1, "key-over").status / 100, 2);

        *now = now->addSecs(25 * 3600);
        QTRY_COMPARE(keysKept(QStringLiteral("key-")), 0);
        QCOMPARE(write(0, "key-over").status / 100, 2);
    }

    // One client flooding a table's QR code with fresh keys locks none of that
    // table's guests out: at the code's cap of keys its oldest go, so a guest's call
    // under a new key is taken (while a call is open it is answered that a waiter
    // has already been called), and a retry within minutes still answers its kept
    // reply. A guest's key answers only for an hour: later the same key is a new
    // call, which at worst meets the call still open.
    void aFloodAtATableLocksNoGuestOut()
    {
        auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        BackendServerOptions options = quickOptions();
        options.clock = [now] { return *now; };
        options.keptReplies.keysPerGuest = 16;
        QVERIFY(startOnFile(options));
        const QString table = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T70"));
        const QString alreadyCalled = QStringLiteral("A waiter has already been called.");
        for (int n = 0; n < 40; ++n)
            QCOMPARE(callWaiter(table, "flood-" + QByteArray::number(n)).status / 100, 2);
        QVERIFY2(keysKept(QStringLiteral("flood-")) <= options.keptReplies.keysPerGuest, qPrintable(QString::number(keysKept(QStringLiteral("flood-")))));
        QCOMPARE(callsAt(table), 1);

        const HttpResult open = callWaiter(table, "guest-1");
        QCOMPARE(open.status, 200);
        QCOMPARE(open.json.value("message").toString(), alreadyCalled);
        // The staff see to the call; a few minutes later a guest calls again.
        const qint64 call = open.json.value("data")["id"].toInteger();
        for (const char *step : {"acknowledge", "complete"})
            QCOMPARE(m_client->send("PATCH", QStringLiteral("/api/waiter-calls/%1/%2").arg(call).arg(QLatin1String(step)), {}, m_admin).status, 200);
        *now = now->addSecs(3 * 60);
        const HttpResult called = callWaiter(table, "guest-2");
        QCOMPARE(called.status, 201);
        *now = now->addSecs(5 * 60);
        QCOMPARE(callWaiter(table, "guest-2").body, called.body);
        QCOMPARE(callsAt(table), 2);

        *now = now->addSecs(2 * 3600);
        const HttpResult later = callWaiter(table, "guest-2");
        QCOMPARE(later.status, 200);
        QCOMPARE(later.json.value("message").toString(), alreadyCalled);
        QCOMPARE(callsAt(table), 2);
    }

    // A guest's keys are its QR code's: a guest at another restaurant's table (or
    // another table) who sends a key already used at one gets its waiter called, and
    // a repeat at either table answers that table's call.
    void guestsKeepTheirKeysPerQrCode()
    {
        const QString here = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T70"));
        const auto [tenant, branch] = newRestaurant();
        const QString there = newQrCode(tenant, branch, QStringLiteral("A1"));
        const auto calls = [&](const QString &uuid) {
            return db().scalar(QStringLiteral("SELECT COUNT(*) FROM waiter_calls w JOIN qr_codes q ON q.id = w.qr_code_id WHERE q.uuid = ?"),
                               {uuid}).toInt();
        };

        const HttpResult first = callWaiter(here, "table-key");
        QCOMPARE(first.status, 201);
        const HttpResult elsewhere = callWaiter(there, "table-key");
        QCOMPARE(elsewhere.status, 201);
        QCOMPARE(elsewhere.json.value("message").toString(), QStringLiteral("The waiter has been called."));
        QCOMPARE(calls(there), 1);

        QCOMPARE(callWaiter(here, "table-key").body, first.body);
        QCOMPARE(callWaiter(there, "table-key").body, elsewhere.body);
        QCOMPARE(calls(here), 1);
        QCOMPARE(calls(there), 1);
    }

    void aKeyNamesOneRequest_data()
    {
        QTest::addColumn<KeptTestTry>("first");
        QTest::addColumn<KeptTestTry>("second");
        QTest::addColumn<bool>("sameRequest");
        const QString restock = QStringLiteral("/api/ingredients/{ingredient}/restock");
        const QString categories = QStringLiteral("/api/categories");
        const KeptTestTry category{.path = categories, .branch = 0, .body = R"({"name":"Pay Two"})"};
        const auto inBranch = [](KeptTestTry write, qint64 branch) {
            write.branch = branch;
            return write;
        };
        const auto withQuery = [](KeptTestTry write, const QString &query) {
            write.query = query;
            return write;
        };
        // Branches are filled in by the test (-1: the main branch, -2: Riverside).
        QTest::newRow("another body") << KeptTestTry{.path = restock, .body = R"({"quantity":1})"}
                                      << KeptTestTry{.path = restock, .body = R"({"quantity":5})"} << false;
        QTest::newRow("another branch") << inBranch(category, -1) << inBranch(category, -2) << false;
        QTest::newRow("another query") << withQuery(category, QStringLiteral("source=till")) << withQuery(category, QStringLiteral("source=web"))
                                       << false;
        QTest::newRow("keys in another order, numbers spelled otherwise")
            << KeptTestTry{.path = restock, .body = R"({"quantity":1,"unit_cost":2.5})"}
            << KeptTestTry{.path = restock, .body = "{ \"unit_cost\" : 2.50,\n \"quantity\" : 1.0e0 }"} << true;
        QTest::newRow("the same query in another order")
            << withQuery(category, QStringLiteral("a=1&b=2")) << withQuery(category, QStringLiteral("b=2&a=%31")) << true;
        QTest::newRow("no body and an empty object") << KeptTestTry{.method = "DELETE", .path = QStringLiteral("/api/categories/{category}")}
                                                     << KeptTestTry{.method = "DELETE", .path = QStringLiteral("/api/categories/{category}"),
                                                                    .body = "{}"}
                                                     << true;
        const QList<ServerTestClient::FormPart> item{{QStringLiteral("name"), "Soup"}, {QStringLiteral("price"), "90.0"},
                                                     {QStringLiteral("image"), PngBytes, QStringLiteral("soup.png"), "image/png"}};
        QList<ServerTestClient::FormPart> reordered{item.at(2), item.at(1), item.at(0)};
        reordered[0].fileName = QStringLiteral("upload-7f3a.png");
        // Every form is sent under a boundary of its own.
        QTest::newRow("a form sent again") << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = item}
                                           << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = item} << true;
        QTest::newRow("a form's parts in another order, its file named otherwise")
            << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = item}
            << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = reordered} << true;
        QList<ServerTestClient::FormPart> otherFile = item;
        otherFile[2].body = PngBytes + "tail";
        QTest::newRow("a form with another file") << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = item}
                                                  << KeptTestTry{.path = QStringLiteral("/api/menu-items"), .form = otherFile} << false;
        // Every route reads a body that is no multipart form as JSON, whatever its
        // type says: spellings a urlencoded form would decode alike are other requests.
        const auto labelledAsForm = [&](const QByteArray &body) {
            return KeptTestTry{.path = categories, .body = body, .contentType = "application/x-www-form-urlencoded"};
        };
        QTest::newRow("JSON labelled as a form, '+' and a space") << labelledAsForm(R"({"name":"A+B"})") << labelledAsForm(R"({"name":"A B"})")
                                                                   << false;
        QTest::newRow("JSON labelled as a form, '%20' and a space")
            << labelledAsForm(R"({"name":"A%20B"})") << labelledAsForm(R"({"name":"A B"})") << false;
        QTest::newRow("JSON labelled as a form, '%41' and 'A'") << labelledAsForm(R"({"name":"%41"})") << labelledAsForm(R"({"name":"A"})")
                                                                 << false;
        QTest::newRow("JSON labelled as a form, '&' parts in another order")
            << labelledAsForm(R"({"name":"&Tea&Coffee&"})") << labelledAsForm(R"({"name":"&Coffee&Tea&"})") << false;
        QTest::newRow("JSON labelled as a form, sent again")
            << labelledAsForm(R"({"name":"A+B"})") << labelledAsForm(R"({ "name" : "A+B" })") << true;
    }

    // A key names the request it was first sent with: its method, path, query,
    // branch and body. The same request sent again, its JSON re-spelled (keys in
    // another order, numbers written otherwise) or its form framed anew (another
    // boundary, parts in another order, the file under another name), is answered
    // with the first reply and changes nothing; another request under the key is
    // refused and changes nothing either.
    void aKeyNamesOneRequest()
    {
        QFETCH(KeptTestTry, first);
        QFETCH(KeptTestTry, second);
        QFETCH(bool, sameRequest);
        const qint64 ingredient = newIngredient();
        const QString category = QString::number(
            m_client->send("POST", QStringLiteral("/api/categories"), R"({"name":"Spare"})", m_admin).json.value("data").toObject().value("id").toInteger());
        for (KeptTestTry *write : {&first, &second}) {
            write->path.replace(QStringLiteral("{ingredient}"), QString::number(ingredient));
            write->path.replace(QStringLiteral("{category}"), category);
            if (write->branch == -1)
                write->branch = mainBranch();
            else if (write->branch == -2)
                write->branch = riverside();
        }

        const HttpResult firstReply = sendTry(first, "one-request");
        QVERIFY2(firstReply.status / 100 == 2, firstReply.body.constData());
        const QString afterFirst = storedRows();
        const HttpResult secondReply = sendTry(second, "one-request");
        if (sameRequest) {
            QCOMPARE(secondReply.status, firstReply.status);
            QCOMPARE(secondReply.body, firstReply.body);
        } else {
            QCOMPARE(secondReply.status, 422);
            QCOMPARE(secondReply.json.value("message").toString(), UsedForAnotherRequest);
        }
        QCOMPARE(storedRows(), afterFirst);
    }

    void readsKeepNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("otherBody");
        QTest::newRow("price quote") << QStringLiteral("/api/pricing/quote") << QByteArray(R"({"items":[{"id":{item},"quantity":2}]})")
                                     << QByteArray(R"({"items":[{"id":{item},"quantity":3}]})");
        QTest::newRow("channel authorisation") << QStringLiteral("/api/broadcasting/auth")
                                               << QByteArray(R"({"socket_id":"1234.5678","channel_name":"private-orders.{branch}"})")
                                               << QByteArray(R"({"socket_id":"1234.9999","channel_name":"private-orders.{branch}"})");
        const QByteArray january = R"({"start_date":"2025-01-01","end_date":"2025-01-31"})";
        const QByteArray february = R"({"start_date":"2025-02-01","end_date":"2025-02-28"})";
        for (const char *report : {"summary", "category-performance", "staff-performance", "peak-hours", "payment-methods"})
            QTest::addRow("report %s", report) << QStringLiteral("/api/reports/%1").arg(QLatin1String(report)) << january << february;
    }

    // A request that changes nothing (a price quote, a realtime channel's
    // authorisation, a report) is answered afresh every time, whatever key it
    // carries, and nothing of it is kept (no channel signature in the database).
    void readsKeepNothing()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, otherBody);
        for (QByteArray *text : {&body, &otherBody}) {
            text->replace("{item}", QByteArray::number(menuItem(QStringLiteral("Masala Chai"))));
            text->replace("{branch}", QByteArray::number(mainBranch()));
        }
        const HttpResult first = m_client->send("POST", path, body, keyed(m_admin, "read-key"));
        QCOMPARE(first.status, 200);
        const HttpResult afresh = m_client->send("POST", path, otherBody, m_admin);
        QCOMPARE(afresh.status, 200);
        const HttpResult again = m_client->send("POST", path, otherBody, keyed(m_admin, "read-key"));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, afresh.body);
        QCOMPARE(m_client->send("POST", path, body, keyed(m_admin, "read-key")).body, first.body);
        QCOMPARE(keptReplies(), 0);
    }

    void aKeyedWriteCommitsOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("placement") << QStringLiteral("/api/orders")
                                   << QByteArray(R"({"order_type":"Takeaway","items":[{"id":{item},"quantity":1}]})");
        QTest::newRow("category") << QStringLiteral("/api/categories") << QByteArray(R"({"name":"Soups {n}"})");
        QTest::newRow("restock") << QStringLiteral("/api/ingredients/{ingredient}/restock") << QByteArray(R"({"quantity":1})");
    }

    // A write sent with a key is stored, reply and all, in the one commit the same
    // write makes without a key: a keyed write costs no second flush of the log,
    // and old replies are let go apart from the writes.
    void aKeyedWriteCommitsOnce()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const qint64 ingredient = newIngredient();
        path.replace(QStringLiteral("{ingredient}"), QString::number(ingredient));
        body.replace("{item}", QByteArray::number(menuItem(QStringLiteral("Masala Chai"))));
        const QString wal = databasePath() + QStringLiteral("-wal");
        const auto commitsOf = [&](const Headers &headers, const QByteArray &n) {
            db().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (committedTransactions(wal) != 0)
                return -1;
            QByteArray text = body;
            const HttpResult result = m_client->send("POST", path, text.replace("{n}", n), headers);
            return result.status / 100 == 2 ? committedTransactions(wal) : -1;
        };
        const int unkeyed = commitsOf(m_admin, "1");
        QVERIFY(unkeyed >= 1);
        QCOMPARE(commitsOf(keyed(m_admin, "commit-once"), "2"), unkeyed);
    }

    // The reply kept for a key is stored with its write or not at all: when it
    // cannot be stored (a full disk, say) the write is not stored either, so the
    // repeat that follows applies it once.
    void aKeptReplyIsStoredWithItsWrite()
    {
        const auto soups = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = 'Soups'")).toInt(); };
        db().exec(QStringLiteral("CREATE TEMP TRIGGER kept_replies_full BEFORE INSERT ON main.idempotency_keys"
                                 " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        const QByteArray body = R"({"name":"Soups"})";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("POST /api/categories failed: .*disk is full")));
        QCOMPARE(m_client->send("POST", QStringLiteral("/api/categories"), body, keyed(m_admin, "full-disk")).status, 500);
        QCOMPARE(soups(), 0);

        db().exec(QStringLiteral("DROP TRIGGER kept_replies_full"));
        const HttpResult again = m_client->send("POST", QStringLiteral("/api/categories"), body, keyed(m_admin, "full-disk"));
        QCOMPARE(again.status, 201);
        QCOMPARE(m_client->send("POST", QStringLiteral("/api/categories"), body, keyed(m_admin, "full-disk")).body, again.body);
        QCOMPARE(soups(), 1);
    }

    // The digest a kept reply's request is known by is HMAC-SHA256 under its key,
    // whatever the lengths of key and text (a key longer than a block is hashed
    // first): replies kept before are still told apart by what was kept with them.
    void requestDigestsAreHmacSha256()
    {
        const QByteArray text = QByteArray("POST /api/categories {\"name\":\"Soups\"}").repeated(9);
        for (const int keyBytes : {0, 1, 32, 63, 64, 65, 200}) {
            QByteArray key(keyBytes, Qt::Uninitialized);
            for (int i = 0; i < keyBytes; ++i)
                key[i] = char(i * 37 + 11);
            const KeyedDigest digest(key);
            for (const qsizetype textBytes : {qsizetype(0), qsizetype(1), qsizetype(55), qsizetype(64), text.size()}) {
                const QByteArray part = text.first(textBytes);
                QCOMPARE(digest.digest(part), QMessageAuthenticationCode::hash(part, key, QCryptographicHash::Sha256));
            }
        }
    }

    // A commit that fails (a deferred check of a reference, say) leaves no
    // transaction open: what was written is not kept, and the next write begins
    // and commits as if nothing had gone before.
    void aFailedCommitLeavesNoTransactionOpen()
    {
        db().exec(QStringLiteral("CREATE TABLE commit_parents (id INTEGER PRIMARY KEY)"));
        db().exec(QStringLiteral("CREATE TABLE commit_children (parent_id INTEGER REFERENCES commit_parents(id) DEFERRABLE INITIALLY DEFERRED)"));
        const auto children = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM commit_children")).toInt(); };
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db().transaction([&] { db().exec(QStringLiteral("INSERT INTO commit_children VALUES (7)")); }));
        QCOMPARE(children(), 0);
        db().transaction([&] {
            db().exec(QStringLiteral("INSERT INTO commit_parents VALUES (7)"));
            db().exec(QStringLiteral("INSERT INTO commit_children VALUES (7)"));
        });
        QCOMPARE(children(), 1);
        const HttpResult made = m_client->send("POST", QStringLiteral("/api/categories"), R"({"name":"Soups"})", keyed(m_admin, "after-a-failed-commit"));
        QCOMPARE(made.status, 201);
        QCOMPARE(keptReplies(), 1);
    }

    // A sign-in is no keyed write, whatever "Idempotency-Key" it carries (a malformed
    // one too): a user at their cap of keys still signs in, and a sign-in sent again
    // under one key checks its password again and gives a token of its own; nothing
    // of it is kept, and the user's keys are as they were.
    void aSignInIsNoKeyedWrite()
    {
        BackendServerOptions options = quickOptions();
        options.keptReplies.keysPerCaller = 2;
        QVERIFY(startOnFile(options));
        const Headers manager = signIn(demo::ManagerEmail);
        const qint64 ingredient = newIngredient();
        QCOMPARE(restock(manager, ingredient, "manager-1").status, 200);
        QCOMPARE(restock(manager, ingredient, "manager-2").status, 200);
        QCOMPARE(restock(manager, ingredient, "manager-3").status, 429);
        const int keys = keptReplies();

        const auto signInWith = [&](const QString &password, const QByteArray &key) {
            const QByteArray body = QJsonDocument(QJsonObject{{"email", demo::ManagerEmail}, {"password", password}}).toJson();
            return m_client->send("POST", QStringLiteral("/api/login"), body, keyed({}, key));
        };
        const HttpResult first = signInWith(Password, "sign-in-1");
        QCOMPARE(first.status, 200);
        const QString token = first.json.value("data")["token"].toString();
        QVERIFY(!token.isEmpty());
        const HttpResult wrongPassword = signInWith(QStringLiteral("not-the-password"), "sign-in-1");
        QCOMPARE(wrongPassword.status, 422);
        QCOMPARE(wrongPassword.json.value("message").toString(), QStringLiteral("These credentials do not match our records."));
        const HttpResult again = signInWith(Password, "sign-in-1");
        QCOMPARE(again.status, 200);
        const QString second = again.json.value("data")["token"].toString();
        QVERIFY(!second.isEmpty());
        QVERIFY(second != token);
        QCOMPARE(signInWith(Password, "a key with spaces").status, 200);
        QCOMPARE(keptReplies(), keys);
        for (const QString &held : {token, second})
            QCOMPARE(m_client->get(QStringLiteral("/api/me"), ServerTestClient::bearer(held)).status, 200);
    }

    // A database file of the build before, whose replies were kept per user id (a
    // guest's and a sign-out's under none), is brought to the latest schema with its
    // replies: a repeat of a write kept then is still answered with what was kept,
    // and one whose reply was let go then answers that it was applied, naming nothing.
    void anOlderFileKeepsItsReplies()
    {
        const QString uuid = newQrCode(m_seed.tenantId, mainBranch(), QStringLiteral("T71"));
        const qint64 admin = m_seed.accounts.first().userId;
        QCOMPARE(m_seed.accounts.first().email, demo::AdminEmail);
        // A token signed out then, its sign-out kept under the token's digest.
        const Headers signedOut = signIn(demo::WaiterEmail);
        const QString token = QString::fromLatin1(signedOut.first().second.mid(7));
        db().exec(QStringLiteral("DELETE FROM api_tokens WHERE token_hash = ?"), {TokenRepository::digest(token)});
        BackendServerOptions options = m_server->options();
        m_client.reset();
        m_server.reset();
        {
            Database old(databasePath());
            old.open(); // the latest schema; take its kept replies back to what the build before left
            old.exec(QStringLiteral("DROP TABLE idempotency_keys"));
            old.exec(QStringLiteral("DROP TABLE IF EXISTS idempotency_usage"));
            old.exec(QStringLiteral("CREATE TABLE idempotency_keys (tenant_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
                                    " idempotency_key TEXT NOT NULL, method TEXT NOT NULL, path TEXT NOT NULL, status INTEGER NOT NULL,"
                                    " body TEXT NOT NULL, content_type TEXT NOT NULL DEFAULT 'application/json',"
                                    " headers TEXT NOT NULL DEFAULT '', kept_at_ms INTEGER NOT NULL DEFAULT 0,"
                                    " PRIMARY KEY (tenant_id, user_id, idempotency_key))"));
            old.exec(QStringLiteral("CREATE INDEX idempotency_keys_kept ON idempotency_keys(kept_at_ms)"));
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            old.exec(QStringLiteral("INSERT INTO idempotency_keys (tenant_id, user_id, idempotency_key, method, path, status, body, kept_at_ms)"
                                    " VALUES (?, ?, 'kept-before', 'POST', '/api/categories', 201, ?, ?)"),
                     {m_seed.tenantId, admin, QByteArray(R"({"success":true,"data":{"id":4242}})"), now});
            old.exec(QStringLiteral("INSERT INTO idempotency_keys (tenant_id, user_id, idempotency_key, method, path, status, body, kept_at_ms)"
                                    " VALUES (0, 0, 'guest-before', 'POST', ?, 201, ?, ?)"),
                     {QStringLiteral("/api/guest/qr-codes/%1/waiter-call").arg(uuid), QByteArray(R"({"success":true,"data":{"id":77}})"), now});
            old.exec(QStringLiteral("INSERT INTO idempotency_keys (tenant_id, user_id, idempotency_key, method, path, status, body, kept_at_ms)"
                                    " VALUES (0, 0, ?, 'POST', '/api/logout', 200, ?, ?)"),
                     {QStringLiteral("sign-out %1 out-before").arg(TokenRepository::digest(token)),
                      QByteArray(R"({"success":true,"data":null,"message":"Signed out then"})"), now});
            // A key whose reply was let go before the ids of what it made were kept.
            old.exec(QStringLiteral("INSERT INTO idempotency_keys (tenant_id, user_id, idempotency_key, method, path, status, body, kept_at_ms)"
                                    " VALUES (?, ?, 'let-go-before', 'POST', '/api/categories', 0, '', ?)"),
                     {m_seed.tenantId, admin, now});
            old.exec(QStringLiteral("PRAGMA user_version = 15"));
        }
        m_server = std::make_unique<BackendServer>(options);
        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
        QCOMPARE(db().schemaVersion(), Database::LatestSchemaVersion);

        const auto categories = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(); };
        const int before = categories();
        const HttpResult kept = m_client->send("POST", QStringLiteral("/api/categories"), R"({"name":"Soups"})", keyed(m_admin, "kept-before"));
        QCOMPARE(kept.status, 201);
        QCOMPARE(kept.json.value("data").toObject().value("id").toInteger(), 4242);
        QCOMPARE(categories(), before);
        const HttpResult letGo = m_client->send("POST", QStringLiteral("/api/categories"), R"({"name":"Broths"})", keyed(m_admin, "let-go-before"));
        QCOMPARE(letGo.status, 409);
        QCOMPARE(letGo.body, QByteArray(R"({"message":"This request was already applied; its reply is no longer kept.",)"
                                        R"("reply_no_longer_kept":true,"success":false})"));
        QCOMPARE(categories(), before);
        QCOMPARE(callWaiter(uuid, "guest-before").json.value("data").toObject().value("id").toInteger(), 77);
        const HttpResult signOut = m_client->send("POST", QStringLiteral("/api/logout"), {}, keyed(signedOut, "out-before"));
        QCOMPARE(signOut.status, 200);
        QCOMPARE(signOut.json.value("message").toString(), QStringLiteral("Signed out then"));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerKeptReplies)
#include "tst_server_kept_replies.moc"

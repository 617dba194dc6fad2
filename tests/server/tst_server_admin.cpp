// Administration routes of the backend stand-in: branches (JSON and multipart with a
// logo), payment credentials, brand settings, stored files, and Idempotency-Key replays.

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/store/payment_secret_box.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

// Checks each route's reply and, where the reply alone proves too little, the stored rows behind
// it. Qt Test runs init and cleanup around each test function and each data row, so every case
// starts from a freshly seeded server with two branches. The counts and ids used below depend on
// that, and no test may rely on what another one wrote.
class TestServerAdmin : public SeededServerTest
{
    Q_OBJECT

private:
    // Sign-in headers for the two roles, renewed in init because each case has a new server. Tests
    // copy them before adding a header, so that a scope or key does not leak into later calls.
    Headers m_admin;
    Headers m_manager;

    // Reads the server's own database directly, to check what was stored and not only what was
    // replied. The reference is valid only until cleanup destroys the server.
    Database &db() { return m_server->database(); }

    //! Sends a multipart form: text fields in order, then an optional "logo" file part.
    HttpResult sendForm(const QByteArray &method, const QString &path, const QList<QPair<QString, QString>> &fields,
                        const QByteArray &logo = {})
    {
        // Unlike the client's sendForm, this one always signs as the admin and takes plain name
        // and value pairs, which keeps the cases below short.
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
            part.setBody(value.toUtf8());
            multipart->append(part);
        }
        // An empty logo means no file part at all, which differs from sending an empty file.
        if (!logo.isEmpty()) {
            QHttpPart file;
            // The space in the file name is deliberate input: the branch test expects the stored
            // path to end in "my_logo.png".
            file.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"logo\"; filename=\"my logo.png\""));
            file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
            file.setBody(logo);
            multipart->append(file);
        }
        QUrl url = m_server->baseUrl();
        url.setPath(path);
        QNetworkRequest request(url);
        // Only the sign-in headers are added; Qt supplies the multipart Content-Type with its
        // boundary.
        for (const auto &[name, value] : m_admin)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_client->network().sendCustomRequest(request, method, multipart);
        // The multipart must live as long as the upload, so the reply takes ownership and deletes
        // it along with itself.
        multipart->setParent(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        HttpResult result;
        // As in the client, a reply that is already finished must not be waited for. If no
        // response headers arrive within 5 seconds the status reads as 0, which fails the caller's
        // status check.
        if (!reply->isFinished())
            finished.wait(5000);
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.json = QJsonDocument::fromJson(result.body).object();
        reply->deleteLater();
        return result;
    }

    // An empty object is still sent as "{}", so the client sees a non-empty body and marks it as
    // JSON.
    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body, const Headers &headers)
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

private Q_SLOTS:
    void init()
    {
        // The server, client and password must be in place before signIn can use them. When this
        // check fails, Qt Test skips the test function instead of running it without a client.
        QVERIFY(startSeeded());
        m_admin = signIn(demo::AdminEmail);
        m_manager = signIn(demo::ManagerEmail);
    }

    // Runs after a failed test too, so a check that returns early still leaves no server behind
    // for the next case.
    void cleanup() { stopSeeded(); }

    void createBranchFromJson()
    {
        // No slug is sent, so the server has to derive one: "Hill Top" becomes "hill-top". The
        // empty phone and the explicit false check that neither is replaced by a default or kept
        // as an empty text.
        const HttpResult created = call("POST", QStringLiteral("/api/branches"),
                                        {{"name", "Hill Top"}, {"address", "1 Hill Road"}, {"phone", ""}, {"is_active", false}}, m_admin);
        QCOMPARE(created.status, 201);
        const QJsonObject branch = created.json.value("data").toObject();
        QStringList keys = branch.keys();
        keys.sort();
        // The whole key set is compared, so a field added to the reply by accident, such as a
        // stored secret, fails here as surely as a missing one.
        QCOMPARE(keys, QStringList({"address", "id", "is_active", "logo_path", "name", "payment_gateway_mode",
                                    "payment_onboarding_status", "phone", "razorpay_account_id", "slug", "tenant_id"}));
        QCOMPARE(branch.value("slug").toString(), QStringLiteral("hill-top"));
        QCOMPARE(branch.value("is_active").toBool(), false);
        // An empty text in JSON comes back as null, the same as in a form.
        QVERIFY(branch.value("phone").isNull());
        QCOMPARE(branch.value("payment_gateway_mode").toString(), QStringLiteral("direct"));
        // Two seeded branches plus the new one.
        QCOMPARE(m_client->get(QStringLiteral("/api/branches"), m_admin).json.value("data").toArray().size(), 3);

        // The new branch is usable as a scope at once.
        Headers scoped = m_admin;
        // The branch was created inactive, so the 200 below also shows that an admin can scope to
        // an inactive branch.
        scoped.append({"X-Branch-ID", QByteArray::number(branch.value("id").toInteger())});
        QCOMPARE(m_client->get(QStringLiteral("/api/tables"), scoped).status, 200);
    }

    void refusedBranchWrites_data()
    {
        // The role is a word and not a set of headers, because Qt Test builds this table before
        // init has signed anyone in.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        // A slug alone is not enough; the name is required.
        QTest::newRow("no name") << "admin" << QJsonObject{{"slug", "x"}} << 422;
        // The name is new, so only the slug "main", already used by a seeded branch, can cause the
        // refusal.
        QTest::newRow("slug taken") << "admin" << QJsonObject{{"name", "Main again"}, {"slug", "main"}} << 422;
        // The body would be acceptable from an admin, which leaves the role as the only reason for
        // the 403.
        QTest::newRow("manager may not") << "manager" << QJsonObject{{"name", "Side"}} << 403;
    }

    void refusedBranchWrites()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const HttpResult refused = call("POST", QStringLiteral("/api/branches"), body, who == "admin" ? m_admin : m_manager);
        QCOMPARE(refused.status, status);
        // Compared as a JSON value because toBool() would also give false for a missing key.
        QCOMPARE(refused.json.value("success"), QJsonValue(false));
        // Still the two seeded branches: a refused write must leave no row behind.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM branches")).toInt(), 2);
    }

    void multipartCreateAndUpdateWithLogo()
    {
        // Form fields are all text, so the server has to turn "true" into a boolean, while the
        // slug given here is used instead of one derived from the name.
        const HttpResult created = sendForm("POST", QStringLiteral("/api/branches"),
                                            {{"name", "Lake View"}, {"slug", "lake"}, {"address", ""}, {"is_active", "true"}}, PngBytes);
        QCOMPARE(created.status, 201);
        QJsonObject branch = created.json.value("data").toObject();
        QCOMPARE(branch.value("is_active").toBool(), true);
        QVERIFY(branch.value("address").isNull()); // "" is null in a form
        const QString logo = branch.value("logo_path").toString();
        // Only the start and end are checked, since the part between them is chosen by the server.
        QVERIFY2(logo.startsWith("/storage/files/") && logo.endsWith("my_logo.png"), qPrintable(logo));

        // The stored file is served back as it was, without a token.
        const HttpResult file = m_client->get(logo);
        QCOMPARE(file.status, 200);
        // Compared byte for byte, so any conversion of the upload on its way in or out would show.
        QCOMPARE(file.body, PngBytes);
        QCOMPARE(file.contentType, QByteArray("image/png"));
        // One extra character in the path must miss; a lookup by prefix would wrongly find the
        // file.
        QCOMPARE(m_client->get(logo + "x").status, 404);

        // A multipart update is a POST carrying "_method" = "PUT".
        const QString path = QStringLiteral("/api/branches/%1").arg(branch.value("id").toInteger());
        // The slug and address are left out on purpose: fields not sent must keep their values, as
        // the check for "lake" below confirms for the slug.
        const HttpResult updated = sendForm("POST", path, {{"_method", "PUT"}, {"name", "Lake View Deck"}, {"is_active", "false"}}, PngBytes);
        QCOMPARE(updated.status, 200);
        branch = updated.json.value("data").toObject();
        QCOMPARE(branch.value("name").toString(), QStringLiteral("Lake View Deck"));
        QCOMPARE(branch.value("slug").toString(), QStringLiteral("lake"));
        QCOMPARE(branch.value("is_active").toBool(), false);
        // The same image bytes are uploaded again, yet the path must change, so a cached copy
        // under the old address cannot stand in for a new logo.
        QVERIFY(branch.value("logo_path").toString() != logo);

        // JSON update removing the logo.
        const HttpResult removed = call("PUT", path, {{"remove_logo", true}, {"phone", "080 1234"}}, m_admin);
        QCOMPARE(removed.status, 200);
        // remove_logo is an instruction and not a stored field; its effect shows as a null
        // logo_path.
        QVERIFY(removed.json.value("data").toObject().value("logo_path").isNull());
        QCOMPARE(removed.json.value("data").toObject().value("phone").toString(), QStringLiteral("080 1234"));
    }

    void deleteBranch()
    {
        // The second of the two seeded branches, so that deleting it leaves exactly one for the
        // last-branch check below.
        const qint64 riverside = m_seed.branchIds.at(1);
        const HttpResult deleted = m_client->send("DELETE", QStringLiteral("/api/branches/%1").arg(riverside), {}, m_admin);
        QCOMPARE(deleted.status, 200);
        QVERIFY(deleted.json.value("data").isNull());
        // Repeating the delete reports 404 and does not count as a success.
        QCOMPARE(m_client->send("DELETE", QStringLiteral("/api/branches/%1").arg(riverside), {}, m_admin).status, 404);
        // The last branch stays.
        const HttpResult last = m_client->send("DELETE", QStringLiteral("/api/branches/%1").arg(m_seed.branchIds.first()), {}, m_admin);
        // With one branch left, the same call by the same admin becomes a 422: the request is well
        // formed, but the rule forbids it.
        QCOMPARE(last.status, 422);
        // A stale scope header naming the deleted branch is refused, not a crash.
        Headers stale = m_admin;
        stale.append({"X-Branch-ID", QByteArray::number(riverside)});
        QCOMPARE(m_client->get(QStringLiteral("/api/tables"), stale).status, 403);
    }

    void paymentCredentialsKeepTheSecretOnTheServer()
    {
        const QString path = QStringLiteral("/api/payment/onboarding/%1/credentials").arg(m_seed.branchIds.first());
        const QString secret = QStringLiteral("very-secret-value-42");
        const HttpResult saved = call("POST", path, {{"razorpay_key_id", "rzp_test_123"}, {"razorpay_key_secret", secret}}, m_admin);
        QCOMPARE(saved.status, 200);
        const QJsonObject branch = saved.json.value("data").toObject();
        QCOMPARE(branch.value("payment_onboarding_status").toString(), QStringLiteral("active"));
        // The raw body is searched, not one JSON field, so the secret is caught under whatever key
        // it might appear. The branch list is searched the same way, since it returns the same
        // branches later.
        QVERIFY(!saved.body.contains(secret.toUtf8()));
        QVERIFY(!m_client->get(QStringLiteral("/api/branches"), m_admin).body.contains(secret.toUtf8()));
        // Kept sealed under the server's configured key, never in clear.
        QVERIFY(db().scalar(QStringLiteral("SELECT razorpay_key_secret FROM branches WHERE id = ?"), {m_seed.branchIds.first()}).isNull());
        const QByteArray sealed = db().scalar(QStringLiteral("SELECT razorpay_key_secret_sealed FROM branches WHERE id = ?"),
                                              {m_seed.branchIds.first()}).toByteArray();
        // Encryption alone is checked here; the next line shows that the value can still be
        // recovered.
        QVERIFY(!sealed.contains(secret.toUtf8()));
        // Opening takes the branch id along with the sealed bytes, so the id passed must be that
        // of the branch the secret was saved for.
        QCOMPARE(m_server->paymentSecrets().open(sealed, m_seed.branchIds.first()), std::optional<QByteArray>(secret.toUtf8()));

        // The key id without its secret is refused as incomplete.
        QCOMPARE(call("POST", path, {{"razorpay_key_id", "rzp"}}, m_admin).status, 422);
        // Both fields are present here, so the 404 can only come from the branch id that does not
        // exist.
        QCOMPARE(call("POST", QStringLiteral("/api/payment/onboarding/999999/credentials"),
                      {{"razorpay_key_id", "a"}, {"razorpay_key_secret", "b"}}, m_admin).status, 404);
    }

    void brandSettings()
    {
        // A manager may read the settings, while the last check of this test shows that the same
        // role may not change them.
        const HttpResult initial = m_client->get(QStringLiteral("/api/settings/theme"), m_manager);
        QCOMPARE(initial.status, 200);
        QJsonObject settings = initial.json.value("data").toObject();
        QCOMPARE(settings.value("name").toString(), QStringLiteral("Brivanta Demo"));
        QCOMPARE(settings.value("banner_style").toString(), QStringLiteral("gradient"));
        QCOMPARE(settings.value("category_style").toString(), QStringLiteral("sticky"));
        QCOMPARE(settings.value("corner_radius").toDouble(), 12.0);

        // Mixes accepted, normalised and unknown values in one save: "SOLID" is stored as "solid",
        // whereas "carousel" is ignored and the style stays "sticky" without failing the request.
        const HttpResult saved = call("POST", QStringLiteral("/api/settings/theme"),
                                      {{"primary_color", "#112233"}, {"corner_radius", 16}, {"banner_style", "SOLID"},
                                       {"show_images", false}, {"category_style", "carousel"}}, m_admin);
        QCOMPARE(saved.status, 200);
        settings = saved.json.value("data").toObject();
        QCOMPARE(settings.value("primary_color").toString(), QStringLiteral("#112233"));
        QCOMPARE(settings.value("corner_radius").toDouble(), 16.0);
        QCOMPARE(settings.value("banner_style").toString(), QStringLiteral("solid"));
        QCOMPARE(settings.value("category_style").toString(), QStringLiteral("sticky"));
        QCOMPARE(settings.value("show_images").toBool(), false);
        // show_prices was not in the request, so it keeps its value of true.
        QCOMPARE(settings.value("show_prices").toBool(), true);

        // The same route also takes a form, where "0" must be read as false and not as a non-empty
        // text.
        const HttpResult withLogo = sendForm("POST", QStringLiteral("/api/settings/theme"),
                                             {{"show_prices", "0"}, {"corner_radius", "8"}}, PngBytes);
        QCOMPARE(withLogo.status, 200);
        settings = withLogo.json.value("data").toObject();
        QVERIFY(settings.value("logo_url").toString().startsWith("/storage/files/"));
        QCOMPARE(settings.value("show_prices").toBool(), false);
        QCOMPARE(settings.value("primary_color").toString(), QStringLiteral("#112233")); // kept

        // The removal is sent as JSON although the logo came in through a form; both kinds of
        // request act on the same stored settings.
        QVERIFY(call("POST", QStringLiteral("/api/settings/theme"), {{"remove_logo", true}}, m_admin)
                    .json.value("data").toObject().value("logo_url").isNull());
        QCOMPARE(call("POST", QStringLiteral("/api/settings/theme"), {{"font", "Inter"}}, m_manager).status, 403);
    }

    void idempotencyKeyReplaysTheFirstReply()
    {
        // The key goes into a copy, so m_admin stays unkeyed for the other headers built from it
        // below.
        Headers keyed = m_admin;
        keyed.append({QByteArrayLiteral("Idempotency-Key"), QByteArrayLiteral("branch-create-1")});
        const HttpResult first = call("POST", QStringLiteral("/api/branches"), {{"name", "Once"}}, keyed);
        QCOMPARE(first.status, 201);
        const HttpResult again = call("POST", QStringLiteral("/api/branches"), {{"name", "Once"}}, keyed);
        QCOMPARE(again.status, 201);
        // The whole reply is equal, including the new branch's id, so it is the first answer again
        // and not a second creation that happened to succeed.
        QCOMPARE(again.json, first.json);
        // The replay must not run the insert again; equal replies alone would not prove that.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE name = 'Once'")).toInt(), 1);

        // The key belongs to that request; another request with it is refused.
        QCOMPARE(call("PUT", QStringLiteral("/api/branches/%1").arg(m_seed.branchIds.first()), {{"name", "X"}}, keyed).status, 422);
        // A failed write is not remembered: fixing the body and sending again works.
        Headers other = m_admin;
        other.append({QByteArrayLiteral("Idempotency-Key"), QByteArrayLiteral("branch-create-2")});
        // The body lacks a name, so this write fails. The next call uses the same key with a
        // different body and must not be refused as a mismatch.
        QCOMPARE(call("POST", QStringLiteral("/api/branches"), {{"slug", "nameless"}}, other).status, 422);
        QCOMPARE(call("POST", QStringLiteral("/api/branches"), {{"name", "Named"}}, other).status, 201);
        // Keys are per user.
        Headers managerKeyed = m_manager;
        // The key and body equal the admin's first request. If keys were shared between users, the
        // manager would receive the stored 201 instead of the 403 that the role calls for.
        managerKeyed.append({QByteArrayLiteral("Idempotency-Key"), QByteArrayLiteral("branch-create-1")});
        QCOMPARE(call("POST", QStringLiteral("/api/branches"), {{"name", "Once"}}, managerKeyed).status, 403);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
BRIVANTA_TEST_GUILESS_MAIN(TestServerAdmin)
#include "tst_server_admin.moc"

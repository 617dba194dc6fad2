// The QR codes service against the in-process stand-in: the records' strict
// readers, both list shapes, the stored copy served offline, the download
// record and image failures, and the unsafe inputs: image addresses of other
// schemes, hosts or redirects, uuids that would name another path, table
// numbers that would name another folder, links that are no web address. An
// exported image decodes (libzbar) to the code's guest link.

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "core/platform/export_files.h"
#include "core/platform/link_launcher.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/network/api_error_message.h"
#include "features/qrcodes/providers/qr_code_export.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/providers/qr_image_fetch.h"
#include "server/seed/qr_code_seeder.h"
#include "server/store/database.h"
#include "support/qr_decoder.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

QString failureText(const std::function<void()> &run)
{
    try {
        run();
        return {};
    } catch (const HttpFailure &failure) {
        return failure.cause() ? failure.cause()->message() : u"request failure"_s;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

FaultRule answer(const QString &method, const QString &path, const QByteArray &body, int status = 200, int times = -1)
{
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = times;
    return rule;
}

//! A web server of another origin that answers every request with a redirect
//! to `target` and remembers the requests' headers.
class RedirectingHost : public QTcpServer
{
public:
    explicit RedirectingHost(QUrl target) : m_target(std::move(target))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    if (!received.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_target.toEncoded() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url(const QString &path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(serverPort()).arg(path)); }
    QByteArray received;

private:
    QUrl m_target;
};

} // namespace

class TestQrCodesService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exports;
    std::unique_ptr<TestBackend> m_backend;
    BackendServer &server() { return m_backend->server(); }
    std::shared_ptr<QRCodesService> service(Terminal &t) { return t.c().read(qrCodesServiceProvider); }

    QList<RecordedRequest> requestsTo(const QString &prefix)
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : server().requests()) {
            if (request.path.startsWith(prefix))
                out << request;
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // Exported images go to new temporary folders that the application
        // leaves for the share target; the run's own go with it.
        qputenv("TMPDIR", QFile::encodeName(m_exports.path()));
    }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    void recordsReadStrictly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); //!< a summary of the record, or "fails"
        QTest::newRow("code defaults") << "code" << QByteArray("{\"id\": 3}") << "3|||active|no link";
        QTest::newRow("numeric table number") << "code" << QByteArray("{\"id\": 3, \"uuid\": \"u\", \"table_number\": 12, \"is_active\": false, \"qr_url\": \"https://m/x\"}")
                                          << "3|u|12|inactive|https://m/x";
        QTest::newRow("decimal table number") << "code" << QByteArray("{\"id\": 3, \"table_number\": 4.5}") << "3||4.5|active|no link";
        QTest::newRow("text id") << "code" << QByteArray("{\"id\": \"7\"}") << "fails";
        QTest::newRow("fraction id") << "code" << QByteArray("{\"id\": 7.0}") << "fails";
        QTest::newRow("numeric uuid") << "code" << QByteArray("{\"id\": 7, \"uuid\": 5}") << "fails";
        QTest::newRow("text flag") << "code" << QByteArray("{\"id\": 7, \"is_active\": \"yes\"}") << "fails";
        QTest::newRow("call without status") << "call" << QByteArray("{\"id\": 1, \"table_number\": \"T1\", \"wait_time\": 3}") << "1|T1|pending|3";
        QTest::newRow("call acknowledged") << "call" << QByteArray("{\"id\": 1, \"table_number\": 9, \"status\": \"acknowledged\"}") << "1|9|acknowledged|";
        QTest::newRow("call numeric status") << "call" << QByteArray("{\"id\": 1, \"status\": 2}") << "fails";
        QTest::newRow("stats empty") << "stats" << QByteArray("{}") << "0|0|";
        QTest::newRow("stats average") << "stats" << QByteArray("{\"pending_calls\": 2, \"acknowledged_calls\": 3, \"average_response_time\": 4.5}") << "2|3|4.5";
        QTest::newRow("stats text count") << "stats" << QByteArray("{\"pending_calls\": \"2\"}") << "fails";
        QTest::newRow("download") << "download" << QByteArray("{\"url\": \"https://m/x\", \"table_number\": 12, \"qr_data_url\": \"https://m/x.png\"}")
                                  << "https://m/x|12|https://m/x.png";
    }

    void recordsReadStrictly()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const JsonMap map = Json::parseMap(json);
        QString summary;
        try {
            if (kind == u"code"_s) {
                const QRCode c = QRCode::fromJson(map);
                summary = u"%1|%2|%3|%4|%5"_s.arg(c.id).arg(c.uuid, c.tableNumber, c.isActive ? u"active"_s : u"inactive"_s,
                                                  c.qrUrl.value_or(u"no link"_s));
            } else if (kind == u"call"_s) {
                const WaiterCall c = WaiterCall::fromJson(map);
                summary = u"%1|%2|%3|%4"_s.arg(c.id).arg(c.tableNumber, c.status, c.waitTime.value_or(QString()));
            } else if (kind == u"stats"_s) {
                const WaiterCallStats s = WaiterCallStats::fromJson(map);
                summary = u"%1|%2|%3"_s.arg(s.pendingCalls).arg(s.acknowledgedCalls).arg(s.averageResponseTime.value_or(QString()));
            } else {
                const QRCodeDownload d = QRCodeDownload::fromJson(map);
                summary = u"%1|%2|%3"_s.arg(d.url, d.tableNumber, d.qrDataUrl);
            }
        } catch (const JsonError &) {
            summary = u"fails"_s;
        }
        QCOMPARE(summary, expected);
    }

    void listShapesAndTheStoredCopy()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        const QByteArray rows = "[{\"id\": 1, \"uuid\": \"a\", \"table_number\": 12}, \"skipped\", {\"id\": 2}]";
        const QList<QPair<QByteArray, int>> shapes = {
            {"{\"success\": true, \"data\": " + rows + "}", 2},
            {"{\"success\": true, \"data\": {\"data\": " + rows + "}}", 2},
            {"{\"success\": true, \"data\": {\"total\": 0}}", 0},
        };
        for (const auto &[body, count] : shapes) {
            server().clearFaults();
            server().addFault(answer(u"GET"_s, u"^/api/qr-codes$"_s, body));
            const QList<QRCode> codes = await(service(admin)->getQRCodes());
            QCOMPARE(codes.size(), count);
            if (count)
                QCOMPARE(codes.first().tableNumber, u"12"_s);
        }
        // The last good list is stored; a reply without data, a refused reply and
        // a stopped backend all serve it.
        server().clearFaults();
        seedQrCodesAndCalls(server(), m_backend->seed());
        const QList<QRCode> fetched = await(service(admin)->getQRCodes());
        QCOMPARE(fetched.size(), 4);
        for (const QByteArray &body : {QByteArray("{\"success\": true}"), QByteArray("{\"success\": false, \"data\": []}")}) {
            server().clearFaults();
            server().addFault(answer(u"GET"_s, u"^/api/qr-codes$"_s, body));
            QCOMPARE(await(service(admin)->getQRCodes()), fetched);
        }
        server().clearFaults();
        const QList<WaiterCall> calls = await(service(admin)->getWaiterCalls());
        QCOMPARE(calls.size(), 3);
        server().stop();
        QCOMPARE(await(service(admin)->getQRCodes()), fetched);
        QCOMPARE(await(service(admin)->getWaiterCalls()), calls);
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(service(admin)->getWaiterCallStats()));
    }

    void aTextIdFailsTheWholeList()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        server().addFault(answer(u"GET"_s, u"^/api/qr-codes$"_s, "{\"success\": true, \"data\": [{\"id\": 1}, {\"id\": \"7\"}]}"));
        QVERIFY_THROWS_EXCEPTION(JsonError, await(service(admin)->getQRCodes()));
        server().clearFaults();
        server().addFault(answer(u"GET"_s, u"^/api/waiter-calls$"_s, "{\"success\": true, \"data\": [{\"id\": \"7\"}]}"));
        QVERIFY_THROWS_EXCEPTION(JsonError, await(service(admin)->getWaiterCalls()));
        server().addFault(answer(u"GET"_s, u"^/api/waiter-calls-stats$"_s, "{\"success\": true, \"data\": [1]}"));
        QVERIFY_THROWS_EXCEPTION(JsonError, await(service(admin)->getWaiterCallStats()));
        server().clearFaults();
        server().addFault(answer(u"GET"_s, u"^/api/waiter-calls-stats$"_s, "{\"success\": false}"));
        QCOMPARE(failureText([&] { await(service(admin)->getWaiterCallStats()); }), u"Failed to load waiter call stats"_s);
    }

    void downloadRecordFailures()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        const QList<QRCode> codes = await(service(admin)->getQRCodes());
        const QRCodeDownload download = await(service(admin)->downloadQR(codes.first().uuid));
        QCOMPARE(download.url, codes.first().qrUrl.value());
        QCOMPARE(download.tableNumber, codes.first().tableNumber);

        const QList<QPair<QByteArray, QString>> refusals = {
            {"{\"success\": false, \"message\": \"Code expired\"}", u"Code expired"_s},
            {"{\"success\": false}", u"Failed to download QR"_s},
            {"{\"success\": true, \"data\": [1]}", u"Failed to download QR"_s},
        };
        for (const auto &[body, text] : refusals) {
            server().addFault(answer(u"GET"_s, u"/download$"_s, body, 200, 1));
            QCOMPARE(failureText([&] { await(service(admin)->downloadQR(codes.first().uuid)); }), text);
        }
        server().clearRequests();
        QCOMPARE(failureText([&] { await(service(admin)->downloadQR(QString())); }), u"Failed to download QR"_s);
        QVERIFY(server().requests().isEmpty());
        server().stop();
        QCOMPARE(failureText([&] { await(service(admin)->downloadQR(codes.first().uuid)); }), u"Network error. Please check your connection."_s);
        Q_UNUSED(seeded);
    }

    void aUuidIsOnePathSegment_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("sentPath"); //!< as it goes on the wire; empty: nothing is sent
        QTest::newRow("slash") << "a/b" << "/api/qr-codes/a%2Fb/download";
        QTest::newRow("climb") << "../../branches" << "/api/qr-codes/..%2F..%2Fbranches/download";
        QTest::newRow("query") << "x?y=1#z" << "/api/qr-codes/x%3Fy%3D1%23z/download";
        QTest::newRow("percent") << "%2F" << "/api/qr-codes/%252F/download";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("dot") << "." << "";
    }

    void aUuidIsOnePathSegment()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, sentPath);
        Terminal admin(*m_backend, demo::AdminEmail);
        auto api = admin.c().read(ApiClient::provider);
        if (!sentPath.isEmpty())
            QCOMPARE(api->httpClient->resolve(QRCodesService::downloadPath(uuid), {}).toString(QUrl::FullyEncoded | QUrl::RemoveAuthority | QUrl::RemoveScheme),
                     sentPath);
        server().clearRequests();
        // No such code: the stand-in's 404; a dot segment is not even sent.
        QCOMPARE(failureText([&] { await(service(admin)->downloadQR(uuid)); }),
                 sentPath.isEmpty() ? u"Failed to download QR"_s : u"request failure"_s);
        const QList<RecordedRequest> sent = requestsTo(u"/api/"_s);
        QCOMPARE(sent.size(), sentPath.isEmpty() ? 0 : 1);
        if (!sent.isEmpty())
            QVERIFY2(sent.first().path.startsWith(u"/api/qr-codes/"_s) && sent.first().path.endsWith(u"/download"_s), qPrintable(sent.first().path));
    }

    void imagesComeOnlyFromTheBackendOrHttps_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("backend") << "{backend}/qr-images/x" << true;
        QTest::newRow("https elsewhere") << "https://cdn.example.test/x.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("qrc") << "qrc:/assets/logos/logo.png" << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
        QTest::newRow("http elsewhere") << "http://cdn.example.test/x.png" << false;
        QTest::newRow("backend host, other port") << "{otherport}/qr-images/x" << false;
        QTest::newRow("credentials") << "https://user:secret@cdn.example.test/x.png" << false;
        QTest::newRow("relative") << "/qr-images/x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void imagesComeOnlyFromTheBackendOrHttps()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        Terminal admin(*m_backend, demo::AdminEmail);
        const QString origin = server().baseUrl().toString();
        QUrl otherPort = server().baseUrl();
        otherPort.setPort(server().port() == 1 ? 2 : 1);
        address.replace(u"{backend}"_s, origin).replace(u"{otherport}"_s, otherPort.toString());
        QrImageFetch fetch(admin.c().read(ApiClient::provider));
        QCOMPARE(fetch.allowedAddress(address).has_value(), allowed);
        if (!allowed) {
            server().clearRequests();
            QCOMPARE(failureText([&] { await(fetch.fetch(address)); }), u"Failed to download QR image"_s);
            QVERIFY(server().requests().isEmpty());
        }
    }

    void imageRepliesMustBePngsOfBoundedSize()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        QrImageFetch fetch(admin.c().read(ApiClient::provider));
        const QString address = server().baseUrl().toString() + u"/qr-images/probe"_s;
        const QList<QPair<QByteArray, QString>> replies = {
            {QByteArray(), u"Failed to download QR image"_s},
            {QByteArray("<html>not an image</html>"), u"Failed to download QR image"_s},
            {QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(QrImageFetch::MaxImageBytes, 'x'), u"request failure"_s},
        };
        for (const auto &[body, text] : replies) {
            server().addFault(answer(u"GET"_s, u"^/qr-images/"_s, body, 200, 1));
            QCOMPARE(failureText([&] { await(fetch.fetch(address)); }), text);
        }
    }

    void sessionHeadersStayOnTheBackendsOrigin()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        auto api = admin.c().read(ApiClient::provider);
        // Another origin that sends the request on to the backend: the client
        // follows no redirect to another origin, so the backend sees nothing.
        RedirectingHost elsewhere(server().baseUrl().toString() + u"/qr-images/x"_s);
        server().clearRequests();
        HttpRequest request;
        request.path = elsewhere.url(u"/x.png"_s).toString();
        request.rawReply = true;
        QVERIFY_THROWS_EXCEPTION(HttpFailure, await(api->httpClient->send(request)));
        QVERIFY(!elsewhere.received.isEmpty());
        QVERIFY(!elsewhere.received.toLower().contains("authorization:"));
        QVERIFY(!elsewhere.received.toLower().contains("x-branch-id:"));
        QVERIFY(server().requests().isEmpty());

        // The backend's own origin gets them.
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        Q_UNUSED(seeded);
        const QList<QRCode> codes = await(service(admin)->getQRCodes());
        const QRCodeDownload download = await(service(admin)->downloadQR(codes.first().uuid));
        server().clearRequests();
        QVERIFY(await(QrImageFetch(api).fetch(download.qrDataUrl)).startsWith("\x89PNG"));
        QVERIFY(!server().requests().first().header("authorization").isEmpty());
    }

    void exportedFilesStayInTheirOwnFolder_data()
    {
        QTest::addColumn<QString>("tableNumber");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "12" << "table-12-qr.png";
        QTest::newRow("slash") << "A/1" << "table-A_1-qr.png";
        QTest::newRow("climb") << "../../.bashrc" << "table-.._.._.bashrc-qr.png";
        QTest::newRow("backslash and space") << "T 1\\2" << "table-T_1_2-qr.png";
        QTest::newRow("letters of other scripts") << "टे" << "table-__-qr.png";
        QTest::newRow("empty") << "" << "table--qr.png";
        // A long table number: the name is cut, its extension kept.
        QTest::newRow("240 characters") << QString(240, u'7') << u"table-"_s + QString(110, u'7') + u".png"_s;
        QTest::newRow("240 characters of other scripts") << QString(240, QChar(0x091F)) << u"table-"_s + QString(110, u'_') + u".png"_s;
    }

    void exportedFilesStayInTheirOwnFolder()
    {
        QFETCH(QString, tableNumber);
        QFETCH(QString, fileName);
        QRCode code;
        code.tableNumber = tableNumber;
        ExportFiles files;
        const QString first = files.write(QrCodeExport::FolderPrefix, QrCodeExport::fileNameFor(code), "png bytes");
        const QString second = files.write(QrCodeExport::FolderPrefix, QrCodeExport::fileNameFor(code), "png bytes");
        for (const QString &path : {first, second}) {
            const QFileInfo info(path);
            QCOMPARE(info.fileName(), fileName);
            QVERIFY(info.dir().dirName().startsWith(u"brivanta_qr"_s));
            QCOMPARE(info.dir().absolutePath(), QFileInfo(QDir::temp().absolutePath() + u'/' + info.dir().dirName()).canonicalFilePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("png bytes"));
        }
        QVERIFY(QFileInfo(first).dir() != QFileInfo(second).dir());
        QDir(QFileInfo(first).absolutePath()).removeRecursively();
        QDir(QFileInfo(second).absolutePath()).removeRecursively();
        QCOMPARE(ExportFiles::safeFileName(u".."_s), u"_"_s);
        QCOMPARE(ExportFiles::safeFileName(QString()), u"_"_s);
    }

    void anExportedImageDecodesToTheGuestLink()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        seedQrCodesAndCalls(server(), m_backend->seed());
        const QList<QRCode> codes = await(service(admin)->getQRCodes());
        const QStringList paths = await(QrCodeExport::writeFiles(admin.c(), codes.mid(0, 2))).paths;
        QCOMPARE(paths.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(QFileInfo(paths.at(i)).fileName(), u"table-%1-qr.png"_s.arg(codes.at(i).tableNumber));
            QCOMPARE(TestSupport::decodeQrImage(paths.at(i)), codes.at(i).qrUrl.value());
            QDir(QFileInfo(paths.at(i)).absolutePath()).removeRecursively();
        }
    }

    // Export All asks for several images at once and still answers the files
    // in the order of the codes; a failure ends the run with that failure.
    void exportFetchesSeveralImagesAtOnceInOrder()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        seedQrCodesAndCalls(server(), m_backend->seed());
        const QList<QRCode> codes = await(service(admin)->getQRCodes());
        QCOMPARE(codes.size(), 4);
        FaultRule slowImages;
        slowImages.method = u"GET"_s;
        slowImages.path = QRegularExpression(u"/qr-images/"_s);
        slowImages.delay = std::chrono::milliseconds(600);
        server().addFault(slowImages);
        server().clearRequests();
        const auto imagesAsked = [this] {
            int count = 0;
            for (const RecordedRequest &request : server().requests())
                count += request.path.contains(u"/qr-images/"_s) ? 1 : 0;
            return count;
        };
        QCoro::Task<QrCodeExport::Run> writing = QrCodeExport::writeFiles(admin.c(), codes);
        // One after the other, the second image would be asked for only once
        // the first came back.
        QTRY_COMPARE_WITH_TIMEOUT(imagesAsked(), 4, 500);
        const QrCodeExport::Run run = await(std::move(writing));
        QVERIFY(run.failed.isEmpty());
        const QStringList &paths = run.paths;
        QCOMPARE(paths.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(QFileInfo(paths.at(i)).fileName(), u"table-%1-qr.png"_s.arg(codes.at(i).tableNumber));
            QCOMPARE(TestSupport::decodeQrImage(paths.at(i)), codes.at(i).qrUrl.value());
            QDir(QFileInfo(paths.at(i)).absolutePath()).removeRecursively();
        }

        server().clearFaults();
        server().addFault(answer(u"GET"_s, u"/qr-images/"_s, "{\"message\": \"Gone\"}", 404, 1));
        // A code that fails is noted; the others are still written.
        const QrCodeExport::Run partly = await(QrCodeExport::writeFiles(admin.c(), codes));
        QCOMPARE(partly.failed.size(), 1);
        QVERIFY(partly.firstFailure);
        QCOMPARE(partly.paths.size(), 3);
        for (const QString &path : partly.paths)
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void writesOnlineAndRefused()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        auto qr = service(admin);
        const qint64 t1 = server().database().scalar(u"SELECT id FROM restaurant_tables WHERE branch_id = ? ORDER BY id"_s,
                                                     {m_backend->mainBranchId()}).toLongLong();
        await(qr->generateQR(t1, u"T1"_s));
        QList<QRCode> codes = await(qr->getQRCodes());
        QCOMPARE(codes.size(), 1);
        const auto textOf = [](const std::function<void()> &run) {
            try {
                run();
                return QString();
            } catch (...) {
                return getApiErrorMessage(std::current_exception());
            }
        };
        QCOMPARE(textOf([&] { await(qr->generateQR(t1, u"T1"_s)); }), u"This table already has an active QR code."_s);
        await(qr->bulkGenerateQR());
        codes = await(qr->getQRCodes());
        QVERIFY(codes.size() > 1);
        await(qr->deleteQR(codes.first().id));
        QCOMPARE(await(qr->getQRCodes()).size(), codes.size() - 1);

        // A step counts only when the reply says it succeeded.
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        const qint64 active = seeded.callIds.at(2);
        server().addFault(answer(u"PATCH"_s, u"/acknowledge$"_s, "{\"success\": false, \"message\": \"Later\"}", 200, 1));
        QCOMPARE(textOf([&] { await(qr->acknowledgeCall(active)); }), u"An unexpected error occurred."_s);
        QCOMPARE(textOf([&] { await(qr->completeCall(active)); }), u"The waiter call must be acknowledged first."_s);
        await(qr->acknowledgeCall(active));
        await(qr->completeCall(active));
        QCOMPARE(server().database().scalar(u"SELECT status FROM waiter_calls WHERE id = ?"_s, {active}).toString(), u"completed"_s);
    }

    void writesOfflineThenSynced()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        auto qr = service(admin);
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        const QList<QRCode> codes = await(qr->getQRCodes());
        const QList<WaiterCall> calls = await(qr->getWaiterCalls());
        const WaiterCallStats stats = await(qr->getWaiterCallStats());
        const qint64 freeTable = server().database().scalar(
            u"SELECT id FROM restaurant_tables WHERE branch_id = ? AND id NOT IN (SELECT table_id FROM qr_codes) ORDER BY id"_s,
            {m_backend->mainBranchId()}).toLongLong();
        const QString freeNumber = server().database().scalar(u"SELECT table_number FROM restaurant_tables WHERE id = ?"_s, {freeTable}).toString();
        server().stop();

        await(qr->generateQR(freeTable, freeNumber));
        QList<QRCode> stored = await(qr->getQRCodes());
        QCOMPARE(stored.size(), codes.size() + 1);
        const QRCode made = stored.last();
        QVERIFY(made.id < 0);
        QCOMPARE(made.tableNumber, freeNumber);
        QVERIFY(made.uuid.isEmpty());
        QVERIFY(made.isActive);
        const JsonMap madeRow = admin.c().read(offlineResourceCacheServiceProvider)->getCachedMapList(u"qr_codes"_s).last();
        QCOMPARE(madeRow.value(u"table_id"_s).toInteger(), freeTable);
        QVERIFY(madeRow.value(u"_offline_local_uuid"_s).isString());

        await(qr->bulkGenerateQR());
        QCOMPARE(await(qr->getQRCodes()), stored);
        await(qr->deleteQR(codes.last().id));
        stored = await(qr->getQRCodes());
        QCOMPARE(stored.size(), codes.size());
        QVERIFY(std::none_of(stored.cbegin(), stored.cend(), [&](const QRCode &c) { return c.id == codes.last().id; }));

        const qint64 active = seeded.callIds.at(2);
        const qint64 acknowledged = seeded.callIds.at(1);
        await(qr->acknowledgeCall(active));
        await(qr->completeCall(acknowledged));
        QHash<qint64, QString> statuses;
        for (const WaiterCall &call : await(qr->getWaiterCalls()))
            statuses.insert(call.id, call.status);
        QCOMPARE(statuses.value(active), u"acknowledged"_s);
        QCOMPARE(statuses.value(acknowledged), u"completed"_s);
        QCOMPARE(await(qr->getWaiterCallStats()), stats);
        QCOMPARE(calls.size(), statuses.size());

        QStringList queued;
        for (const OfflineQueuedMutation &row : admin.store()->getActiveMutations(admin.user().id))
            queued << row.httpMethod + u' ' + row.requestPath;
        QCOMPARE(queued, (QStringList{u"POST /qr-codes"_s, u"POST /qr-codes-bulk"_s, u"DELETE /qr-codes/%1"_s.arg(codes.last().id),
                                      u"PATCH /waiter-calls/%1/acknowledge"_s.arg(active), u"PATCH /waiter-calls/%1/complete"_s.arg(acknowledged)}));

        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        Database &db = server().database();
        QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM qr_codes WHERE table_id = ?"_s, {freeTable}).toInt(), 1);
        QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM qr_codes WHERE id = ?"_s, {codes.last().id}).toInt(), 0);
        QCOMPARE(db.scalar(u"SELECT status FROM waiter_calls WHERE id = ?"_s, {active}).toString(), u"acknowledged"_s);
        QCOMPARE(db.scalar(u"SELECT status FROM waiter_calls WHERE id = ?"_s, {acknowledged}).toString(), u"completed"_s);
        // The bulk generate covered every other table.
        QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM restaurant_tables WHERE branch_id = ? AND id NOT IN (SELECT table_id FROM qr_codes)"_s,
                           {m_backend->mainBranchId()}).toInt(), 1);
    }

    // Every time form a backend writes reads as the local clock time: whole
    // seconds, milliseconds, microseconds and longer fractions, Z or an offset.
    void callTimesAreLocal_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("seconds, Z") << u"2024-05-01T08:05:00Z"_s << u"13:35"_s;
        QTest::newRow("milliseconds") << u"2024-05-01T08:05:00.000Z"_s << u"13:35"_s;
        QTest::newRow("microseconds") << u"2024-05-01T08:05:00.123456Z"_s << u"13:35"_s;
        QTest::newRow("nanoseconds") << u"2024-05-01T08:05:59.123456789Z"_s << u"13:35"_s;
        QTest::newRow("microseconds, offset") << u"2024-05-01T13:35:00.000001+05:30"_s << u"13:35"_s;
        QTest::newRow("tenths") << u"2024-05-01T08:05:00.5Z"_s << u"13:35"_s;
        QTest::newRow("none") << QString() << u"Unknown"_s;
        QTest::newRow("not a time") << u"yesterday"_s << u"Unknown"_s;
    }

    void callTimesAreLocal()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Asia/Kolkata");
        const QString read = waiterCallTimeText(written.isNull() ? std::nullopt : std::optional<QString>(written));
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        QCOMPARE(read, shown);
    }

    void onlyWebAddressesWithAHostAreOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://menu.example.test/m/abc" << true;
        QTest::newRow("http") << "http://127.0.0.1:8787/menu/abc" << true;
        QTest::newRow("padded") << "  https://menu.example.test/  " << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:staff@example.test" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("relative") << "/menu/abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not an address") << "http://exa mple.test" << false;
    }

    void onlyWebAddressesWithAHostAreOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        RecordingLinkLauncher launcher;
        QCOMPARE(launcher.openWebLink(link), opened);
        QCOMPARE(launcher.opened().size(), opened ? 1 : 0);
    }
};

BRIVANTA_TEST_MAIN(TestQrCodesService)
#include "tst_qr_codes_service.moc"

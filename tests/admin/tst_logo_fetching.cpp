// Which logo addresses the terminal fetches, and which fetched bytes it decodes.

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QUrl>

#include "shared/widgets/logo_picker_widget.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Tests two gates of the logo widget with tables of cases: which addresses it agrees to request,
// and which bytes it turns into an image. Qt Test runs each test function once per row of its
// _data partner. The backend's origin is a static setting of LogoAvatar, so the tests that depend
// on it set it before they ask, and the end of the run clears it. The PNG bytes are built in
// memory.
QByteArray logoFetchingPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestLogoFetching : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void cleanupTestCase() { LogoAvatar::setBackendOrigin(QUrl()); }

    void fetchableAddresses_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        // The origin ends in /api while the next http address lies under /storage and is still
        // accepted: the path plays no part, but a different host or port does.
        const QString backend = u"http://127.0.0.1:8797/api"_s;
        QTest::newRow("https anywhere") << backend << u"https://cdn.example.test/logo.png"_s << true;
        QTest::newRow("http at the backend") << backend << u"http://127.0.0.1:8797/storage/logo.png"_s << true;
        QTest::newRow("http at another host") << backend << u"http://10.0.0.9:8797/logo.png"_s << false;
        QTest::newRow("http at another port") << backend << u"http://127.0.0.1:8080/logo.png"_s << false;
        // Host names ignore case and 80 is the default port of http, so both spellings name one
        // place.
        QTest::newRow("http, default port against explicit 80") << u"http://pos.local/api"_s << u"http://POS.local:80/a.png"_s << true;
        QTest::newRow("http with no backend known") << QString() << u"http://127.0.0.1:8797/logo.png"_s << false;
        QTest::newRow("other scheme") << backend << u"ftp://127.0.0.1:8797/logo.png"_s << false;
        QTest::newRow("local file") << backend << u"file:///etc/passwd"_s << false;
        QTest::newRow("no host") << backend << u"https:///logo.png"_s << false;
    }

    void fetchableAddresses()
    {
        QFETCH(QString, origin);
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        LogoAvatar::setBackendOrigin(origin.isEmpty() ? QUrl() : QUrl(origin));
        QCOMPARE(LogoAvatar::isFetchable(QUrl(address)), fetched);
    }

    void backendFilesAreFetchedFromTheBackend_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("requested");
        // The path starts with a slash, so it replaces the /api of the origin instead of being
        // added to it.
        QTest::newRow("relative to the backend") << u"/storage/files/a/logo.jpg"_s << int(LogoSource::Backend)
                                                 << u"http://127.0.0.1:8797/storage/files/a/logo.jpg"_s;
        QTest::newRow("a picked file stays local") << u"/tmp/logo.png"_s << int(LogoSource::PickedFile) << QString();
        // Resolved as a URL, two leading slashes would name a new host, evil.test; the row expects
        // no request.
        QTest::newRow("no host named twice") << u"//evil.test/logo.png"_s << int(LogoSource::Backend) << QString();
    }

    void backendFilesAreFetchedFromTheBackend()
    {
        QFETCH(QString, path);
        QFETCH(int, source);
        QFETCH(QString, requested);
        LogoAvatar::setBackendOrigin(QUrl(u"http://127.0.0.1:8797/api"_s));
        LogoAvatar avatar(path, LogoSource(source), u"Logo"_s, 52);
        QCOMPARE(avatar.requestedUrl(), requested.isEmpty() ? QUrl() : QUrl(requested));
    }

    void decodingLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decoded");
        QImage small(12, 8, QImage::Format_RGB32);
        small.fill(Qt::darkRed);
        const QByteArray smallPng = logoFetchingPng(small);
        QTest::newRow("a small logo") << smallPng << true;
        // A tiny file that would unpack to more pixels than any logo needs.
        QImage huge(4097, 4097, QImage::Format_Mono);
        // A new QImage holds undefined pixels until filled. Equal pixels at one bit each compress
        // well, though there are 4097 x 4097 = 16,785,409 of them.
        huge.fill(0);
        QTest::newRow("over the pixel cap") << logoFetchingPng(huge) << false;
        QByteArray padded = smallPng;
        // The zeros bring the total to one byte over the cap: with a cap of 100 and a PNG of 30,
        // 71 are added to make 101.
        padded.append(QByteArray(int(LogoAvatar::maxLogoBytes) - padded.size() + 1, '\0'));
        QTest::newRow("over the byte cap") << padded << false;
        QTest::newRow("not an image") << QByteArray("<html>logo</html>") << false;
    }

    void decodingLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decoded);
        QCOMPARE(!LogoAvatar::decodeFetched(bytes).isNull(), decoded);
    }
};

BRIVANTA_TEST_MAIN(TestLogoFetching)
#include "tst_logo_fetching.moc"

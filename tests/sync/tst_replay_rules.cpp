// The rules that turn a queued row into a request: temporary ids rewritten in
// bodies and paths, the ids a row names, the form of a multipart write, and
// which stored paths may be sent.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "core/storage/offline_replay_rules.h"
#include "core/storage/upload_folder.h"
#include "core/utils/json.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// The body rows need the parse to keep integers and doubles apart: -5 is treated as an id, -5.0 is
// not.
JsonValue parsed(const QByteArray &text)
{
    return Json::parse(text);
}

// A QSet has no fixed iteration order, so the ids are sorted ascending before they are compared
// with a list. Expected lists must therefore be written in ascending order too.
QList<qint64> sorted(const QSet<qint64> &ids)
{
    QList<qint64> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Qt Test runs the private slots: a test with a slot of the same name ending in _data runs once
// for each row of that table, and QFETCH reads the row's columns by name and type. The rules are
// called directly, with no queue or server behind them.
class TestReplayRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. Test mode points the writable QStandardPaths locations at
    // separate test directories, so it must be on before anything asks for one.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void remapsIdsInBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // empty: unchanged

        QTest::newRow("integer value") << "{\"table_id\":-5}"_ba << "{\"table_id\":77}"_ba;
        QTest::newRow("decimal text") << "{\"table_id\":\"-5\"}"_ba << "{\"table_id\":\"77\"}"_ba;
        QTest::newRow("text containing the id") << "{\"note\":\"table -5 by the door\"}"_ba << ""_ba;
        QTest::newRow("text with a sign") << "{\"table_id\":\"+5\"}"_ba << ""_ba;
        // Replacing the characters -5 in the raw text would turn -50 into 770; the number has to
        // match as a whole.
        QTest::newRow("other number") << "{\"table_id\":-50}"_ba << ""_ba;
        QTest::newRow("double is not an id") << "{\"table_id\":-5.0}"_ba << ""_ba;
        QTest::newRow("map key stays") << "{\"-5\":1}"_ba << ""_ba;
        QTest::newRow("deep in lists and maps") << "{\"a\":[{\"b\":[-5,1,\"-5\"]}]}"_ba << "{\"a\":[{\"b\":[77,1,\"77\"]}]}"_ba;
        QTest::newRow("every occurrence") << "{\"x\":-5,\"y\":-5}"_ba << "{\"x\":77,\"y\":77}"_ba;
    }

    void remapsIdsInBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const auto [changed, rewritten] = replaceOfflineEntityId(parsed(body), -5, 77);
        QCOMPARE(changed, !expected.isEmpty());
        // Both sides pass through the same parse and write, so spacing in a fixture cannot fail
        // the comparison. An unchanged row is compared with its own body.
        QCOMPARE(Json::write(rewritten), expected.isEmpty() ? Json::write(parsed(body)) : Json::write(parsed(expected)));
    }

    void remapsIdsInPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("trailing segment") << u"/tables/-5"_s << u"/tables/77"_s;
        QTest::newRow("middle segment") << u"/orders/-5/splits"_s << u"/orders/77/splits"_s;
        // The two segments share a slash. A single pass replacing "/-5/" would go on after the
        // first match, at "-5/b", and miss the second.
        QTest::newRow("repeated segments") << u"/a/-5/-5/b"_s << u"/a/77/77/b"_s;
        // One call rewrites either the segments inside the path or the last one. Here the inner -5
        // becomes 77 and the last -5 stays, even though it is the same id.
        QTest::newRow("middle wins over the tail") << u"/a/-5/b/-5"_s << u"/a/77/b/-5"_s;
        QTest::newRow("part of a segment") << u"/tables/-55"_s << u"/tables/-55"_s;
        QTest::newRow("prefix of a segment") << u"/tables/-5x"_s << u"/tables/-5x"_s;
        QTest::newRow("no id") << u"/tables"_s << u"/tables"_s;
    }

    void remapsIdsInPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(replaceOfflineEntityIdInPath(path, -5, 77), expected);
    }

    // Only an id the terminal made is mapped to the backend's: an id the
    // backend gave (one a replay made so, too) is left as it is, in a body
    // and in a path, whatever is asked.
    void neverRemapsABackendId_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::newRow("a line the backend made") << qint64(4);
        QTest::newRow("the highest backend id") << qint64(899'999'999);
        QTest::newRow("zero") << qint64(0);
    }

    void neverRemapsABackendId()
    {
        QFETCH(qint64, id);
        // arg() fills every %1, so the id stands as an integer, as an unrelated quantity and as
        // decimal text. With id 4, a rewrite would also turn a quantity of 4 into 6.
        const JsonValue body = parsed(u"{\"items\":[{\"id\":%1,\"quantity\":%1}],\"table_id\":\"%1\"}"_s.arg(id).toUtf8());
        // The replacement, 6, differs from every id in the table, so a wrong rewrite would show in
        // the output.
        const auto [changed, rewritten] = replaceOfflineEntityId(body, id, 6);
        QVERIFY(!changed);
        QCOMPARE(Json::write(rewritten), Json::write(body));
        const QString path = u"/orders/%1/transfer"_s.arg(id);
        QCOMPARE(replaceOfflineEntityIdInPath(path, id, 6), path);
    }

    void listsTheIdsARowNames_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<qint64>>("ids");

        // Negative ids and those of the local range, such as 900000001, are named. The 3 and the 2
        // are ordinary positive numbers and are left out.
        QTest::newRow("temporary and local ids")
            << "{\"table_id\":-5,\"items\":[{\"id\":3,\"quantity\":2}],\"order\":900000001}"_ba << u"/orders"_s
            << QList<qint64>{-5, 900000001};
        QTest::newRow("decimal texts, not other texts")
            << "{\"a\":\"-7\",\"b\":\"-7 chairs\",\"c\":\"007\"}"_ba << u"/x"_s << QList<qint64>{-7};
        QTest::newRow("server ids are not named") << "{\"id\":42,\"table_id\":899999999}"_ba << u"/tables/42"_s
                                                  << QList<qint64>{};
        // The path names -3 first; the expected list is in sorted order.
        QTest::newRow("path segments") << "{}"_ba << u"/orders/-3/splits/-4/pay"_s << QList<qint64>{-4, -3};
        // No slash closes the last segment here, so the id has to be read up to the question mark.
        QTest::newRow("segment before a query") << "{}"_ba << u"/tables/-9?force=1"_s << QList<qint64>{-9};
    }

    void listsTheIdsARowNames()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QList<qint64>, ids);
        QSet<qint64> named = offlineIdsNamedBy(parsed(body));
        named.unite(offlineIdsNamedByPath(path));
        QCOMPARE(sorted(named), ids);
        // Every temporary or local id the rewrite would change is among them
        // (they may be more); server ids are never rewritten by a replay.
        for (qint64 id : {qint64(-9), qint64(-7), qint64(-5), qint64(-4), qint64(-3), qint64(42), qint64(899999999), qint64(900000001)}) {
            // The replacement, 1, is none of the ids tried, so any rewrite of the path makes it
            // differ from the original. For the first row, -5 changes the body and so must be in
            // the named set.
            if (isRewritableOfflineId(id) && (replaceOfflineEntityId(parsed(body), id, 1).first || replaceOfflineEntityIdInPath(path, id, 1) != path))
                QVERIFY2(named.contains(id), qPrintable(QString::number(id)));
        }
    }

    void judgesReplayablePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("replayable");

        QTest::newRow("plain") << u"/tables/12"_s << true;
        // An empty last segment is accepted, while an empty one between two others is refused
        // below.
        QTest::newRow("trailing slash") << u"/tables/"_s << true;
        QTest::newRow("query") << u"/orders?page=2"_s << true;
        QTest::newRow("relative") << u"tables/12"_s << false;
        // In a URL reference, two leading slashes introduce a host, so this would not be a path on
        // the backend.
        QTest::newRow("network path") << u"//evil.example/x"_s << false;
        QTest::newRow("scheme") << u"/x/http://evil.example"_s << false;
        QTest::newRow("dot dot") << u"/tables/../admin"_s << false;
        // %2e decodes to a dot, so the check has to see the decoded segments as well as the
        // written ones.
        QTest::newRow("encoded dot dot") << u"/tables/%2e%2e/admin"_s << false;
        QTest::newRow("dot") << u"/tables/./12"_s << false;
        QTest::newRow("empty segment") << u"/tables//12"_s << false;
        QTest::newRow("backslash") << u"/tables\\12"_s << false;
        QTest::newRow("fragment") << u"/tables#x"_s << false;
        QTest::newRow("space") << u"/tables/1 2"_s << false;
        QTest::newRow("encoded newline") << u"/tables/%0a"_s << false;
    }

    void judgesReplayablePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, replayable);
        QCOMPARE(isReplayablePath(path), replayable);
    }

    void buildsMultipartFields_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("fields"); // name=value, in order

        // A null is sent as a field with an empty value, not dropped. The fields keep the
        // payload's order: price comes before note.
        QTest::newRow("scalars and null") << "{\"name\":\"Soup\",\"price\":4.5,\"note\":null}"_ba
                                          << QStringList{u"name=Soup"_s, u"price=4.5"_s, u"note="_s};
        QTest::newRow("nested map") << "{\"meta\":{\"a\":1,\"b\":\"x\"}}"_ba << QStringList{u"meta[a]=1"_s, u"meta[b]=x"_s};
        QTest::newRow("list of scalars repeats the name") << "{\"tags\":[\"hot\",\"new\"]}"_ba
                                                          << QStringList{u"tags=hot"_s, u"tags=new"_s};
        // Maps in a list need the index to keep the fields of one entry together; a list of
        // scalars just repeats its name.
        QTest::newRow("list of maps is indexed") << "{\"v\":[{\"id\":1},{\"id\":2}]}"_ba
                                                 << QStringList{u"v[0][id]=1"_s, u"v[1][id]=2"_s};
        // The markers hold text, a number and lists, and are dropped whatever their value.
        QTest::newRow("markers never sent")
            << "{\"name\":\"Soup\",\"_offline_transport\":\"multipart_form_data\",\"_offline_temp_id\":-3,\"_offline_temp_ids\":[-1],\"_offline_local_order_uuid\":\"u\"}"_ba
            << QStringList{u"name=Soup"_s};
    }

    void buildsMultipartFields()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, fields);
        const MultipartBody form = buildMultipartFormData(Json::asStringKeyedMap(parsed(payload)));
        QStringList got;
        for (const auto &[name, value] : form.fields)
            got.append(name + u'=' + value);
        QCOMPARE(got, fields);
        QVERIFY(form.files.isEmpty());
    }

    void attachesOnlyFilesOfTheUploadFolder()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString source = outside.filePath(u"photo.png"_s);
        {
            // The inner scope destroys the QFile, which flushes and closes it, before copyIn reads
            // the source.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("png");
        }
        const QString copy = UploadFolder::copyIn(source);

        // Builds the same payload around any path. The key in the file map, image, becomes the
        // field name of the file part.
        auto formFor = [](const QString &path) {
            JsonMap files;
            files.insert(u"image"_s, path);
            JsonMap payload;
            payload.insert(u"name"_s, u"Soup"_s);
            payload.insert(u"_offline_transport"_s, u"multipart_form_data"_s);
            payload.insert(u"_offline_file_paths"_s, files);
            return buildMultipartFormData(payload);
        };

        const MultipartBody kept = formFor(copy);
        QCOMPARE(kept.files.size(), 1);
        QCOMPARE(kept.files.first().field, u"image"_s);
        QCOMPARE(kept.files.first().filePath, copy);
        QCOMPARE(kept.files.first().fileName, copy.mid(copy.lastIndexOf(u'/') + 1));

        // A file deleted since it was queued is left out; one outside the folder stops the row.
        QVERIFY(formFor(outside.filePath(u"gone.png"_s)).files.isEmpty());
        // The photo still exists, unlike gone.png, which is also outside the folder but is only
        // left out. An existing file outside the folder is what raises the exception.
        QVERIFY_THROWS_EXCEPTION(UnsafeReplayError, formFor(source));
        // The copy is not in the temporary directory, whose destructor removes only the source.
        QFile::remove(copy);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestReplayRules)
#include "tst_replay_rules.moc"

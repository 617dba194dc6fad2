// The logo field: what the preview shows for each kind of path, which paths
// may be read from disk, and the buttons.

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include "core/widgets/tone_widgets.h"
#include "shared/widgets/logo_picker_widget.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;

// Builds a LogoPickerWidget from an Options value for each case and compares what its avatar and
// buttons report. One real PNG is written before the tests run, and table rows refer to it by a
// marker that preview() swaps for the true path. The rows settle without a network request; a
// separate test waits for a fetch to fail, and the last one clicks the buttons and counts the
// callbacks. The metatypes declared here let rows carry the two enums through addColumn and
// QFETCH.
Q_DECLARE_METATYPE(LogoSource)
Q_DECLARE_METATYPE(LogoAvatar::Content)

class TestLogoPicker : public QObject
{
    Q_OBJECT

private:
    // Deletes the directory when the test object is destroyed, so the picture stays on disk for
    // all rows.
    QTemporaryDir m_dir;
    QString m_pngPath;

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // A failed check in initTestCase makes Qt Test skip the test functions, so no row runs
        // without its picture.
        QVERIFY(m_dir.isValid());
        m_pngPath = m_dir.filePath(QStringLiteral("logo.png"));
        QImage image(40, 20, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so they are set before saving.
        image.fill(Qt::red);
        QVERIFY(image.save(m_pngPath));
    }

    void preview_data()
    {
        QTest::addColumn<QString>("logoPath"); // "<none>" for no value; "<png>" for an existing image file
        QTest::addColumn<LogoSource>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<LogoAvatar::Content>("content");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("readsFile");

        using C = LogoAvatar::Content;
        const auto backend = LogoSource::Backend;
        const auto picked = LogoSource::PickedFile;
        QTest::newRow("no logo") << "<none>" << backend << "Main Branch" << C::Letter << "M" << "Upload" << false;
        QTest::newRow("blank path") << "   " << backend << "Main Branch" << C::Letter << "M" << "Upload" << false;
        QTest::newRow("empty name") << "<none>" << backend << "" << C::Letter << "?" << "Upload" << false;
        QTest::newRow("lower-case name") << "" << backend << "downtown" << C::Letter << "D" << "Upload" << false;
        QTest::newRow("picked image") << "<png>" << picked << "Logo" << C::Image << "L" << "Replace" << true;
        // readsFile stays true although nothing can be loaded: it tells that the path was treated
        // as a local file, not that reading worked. The button still says Replace because a path
        // is set.
        QTest::newRow("picked file that is gone") << "/nonexistent/logo.png" << picked << "Logo" << C::Empty << "L" << "Replace" << true;
        // A stored address is never opened as a file, even when one exists there.
        QTest::newRow("backend path to a local file") << "<png>" << backend << "Logo" << C::Empty << "L" << "Replace" << false;
        QTest::newRow("backend file url") << "file:///etc/passwd" << backend << "Logo" << C::Empty << "L" << "Replace" << false;
        // The scheme is matched by case, so this address is neither fetched nor read from disk.
        QTest::newRow("scheme in capitals is no web address") << "HTTP://127.0.0.1/logo.png" << backend << "Logo" << C::Empty << "L" << "Replace"
                                                              << false;
    }

    void preview()
    {
        QFETCH(QString, logoPath);
        QFETCH(LogoSource, source);
        QFETCH(QString, name);
        QFETCH(LogoAvatar::Content, content);
        QFETCH(QString, letter);
        QFETCH(QString, button);
        QFETCH(bool, readsFile);

        LogoPickerWidget::Options options;
        if (logoPath == QLatin1String("<png>"))
            options.logoPath = m_pngPath;
        else if (logoPath != QLatin1String("<none>"))
            options.logoPath = logoPath;
        options.source = source;
        options.name = name;
        options.hintText = QStringLiteral("Shown on printed bills");
        LogoPickerWidget picker(options);
        picker.show();

        // Compared right after show() with no waiting, so a picked image has to be loaded by then.
        QCOMPARE(picker.avatar()->content(), content);
        QCOMPARE(picker.avatar()->letter(), letter);
        QCOMPARE(picker.pickButton()->text(), button);
        // In every state the button is the forms' outlined accent button,
        // with room for its icon before the text.
        auto *pick = qobject_cast<ToneButton *>(picker.pickButton());
        // Stops the test before a null pointer is used if the button is of another type.
        QVERIFY(pick);
        QCOMPARE(pick->look(), ToneButton::Look::Outlined);
        QCOMPARE(pick->tone(), StatusTone::Accent);
        // A reference button with the same text and an icon gives the expected size, so no pixel
        // numbers depend on the font or style.
        ToneButton withIcon(button, StatusTone::Accent, ToneButton::Look::Outlined);
        withIcon.setGlyph(QChar(0xE145));
        QCOMPARE(pick->sizeHint(), withIcon.sizeHint());
        QCOMPARE(picker.avatar()->readLocalFile(), readsFile);
        QVERIFY(picker.avatar()->requestedUrl().isEmpty());
        // The square keeps its size whatever it shows, even for the 40 by 20 picture.
        QCOMPARE(picker.avatar()->size(), QSize(52, 52));
    }

    void webAddressIsFetchedAndAFailureLeavesTheSquareEmpty()
    {
        // Nothing listens on port 1: the fetch fails quickly.
        LogoPickerWidget::Options options;
        // The blanks around the address are trimmed before it is requested, as the next comparison
        // shows.
        options.logoPath = QStringLiteral("  http://127.0.0.1:1/logo.png ");
        options.name = QStringLiteral("Brand");
        LogoPickerWidget picker(options);
        QCOMPARE(picker.avatar()->requestedUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/logo.png")));
        QCOMPARE(picker.avatar()->readLocalFile(), false);
        // The failure arrives through the event loop, so this polls. The square ends up empty
        // instead of falling back to the letter "B".
        QTRY_COMPARE(picker.avatar()->content(), LogoAvatar::Content::Empty);
    }

    void buttonsRunTheCallbacks_data()
    {
        QTest::addColumn<bool>("withRemove");
        QTest::newRow("with remove") << true;
        QTest::newRow("without remove") << false;
    }

    void buttonsRunTheCallbacks()
    {
        QFETCH(bool, withRemove);
        // The callbacks hold references to these counters, so they are declared before the picker
        // and outlive it.
        int picks = 0;
        int removes = 0;
        LogoPickerWidget::Options options;
        // The .invalid domain is reserved and never resolves; the test needs a logo to be set, not
        // loaded.
        options.logoPath = QStringLiteral("https://cdn.invalid/logo.png");
        options.name = QStringLiteral("Logo");
        options.onPick = [&picks] { ++picks; };
        if (withRemove)
            options.onRemove = [&removes] { ++removes; };
        LogoPickerWidget picker(options);
        picker.show();
        QTest::mouseClick(picker.pickButton(), Qt::LeftButton);
        QCOMPARE(picks, 1);
        // Without an onRemove callback there is no remove button and the accessor returns null,
        // hence the guard below.
        QCOMPARE(picker.removeButton() != nullptr, withRemove);
        if (withRemove) {
            QCOMPARE(picker.removeButton()->toolTip(), QStringLiteral("Remove logo"));
            QTest::mouseClick(picker.removeButton(), Qt::LeftButton);
            QCOMPARE(removes, 1);
        }
    }
};

BRIVANTA_TEST_MAIN(TestLogoPicker)
#include "tst_logo_picker.moc"

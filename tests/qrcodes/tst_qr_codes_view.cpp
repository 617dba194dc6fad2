// The QR codes page offscreen against the in-process stand-in: header actions
// and their busy states, grid columns by width, card texts, the preview dialog
// with Copy Link, Open Menu and Export, Export All through a recording share
// sheet (a failing image opens nothing and enables the button again) and the
// real share dialog in the shared form with its Close, the
// generate dialog's tables, the delete and bulk confirmations, and the waiter
// calls tab: figures, cards by status, steps online and offline. Screenshots
// of both tabs and the dialogs at 1366x768 and 420x860, light and dark.

#include <limits>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "core/platform/clipboard.h"
#include "core/platform/link_launcher.h"
#include "core/platform/share_sheet.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/views/qr_code_cards.h"
#include "features/qrcodes/views/qr_codes_view.h"
#include "features/qrcodes/views/waiter_calls_tab.h"
#include "server/seed/qr_code_seeder.h"
#include "server/store/qr_code_repository.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_tabs.h"
#include "shared/widgets/share_files_dialog.h"
#include "shared/widgets/stat_tile.h"
#include "support/layout_check.h"
#include "support/page_tabs_check.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;

namespace {

void saveShot(QWidget *widget, const QString &name)
{
    TestSupport::saveScreenshot(widget, name);
}

// The rule keeps FaultRule's own method and body, so a caller that passes status 200 changes only
// what the reply carries, not whether it counts as an HTTP success. The times value is handed on
// unchanged.
FaultRule failing(const QString &path, int status, int times = -1)
{
    FaultRule rule;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.times = times;
    return rule;
}

// Searches the whole tree below root, not just direct children, and gives null when no widget has
// both the type and the name. Callers that use the result at once must know that the widget
// exists; checks for an absent button rely on the null.
template<class T>
T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

//! The shown dialog of that name, or the shown dialog holding a widget of
//! that name (a form's content), never the window the dialog opened over.
QWidget *openDialog(const QString &name)
{
    // A dialog that carries the name itself wins over one that merely contains it, so the content
    // search runs only after this pass found nothing.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == name)
            return top;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // A dialog parented to the main window is also a descendant of it, so the search may reach
        // it through the main window. That is why the answer is inner->window() and not top.
        // Hidden dialogs drop out, since a child is visible only while its ancestors are.
        for (QWidget *inner : top->findChildren<QWidget *>(name)) {
            if (inner->isVisible())
                return inner->window();
        }
    }
    return nullptr;
}

// The click is delivered before this returns, so a test can check what the handler did straight
// away, without the event loop running. A disabled button would swallow the click silently, hence
// the check for it. A failed check leaves only this helper: the test is marked as failed, but its
// next statement still runs.
void click(QWidget *root, const QString &name)
{
    auto *button = root->findChild<QAbstractButton *>(name);
    QVERIFY2(button, qPrintable(name));
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Each test runs against its own backend: init() creates it, the test seeds it if it needs codes,
// open() signs in a terminal and shows the page on it, and cleanup() takes it down again. Seeding
// comes before open(), so that the page's first load already finds the data. Replies arrive
// through the event loop, so results of a request are awaited with the QTRY macros, while plain
// checks are for what must hold at once.
class TestQrCodesView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exports;
    // Declared before the terminal and the window that depend on it: members are destroyed in
    // reverse order, so the backend outlives both even without cleanup().
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<Terminal> m_admin;
    // The three recorders are shared with the provider overrides set in open(), so what the page
    // shares, copies or opens can be read here. They are replaced at each open(), which starts
    // their records empty.
    std::shared_ptr<RecordingShareSheet> m_shares;
    std::shared_ptr<MemoryClipboard> m_clipboard;
    std::shared_ptr<RecordingLinkLauncher> m_links;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is valid from open() until cleanup() resets the
    // window.
    QRCodesView *m_view = nullptr;

    // Usable only between init() and cleanup(), while m_backend is set.
    BackendServer &server() { return m_backend->server(); }

    // Returns once the header's actions are visible, which says nothing about the codes having
    // arrived: tests that need cards wait for their count afterwards. Faults meant for the first
    // load have to be added before this call.
    void open(QSize size = {1366, 768})
    {
        m_admin = std::make_unique<Terminal>(*m_backend, demo::AdminEmail);
        ProviderContainer &c = m_admin->c();
        m_shares = std::make_shared<RecordingShareSheet>();
        m_clipboard = std::make_shared<MemoryClipboard>();
        m_links = std::make_shared<RecordingLinkLauncher>();
        // The overrides have to be in place before the view is built on this container, or it
        // could pick up the real share sheet, clipboard and link launcher. The lambdas hold their
        // own shared pointers, so the container keeps the recorders alive by itself.
        c.overrideWith(shareSheetProvider, Provider<std::shared_ptr<ShareSheet>>{"shareSheetProvider", [s = m_shares](Ref &) -> std::shared_ptr<ShareSheet> { return s; }});
        c.overrideWith(clipboardProvider, Provider<std::shared_ptr<Clipboard>>{"clipboardProvider", [s = m_clipboard](Ref &) -> std::shared_ptr<Clipboard> { return s; }});
        c.overrideWith(linkLauncherProvider, Provider<std::shared_ptr<LinkLauncher>>{"linkLauncherProvider", [s = m_links](Ref &) -> std::shared_ptr<LinkLauncher> { return s; }});
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QRCodesView(c, m_window.get());
        layout->addWidget(m_view);
        m_window->resize(size);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(child<QWidget>(m_view, u"qrActions"_s)->isVisible());
    }

    // Looked up in the widget tree at each call, so a list taken earlier does not follow a reload.
    // Tests therefore call this again inside the QTRY macros.
    QList<QrCodeCard *> cards() { return m_view->findChildren<QrCodeCard *>(u"qrCodeCard"_s); }
    QList<WaiterCallCard *> callCards() { return m_view->findChildren<WaiterCallCard *>(u"waiterCallCard"_s); }
    // Reads the calls off the cards now on the page, so it can be repeated while waiting for a
    // change. With no cards it gives false.
    bool anyCall(const std::function<bool(const WaiterCall &)> &test)
    {
        const QList<WaiterCallCard *> cards = callCards();
        return std::any_of(cards.cbegin(), cards.cend(), [&](WaiterCallCard *card) { return test(card->call()); });
    }
    QString snack() { return SnackBar::currentMessage(m_window.get()); }
    QString tileValue(const QString &name) { return child<StatTile>(m_view, name)->value(); }

    // Compares the whole table number and gives null when no card has it, which lets tests wait
    // for a card to appear or check that it has gone.
    QrCodeCard *cardOf(const QString &table)
    {
        for (QrCodeCard *card : cards()) {
            if (card->code().tableNumber == table)
                return card;
        }
        return nullptr;
    }

    //! Answers the confirmation that is about to open with the button (none:
    //! Escape). What it gives turns true once the answer was given: a question
    //! opens at the event loop's next turn, so before that none is shown yet.
    std::shared_ptr<bool> answerNextConfirmation(const QString &button)
    {
        // Has to be called before the click that raises the question. The flag is shared because
        // the lambda may set it after this function has returned. If no dialog shows up in time,
        // the lambda ends at its QTRY check and the flag stays false.
        auto answered = std::make_shared<bool>(false);
        // The window is the timer's context, so an answer still waiting is dropped when the window
        // is destroyed. The wait inside runs the event loop, which is what lets the question open.
        QTimer::singleShot(0, m_window.get(), [button, answered] {
            QTRY_VERIFY(openDialog(u"confirmDialog"_s));
            QWidget *dialog = openDialog(u"confirmDialog"_s);
            // openDialog() may have returned a frame around the content of that name. The key then
            // goes to the content, and to the dialog itself when nothing inside it has the name.
            if (button.isEmpty())
                QTest::keyClick(dialog->findChild<QWidget *>(u"confirmDialog"_s) ? dialog->findChild<QWidget *>(u"confirmDialog"_s) : dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->findChild<QAbstractButton *>(button), Qt::LeftButton);
            *answered = true;
        });
        return answered;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // Exported images go to new temporary folders that the application
        // leaves for the share target; the run's own go with it.
        qputenv("TMPDIR", QFile::encodeName(m_exports.path()));
        AppTheme::setThemeMode(ThemeMode::Light);
    }

    // A new backend for each test and data row, so a stopped server, leftover faults or a renamed
    // table cannot reach the next one. It is not given codes here, because the empty list test
    // needs none.
    void init() { m_backend = std::make_unique<TestBackend>(); }

    void cleanup()
    {
        // The order matters: the view works on the terminal's container and the terminal on the
        // backend, so they go in the reverse of the order in which they were made.
        m_window.reset();
        m_admin.reset();
        m_backend.reset();
        // The theme belongs to the application and not to the window. Resetting it here also
        // covers a dark row that stopped at a failed check.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        AppTheme::apply(*qApp);
    }

    // The step from 900 to 1000 adds the fourth column, while 2000 still gives 4: a wide window
    // gets wider cards, not more of them.
    void gridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1000") << 1000.0 << 4;
        QTest::newRow("900") << 900.0 << 3;
        QTest::newRow("480") << 480.0 << 2;
        QTest::newRow("150") << 150.0 << 1;
        QTest::newRow("2000") << 2000.0 << 4;
    }

    // Calls the column function directly, so it needs neither a window nor seeded codes.
    void gridColumnsFollowTheWidth()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(qrGridColumns(width), columns);
    }

    // A code card is as tall as what it shows: no band of blank between its
    // parts (the link and the chips below it), nor under the chips, at a
    // phone's, a tablet's and a desktop's width.
    void cardsHoldNoLargeBlank_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("420") << QSize(420, 860);
        QTest::newRow("900") << QSize(900, 768);
        QTest::newRow("1366") << QSize(1366, 768);
    }

    void cardsHoldNoLargeBlank()
    {
        QFETCH(QSize, size);
        seedQrCodesAndCalls(server(), m_backend->seed());
        open(size);
        QTRY_COMPARE(cards().size(), 4);
        // The card's inset (20) and the room between its rows (10), with a
        // little for rounding.
        constexpr int mostBlank = 24;
        for (QrCodeCard *card : cards()) {
            // A new card can be found before the layout has sized it, and its measures mean
            // nothing until then.
            QTRY_VERIFY(card->isVisible() && card->height() > 0);
            QList<QRect> parts;
            // Only direct children, because geometry() is relative to the parent: rectangles of
            // deeper widgets would be in other coordinates and could not be compared.
            for (QWidget *part : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (part->isVisible())
                    parts.append(part->geometry());
            }
            // The search returns children in the order of the object tree, and the gap check below
            // needs them from top to bottom.
            std::sort(parts.begin(), parts.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
            QVERIFY(!parts.isEmpty());
            // The y just below the lowest part seen so far. Starting at 0 makes the first gap the
            // card's top inset. With a part at y 20 and 30 high, reached becomes 50: a next part
            // at y 60 leaves 10 and passes, one at y 80 leaves 30 and fails.
            int reached = 0;
            for (const QRect &part : std::as_const(parts)) {
                QVERIFY2(part.top() - reached <= mostBlank, qPrintable(u"Table %1: %2 px blank above y %3"_s.arg(card->code().tableNumber)
                                                                          .arg(part.top() - reached)
                                                                          .arg(part.top())));
                // QRect::bottom() is the last row inside the rectangle, hence the 1. The maximum
                // keeps the taller of two parts that stand side by side, so the shorter one does
                // not count as blank.
                reached = std::max(reached, part.bottom() + 1);
            }
            QVERIFY2(card->height() - reached <= mostBlank,
                     qPrintable(u"Table %1: %2 px blank at the foot"_s.arg(card->code().tableNumber).arg(card->height() - reached)));
        }
        saveShot(m_window.get(), u"qr_cards_%1"_s.arg(size.width()));
    }

    // Left unseeded on purpose. The export button stays enabled with no codes, and the click is
    // answered with a message instead of an empty share.
    void anEmptyListHasNothingToExport()
    {
        open();
        QCOMPARE(tileValue(u"totalCodesTile"_s), u"0"_s);
        QCOMPARE(tileValue(u"activeCodesTile"_s), u"0"_s);
        QVERIFY(child<QWidget>(m_view, u"qrEmpty"_s)->isVisible());
        click(m_view, u"exportAllButton"_s);
        QTRY_COMPARE(snack(), u"No active QR codes available to export."_s);
        QVERIFY(m_shares->shares().isEmpty());
    }

    void cardsPreviewCopyAndOpen()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        QTRY_COMPARE(cards().size(), 4);
        QCOMPARE(tileValue(u"totalCodesTile"_s), u"4"_s);
        QCOMPARE(tileValue(u"activeCodesTile"_s), u"4"_s);
        QrCodeCard *first = cards().first();
        // A copy, so that the expected link and table number do not depend on the card staying in
        // place.
        const QRCode code = first->code();
        QCOMPARE(child<QLabel>(first, u"qrTable"_s)->text(), u"Table "_s + code.tableNumber);
        QCOMPARE(child<QLabel>(first, u"qrLink"_s)->text(), code.qrUrl.value());
        QCOMPARE(child<QLabel>(first, u"qrStatus"_s)->text(), u"Active"_s);

        click(first, u"openChip"_s);
        QCOMPARE(m_links->opened(), QList<QUrl>{QUrl(code.qrUrl.value())});

        click(first, u"previewChip"_s);
        QTRY_VERIFY(openDialog(u"qrPreviewDialog"_s));
        QWidget *preview = openDialog(u"qrPreviewDialog"_s);
        QCOMPARE(child<QLabel>(preview, u"previewTable"_s)->text(), u"Table "_s + code.tableNumber);
        QCOMPARE(child<QLabel>(preview, u"previewLink"_s)->text(), code.qrUrl.value());
        // The dialog is shown before its image has arrived, so the picture is awaited separately.
        QTRY_VERIFY(!child<QLabel>(preview, u"qrImage"_s)->pixmap().isNull());
        saveShot(preview, u"qr_preview_dialog_light"_s);
        click(preview, u"copyLinkButton"_s);
        QCOMPARE(m_clipboard->text(), code.qrUrl.value());
        QTRY_COMPARE(snack(), u"Menu link copied."_s);
        // Copying also closes the dialog. Waiting for that matters, as the next openDialog() could
        // otherwise return this one instead of the newly opened preview.
        QTRY_VERIFY(!openDialog(u"qrPreviewDialog"_s));

        click(first, u"previewChip"_s);
        QTRY_VERIFY(openDialog(u"qrPreviewDialog"_s));
        click(openDialog(u"qrPreviewDialog"_s), u"openMenuButton"_s);
        // Two in total: the card's own Open chip earlier and this button.
        QTRY_COMPARE(m_links->opened().size(), 2);

        // A preview while the backend cannot be reached says why.
        server().stop();
        click(first, u"previewChip"_s);
        QTRY_COMPARE(snack(), u"Network error. Please check your connection."_s);
    }

    void exportOneAndAll()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        QTRY_COMPARE(cards().size(), 4);
        QrCodeCard *first = cards().first();
        click(first, u"previewChip"_s);
        QTRY_VERIFY(openDialog(u"qrPreviewDialog"_s));
        click(openDialog(u"qrPreviewDialog"_s), u"exportButton"_s);
        QTRY_COMPARE(m_shares->shares().size(), 1);
        // Copied out of the recorder, because its list grows with the exports that follow.
        const RecordingShareSheet::Share one = m_shares->shares().first();
        QCOMPARE(one.text, u"QR code for Table "_s + first->code().tableNumber);
        QCOMPARE(one.filePaths.size(), 1);
        // The table number becomes part of the file name: table 5 gives table-5-qr.png.
        QCOMPARE(QFileInfo(one.filePaths.first()).fileName(), u"table-%1-qr.png"_s.arg(first->code().tableNumber));

        click(m_view, u"exportAllButton"_s);
        // Checked with no wait in between, so the page has to enter its busy state within the
        // click itself. That is what keeps a second click from starting another export.
        QVERIFY(m_view->isExporting());
        QVERIFY(!child<QAbstractButton>(m_view, u"exportAllButton"_s)->isEnabled());
        QVERIFY(child<QWidget>(m_view, u"exportSpinner"_s)->isVisible());
        // One more share and not four: the images are collected first and handed over together.
        QTRY_COMPARE(m_shares->shares().size(), 2);
        QCOMPARE(m_shares->shares().last().text, u"Brivanta QR codes"_s);
        QCOMPARE(m_shares->shares().last().filePaths.size(), 4);
        QTRY_VERIFY(child<QAbstractButton>(m_view, u"exportAllButton"_s)->isEnabled());
        QVERIFY(!child<QWidget>(m_view, u"exportSpinner"_s)->isVisible());

        // The second image comes back empty: the failure text, no share, the
        // button back. (A rule with a delay only lets the first one through.)
        FaultRule passFirst;
        // The order of the two rules decides which image fails. The first request uses up this
        // rule and still gets its picture, the second gets status 200 without a picture, and the
        // last two are served normally, which makes 3 files out of 4. Status 200 means the failure
        // has to be noticed from the content.
        passFirst.path = QRegularExpression(u"^/qr-images/"_s);
        passFirst.times = 1;
        passFirst.delay = std::chrono::milliseconds(1);
        server().addFault(passFirst);
        server().addFault(failing(u"^/qr-images/"_s, 200, 1));
        click(m_view, u"exportAllButton"_s);
        // The run goes on past it: the other three are shared, the failed
        // one is named.
        QTRY_COMPARE(m_shares->shares().size(), 3);
        QCOMPARE(m_shares->shares().last().filePaths.size(), 3);
        QTRY_VERIFY(snack().startsWith(u"Not exported: Table "_s));
        QVERIFY(snack().endsWith(u". An unexpected error occurred."_s));
        QTRY_VERIFY(child<QAbstractButton>(m_view, u"exportAllButton"_s)->isEnabled());

        // A table number of 240 characters exports under a shortened name.
        const QString longNumber = QString(240, u'9');
        // Written straight into the database, past the API, so the page knows nothing of it until
        // it is refreshed. The id is read from the first card before the refresh may replace that
        // card.
        server().database().exec(u"UPDATE restaurant_tables SET table_number = ? WHERE id = (SELECT table_id FROM qr_codes WHERE id = ?)"_s,
                                 {longNumber, first->code().id});
        // More than one button on the page may have this name, and click() would take the first
        // even if it is hidden. Only a visible one is pressed.
        for (QAbstractButton *refresh : m_view->findChildren<QAbstractButton *>(u"refreshButton"_s)) {
            if (refresh->isVisible())
                QTest::mouseClick(refresh, Qt::LeftButton);
        }
        // Exporting before the renamed card is there would still use the old table number.
        QTRY_VERIFY(cardOf(longNumber));
        click(m_view, u"exportAllButton"_s);
        QTRY_COMPARE(m_shares->shares().size(), 4);
        QCOMPARE(m_shares->shares().last().filePaths.size(), 4);
        bool shortened = false;
        for (const QString &path : m_shares->shares().last().filePaths) {
            // In full the name would have 253 characters: 6 for "table-", 240 digits and 7 for
            // "-qr.png".
            QVERIFY(QFileInfo(path).fileName().size() <= 120);
            // The shortened name must still start with the table's number, so the file can be told
            // from the other three.
            shortened = shortened || QFileInfo(path).fileName().startsWith(u"table-9999"_s);
        }
        QVERIFY(shortened);
        // The exported files stay on disk after sharing, so the test removes their folders itself,
        // once nothing reads the paths any more.
        for (const RecordingShareSheet::Share &share : m_shares->shares()) {
            for (const QString &path : share.filePaths)
                QDir(QFileInfo(path).absolutePath()).removeRecursively();
        }
    }

    // Borrows the size and theme rows of the screenshots test, so new rows there run here as well.
    void shareDialogIsAFormWithClose_data() { screenshots_data(); }

    // An exported code is offered in the application's own dialog frame, as
    // every form is: window-modal, inside the window, its buttons the
    // theme's, readable; Copy path still copies, and Close closes it.
    void shareDialogIsAFormWithClose()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        seedQrCodesAndCalls(server(), m_backend->seed());
        open(size);
        QTRY_COMPARE(cards().size(), 4);
        click(cards().first(), u"previewChip"_s);
        QTRY_VERIFY(openDialog(u"qrPreviewDialog"_s));
        click(openDialog(u"qrPreviewDialog"_s), u"exportButton"_s);
        QTRY_COMPARE(m_shares->shares().size(), 1);
        // The recorder only noted the export and showed nothing. Its paths and text are kept to
        // feed the real share sheet below.
        const RecordingShareSheet::Share exported = m_shares->shares().first();
        QTRY_VERIFY(!openDialog(u"qrPreviewDialog"_s));

        // What the real share sheet shows for it.
        DialogShareSheet(m_clipboard).share(exported.filePaths, exported.text);
        // The share sheet was a temporary that is gone by now, so the dialog has to live on
        // without it.
        QTRY_VERIFY(openDialog(u"shareFilesDialog"_s));
        auto *frame = qobject_cast<QDialog *>(openDialog(u"shareFilesDialog"_s));
        QVERIFY(frame);
        // Direct children only: the form has to be the dialog's own content, not something nested
        // further down.
        QVERIFY2(frame->findChild<ModalForm *>(QString(), Qt::FindDirectChildrenOnly), "not shown in the shared modal form");
        QCOMPARE(frame->windowModality(), Qt::WindowModal);
        // Size, readability and layout are judged only after the dialog has settled, since earlier
        // values could still change.
        QTRY_VERIFY(TestSupport::isSettledForAGrab(frame));
        QVERIFY2(frame->width() <= size.width() && frame->height() <= size.height(), qPrintable(u"%1x%2"_s.arg(frame->width()).arg(frame->height())));
        for (QAbstractButton *button : frame->findChildren<QAbstractButton *>())
            QVERIFY2(qobject_cast<ToneButton *>(button), qPrintable(button->objectName() + u" is not drawn by the theme"_s));
        // Compared with an empty list instead of checking for emptiness, so that a failure prints
        // the texts concerned.
        QCOMPARE(TestSupport::unreadableTexts(frame), QStringList());
        QCOMPARE(TestSupport::layoutFaults(frame), QStringList());
        saveShot(frame, u"qr_share_%1_%2"_s.arg(size.width()).arg(dark ? u"dark"_s : u"light"_s));

        click(frame, u"copyPathButton"_s);
        // The sheet was built with m_clipboard, so the copied path lands in the same recorder as
        // the page's own copies. It is in the platform's notation, with backslashes on Windows.
        QCOMPARE(m_clipboard->text(), QDir::toNativeSeparators(exported.filePaths.first()));
        QTRY_COMPARE(child<QLabel>(frame, u"shareStatus"_s)->text(), u"Path copied."_s);
        click(frame, u"closeButton"_s);
        QTRY_VERIFY(!openDialog(u"shareFilesDialog"_s));
        QDir(QFileInfo(exported.filePaths.first()).absolutePath()).removeRecursively();
    }

    // A table id the reply sends as a double is read as a 64-bit integer,
    // held at the range's end past it: never cast into a negative id.
    void generateReadsTableIdsOfAnySize()
    {
        // This rule answers the table request itself with the body below, so the ids reach the
        // page exactly as written, in forms a stored integer id would not take.
        FaultRule tables;
        tables.method = u"GET"_s;
        tables.path = QRegularExpression(u"^/api/tables$"_s);
        tables.status = 200;
        // 1e308 is a valid double far above the largest 64-bit integer, about 9.2e18, so it has to
        // end at that maximum. 7.0 has a fraction part of zero and has to become plain 7.
        tables.body = R"({"success":true,"data":[{"id":1e308,"table_number":"T1","status":"Available"},)"
                      R"({"id":7.0,"table_number":"T7","status":"Available"}]})";
        server().addFault(tables);
        open();
        click(m_view, u"generateButton"_s);
        QTRY_VERIFY(openDialog(u"generateQrDialog"_s));
        auto *combo = child<QComboBox>(openDialog(u"generateQrDialog"_s), u"tableCombo"_s);
        QTRY_COMPARE(combo->count(), 2);
        // An entry's data is a list with the table id as its first value. The entries keep the
        // order of the reply, so index 0 is T1 and index 1 is T7.
        QCOMPARE(combo->itemData(0).toList().value(0).toLongLong(), std::numeric_limits<qint64>::max());
        QCOMPARE(combo->itemData(1).toList().value(0).toLongLong(), qint64(7));
        click(openDialog(u"generateQrDialog"_s), u"cancelButton"_s);
    }

    void generateOffersTablesWithoutAnActiveCode()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        QTRY_COMPARE(cards().size(), 4);
        // Collected before the dialog opens: these are the tables it must not offer.
        QStringList taken;
        for (QrCodeCard *card : cards())
            taken << card->code().tableNumber;
        click(m_view, u"generateButton"_s);
        QTRY_VERIFY(openDialog(u"generateQrDialog"_s));
        QWidget *dialog = openDialog(u"generateQrDialog"_s);
        auto *combo = child<QComboBox>(dialog, u"tableCombo"_s);
        QTRY_VERIFY(combo->isVisible() && combo->count() > 0);
        for (int i = 0; i < combo->count(); ++i) {
            // The " (" after the number closes it off. Without it, a taken table 1 would also
            // match an offered "Table 10 (Available)".
            for (const QString &number : taken)
                QVERIFY(!combo->itemText(i).startsWith(u"Table "_s + number + u" ("_s));
        }
        QVERIFY(combo->itemText(0).endsWith(u"(Available)"_s) || combo->itemText(0).endsWith(u")"_s));
        saveShot(dialog, u"qr_generate_dialog_light"_s);
        // Nothing chosen: Generate does nothing.
        click(dialog, u"confirmButton"_s);
        QVERIFY(openDialog(u"generateQrDialog"_s));
        const QString chosen = combo->itemText(0);
        // The list starts with nothing chosen, so even its first entry has to be selected
        // explicitly.
        combo->setCurrentIndex(0);
        click(dialog, u"confirmButton"_s);
        QTRY_COMPARE(snack(), u"QR code generated successfully."_s);
        QTRY_VERIFY(!openDialog(u"generateQrDialog"_s));
        // The 4 seeded codes and the new one.
        QTRY_COMPARE(cards().size(), 5);

        // Every table with a code: nothing is offered.
        answerNextConfirmation(u"confirmButton"_s);
        click(m_view, u"bulkGenerateButton"_s);
        QTRY_COMPARE(snack(), u"QR codes generated successfully."_s);
        QTRY_VERIFY(child<QAbstractButton>(m_view, u"bulkGenerateButton"_s)->isEnabled());
        QTRY_VERIFY(cards().size() > 5);
        click(m_view, u"generateButton"_s);
        QTRY_VERIFY(openDialog(u"generateQrDialog"_s));
        // Fetched again, because the earlier pointer belongs to the dialog that was closed.
        dialog = openDialog(u"generateQrDialog"_s);
        QTRY_VERIFY(child<QLabel>(dialog, u"allTablesTaken"_s)->isVisible());
        QCOMPARE(child<QLabel>(dialog, u"allTablesTaken"_s)->text(), u"All current tables already have active QR codes."_s);
        QVERIFY(!child<QAbstractButton>(dialog, u"confirmButton"_s)->isEnabled());
        click(dialog, u"cancelButton"_s);
        QTRY_VERIFY(!openDialog(u"generateQrDialog"_s));
        Q_UNUSED(chosen);
    }

    void deleteAsksFirst()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        QTRY_COMPARE(cards().size(), 4);
        // The card is identified by its table number, since its position and the widget itself may
        // change when the list is rebuilt.
        const QString table = cards().first()->code().tableNumber;
        const std::shared_ptr<bool> dismissed = answerNextConfirmation(QString());
        click(cards().first(), u"deleteChip"_s);
        // Without waiting for the answer, the next check could pass before the question had even
        // opened.
        QTRY_VERIFY(*dismissed);
        QTRY_VERIFY(!openDialog(u"confirmDialog"_s));
        QCOMPARE(cards().size(), 4);
        answerNextConfirmation(u"confirmButton"_s);
        click(cardOf(table), u"deleteChip"_s);
        QTRY_COMPARE(cards().size(), 3);
        QVERIFY(!cardOf(table));
    }

    void bulkGenerateOfflineKeepsTheList()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        QTRY_COMPARE(cards().size(), 4);
        // Busy while the stand-in takes its time: the spinner in place of the icon.
        FaultRule slow;
        // The delay of 400 ms keeps the request running long enough to look at the busy state. The
        // rule applies once, so later requests are not held up.
        slow.path = QRegularExpression(u"^/api/qr-codes-bulk$"_s);
        slow.times = 1;
        slow.delay = std::chrono::milliseconds(400);
        server().addFault(slow);
        answerNextConfirmation(u"confirmButton"_s);
        click(m_view, u"bulkGenerateButton"_s);
        // Awaited and not checked at once: the request starts only after the confirmation has been
        // answered in the event loop.
        QTRY_VERIFY(m_view->isBulkGenerating());
        QVERIFY(child<QWidget>(m_view, u"bulkSpinner"_s)->isVisible());
        QVERIFY(!child<QAbstractButton>(m_view, u"bulkGenerateButton"_s)->isEnabled());
        QTRY_VERIFY(!m_view->isBulkGenerating());
        QVERIFY(!child<QWidget>(m_view, u"bulkSpinner"_s)->isVisible());
        QTRY_VERIFY(cards().size() > 4);
        const int before = int(cards().size());

        // Offline it counts as done and the list stays as it was.
        server().stop();
        // The online run has already shown the very message expected below. Replacing it with a
        // dash makes sure that the comparison sees a new message and not the old one.
        SnackBar::show(m_window.get(), u"-"_s, SnackKind::Plain);
        answerNextConfirmation(u"confirmButton"_s);
        click(m_view, u"bulkGenerateButton"_s);
        QTRY_COMPARE(snack(), u"QR codes generated successfully."_s);
        QTRY_VERIFY(!m_view->isBulkGenerating());
        QCOMPARE(cards().size(), before);
    }

    // Walks one call through its steps: acknowledged with the backend running, then a call
    // completed with it stopped. The seed holds one call of each status.
    void waiterCallsByStatus()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        m_view->findChild<QTabWidget *>(u"qrTabs"_s)->setCurrentIndex(1);
        QTRY_COMPARE(callCards().size(), 3);
        QTRY_VERIFY(child<QWidget>(m_view, u"pendingCallsTile"_s)->isVisible());
        // Matches the two seeded calls that are not completed yet.
        QCOMPARE(tileValue(u"pendingCallsTile"_s), u"2"_s);
        QCOMPARE(tileValue(u"waitTimeTile"_s), u"3m"_s);
        // Keyed by status, which works because no two seeded calls share one; a second would
        // replace the first.
        QHash<QString, WaiterCallCard *> byStatus;
        for (WaiterCallCard *card : callCards())
            byStatus.insert(card->call().status, card);
        QCOMPARE(child<QLabel>(byStatus.value(u"active"_s), u"callStatus"_s)->text(), u"ACTIVE"_s);
        QVERIFY(child<QAbstractButton>(byStatus.value(u"active"_s), u"acknowledgeButton"_s));
        QVERIFY(child<QAbstractButton>(byStatus.value(u"acknowledged"_s), u"completeButton"_s));
        // A completed call has no next step, so its card has no button for one at all.
        QVERIFY(!child<QAbstractButton>(byStatus.value(u"completed"_s), u"acknowledgeButton"_s));
        QVERIFY(!child<QAbstractButton>(byStatus.value(u"completed"_s), u"completeButton"_s));
        QVERIFY(child<QLabel>(byStatus.value(u"active"_s), u"callTime"_s)->text().startsWith(u"Requested at "_s));
        saveShot(m_window.get(), u"qr_waiter_calls_1366_light"_s);

        // Acknowledge online: the card moves on and the figures follow.
        click(byStatus.value(u"active"_s), u"acknowledgeButton"_s);
        QTRY_VERIFY(!anyCall([](const WaiterCall &c) { return c.status == u"active"_s; }));
        // Offline: the card takes its next status, the figures stay as last read.
        server().stop();
        const QString pendingBefore = tileValue(u"pendingCallsTile"_s);
        WaiterCallCard *acknowledged = nullptr;
        for (WaiterCallCard *card : callCards()) {
            if (card->call().status == u"acknowledged"_s)
                acknowledged = card;
        }
        // The id is needed because the seed already holds a completed call: looking for the status
        // alone would succeed before the click took effect. The card is not used for it, as it may
        // be rebuilt.
        const qint64 id = acknowledged->call().id;
        click(acknowledged, u"completeButton"_s);
        QTRY_VERIFY(anyCall([id](const WaiterCall &c) { return c.id == id && c.status == u"completed"_s; }));
        // The card has moved to completed, yet the tile still shows the number from before the
        // click.
        QCOMPARE(tileValue(u"pendingCallsTile"_s), pendingBefore);
    }

    // A guest's call shows who called and what they asked for; a call
    // without them shows neither line.
    void aGuestCallShowsItsNameAndNote()
    {
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        // The call is written through the server's own repository before open(), so the page gets
        // it with its first load, like one that came from a guest.
        QrCodeRepository codes(server().database());
        const auto code = codes.code(m_backend->seed().tenantId, m_backend->mainBranchId(), seeded.codeIds.last());
        QVERIFY(code);
        const qint64 guestCall = codes.createCall(*code, u"Ananya"_s, u"Water, please"_s, server().now());
        open();
        m_view->findChild<QTabWidget *>(u"qrTabs"_s)->setCurrentIndex(1);
        // The 3 seeded calls and the guest's.
        QTRY_COMPARE(callCards().size(), 4);
        for (WaiterCallCard *card : callCards()) {
            auto *name = card->findChild<QLabel *>(u"callGuest"_s);
            auto *notes = card->findChild<QLabel *>(u"callNotes"_s);
            if (card->call().id == guestCall) {
                QVERIFY(name && name->isVisible());
                QCOMPARE(name->text(), u"Ananya"_s);
                QVERIFY(notes && notes->isVisible());
                QCOMPARE(notes->text(), u"Water, please"_s);
            } else {
                // The labels must not exist at all; an empty or hidden one would be found here and
                // fail.
                QVERIFY(!name);
                QVERIFY(!notes);
            }
        }
    }

    void aRefusedStepLeavesTheCard()
    {
        seedQrCodesAndCalls(server(), m_backend->seed());
        open();
        m_view->findChild<QTabWidget *>(u"qrTabs"_s)->setCurrentIndex(1);
        QTRY_COMPARE(callCards().size(), 3);
        FaultRule refused;
        // Only the acknowledge step is refused. The reply has HTTP status 200 with success set to
        // false, so the refusal has to be read from the body. Its own message, "Not now", is not
        // what the user sees: the general error text is expected.
        refused.method = u"PATCH"_s;
        refused.path = QRegularExpression(u"/acknowledge$"_s);
        refused.status = 200;
        refused.body = "{\"success\": false, \"message\": \"Not now\"}";
        server().addFault(refused);
        WaiterCallCard *active = nullptr;
        for (WaiterCallCard *card : callCards()) {
            if (card->call().status == u"active"_s)
                active = card;
        }
        click(active, u"acknowledgeButton"_s);
        QTRY_COMPARE(snack(), u"An unexpected error occurred."_s);
        // The step was not taken over ahead of the reply: the call is still active after the
        // error.
        QVERIFY(anyCall([](const WaiterCall &c) { return c.status == u"active"_s; }));
    }

    void tabsShowTheSelectedTabInIndigo_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void tabsShowTheSelectedTabInIndigo()
    {
        QFETCH(bool, dark);
        // Opened in the light theme, so the dark row really switches a page that is already
        // showing.
        open();
        auto *tabs = m_view->findChild<QTabWidget *>(u"qrTabs"_s);
        auto *bar = qobject_cast<PageTabBar *>(tabs->tabBar());
        QVERIFY(bar);
        // The page is open when the theme switches: it must follow at once.
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        // Both tabs take their turn as the selected one, since a fault may show in only one
        // position. An empty text means that none was found.
        for (const int index : {0, 1}) {
            tabs->setCurrentIndex(index);
            QCOMPARE(TestSupport::selectedTabFault(bar), QString());
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    // Also supplies the rows of shareDialogIsAFormWithClose, which reads the same two columns;
    // renaming or retyping one affects both tests.
    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1366 light") << QSize(1366, 768) << false;
        QTest::newRow("1366 dark") << QSize(1366, 768) << true;
        QTest::newRow("420 light") << QSize(420, 860) << false;
        QTest::newRow("420 dark") << QSize(420, 860) << true;
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        // Set before the page is built, so that the pictures show it made in this theme and not
        // switched to it.
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        const QrCodeSeed seeded = seedQrCodesAndCalls(server(), m_backend->seed());
        QrCodeRepository codes(server().database());
        // Added before open(), so that the calls tab's picture includes a card with a name and a
        // note.
        codes.createCall(*codes.code(m_backend->seed().tenantId, m_backend->mainBranchId(), seeded.codeIds.last()), u"Ananya"_s,
                         u"Water, please"_s, server().now());
        open(size);
        QTRY_COMPARE(cards().size(), 4);
        // Keeps the pictures of the four rows apart, for example qr_codes_420_dark.
        const QString suffix = u"_%1_%2"_s.arg(size.width()).arg(dark ? u"dark"_s : u"light"_s);
        // Nothing overlaps: the header's actions fit beside the title.
        QVERIFY(child<QWidget>(m_view, u"qrActions"_s)->geometry().right() <= child<QWidget>(m_view, u"qrHeader"_s)->width());
        saveShot(m_window.get(), u"qr_codes"_s + suffix);
        click(cards().first(), u"previewChip"_s);
        QTRY_VERIFY(openDialog(u"qrPreviewDialog"_s));
        QWidget *preview = openDialog(u"qrPreviewDialog"_s);
        // Without this wait the picture could show the dialog before its code has loaded.
        QTRY_VERIFY(!child<QLabel>(preview, u"qrImage"_s)->pixmap().isNull());
        saveShot(preview, u"qr_preview"_s + suffix);
        preview->close();
        click(m_view, u"generateButton"_s);
        QTRY_VERIFY(openDialog(u"generateQrDialog"_s));
        QTRY_VERIFY(child<QComboBox>(openDialog(u"generateQrDialog"_s), u"tableCombo"_s)->isVisible());
        saveShot(openDialog(u"generateQrDialog"_s), u"qr_generate"_s + suffix);
        click(openDialog(u"generateQrDialog"_s), u"cancelButton"_s);
        m_view->findChild<QTabWidget *>(u"qrTabs"_s)->setCurrentIndex(1);
        // The tab is photographed only when the 3 seeded calls and the guest's are on it.
        QTRY_COMPARE(callCards().size(), 4);
        saveShot(m_window.get(), u"qr_waiter_calls"_s + suffix);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
BRIVANTA_TEST_MAIN(TestQrCodesView)
#include "tst_qr_codes_view.moc"

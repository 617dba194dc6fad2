// The branches page: the slug and payload rules, the dialog's save with the
// current branch and the receipt branding, and the delete of the current branch.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/platform/preferences_store.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/printer/printer_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/views/branches_view.h"
#include "shared/widgets/photo_picker_provider.h"
#include "server/store/database.h"
#include "shared/widgets/logo_picker_widget.h"
#include "support/fake_photo_picker.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

namespace {

// Gives the keys in the map's own order, so a comparison with a list checks the order of a
// payload's fields as well as their presence.
QStringList branchTestKeys(const JsonMap &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << it.key().toString();
    return keys;
}

} // namespace

// Drives the branches page and its editor through their widgets, against a backend made for each
// test, and checks the outcome in the server's database, the providers, the preferences and the
// offline store. The slug and payload tests call BranchEditorRules directly and open no page.
// Dialogs and saves finish later than the click that starts them, hence the waiting checks after
// most clicks.
class TestBranchesView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Built on m_backend, so it must be dropped before it, which cleanup does. The folder in
    // m_files is shared by the whole run instead and is removed with the test object.
    std::unique_ptr<SyncTest::Terminal> m_admin;
    std::shared_ptr<FakePhotoPicker> m_picker;
    QTemporaryDir m_files;

    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    // Writes a real image, so that whatever loads the file gets a picture. The path is the same on
    // each call, and a second call overwrites the first file.
    QString writePng()
    {
        const QString path = m_files.filePath(u"logo.png"_s);
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
        return path;
    }

    // The cards appear some time after the page is shown, so this waits up to 5 s for the first
    // one. The tests look up buttons on the cards right after it.
    void showPage(BranchesView &view)
    {
        view.resize(1366, 768);
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return !view.findChildren<QWidget *>(u"branchCard"_s).isEmpty(); }, 5000));
    }

private Q_SLOTS:
    // The theme is set once for the run and not again in init, so a test that changes it has to
    // put the light one back.
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
        m_picker = std::make_shared<FakePhotoPicker>();
        // The local copy gives the lambda its own share of the fake, so it does not depend on
        // `this`. The override is in place before a test builds its page, and m_picker stays the
        // handle for choosing the file.
        auto picker = m_picker;
        c().overrideWith(photoPickerProvider, Provider<std::shared_ptr<PhotoPicker>>{
                                                      "photoPickerProvider", [picker](Ref &) -> std::shared_ptr<PhotoPicker> { return picker; }});
    }

    void cleanup()
    {
        m_admin.reset();
        m_backend.reset();
    }

    void slugRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        // The blank and the mark before the 2 form one run, which gives one dash and not two.
        QTest::newRow("hash and digit") << "Main Street #2" << "main-street-2";
        // An accented letter is not turned into its plain form: it falls into the same run as the
        // blank after it, and both become one dash.
        QTest::newRow("accent") << "Café Royal" << "caf-royal";
        // A mark at the end leaves its dash, as trimming takes off blanks and not marks.
        QTest::newRow("trailing mark") << "Downtown!" << "downtown-";
        QTest::newRow("blanks") << "   " << "";
        // The outer blanks are trimmed before dashes are made, so none stands at either end; the
        // two blanks inside give one.
        QTest::newRow("trimmed first") << "  Harbour  Front " << "harbour-front";
    }

    void slugRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(BranchEditorRules::slugFromName(name), slug);
    }

    // The last column lists the keys in the order the payload must hold them. Name, slug and
    // is_active are in every row, an address is there when it is not blank, and a logo key when
    // the logo changes.
    void savePayloads_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("plain") << "" << "" << false << QStringList{"name", "slug", "is_active"};
        QTest::newRow("address") << " 4 Road " << "" << false << QStringList{"name", "slug", "address", "is_active"};
        QTest::newRow("blank address") << "   " << "" << false << QStringList{"name", "slug", "is_active"};
        QTest::newRow("picked logo") << "" << "/tmp/l.png" << false << QStringList{"name", "slug", "logo_path", "is_active"};
        // Removing wins over an earlier pick: the payload asks for the removal and leaves the
        // picked path out.
        QTest::newRow("picked then removed") << "" << "/tmp/l.png" << true << QStringList{"name", "slug", "remove_logo", "is_active"};
        QTest::newRow("removed") << "" << "" << true << QStringList{"name", "slug", "remove_logo", "is_active"};
    }

    void savePayloads()
    {
        QFETCH(QString, address);
        QFETCH(QString, logo);
        QFETCH(bool, remove);
        QFETCH(QStringList, keys);
        const std::optional<QString> picked = logo.isEmpty() ? std::nullopt : std::optional<QString>(logo);
        // Name and slug are passed with blanks around them to see them trimmed. The empty text
        // after the address must add no key, as no row lists one for it.
        const JsonMap payload = BranchEditorRules::savePayload(u" Main "_s, u" main "_s, address, QString(), picked, remove, true);
        QCOMPARE(branchTestKeys(payload), keys);
        QCOMPARE(payload.value(u"name"_s).toString(), u"Main"_s);
        if (remove)
            QVERIFY(payload.value(u"remove_logo"_s).isTrue());
        // The stored logo is an empty text here, not a missing one, and still counts as a logo:
        // the "plain" row, with nothing picked or removed, expects the hint that it will appear.
        // The check after the loop of rows passes nullopt for it and expects the upload hint.
        QCOMPARE(BranchEditorRules::logoHint(remove, picked, std::optional<QString>(u""_s)),
                 remove ? u"Upload a logo for printed bills."_s : u"Logo will appear on printed bills for this branch."_s);
        QCOMPARE(BranchEditorRules::logoHint(false, std::nullopt, std::nullopt), u"Upload a logo for printed bills."_s);
    }

    // Starts with no current branch and no remembered id, and creates one online. The new branch
    // must then become current, be remembered in the preferences, and put its name and logo on the
    // receipt.
    void addingWhileNoneIsCurrentMakesTheBranchCurrent()
    {
        c().read(preferencesStoreProvider)->remove(PrefKeys::branchId);
        c().set(currentBranchProvider, std::shared_ptr<const Branch>());
        BranchesView view(c());
        showPage(view);
        view.addButton()->click();
        QPointer<QWidget> dialog = AdminTest::openWidget(u"branchEditor"_s);
        QVERIFY(dialog);
        auto *slug = dialog->findChild<QLineEdit *>(u"branchSlugField"_s);
        slug->setText(u"by-hand"_s);
        // For a new branch the name drives the slug, even over one set before: "by-hand" gives way
        // to "main-street-2".
        dialog->findChild<QLineEdit *>(u"branchNameField"_s)->setText(u"Main Street #2"_s);
        QCOMPARE(slug->text(), u"main-street-2"_s);
        // The fake needs its file before the click, because the click is what asks it for a photo.
        m_picker->chooseFile(writePng());
        auto *picker = dialog->findChild<LogoPickerWidget *>(u"branchLogoPicker"_s);
        QVERIFY(!picker->removeButton());
        picker->pickButton()->click();
        // A pick replaces the picker widget instead of changing it, so it is looked up by name
        // again until another one with a remove button is found. The old pointer is compared but
        // no longer followed, as its widget may be gone.
        QTRY_VERIFY(dialog->findChild<LogoPickerWidget *>(u"branchLogoPicker"_s) != picker
                    && dialog->findChild<LogoPickerWidget *>(u"branchLogoPicker"_s)->removeButton());
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));

        // Asks the server's own database, so the branch must have been stored there and not just
        // shown on the page. A missing row gives 0, which the next check rejects.
        const qint64 id = server().database().scalar(u"SELECT id FROM branches WHERE slug = 'main-street-2'"_s).toLongLong();
        QVERIFY(id > 0);
        QVERIFY(!server().database().scalar(u"SELECT logo_path FROM branches WHERE id = ?"_s, {id}).isNull());
        QTRY_VERIFY(c().read(currentBranchProvider) && c().read(currentBranchProvider)->id == id);
        QCOMPARE(c().read(preferencesStoreProvider)->getInt(PrefKeys::branchId), std::optional<qint64>(id));
        auto printer = c().notifier(printerServiceProvider);
        // The printer's state may follow the closed dialog a little later, so its name and logo
        // are waited for.
        QTRY_COMPARE(printer->state().restaurantName, std::optional<QString>(u"Main Street #2"_s));
        QTRY_VERIFY(printer->state().restaurantLogoPath && !printer->state().restaurantLogoPath->isEmpty());
    }

    void editorOpensAsTallAsItsFormWhereThereIsRoom_data()
    {
        // The size of the page's window, and whether the form is expected to need its scroll bar
        // there.
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("desktop") << QSize(1366, 768) << false;
        QTest::newRow("short window") << QSize(420, 420) << true;
    }

    void editorOpensAsTallAsItsFormWhereThereIsRoom()
    {
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        BranchesView view(c());
        showPage(view);
        // Resized before the editor opens, since the room in this window decides how tall the
        // editor can be.
        view.resize(window);
        view.addButton()->click();
        QPointer<QWidget> editor = AdminTest::openWidget(u"branchEditor"_s);
        QVERIFY(editor);
        auto *form = editor->findChild<QScrollArea *>();
        QVERIFY(form);
        // Until the logo box has a height the form is not laid out, and the state of its scroll
        // bar would say nothing.
        QTRY_VERIFY(editor->findChild<QWidget *>(u"branchLogoBox"_s)->height() > 0);
        if (scrolls)
            QTRY_VERIFY(form->verticalScrollBar()->maximum() > 0);
        else
            QTRY_VERIFY(!form->verticalScrollBar()->isVisible());
        // The dialog leaves at least 32 pixels of the window free: it may be 736 tall in the
        // window of 768, and 388 in that of 420.
        QVERIFY(editor->window()->height() <= window.height() - 32);
        // The save button has to stay in sight in the short window too, where the fields scroll.
        QVERIFY(editor->findChild<QPushButton *>(u"saveButton"_s)->isVisible());
        editor->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(editor));
    }

    // Begins like the online case, with no current branch and no remembered id, but the save finds
    // the server stopped. The branch then exists as one queued mutation and a card, and must not
    // become the current one or be written to the preferences.
    void aBranchAddedOfflineIsNeverMadeCurrent()
    {
        c().read(preferencesStoreProvider)->remove(PrefKeys::branchId);
        c().set(currentBranchProvider, std::shared_ptr<const Branch>());
        BranchesView view(c());
        showPage(view);
        const int before = view.findChildren<QWidget *>(u"branchCard"_s).size();
        view.addButton()->click();
        QPointer<QWidget> dialog = AdminTest::openWidget(u"branchEditor"_s);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(u"branchNameField"_s)->setText(u"Harbour Front"_s);
        // The page and the editor are opened while the server still answers, so the save is the
        // step that meets it stopped.
        server().stop();
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        // Allows twice the usual 5 s, as the save has to fail to reach the server before it is
        // queued and the dialog closes.
        QTRY_VERIFY_WITH_TIMEOUT(AdminTest::closed(dialog), 10000);
        QCOMPARE(m_admin->store()->getActiveMutations(m_admin->user().id).size(), 1);
        // The queued branch is listed, but nothing is worked in its name.
        QTRY_COMPARE(view.findChildren<QWidget *>(u"branchCard"_s).size(), before + 1);
        QVERIFY(!c().read(currentBranchProvider));
        QVERIFY(!c().read(preferencesStoreProvider)->getInt(PrefKeys::branchId));
    }

    // Saving the branch that is current must renew it in its provider and carry the new name to
    // the printer. No logo was picked, so the receipt's logo stays unset.
    void savingTheCurrentBranchBrandsTheReceipt()
    {
        auto branches = await(c().read(branchesServiceProvider)->getBranches());
        c().set(currentBranchProvider, branches.first());
        BranchesView view(c());
        showPage(view);
        // Relies on the cards standing in the order of the list, so that the first edit button
        // belongs to the branch made current above.
        view.findChildren<QPushButton *>(u"editButton"_s).first()->click();
        QPointer<QWidget> dialog = AdminTest::openWidget(u"branchEditor"_s);
        QVERIFY(dialog);
        // Editing: the slug stays as it is while the name changes.
        dialog->findChild<QLineEdit *>(u"branchNameField"_s)->setText(u"Main Renamed"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"branchSlugField"_s)->text(), u"main"_s);
        dialog->findChild<QLineEdit *>(u"branchAddressField"_s)->clear();
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
        QTRY_COMPARE(c().read(currentBranchProvider)->name, u"Main Renamed"_s);
        // An emptied address sends no address: the stored one stays.
        QCOMPARE(server().database().scalar(u"SELECT address FROM branches WHERE id = ?"_s, {branches.first()->id}).toString(), u"12 Market Street"_s);
        auto printer = c().notifier(printerServiceProvider);
        QTRY_COMPARE(printer->state().restaurantName, std::optional<QString>(u"Main Renamed"_s));
        QCOMPARE(printer->state().restaurantLogoPath, std::optional<QString>());
    }

    void offlineEditOfAnUncachedBranchSucceeds()
    {
        // No list was ever stored on this terminal.
        auto branches = await(c().read(branchesServiceProvider)->getBranches());
        const auto current = branches.first();
        c().set(currentBranchProvider, current);
        // The read above may have filled the cache, so the list is emptied here; the edit then
        // finds no row for the branch.
        c().read(offlineResourceCacheServiceProvider)->mutateCachedMapList([](QList<JsonMap>) { return QList<JsonMap>(); }, u"branches"_s, false);
        server().stop();
        // The payload holds the name alone and the cache is empty, yet the result must keep the id
        // and slug of the branch set as current. The edit is queued as usual.
        const Branch edited = await(c().read(branchesServiceProvider)->updateBranch(current->id, SyncTest::map({{u"name"_s, u"Offline Name"_s}})));
        QCOMPARE(edited.id, current->id);
        QCOMPARE(edited.name, u"Offline Name"_s);
        QCOMPARE(edited.slug, current->slug);
        QCOMPARE(m_admin->store()->getActiveMutations(m_admin->user().id).size(), 1);
    }

    // Deleting the current branch must leave none current and forget the remembered id, rather
    // than move on to the branch that remains. The id is set in both places first, so that both
    // can be seen to be cleared.
    void deletingTheCurrentBranchAsksForAnother()
    {
        auto branches = await(c().read(branchesServiceProvider)->getBranches());
        const auto second = branches.at(1);
        c().read(preferencesStoreProvider)->setInt(PrefKeys::branchId, second->id);
        c().set(currentBranchProvider, second);
        BranchesView view(c());
        showPage(view);
        // Index 1 matches `second`, again by the order of the cards.
        view.findChildren<QPushButton *>(u"deleteButton"_s).at(1)->click();
        QPointer<QWidget> confirm = AdminTest::openWidget(u"confirmDialog"_s);
        QVERIFY(confirm);
        confirm->findChild<QPushButton *>(u"confirmButton"_s)->click();
        QTRY_VERIFY(!c().read(currentBranchProvider));
        QVERIFY(!c().read(preferencesStoreProvider)->getInt(PrefKeys::branchId));
        // Checked without waiting, so the row must be gone from the server by the time the current
        // branch is cleared.
        QCOMPARE(server().database().scalar(u"SELECT COUNT(*) FROM branches WHERE id = ?"_s, {second->id}).toInt(), 0);
    }

    // Skipped unless the variable names a folder. Otherwise it goes through two themes and two
    // window sizes, which makes four pictures of the page and four of the editor, and it also
    // fails on texts that cannot be read.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("BRIVANTA_SCREENSHOT_DIR"))
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString theme = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // Gives for example "light-1366x768", so the pictures of one run do not overwrite
                // each other.
                const QString suffix = u"%1-%2x%3"_s.arg(theme).arg(size.width()).arg(size.height());
                BranchesView view(c());
                view.resize(size);
                view.show();
                // Waits for both demo branches, so that the picture does not show a page still
                // loading.
                QTRY_COMPARE(view.findChildren<QWidget *>(u"branchCard"_s).size(), 2);
                QVERIFY(TestSupport::unreadableTexts(&view).isEmpty());
                TestSupport::saveScreenshot(&view, u"branches-"_s + suffix);
                view.findChildren<QPushButton *>(u"editButton"_s).first()->click();
                QPointer<QWidget> dialog = AdminTest::openWidget(u"branchEditor"_s);
                QVERIFY(dialog);
                // Both windows leave the editor room for every field.
                QTRY_VERIFY(dialog->findChild<QWidget *>(u"branchLogoBox"_s)->height() > 0
                            && !dialog->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
                // Takes the editor's whole window, so the dialog's frame is in the picture and not
                // just its content.
                TestSupport::saveScreenshot(dialog->window(), u"branch-dialog-"_s + suffix);
                dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
                QTRY_VERIFY(AdminTest::closed(dialog));
            }
        }
        // Puts back the theme that initTestCase set. A check that fails above returns before this
        // point.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestBranchesView)
#include "tst_branches_view.moc"

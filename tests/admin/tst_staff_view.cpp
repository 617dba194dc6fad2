// The staff page: its grid at the three widths, the cards, the dialog's
// silent refusal, its save and its failure text; screenshots light and dark.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/models/staff_models.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/staff_service.h"
#include "features/admin/views/staff_management_view.h"
#include "server/store/database.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/elided_label.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "admin_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

// Drives the staff page against an in-process backend whose database the tests read and edit
// directly with SQL. Before each test function and data row, init() builds a new backend and an
// admin terminal on it, and the views are then created on that terminal's container. The page
// fills after it is shown, so tests first wait for the cards and only then click, type or measure.
// Widgets are reached through their object names, so renaming one in the view breaks the lookups
// here. The application theme is the one state that outlives a single test.
class TestStaffView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Declared after the backend it is built on, so that member destruction, which runs in reverse
    // order, also takes the terminal first.
    std::unique_ptr<SyncTest::Terminal> m_admin;

    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    // Counts the main branch's rows at the moment of the call, inactive staff included. Tests
    // compare the cards with this number instead of a fixed one, so the seed can grow without
    // breaking them.
    int staffRows() { return server().database().scalar(u"SELECT COUNT(*) FROM users WHERE branch_id = ?"_s, {m_backend->mainBranchId()}).toInt(); }

private Q_SLOTS:
    // Runs once, before the first init(). The light theme is set here and not per test, so a test
    // that switches it has to put it back, as screenshots() does.
    void initTestCase()
    {
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    // Qt Test calls this again for each data row too, so users added or rows changed by one test
    // do not reach the next. The backend has to exist before the terminal that takes it.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
    }

    // The reverse of init(): the terminal goes while the backend it was built on is still alive.
    // Qt Test also calls this after a failed check, so the order holds then as well.
    void cleanup()
    {
        m_admin.reset();
        m_backend.reset();
    }

    void gridFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The rows pin one width per layout, not the exact breakpoints: a change from one to two
        // columns anywhere above 800 and up to 900 passes.
        QTest::newRow("phone 800") << 800 << 1;
        QTest::newRow("tablet 900") << 900 << 2;
        QTest::newRow("desktop 1200") << 1200 << 3;
    }

    void gridFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        StaffManagementView view(c());
        view.resize(width, 800);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"staffCard"_s).size(), staffRows());
        // Retried, because the column count depends on the width the grid gets once layout has
        // run.
        QTRY_COMPARE(view.grid()->columns(), columns);
    }

    void cardsShowLetterRoleAndState()
    {
        // Both updates run before the view exists, so its first load already sees them. The blank
        // name covers the avatar letter of a member without one, which is expected to be "S"
        // below.
        server().database().exec(u"UPDATE users SET name = '' WHERE email = ?"_s, {demo::KitchenEmail});
        const QString longEmail = u"ravi.kumar.evening.shift.lead@a-long-restaurant-group-domain.example"_s;
        // The WHERE clause still matches the old address, although the same statement replaces it.
        server().database().exec(u"UPDATE users SET name = 'ravi', is_active = 0, email = ? WHERE email = ?"_s, {longEmail, demo::WaiterEmail});
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"staffCard"_s).size(), staffRows());
        // Three parallel lists: index i in each belongs to the same card, so a wrong text can be
        // traced to its member.
        QStringList letters;
        QStringList roles;
        QStringList states;
        for (QWidget *card : view.findChildren<QWidget *>(u"staffCard"_s)) {
            letters << card->findChild<QLabel *>(u"staffAvatar"_s)->text();
            roles << card->findChild<QLabel *>(u"staffRole"_s)->text();
            states << card->findChild<QLabel *>(u"staffStatus"_s)->text();
        }
        // Seeded in order: admin, manager, waiter, kitchen.
        QCOMPARE(letters.mid(0, 4), QStringList({"D", "D", "R", "S"}));
        // The role key is shown in capitals, "kds_staff" as "KDS_STAFF". Taking only the first
        // four cards leaves the test indifferent to staff seeded after them.
        QCOMPARE(roles.mid(0, 4), QStringList({"ADMIN", "MANAGER", "WAITER", "KDS_STAFF"}));
        QCOMPARE(states.mid(0, 4), QStringList({"Active", "Active", "Inactive", "Active"}));
        // The long e-mail is cut with "…" inside its card; the card keeps its column's width.
        QWidget *waiter = view.findChildren<QWidget *>(u"staffCard"_s).at(2);
        auto *email = waiter->findChild<ElidedLabel *>(u"staffEmail"_s);
        QVERIFY(email);
        // text() keeps the whole address, while shownText() is the shortened form. The shortening
        // depends on the laid-out width, hence the retry on the next check.
        QCOMPARE(email->text(), longEmail);
        QTRY_VERIFY(email->shownText().endsWith(u'…'));
        // Maps the label's right edge into the card's coordinates; a value above the card's width
        // would mean that the label sticks out.
        QVERIFY(email->mapTo(waiter, QPoint(email->width(), 0)).x() <= waiter->width());
        QCOMPARE(waiter->width(), view.findChildren<QWidget *>(u"staffCard"_s).at(0)->width());
    }

    // Saves twice in one dialog: first with a name but an e-mail of three spaces and an untouched
    // password, then with the fields filled in. The first try must leave no trace, neither a
    // request nor a message.
    void addDialogIsSilentOnBlanksThenSaves()
    {
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"staffCard"_s).size(), staffRows());
        const int before = staffRows();
        view.addButton()->click();
        // A QPointer turns null when the dialog is deleted, so the later check for closing does
        // not hold a dangling pointer.
        QPointer<QWidget> dialog = AdminTest::openWidget(u"staffEditor"_s);
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QWidget *>(u"staffActiveSwitch"_s));
        dialog->findChild<QLineEdit *>(u"staffNameField"_s)->setText(u"Lena Park"_s);
        dialog->findChild<QLineEdit *>(u"staffEmailField"_s)->setText(u"   "_s);
        // Drops the requests that loading the page has recorded, so the empty list expected below
        // speaks only of the click.
        server().clearRequests();
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        // A retrying check for "nothing happened" would pass at once. A few turns of the event
        // loop give a queued request or message the chance to appear first.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(dialog->isVisible());
        QVERIFY(server().requests().isEmpty());
        QCOMPARE(SnackBar::currentMessage(&view), QString());

        // The spaces around the address are deliberate: the stored e-mail is compared without them
        // further down.
        dialog->findChild<QLineEdit *>(u"staffEmailField"_s)->setText(u" lena@brivanta.test "_s);
        dialog->findChild<QLineEdit *>(u"staffPasswordField"_s)->setText(u"waiter-pass-1"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"staffPasswordField"_s)->echoMode(), QLineEdit::Password);
        auto *role = dialog->findChild<QComboBox *>(u"staffRoleField"_s);
        // A new member starts as a waiter. The item data holds the role key, so choosing by data
        // does not depend on the text shown in the list.
        QCOMPARE(role->currentData().toString(), u"waiter"_s);
        role->setCurrentIndex(role->findData(u"kds_staff"_s));
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
        // Not retried: once the dialog has closed, the new row must already be stored.
        QCOMPARE(staffRows(), before + 1);
        QCOMPARE(server().database().scalar(u"SELECT email FROM users ORDER BY id DESC LIMIT 1"_s).toString(), u"lena@brivanta.test"_s);
        // The page has to pick up the new member by itself; the test asks for no reload.
        QTRY_COMPARE(view.findChildren<QWidget *>(u"staffCard"_s).size(), before + 1);
    }

    // The seeded waiter's address is already in use, so the backend refuses the save. Its sentence
    // must reach the snack bar word for word, and the dialog must stay open with the typed name,
    // so nothing has to be entered again.
    void refusedSaveKeepsTheDialogWithTheBackendsWord()
    {
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
        view.addButton()->click();
        QPointer<QWidget> dialog = AdminTest::openWidget(u"staffEditor"_s);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(u"staffNameField"_s)->setText(u"Copy"_s);
        dialog->findChild<QLineEdit *>(u"staffEmailField"_s)->setText(demo::WaiterEmail);
        dialog->findChild<QLineEdit *>(u"staffPasswordField"_s)->setText(u"secret-1"_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"The email has already been taken."_s);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(u"staffNameField"_s)->text(), u"Copy"_s);
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
    }

    // The card menu's "Delete" reads in the danger red, as on the other pages;
    // "Edit" does not.
    void cardMenuDeleteIsRed_data() { AdminTest::addThemeRows(); }

    void cardMenuDeleteIsRed()
    {
        QFETCH(bool, dark);
        // Created before the view, so the view is built under the row's theme, and named so that
        // it lives until the test ends.
        const AdminTest::ThemeForTest theme(dark);
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
        auto *menu = view.findChildren<QWidget *>(u"staffCard"_s).first()->findChild<ActionMenu *>();
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions()) {
            entries << action->text();
            // Compares two booleans, so one line covers both directions: "Delete" must have the
            // danger colour and any other entry must not.
            QCOMPARE(menu->textColorOf(action) == toneColor(StatusTone::Danger), action->text() == u"Delete"_s);
        }
        QCOMPARE(entries, (QStringList{u"Edit"_s, u"Delete"_s}));
    }

    // Every field of the editor, the "Role" drop-down too, is the shared
    // rounded field, all of one height.
    void editorFieldsAreTheSharedField_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("add") << false;
        QTest::newRow("edit") << true;
    }

    void editorFieldsAreTheSharedField()
    {
        QFETCH(bool, editing);
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
        if (editing) {
            // The cards are already on screen, so the list has loaded and its data can be read
            // without waiting.
            const StaffMember member = c().read(staffListProvider).data->first();
            // Has to return while the dialog is still open, since the lines below look for it.
            runLogged(u"Staff Dialog"_s, view.showStaffDialog(member));
        } else {
            view.addButton()->click();
        }
        QPointer<QWidget> dialog = AdminTest::openWidget(u"staffEditor"_s);
        QVERIFY(dialog);
        QList<QWidget *> fields;
        // The line edit is only the inner part of a field; its parent carries the surface and the
        // height compared below.
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            fields << edit->parentWidget();
        const QList<QComboBox *> combos = dialog->findChildren<QComboBox *>();
        QCOMPARE(combos.size(), 1);
        QVERIFY(qobject_cast<FieldComboBox *>(combos.first()));
        fields << combos.first();
        // Adding has four line edits plus the combo box, 5 in all; editing has one line edit
        // fewer, so 4.
        QCOMPARE(fields.size(), editing ? 4 : 5);
        // Heights mean something only after layout, so the loop waits until the combo box has one.
        QTRY_VERIFY(combos.first()->height() > 0);
        for (QWidget *field : std::as_const(fields)) {
            QCOMPARE(AppTheme::surfaceOf(field), Surface::Field);
            QCOMPARE(field->height(), fields.first()->height());
        }
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(AdminTest::closed(dialog));
    }

    // A card is as tall as the tallest of its row: its name, e-mail and
    // chips stay one block, not spread over the card's height.
    void cardLinesStayTogether()
    {
        StaffManagementView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
        // Lets pending layout work finish, because the geometry below is read without retries.
        QCoreApplication::processEvents();
        for (QWidget *card : view.findChildren<QWidget *>(u"staffCard"_s)) {
            // Neither line takes more height than its text: a taller label
            // draws its text in its middle, far from the next line.
            for (const QString &line : {u"staffName"_s, u"staffEmail"_s}) {
                const QWidget *label = card->findChild<QWidget *>(line);
                // Two pixels of slack for the layout; on failure the message names the label.
                QVERIFY2(label->height() <= label->sizeHint().height() + 2, qPrintable(line));
            }
            const QRect name = card->findChild<QWidget *>(u"staffName"_s)->geometry();
            const QRect role = card->findChild<QWidget *>(u"staffRole"_s)->geometry();
            // Space above the name against space below the role chip, at most 4 pixels apart.
            // QRect::bottom() is the last row inside the rectangle, hence the 1: in a card 120
            // high with the chip's bottom at 103, 120 - 1 - 103 leaves 16 below, which matches a
            // name top of 16.
            QVERIFY(std::abs(name.top() - (card->height() - 1 - role.bottom())) <= 4);
        }
    }

    // Checks the map built for a save without sending it. The blank third argument must leave its
    // key out altogether, not send an empty value, while a false "is_active" must still be
    // present. The order of the keys is compared too.
    void editSendsNoPhoneWhenEmptied()
    {
        StaffManagementView view(c());
        view.resize(1200, 800);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
        const JsonMap data = StaffManagementView::updateData(u" A "_s, u" a@b.c "_s, u"   "_s, u"waiter"_s, false);
        QStringList keys;
        for (auto it = data.begin(); it != data.end(); ++it)
            keys << it.key().toString();
        QCOMPARE(keys, QStringList({"name", "email", "role", "is_active"}));
        QCOMPARE(data.value(u"name"_s).toString(), u"A"_s);
    }

    void screenshots()
    {
        // True for an unset as well as an empty variable, so an ordinary run skips this slot.
        if (qEnvironmentVariableIsEmpty("BRIVANTA_SCREENSHOT_DIR"))
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString theme = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // Theme and size go into the file name, such as "light-1366x768", so the pictures
                // of the four passes do not overwrite each other.
                const QString suffix = u"%1-%2x%3"_s.arg(theme).arg(size.width()).arg(size.height());
                StaffManagementView view(c());
                view.resize(size);
                view.show();
                QTRY_VERIFY(!view.findChildren<QWidget *>(u"staffCard"_s).isEmpty());
                // Checked before the picture is saved, so a theme with unreadable text fails here.
                QVERIFY(TestSupport::unreadableTexts(&view).isEmpty());
                TestSupport::saveScreenshot(&view, u"staff-"_s + suffix);
                view.addButton()->click();
                QPointer<QWidget> dialog = AdminTest::openWidget(u"staffEditor"_s);
                QVERIFY(dialog);
                // Both windows leave the editor room for every field.
                QTRY_VERIFY(!dialog->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
                // Takes the whole top-level window around the editor, not just the editor widget.
                TestSupport::saveScreenshot(dialog->window(), u"staff-dialog-"_s + suffix);
                dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
                QTRY_VERIFY(AdminTest::closed(dialog));
            }
        }
        // The theme belongs to the application, not to the view, so light is put back for whatever
        // runs next.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this .cpp and
// not in a header.
BRIVANTA_TEST_MAIN(TestStaffView)
#include "tst_staff_view.moc"

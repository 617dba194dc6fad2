// The catalogue pages against the in-process stand-in, at desktop and phone
// sizes, light and dark: each page's looks and texts, the slug rule, search
// and sticky filters, rights, editor defaults, variation rows keeping what was
// typed, editors that stay open until their save has ended (and keep what was
// typed when it fails), numbers refused in the open editor, the invalidations
// of each save, and the POS showing a row saved offline.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QImage>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "core/services/app_registries.h"
#include "core/storage/row_deletion.h"
#include "core/storage/upload_folder.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "core/utils/app_parser.h"
#include "features/manager/views/catalogue_page.h"
#include "features/manager/views/category_management_view.h"
#include "features/manager/views/manager_pages.h"
#include "features/manager/views/menu_item_editor.h"
#include "features/manager/views/menu_item_management_view.h"
#include "shared/widgets/photo_picker_provider.h"
#include "features/manager/views/table_management_view.h"
#include "features/manager/views/tax_management_view.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/store/database.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/responsive_grid.h"
#include "support/fake_photo_picker.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

// Drives the catalogue pages and their editors with mouse and key events against one backend in
// this process, then checks the widgets, the requests it received and the rows it stored. signIn
// makes a terminal for one account, show puts a page of that terminal in a window of fixed size,
// and findShown, field and click reach whatever editor or dialog then opens. The backend and its
// database live for the whole run, so rows saved by one test are still there in the next; the
// window must always go before the terminal its page reads from.
struct Size
{
    int width;
    int height;
};

void saveShot(QWidget *widget, const QString &name)
{
    TestSupport::saveScreenshot(widget, name);
}

//! The visible widget with that name in any window (dialogs are windows of their own).
template<class W = QWidget>
W *findShown(const QString &name)
{
    // Windows that are not visible are passed over, so null means closed or merely hidden. Tests
    // that wait for "!findShown(...)" therefore wait for the editor to leave the screen, not for
    // the object to be destroyed.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // findChildren lists descendants only, so the window itself has to be compared first. A
        // window with the right name but another type falls through to its children, which lets a
        // QLabel or QLineEdit be asked for by type.
        if (top->objectName() == name)
            if (auto *w = qobject_cast<W *>(top))
                return w;
        // The search goes through all levels, and isVisible is true only when every ancestor is
        // shown too. When two visible widgets carry the name, the first one found wins.
        for (W *w : top->findChildren<W *>(name)) {
            if (w->isVisible())
                return w;
        }
    }
    return nullptr;
}

// A missing label reads as an empty string, just like a label without text. A comparison with real
// text thus also proves that the label exists, while a comparison with an empty string would not.
QString textOf(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

//! The first chip of a sideways chip row whose height is not whole inside
//! the row's visible part (a bar drawn over it, a row too low), or "".
QString chipCutOff(const QList<ToneButton *> &chips)
{
    for (const ToneButton *chip : chips) {
        // The viewport is two levels up: the chip's parent is the row's content, whose parent
        // shows a part of it. Chips placed at another depth would be measured against the wrong
        // widget.
        const QWidget *viewport = chip->parentWidget()->parentWidget();
        const int top = chip->mapTo(viewport, QPoint(0, 0)).y();
        // Only the height is judged, since a chip may rightly lie outside to the left or right
        // while the row is scrolled. A chip 32 high whose top is at 4 needs a viewport of at least
        // 36; at 30 its text is returned.
        if (top < 0 || top + chip->height() > viewport->height())
            return chip->text();
    }
    return {};
}

QStringList labelsOf(const QList<QWidget *> &cards, const QString &name)
{
    // The result has one entry per card, in card order, and an empty string for a card without
    // that label. Its size thus equals the number of cards, which lets tests compare whole lists.
    QStringList out;
    for (QWidget *card : cards)
        out << textOf(card, name);
    return out;
}

void typeInto(QLineEdit *edit, const QString &text)
{
    // Each letter goes out as its own key click, so the field emits its edit signals once per
    // letter, as with a real user. The text lands at the cursor, which QLineEdit leaves at the end
    // after setText, so typing into a filled field appends.
    for (const QChar ch : text)
        QTest::keyClicks(edit, QString(ch));
}

//! How many times each provider started reading again.
class ReloadCounter : public QObject
{
public:
    // Starts counting for one provider under the given name. First loads are counted as well, so a
    // test awaits them and calls reset() before the step whose reloads it wants to see.
    template<class T>
    void track(ProviderContainer &c, const FutureProvider<T> &provider, const QString &name)
    {
        m_counts.insert(name, 0);
        // Only the step from not loading to loading counts. A change while a read is already under
        // way adds nothing, and neither does the answer that ends it, so one read gives one count
        // even when the old data stays visible meanwhile.
        c.listen(provider, this, [this, name](const AsyncValue<T> &before, const AsyncValue<T> &after) {
            if (!before.loading && after.loading)
                ++m_counts[name];
        });
    }
    // Gives the names of the providers that started at least one read, not how often they did.
    // QHash has no fixed order, so the names are sorted; expected lists must be written
    // alphabetically, such as "managed categories", "pos categories", "pos menu".
    QStringList reloaded() const
    {
        QStringList out;
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it) {
            if (it.value() > 0)
                out << it.key();
        }
        out.sort();
        return out;
    }
    // Sets the counts to zero but keeps the names, so the listeners made by track() go on counting
    // without being registered again.
    void reset()
    {
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
            it.value() = 0;
    }

private:
    QHash<QString, int> m_counts;
};

//! The cart's quote, counting how often it is worked out.
QCoro::Task<PricingQuote> countedQuote(std::shared_ptr<int> builds)
{
    // The shared pointer is a parameter taken by value, so the coroutine keeps its own hold on the
    // counter for as long as it runs. The count rises when the quote is worked out, not when its
    // result is read.
    ++*builds;
    co_return PricingQuote{};
}

// Builds a rule that answers matching requests with this status and body. The path is a regular
// expression: with a closing "$" it hits the list address alone, without it also longer paths. One
// use is the default, so a second try goes through; a list that must stay down for a whole test
// passes -1.
FaultRule fault(const QString &method, const QString &path, int status, const QByteArray &body, int times = 1)
{
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = times;
    return rule;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from the _data slots and
// the set-up and clean-up names it reserves. Helpers must stay in plain private sections, or they
// would be run as tests of their own. Members are destroyed in reverse order, so the window goes
// before the terminal and the terminal before the backend.
class TestCataloguePages : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase and shared by all tests. Names that must be counted or found again
    // therefore have to differ between data rows, or the rows an earlier run stored would be
    // counted too.
    std::unique_ptr<TestBackend> m_backend;
    // Replaced by each signIn. It is built on a reference to the backend, so it has to be gone
    // before the backend is.
    std::unique_ptr<Terminal> m_terminal;
    // Owns the page under test through its layout. The pages are built on the terminal's
    // container, so this window has to be emptied before the terminal is replaced.
    std::unique_ptr<QWidget> m_window;
    // Shared with the provider that signIn overrides, so a test can line up answers here after the
    // container already hands out the same picker.
    std::shared_ptr<FakePhotoPicker> m_picker;
    QTemporaryDir m_files;

    // Valid only after signIn, because no terminal exists before the first one.
    ProviderContainer &c() { return m_terminal->c(); }
    BackendServer &server() { return m_backend->server(); }

    void signIn(const QString &email)
    {
        // The old page still refers to the old terminal's container, so it is destroyed before the
        // next line replaces that terminal.
        m_window.reset();
        m_terminal = std::make_unique<Terminal>(*m_backend, email);
        m_picker = std::make_shared<FakePhotoPicker>();
        // The lambda below captures this copy and not the test object, so the provider shares
        // ownership of the picker and does not depend on the member, which the next signIn points
        // at another one.
        auto picker = m_picker;
        // The override is set before any page is made, so an editor that asks for a photo gets the
        // prepared answers and opens no file dialog.
        c().overrideWith(photoPickerProvider,
                         Provider<std::shared_ptr<PhotoPicker>>{"photoPickerProvider", [picker](Ref &) -> std::shared_ptr<PhotoPicker> { return picker; }});
    }

    // Puts a page into a new window of exactly that size and takes ownership of it. The window of
    // an earlier page is destroyed here, so pointers to that page or its cards are dead
    // afterwards. The new page is built by the caller before that happens, so for a moment both
    // exist on the same container.
    template<class W>
    W *show(W *page, Size size = {1366, 768})
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->resize(size.width, size.height);
        m_window->show();
        // Lets the show and layout events run, so that the caller finds a page with real sizes and
        // visible children.
        QCoreApplication::processEvents();
        return page;
    }

    //! Clicks the named button of the open editor or dialog.
    void click(const QString &button, const QString &in)
    {
        // The checks in this helper return from click() alone. When the editor or button is
        // missing the test is marked as failed, but its next statement still runs.
        QWidget *root = findShown(in);
        QVERIFY2(root, qPrintable(in));
        auto *target = root->findChild<QAbstractButton *>(button);
        QVERIFY2(target, qPrintable(button));
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Null while no visible window holds the field, so tests wait on it with QTRY_VERIFY after
    // opening an editor and only then type.
    QLineEdit *field(const QString &name) { return findShown<QLineEdit>(name); }

    //! The row id of the category card showing that name (0 when none does).
    static qint64 categoryCardId(CategoryManagementView *page, const QString &name)
    {
        // The first card with the name wins, which is why tests give the rows they look up a name
        // of their own. 0 serves as "not found" because rows made offline have negative ids here
        // and stored rows positive ones.
        for (QWidget *card : page->cards()) {
            if (textOf(card, u"categoryName"_s) == name)
                return card->property("rowId").toLongLong();
        }
        return 0;
    }

    // Asks the page's own window, also while the editor is a separate dialog: the outcome of a
    // save or delete is reported on the page.
    QString snack() { return SnackBar::currentMessage(m_window.get()); }

    static void setTheme(bool dark)
    {
        // The mode is only a setting until apply() puts it on the application, so the two calls
        // belong together and in this order. The theme covers the whole application and outlives a
        // test; cleanup() sets it back to light.
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    //! The looks every page is shown in: desktop and phone, light and dark.
    static void addLooks()
    {
        // Column names and types must match what startLook fetches. The widths 1366 and 420 lie on
        // either side of the limits that the tests check, such as 700 for category columns and 850
        // for the menu grid.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1366 light") << 1366 << 768 << false;
        QTest::newRow("1366 dark") << 1366 << 768 << true;
        QTest::newRow("420 light") << 420 << 860 << false;
        QTest::newRow("420 dark") << 420 << 860 << true;
    }

    //! The current look: its size and the suffix of its screenshots.
    struct Look
    {
        Size size;
        QString suffix;
    };

    //! Sets the theme of the current look and signs in.
    Look startLook(const QString &email)
    {
        // QFETCH reads the current data row, so only a test whose _data slot calls addLooks may
        // come through here. The theme is set before the caller builds its page, which is then
        // made in its final colours.
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        setTheme(dark);
        signIn(email);
        // The suffix keeps the four screenshots of one page apart: 420 by 860 in dark gives
        // "_420x860_dark".
        return {{width, height}, u"_%1x%2_%3"_s.arg(width).arg(height).arg(dark ? u"dark"_s : u"light"_s)};
    }

    //! The loaded list shows a card per row and scrolls inside the window:
    //! nothing makes the window grow.
    template<class Page>
    void checkList(Page *page, qsizetype rows, const QString &shot, const Look &look)
    {
        // A failing macro returns from this helper only. Each caller therefore asks
        // QTest::currentTestFailed() next, since going on with a page that never loaded would mean
        // reading the first card of an empty list.
        QTRY_COMPARE(page->listState(), ListState::Data);
        QCOMPARE(page->cards().size(), rows);
        // Taken before the size is checked, so a page that made the window grow still leaves a
        // picture to look at.
        saveShot(m_window.get(), shot + look.suffix);
        QCOMPARE(m_window->size(), QSize(look.size.width, look.size.height));
    }

    //! The refusal shown in the open editor, if any.
    QString formMessage()
    {
        // Only a visible message counts, so an editor that keeps a hidden, empty message label
        // reads as having refused nothing.
        auto *message = findShown<QLabel>(u"formMessage"_s);
        return message ? message->text() : QString();
    }

    //! Nothing but reads went out (under that path, when given).
    void verifyOnlyReads(const QString &under = {})
    {
        // Every path starts with the empty default, so without an argument each recorded request
        // must be a GET. With "/api/taxes" only requests below that path are judged. The record
        // goes back to the last clearRequests(), which a test has to call before the step it
        // checks.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.startsWith(under) || request.method == "GET", qPrintable(request.path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        m_backend = std::make_unique<TestBackend>();
    }

    void cleanup()
    {
        // The page goes first, so it cannot react to the changes below, such as the theme being
        // switched back.
        m_window.reset();
        // Tests of offline work stop the backend and leave it stopped. The next signIn needs it
        // running, so it is started again here, also after a test that failed halfway.
        if (!server().isListening())
            QVERIFY(server().start());
        // A rule that was never used up would otherwise answer a request of the next test.
        server().clearFaults();
        setTheme(false);
    }

    void cleanupTestCase()
    {
        // The order follows who refers to whom: the page reads from the terminal, and the terminal
        // talks to the backend.
        m_window.reset();
        m_terminal.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ frame

    void pagesJoinThroughTheRegistry()
    {
        signIn(demo::ManagerEmail);
        AppRegistries registries;
        registerManagerPages(registries);
        // Pairs each registry key with the full class name, namespace included, because that is
        // what the meta object reports for a class inside a namespace.
        const QHash<QString, QString> classes{{u"categories"_s, u"brivanta::CategoryManagementView"_s},
                                              {u"menu-mgmt"_s, u"brivanta::MenuItemManagementView"_s},
                                              {u"table-mgmt"_s, u"brivanta::TableManagementView"_s},
                                              {u"taxes"_s, u"brivanta::TaxManagementView"_s}};
        for (auto it = classes.begin(); it != classes.end(); ++it) {
            const PageFactory *factory = registries.page(it.key());
            QVERIFY2(factory, qPrintable(it.key()));
            // build() hands back a page without a parent here, so the test owns it and destroys it
            // at the end of each round.
            std::unique_ptr<QWidget> page(factory->build(c()));
            // The meta object names the class actually built, though the factory returns a plain
            // QWidget. A page class without Q_OBJECT would report the name of its base class and
            // fail here.
            QCOMPARE(QString::fromLatin1(page->metaObject()->className()), it.value());
        }
    }

    // ------------------------------------------------------------ categories

    void categoryPageLooks_data() { addLooks(); }

    void categoryPageLooks()
    {
        const Look look = startLook(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()), look.size);
        // Checked before the test awaits the provider: until the first answer the page has to say
        // that it is loading, and not that the list is empty.
        QCOMPARE(page->listState(), ListState::Loading);
        // These rows are the yardstick: the page must show as many cards as the same provider
        // delivers to the test.
        const QList<JsonMap> rows = await(c().future(managedCategoriesProvider));
        checkList(page, rows.size(), u"categories"_s, look);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(textOf(page->cards().first(), u"categorySlug"_s), u"/"_s + rows.first().value(u"slug"_s).toString());
        // The limit is 700, so 1366 gives four columns and 420 gives two.
        QCOMPARE(page->grid()->columns(), look.size.width >= 700 ? 4 : 2);

        // The dialog's task ends only when the editor closes, so it is kept in a variable and not
        // awaited. Awaiting it here would block before the test could click anything.
        auto run = page->showCategoryDialog();
        QTRY_VERIFY(field(u"categoryNameField"_s));
        QCOMPARE(textOf(findShown(u"categoryEditor"_s), u"editorTitle"_s), u"Add New Category"_s);
        saveShot(findShown(u"categoryEditorDialog"_s), u"category_editor"_s + look.suffix);
        click(u"cancelButton"_s, u"categoryEditor"_s);
        QTRY_VERIFY(!findShown(u"categoryEditor"_s));
    }

    // The card menu's "Delete" reads in the danger red, "Edit" does not.
    void categoryDeleteEntryIsRed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void categoryDeleteEntryIsRed()
    {
        QFETCH(bool, dark);
        setTheme(dark);
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        auto *menu = page->cards().first()->findChild<ActionMenu *>();
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries << action->text();
            // The comparison works both ways: "Delete" must have the danger colour and every other
            // entry must not have it, in the theme of this row.
            const bool red = menu->textColorOf(action) == toneColor(StatusTone::Danger);
            QCOMPARE(red, action->text() == u"Delete"_s);
        }
        // Checks the order of the entries and also that the loop above saw any at all, since an
        // empty menu would pass it unnoticed.
        QCOMPARE(entries, (QStringList{u"Edit"_s, u"Delete"_s}));
    }

    // A long item name wraps onto the lines a card gives it and is cut with
    // "…" on the last, to the card's width, never mid-letter, at phone and
    // desktop widths; the whole name stays its text.
    void menuCardNamesAreElided_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("420") << 420;
        QTest::newRow("1366") << 1366;
    }

    void menuCardNamesAreElided()
    {
        QFETCH(int, width);
        signIn(demo::ManagerEmail);
        // Long enough that two lines cannot hold it at either width, so it has to be cut in both
        // rows of the data.
        const QString longName =
            u"Slow-cooked Smoky Chipotle Paneer Tikka Masala with Garlic Butter Naan, Jeera Rice, Cucumber Raita and a Side of Pickled Onions"_s;
        const QList<JsonMap> categories = await(c().future(managedCategoriesProvider));
        ManagedMenuItemDraft item;
        item.name = longName;
        item.slug = u"long-paneer"_s;
        item.categoryId = categories.first().value(u"id"_s).toInteger();
        item.price = 320;
        // Saved through the service before the page is built, so the page's first read already
        // brings the item.
        await(c().read(managedMenuItemsServiceProvider)->saveMenuItem(item));
        auto *page = show(new MenuItemManagementView(c()), {width, 800});
        QTRY_COMPARE(page->listState(), ListState::Data);
        ElidedLabel *name = nullptr;
        // The label is looked up afresh on each try, because the cards may not hold the item yet
        // or may be rebuilt meanwhile. If several cards carry the name, the last one is used.
        QTRY_VERIFY([&] {
            for (QWidget *card : page->cards()) {
                for (auto *label : card->findChildren<ElidedLabel *>(u"itemName"_s)) {
                    if (label->text() == longName)
                        name = label;
                }
            }
            return name != nullptr;
        }());
        if (!name)
            qWarning() << labelsOf(page->cards(), u"itemName"_s);
        QVERIFY(name);
        // What is cut depends on the width the label was given, so shownText() means nothing until
        // the label is laid out.
        QTRY_VERIFY(name->isVisible() && name->width() > 0);
        const QStringList lines = name->shownText().split(u'\n');
        QVERIFY2(lines.size() == 2, qPrintable(name->shownText()));
        // The wrap took the place of one blank, so joining the lines with a blank gives back a run
        // of the original name. "Slow-cooked Smoky" above "Chipotle Pan…" becomes "Slow-cooked
        // Smoky Chipotle Pan…".
        const QString shown = lines.join(u' ');
        QVERIFY2(shown.endsWith(u"…"_s), qPrintable(shown));
        // The ellipsis is a single character, so chopped(1) removes just that. What remains must
        // be the beginning of the full name, which shows that no word was lost or changed by the
        // wrap.
        QVERIFY2(longName.startsWith(shown.chopped(1)), qPrintable(shown));
        // Measured with the label's own font against its inner width: a line that is wider than
        // that would be clipped in the middle of a letter.
        for (const QString &line : lines)
            QVERIFY2(name->fontMetrics().horizontalAdvance(line) <= name->contentsRect().width(), qPrintable(line));
    }

    // A dish name of a usual length (the seeded menu's, up to 24
    // characters) shows whole on its card, on one line or wrapped onto the
    // two a name may take, at a phone's, a tablet's and a desktop's width:
    // the price never takes the room a name needs; a longer name is cut on
    // its last line only. The price shows whole too, never over the name.
    void menuCardNamesShowWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("420") << 420 << 860;
        QTest::newRow("900") << 900 << 768;
        QTest::newRow("1366") << 1366 << 768;
    }

    void menuCardNamesShowWhole()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()), {width, height});
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        QTRY_COMPARE(page->listState(), ListState::Data);
        // The list state can turn to Data while the cards are still being made, so their number is
        // waited for separately.
        QTRY_COMPARE(page->cards().size(), rows.size());
        QStringList cut;
        for (QWidget *card : page->cards()) {
            auto *name = card->findChild<ElidedLabel *>(u"itemName"_s);
            auto *price = card->findChild<QLabel *>(u"itemPrice"_s);
            QVERIFY(name && price);
            QTRY_VERIFY(name->isVisible() && name->width() > 0);
            const QStringList lines = name->shownText().split(u'\n');
            // A name counts as whole when its lines, joined by blanks, equal its full text; a name
            // on one line is the same case with nothing to join.
            const bool whole = lines.join(u' ') == name->text();
            // Two cases are wrong: a name of up to 24 characters that is cut at all, and a longer
            // one that is cut without using both lines. A name of 60 characters cut at the end of
            // its second line passes.
            if (!whole && (name->text().size() <= 24 || lines.size() != 2))
                cut << name->text() + u" as \""_s + name->shownText() + u'"';
            QVERIFY2(price->isVisible() && price->fontMetrics().horizontalAdvance(price->text()) <= price->contentsRect().width(),
                     qPrintable(name->text() + u": "_s + price->text()));
            // Name and price may have different parents inside the card, so both are mapped to the
            // card's coordinates before they are compared. Rectangles that only touch at an edge
            // do not intersect.
            const QRect nameAt(name->mapTo(card, QPoint(0, 0)), name->size());
            const QRect priceAt(price->mapTo(card, QPoint(0, 0)), price->size());
            QVERIFY2(!nameAt.intersects(priceAt), qPrintable(name->text()));
        }
        // The cut names are gathered over all cards and reported together, so one run shows each
        // of them.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", "_s)));
        saveShot(m_window.get(), u"menu_card_names_%1"_s.arg(width));
    }

    // The tax list reads the backend again by its Refresh button and by F5.
    void taxesRefreshByButtonAndF5()
    {
        signIn(demo::AdminEmail);
        auto *page = show(new TaxManagementView(c()));
        // The first read has to be finished before the record is cleared below, or its own GET
        // could be counted as the button's.
        await(c().future(managedTaxesProvider));
        auto taxReads = [this] {
            int reads = 0;
            // The comparison is added as 0 or 1. Only the exact path counts, so other requests the
            // page makes do not disturb the number.
            for (const RecordedRequest &request : server().requests())
                reads += request.method == "GET" && request.path == u"/api/taxes"_s;
            return reads;
        };
        server().clearRequests();
        auto *refresh = page->findChild<QAbstractButton *>(u"refreshButton"_s);
        QVERIFY(refresh);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE(taxReads(), 1);
        // The button's read must have ended before F5 is pressed, so that the second request
        // belongs to the key and not to a read still under way.
        QTRY_VERIFY(!c().read(managedTaxesProvider).loading);
        // The key is sent with the focus on a child of the page, so F5 has to work from wherever
        // the user is on it.
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_F5);
        QTRY_COMPARE(taxReads(), 2);
    }

    void categoryListFailsOrIsEmpty()
    {
        signIn(demo::ManagerEmail);
        // Nothing stored yet: a failed read shows the error in place of the list.
        server().addFault(fault(u"GET"_s, u"^/api/categories$"_s, 200, "{\"success\":false,\"message\":\" Catalogue closed \"}"));
        auto *page = show(new CategoryManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Error);
        // The backend answered with status 200, so it is "success": false that makes this an
        // error. The message came with a blank on either side and is shown trimmed.
        QCOMPARE(page->listErrorText(), u"Error: Exception: Catalogue closed"_s);
        QVERIFY(page->addButton()->isVisible());

        // The first rule was used up by the failed read, so the refresh meets this one. An empty
        // list that was read correctly has to lead to the empty state and not keep the error.
        server().addFault(fault(u"GET"_s, u"^/api/categories$"_s, 200, "{\"success\":true,\"data\":[]}"));
        QTest::mouseClick(page->findChild<QAbstractButton *>(u"refreshButton"_s), Qt::LeftButton);
        QTRY_COMPARE(page->listState(), ListState::Empty);
        QCOMPARE(textOf(page, u"emptyTitle"_s), u"No Categories Yet"_s);
        QCOMPARE(textOf(page, u"emptyLine"_s), u"Create categories to organize your menu items\nand make ordering easier."_s);
        QVERIFY(page->addButton()->isVisible());
    }

    void slugFollowsTheName_data()
    {
        QTest::addColumn<QStringList>("steps"); // "name:<text>" types at the end, "slug:<text>" replaces the slug, "clear-slug"
        QTest::addColumn<QString>("slug");
        QTest::newRow("letter by letter") << QStringList{u"name:Main Course"_s} << u"main-course"_s;
        // The exclamation mark turns into a dash, and that dash is not trimmed from the end. An
        // editor that follows letter by letter needs it there while the next word is still to
        // come.
        QTest::newRow("trailing punctuation") << QStringList{u"name:Main Course!"_s} << u"main-course-"_s;
        QTest::newRow("hand-made slug stays") << QStringList{u"name:Main"_s, u"slug:mains"_s, u"name: Course"_s} << u"mains"_s;
        // "Veg" gives "veg", the slug is then set to "x" and cleared. An empty slug follows the
        // name again, and it is made from the whole name, "Veg Burger", not only from the letters
        // typed after clearing.
        QTest::newRow("emptied slug follows again") << QStringList{u"name:Veg"_s, u"slug:x"_s, u"clear-slug"_s, u"name: Burger"_s} << u"veg-burger"_s;
        // A run of characters that cannot stand in a slug becomes one dash, so two exclamation
        // marks give "-" and not "--".
        QTest::newRow("only punctuation") << QStringList{u"name:!!"_s} << u"-"_s;
    }

    void slugFollowsTheName()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, slug);
        signIn(demo::ManagerEmail);
        // The category dialog and the menu item editor follow the same rule.
        for (const QString &page : {u"categories"_s, u"menu"_s}) {
            QLineEdit *name = nullptr;
            QLineEdit *slugField = nullptr;
            // The two editors are reached differently: the category fields by name in a window
            // that may be a dialog, the menu fields through the editor the page exposes.
            if (page == u"categories"_s) {
                auto *view = show(new CategoryManagementView(c()));
                auto run = view->showCategoryDialog();
                QTRY_VERIFY(field(u"categoryNameField"_s));
                name = field(u"categoryNameField"_s);
                slugField = field(u"categorySlugField"_s);
            } else {
                auto *view = show(new MenuItemManagementView(c()));
                auto run = view->showMenuItemDialog();
                QTRY_VERIFY(view->editor());
                name = view->editor()->nameEdit();
                slugField = view->editor()->slugEdit();
            }
            for (const QString &step : steps) {
                // Both prefixes are five characters long, which mid(5) drops. The name is typed
                // letter by letter, while the slug is replaced with setText, which emits
                // textChanged but not textEdited; an editor that listened for typing alone would
                // miss a slug set this way.
                if (step.startsWith(u"name:"_s))
                    typeInto(name, step.mid(5));
                else if (step.startsWith(u"slug:"_s))
                    slugField->setText(step.mid(5));
                else
                    slugField->clear();
            }
            QCOMPARE(slugField->text(), slug);
        }
    }

    // Return answers as "Save" does, and only when there is something to
    // save; Escape closes only an editor in which nothing was typed. As a
    // dialog (wide) and as a sheet (narrow).
    void categoryEditorKeys_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("saved");
        // Every case runs at both widths, as the same editor is a dialog on a wide window and a
        // sheet on a narrow one. The width is part of the row's name, which keeps the names
        // unique.
        for (const int width : {1366, 420}) {
            const QByteArray at = " at " + QByteArray::number(width);
            QTest::newRow("Return with a name saves" + at) << width << u"Keyed Soups"_s << int(Qt::Key_Return) << false << true;
            QTest::newRow("keypad Enter with a name saves" + at) << width << u"Keyed Soups"_s << int(Qt::Key_Enter) << false << true;
            QTest::newRow("Return with nothing typed stays" + at) << width << QString() << int(Qt::Key_Return) << true << false;
            QTest::newRow("Escape keeps what was typed" + at) << width << u"Keyed Soups"_s << int(Qt::Key_Escape) << true << false;
            QTest::newRow("Escape with nothing typed closes" + at) << width << QString() << int(Qt::Key_Escape) << false << false;
        }
    }

    void categoryEditorKeys()
    {
        QFETCH(int, width);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(bool, staysOpen);
        QFETCH(bool, saved);
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()), {width, 768});
        await(c().future(managedCategoriesProvider));
        auto run = page->showCategoryDialog();
        QTRY_VERIFY(field(u"categoryNameField"_s));
        QLineEdit *name = field(u"categoryNameField"_s);
        name->setFocus();
        // A name of its own in each row: the stand-in keeps earlier rows' saves.
        static int row = 0;
        // The counter is static and goes on over the data rows, so the names run "Keyed Soups 1",
        // "Keyed Soups 2" and so on. Rows that type nothing keep their empty text and do not move
        // the counter.
        if (!typed.isEmpty())
            typed += u" %1"_s.arg(++row);
        const auto named = [this, &typed] {
            // Asks the backend's database and not the page, so a category that exists only on the
            // terminal would not count as saved.
            return server().database().scalar(u"SELECT COUNT(*) FROM categories WHERE name = ?"_s, {typed}).toInt();
        };
        typeInto(name, typed);
        QTest::keyClick(name, Qt::Key(key));
        if (saved)
            QTRY_COMPARE(snack(), u"Category created successfully!"_s);
        if (staysOpen) {
            // Nothing is sent, and the editor waits with what was typed.
            QCoreApplication::processEvents();
            // Checked after the pending events ran, so an editor that the key had already told to
            // close would be gone by now.
            QVERIFY(findShown(u"categoryEditor"_s));
            QCOMPARE(field(u"categoryNameField"_s)->text(), typed);
        } else {
            QTRY_VERIFY(!findShown(u"categoryEditor"_s));
        }
        // One row for a save and none otherwise. More than one would mean that Return had answered
        // twice, once for the field and once for the button.
        if (!typed.isEmpty())
            QCOMPARE(named(), saved ? 1 : 0);
        if (staysOpen)
            click(u"cancelButton"_s, u"categoryEditor"_s);
    }

    void categoryEditsNeverMoveTheSlug()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()));
        const QList<JsonMap> rows = await(c().future(managedCategoriesProvider));
        auto run = page->showCategoryDialog(rows.first());
        QTRY_VERIFY(field(u"categoryNameField"_s));
        QCOMPARE(textOf(findShown(u"categoryEditor"_s), u"editorTitle"_s), u"Edit Category"_s);
        // Adds to the existing name, since the cursor is at the end. For a new category this would
        // move the slug; for a stored one the slug must stay, because it is already in use.
        typeInto(field(u"categoryNameField"_s), u" Special"_s);
        QCOMPARE(field(u"categorySlugField"_s)->text(), rows.first().value(u"slug"_s).toString());
        click(u"cancelButton"_s, u"categoryEditor"_s);
    }

    // The editor stays open (saving) until the backend answered, closes on
    // success with the invalidations of the POS menu, and keeps what was typed
    // when the save fails.
    void categoryEditorStaysOpenUntilSaved()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()));
        await(c().future(managedCategoriesProvider));
        ReloadCounter reloads;
        reloads.track(c(), managedCategoriesProvider, u"managed categories"_s);
        reloads.track(c(), categoriesProvider, u"pos categories"_s);
        reloads.track(c(), allMenuItemsProvider, u"pos menu"_s);
        // No category save should touch the tables, so they are tracked as a counter-check: their
        // name must be missing from the expected list below.
        reloads.track(c(), managedTablesProvider, u"managed tables"_s);
        await(c().future(categoriesProvider));
        await(c().future(allMenuItemsProvider));
        await(c().future(managedTablesProvider));
        // Forgets the first loads awaited above, so that only reloads set off by the saves are
        // counted from here on.
        reloads.reset();

        server().addFault(fault(u"POST"_s, u"^/api/categories$"_s, 422, "{\"success\":false,\"message\":\"Name already taken\"}"));
        auto run = page->showCategoryDialog();
        QTRY_VERIFY(field(u"categoryNameField"_s));
        typeInto(field(u"categoryNameField"_s), u"Desserts"_s);
        click(u"saveButton"_s, u"categoryEditor"_s);
        QTRY_COMPARE(snack(), u"Error saving category: Name already taken"_s);
        QCOMPARE(SnackBar::currentKind(m_window.get()), SnackKind::Failure);
        QVERIFY(findShown(u"categoryEditor"_s));
        // The refused save must leave both fields as they were, so the second click on "Save"
        // below can send the same category without any typing.
        QCOMPARE(field(u"categoryNameField"_s)->text(), u"Desserts"_s);
        QCOMPARE(field(u"categorySlugField"_s)->text(), u"desserts"_s);
        // A failed save changed nothing, so no list may be read again because of it.
        QVERIFY(reloads.reloaded().isEmpty());

        // Built by hand because fault() has no delay. No status is set, so after 400 ms the
        // request is answered as usual, which leaves time to look at the editor while it is
        // saving.
        FaultRule slow;
        slow.method = u"POST"_s;
        slow.path = QRegularExpression(u"^/api/categories$"_s);
        slow.delay = std::chrono::milliseconds(400);
        slow.times = 1;
        server().addFault(slow);
        click(u"saveButton"_s, u"categoryEditor"_s);
        auto *save = findShown(u"categoryEditor"_s)->findChild<QAbstractButton *>(u"saveButton"_s);
        // The button is off while the save is under way, which keeps a second click from sending
        // the category twice.
        QTRY_VERIFY(!save->isEnabled());
        QVERIFY(findShown(u"categoryEditor"_s));
        QTRY_COMPARE(snack(), u"Category created successfully!"_s);
        // Not waited for: by the time the success message is up, the editor must already be
        // closed.
        QVERIFY(!findShown(u"categoryEditor"_s));
        QCOMPARE(SnackBar::currentKind(m_window.get()), SnackKind::Success);
        // The full list is compared, so a missing reload fails as much as a needless one. The POS
        // categories and menu belong to it because they show the category names too.
        QTRY_COMPARE(reloads.reloaded(), (QStringList{u"managed categories"_s, u"pos categories"_s, u"pos menu"_s}));
        QTRY_VERIFY(labelsOf(page->cards(), u"categoryName"_s).contains(u"Desserts"_s));
    }

    void categoryDeleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << u"cancelButton"_s;
        QTest::newRow("escape") << QString();
        QTest::newRow("delete") << u"confirmButton"_s;
    }

    void categoryDeleteAsksFirst()
    {
        QFETCH(QString, answer);
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()));
        await(c().future(managedCategoriesProvider));
        auto service = c().read(managedCategoriesServiceProvider);
        // The row's name becomes part of the category, as in "Seasonal cancel", so the rows of
        // this test do not find each other's categories in the shared backend.
        const QString name = u"Seasonal "_s + QString::fromLatin1(QTest::currentDataTag());
        JsonMap body;
        body.insert(u"name"_s, name);
        body.insert(u"slug"_s, CatalogueRows::toSlug(name));
        await(service->createCategory(body));
        // The category was made through the service and not through the page's editor, so the list
        // has to be told to read again.
        c().invalidate(managedCategoriesProvider);
        QTRY_VERIFY(labelsOf(page->cards(), u"categoryName"_s).contains(name));
        const qint64 id = categoryCardId(page, name);
        auto run = page->deleteCategory(id);
        QTRY_VERIFY(findShown<QDialog>(u"confirmDialog"_s));
        QDialog *dialog = findShown<QDialog>(u"confirmDialog"_s);
        QCOMPARE(textOf(dialog, u"confirmTitle"_s), u"Delete Category?"_s);
        QCOMPARE(textOf(dialog, u"confirmMessage"_s), u"Are you sure you want to delete this category? This will affect all associated menu items."_s);
        // The row without a button name stands for Escape, which has to count as a refusal just
        // like "Cancel".
        if (answer.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(answer), Qt::LeftButton);
        QTRY_VERIFY(!findShown<QDialog>(u"confirmDialog"_s));
        if (answer == u"confirmButton"_s) {
            QTRY_COMPARE(snack(), u"Category deleted"_s);
            QCOMPARE(SnackBar::currentKind(m_window.get()), SnackKind::Deletion);
            QTRY_VERIFY(!labelsOf(page->cards(), u"categoryName"_s).contains(name));
        } else {
            // Gives a delete that was started in spite of the answer the chance to show itself
            // before the message and the card are checked.
            QCoreApplication::processEvents();
            QVERIFY(snack().isEmpty());
            QVERIFY(labelsOf(page->cards(), u"categoryName"_s).contains(name));
        }
        // The page may go as soon as the question was answered.
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // A delete says "... deleted" only when the backend was told or will be
    // (sent now, or queued while offline). A category made on this terminal
    // whose create never reached the backend (still waiting, or refused by
    // the replay) is only removed here, and the page says that instead.
    void deleteSaysWhetherTheServerWasTold_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("message");
        const QString deleted = u"Category deleted"_s;
        const QString neverSent = u"Category removed before it was ever sent to the server"_s;
        QTest::newRow("on the server, online") << u"server"_s << deleted;
        QTest::newRow("on the server, offline (queued)") << u"queued"_s << deleted;
        QTest::newRow("made offline, create waiting") << u"waiting"_s << neverSent;
        QTest::newRow("made offline, create refused") << u"refused"_s << neverSent;
    }

    void deleteSaysWhetherTheServerWasTold()
    {
        QFETCH(QString, row);
        QFETCH(QString, message);
        signIn(demo::ManagerEmail);
        auto *page = show(new CategoryManagementView(c()));
        await(c().future(managedCategoriesProvider));
        auto service = c().read(managedCategoriesServiceProvider);
        const QString name = u"Pop-up "_s + row;
        const JsonMap body{{u"name"_s, name}, {u"slug"_s, CatalogueRows::toSlug(name)}};
        const bool madeOffline = row == u"waiting"_s || row == u"refused"_s;
        // The backend is stopped before the create, so the category gets a temporary id and its
        // create waits in the queue.
        if (madeOffline)
            server().stop();
        await(service->createCategory(body));
        c().invalidate(managedCategoriesProvider);
        QTRY_VERIFY(labelsOf(page->cards(), u"categoryName"_s).contains(name));
        const qint64 id = categoryCardId(page, name);
        // Here the category was created on the backend first and only the delete meets a stopped
        // one, so the delete itself has to wait in the queue.
        if (row == u"queued"_s)
            server().stop();
        if (row == u"refused"_s) {
            // The card was shown before the sync ran; the replay refuses its create.
            QVERIFY(server().start());
            server().addFault(fault(u"POST"_s, u"^/api/categories$"_s, 422, "{\"success\":false,\"message\":\"The name has already been taken.\"}"));
            m_terminal->runSync();
            const QList<OfflineQueuedMutation> queued = m_terminal->store()->getActiveMutations(m_terminal->user().id);
            QCOMPARE(queued.size(), 1);
            // A refused create is not dropped. It stays among the active entries as "blocked", so
            // the delete below also has this entry to clear away.
            QCOMPARE(queued.first().status, u"blocked"_s);
        }
        // A negative id marks a row the backend has not numbered. The refused create keeps its
        // negative id although the backend is running again, so two of the four rows are negative.
        QCOMPARE(id < 0, madeOffline);
        // The create and the sync are dropped from the record, so that the requests counted below
        // belong to the delete.
        server().clearRequests();
        auto run = page->deleteCategory(id);
        QTRY_VERIFY(findShown<QDialog>(u"confirmDialog"_s));
        click(u"confirmButton"_s, u"confirmDialog"_s);
        QTRY_COMPARE(snack(), message);
        QCOMPARE(SnackBar::currentKind(m_window.get()), SnackKind::Deletion);
        QTRY_VERIFY(!labelsOf(page->cards(), u"categoryName"_s).contains(name));
        const QList<OfflineQueuedMutation> queued = m_terminal->store()->getActiveMutations(m_terminal->user().id);
        // Only the delete of a category the backend knows is left waiting. For a category that was
        // never sent, its own create is removed from the queue as well, which leaves nothing to
        // replay.
        QCOMPARE(queued.size(), row == u"queued"_s ? 1 : 0);
        qsizetype deletes = 0;
        for (const RecordedRequest &request : server().requests())
            deletes += request.method == "DELETE" ? 1 : 0;
        // A DELETE goes out only for a category that is on a running backend. In the "refused" row
        // the backend runs too, yet it must not be asked to delete something it never stored.
        QCOMPARE(deletes, row == u"server"_s ? 1 : 0);
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // ------------------------------------------------------------ taxes

    void taxSubtitles_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("status");
        QTest::newRow("fixed, exclusive") << u"{\"rate\":50,\"type\":\"fixed\",\"is_active\":true}"_s << u"50 • Exclusive"_s << u"ACTIVE"_s;
        // A rate that arrives as text is shown as it is written, so "18.00" keeps its two
        // decimals. The percent sign comes from the type, and a fixed rate has none.
        QTest::newRow("percentage as text") << u"{\"rate\":\"18.00\",\"type\":\"percentage\",\"is_active\":0}"_s << u"18.00% • Exclusive"_s << u"INACTIVE"_s;
        QTest::newRow("flags as numbers") << u"{\"rate\":5,\"type\":\"percentage\",\"is_active\":1,\"is_inclusive\":1}"_s << u"5% • Inclusive"_s << u"ACTIVE"_s;
        // The number 1 in the row above switches to "Inclusive", but the text "1" here does not. A
        // missing flag reads as "Exclusive".
        QTest::newRow("flag as text") << u"{\"rate\":5,\"type\":\"percentage\",\"is_active\":\"true\",\"is_inclusive\":\"1\"}"_s << u"5% • Exclusive"_s << u"INACTIVE"_s;
    }

    void taxSubtitles()
    {
        QFETCH(QString, row);
        QFETCH(QString, subtitle);
        QFETCH(QString, status);
        // Parsed from JSON text so that numbers, booleans and strings reach subtitle() with the
        // types a backend's answer would give them. The function is static and needs neither a
        // page nor a sign-in.
        const JsonMap rule = Json::parseMap(row.toUtf8());
        QCOMPARE(TaxManagementView::subtitle(rule), subtitle);
        Q_UNUSED(status);
    }

    void taxPageAndEditor_data() { addLooks(); }

    void taxPageAndEditor()
    {
        const Look look = startLook(demo::AdminEmail);
        auto *page = show(new TaxManagementView(c()), look.size);
        const QList<JsonMap> rows = await(c().future(managedTaxesProvider));
        checkList(page, rows.size(), u"taxes"_s, look);
        if (QTest::currentTestFailed())
            return;

        auto run = page->showTaxDialog();
        QTRY_VERIFY(field(u"taxRateField"_s));
        QWidget *editor = findShown(u"taxEditor"_s);
        // A new rule: empty rate, percentage, exclusive, active.
        QCOMPARE(textOf(editor, u"editorTitle"_s), u"Add Tax"_s);
        QCOMPARE(field(u"taxRateField"_s)->text(), QString());
        QCOMPARE(editor->findChild<QComboBox *>(u"taxTypeField"_s)->currentText(), u"PERCENTAGE"_s);
        QVERIFY(!editor->findChild<QCheckBox *>(u"inclusiveSwitch"_s)->isChecked());
        QVERIFY(editor->findChild<QCheckBox *>(u"activeSwitch"_s)->isChecked());
        QCOMPARE(editor->findChild<QAbstractButton *>(u"saveButton"_s)->text(), u"Create"_s);
        saveShot(findShown(u"taxEditorDialog"_s), u"tax_editor"_s + look.suffix);
        click(u"cancelButton"_s, u"taxEditor"_s);
        QTRY_VERIFY(!findShown(u"taxEditor"_s));
    }

    void taxRatesReadOrAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // empty: saved
        QTest::addColumn<double>("saved");
        // Both ways of writing a decimal are accepted: "12,5" is saved as 12.5.
        QTest::newRow("decimal comma") << u"12,5"_s << QString() << 12.5;
        QTest::newRow("blanks around") << u" 7.25 "_s << QString() << 7.25;
        QTest::newRow("letters") << u"abc"_s << u"Enter a valid rate."_s << 0.0;
        QTest::newRow("empty") << QString() << u"Enter a valid rate."_s << 0.0;
        QTest::newRow("negative") << u"-3"_s << u"Enter a valid rate."_s << 0.0;
    }

    void taxRatesReadOrAreRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(double, saved);
        signIn(demo::AdminEmail);
        auto quotes = std::make_shared<int>(0);
        // Replaces the cart's real quote with one that only counts, so the test can tell how often
        // a tax change makes the cart work out its price again.
        c().overrideWith(pricingQuoteProvider,
                         FutureProvider<PricingQuote>{"pricingQuoteProvider", [quotes](Ref) { return countedQuote(quotes); }, Keep::WhileWatched});
        QObject cart;
        // Stands for an open cart. The provider is kept only while something watches it, so
        // without this watcher no quote would be worked out after the save and the count would
        // stay at 0.
        c().watch(pricingQuoteProvider, &cart, [](const AsyncValue<PricingQuote> &) {});
        auto *page = show(new TaxManagementView(c()));
        await(c().future(managedTaxesProvider));
        ReloadCounter reloads;
        reloads.track(c(), managedTaxesProvider, u"managed taxes"_s);
        *quotes = 0;
        server().clearRequests();

        auto run = page->showTaxDialog();
        QTRY_VERIFY(field(u"taxRateField"_s));
        const QString name = u"Svc "_s + QString::fromLatin1(QTest::currentDataTag());
        // The blanks around the name are typed on purpose: a refused save must leave them in the
        // field, and a good one must store the name without them.
        typeInto(field(u"taxNameField"_s), u"  "_s + name + u"  "_s);
        field(u"taxRateField"_s)->setText(typed);
        click(u"saveButton"_s, u"taxEditor"_s);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(formMessage(), refusal);
            QVERIFY(findShown(u"taxEditor"_s));
            QCOMPARE(field(u"taxNameField"_s)->text(), u"  "_s + name + u"  "_s);
            QCoreApplication::processEvents();
            // Limited to the tax path, since this test only claims that no tax was written.
            verifyOnlyReads(u"/api/taxes"_s);
            QCOMPARE(*quotes, 0);
            click(u"cancelButton"_s, u"taxEditor"_s);
            return;
        }
        QTRY_COMPARE(snack(), u"Tax setting saved!"_s);
        const QList<JsonMap> taxes = await(c().future(managedTaxesProvider));
        bool found = false;
        for (const JsonMap &tax : taxes) {
            if (tax.value(u"name"_s).toString() == name) {
                // Without this flag a list that lacks the new tax would pass, because the
                // comparison inside the loop would never run.
                found = true;
                QCOMPARE(AppParser::toDouble(tax.value(u"rate"_s)), saved);
            }
        }
        QVERIFY(found);
        // Exactly one: the save has to renew the cart's price, but must not have it worked out
        // twice.
        QCOMPARE(*quotes, 1);
        QCOMPARE(reloads.reloaded(), QStringList{u"managed taxes"_s});
    }

    // ------------------------------------------------------------ tables

    void tablePageAndEditor_data() { addLooks(); }

    void tablePageAndEditor()
    {
        const Look look = startLook(demo::ManagerEmail);
        auto *page = show(new TableManagementView(c()), look.size);
        const QList<JsonMap> rows = await(c().future(managedTablesProvider));
        checkList(page, rows.size(), u"tables"_s, look);
        if (QTest::currentTestFailed())
            return;
        // The test looks at two widths only: 1366 gives five columns and 420 gives three.
        QCOMPARE(page->grid()->columns(), look.size.width >= 1366 ? 5 : 3);

        // The zones have to be loaded before the editor opens, since the checks below read its
        // zone list without waiting for it.
        await(c().future(pricingZonesProvider));
        auto run = page->showTableDialog();
        QTRY_VERIFY(field(u"tableCapacityField"_s));
        QCOMPARE(field(u"tableCapacityField"_s)->text(), u"4"_s);
        QWidget *editor = findShown(u"tableEditor"_s);
        QCOMPARE(textOf(editor, u"editorTitle"_s), u"Add Table"_s);
        auto *zones = editor->findChild<QComboBox *>(u"tablePricingZoneField"_s);
        QCOMPARE(zones->itemText(0), u"Standard Pricing"_s);
        // findText gives -1 for a missing entry and 0 would be "Standard Pricing", so only a
        // result above 0 means that the zone is listed.
        QVERIFY(zones->findText(u"Patio"_s) > 0);
        QTest::qWait(0);
        saveShot(m_window.get(), u"table_editor"_s + look.suffix);
        // The window is measured again with the editor open, because a form that is too tall must
        // scroll and not push the window larger.
        QCOMPARE(m_window->size(), QSize(look.size.width, look.size.height));
        click(u"closeButton"_s, u"tableEditor"_s);
        QTRY_VERIFY(!findShown(u"tableEditor"_s));
    }

    void tableSearchAndStickyStatus()
    {
        signIn(demo::ManagerEmail);
        auto service = c().read(managedTablesServiceProvider);
        JsonMap vip;
        vip.insert(u"table_number"_s, u"VIP1"_s);
        vip.insert(u"capacity"_s, 6);
        vip.insert(u"status"_s, u"Reserved"_s);
        vip.insert(u"shape"_s, u"round"_s);
        // Zone and pricing zone are sent as explicit nulls, so this table belongs to neither and
        // is found by its number or status alone.
        vip.insert(u"zone"_s, JsonValue(nullptr));
        vip.insert(u"pricing_zone_id"_s, JsonValue(nullptr));
        await(service->createTable(vip));
        auto *page = show(new TableManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        const int all = page->cards().size();
        // Matches "VIP1" in the middle and regardless of case. The result is compared at once,
        // without waiting, so the filter has to work on the rows already loaded.
        page->searchField()->setText(u"iP"_s);
        QCOMPARE(labelsOf(page->cards(), u"tableNumber"_s), QStringList{u"VIP1"_s});
        QCOMPARE(textOf(page->cards().first(), u"tableStatus"_s), u"RESERVED"_s);
        page->searchField()->setText(u"no such table"_s);
        QCOMPARE(page->listState(), ListState::Empty);
        QCOMPARE(textOf(page, u"emptyTitle"_s), u"No Tables Found"_s);
        page->searchField()->clear();
        QTest::mouseClick(page->chip(u"Reserved"_s), Qt::LeftButton);
        const QStringList reserved = labelsOf(page->cards(), u"tableNumber"_s);
        // The seeded tables may contain reserved ones too, so the test asks that VIP1 is among the
        // result and that the result is smaller than the whole list, but not that it stands alone.
        QVERIFY(reserved.contains(u"VIP1"_s));
        QVERIFY(reserved.size() < all);
        for (QWidget *card : page->cards())
            QCOMPARE(textOf(card, u"tableStatus"_s), u"RESERVED"_s);

        // A page made anew starts with an empty search but the same status.
        auto *again = show(new TableManagementView(c()));
        QTRY_COMPARE(again->listState(), ListState::Data);
        QVERIFY(again->searchField()->text().isEmpty());
        QVERIFY(again->chip(u"Reserved"_s)->property("chipSelected").toBool());
        QCOMPARE(labelsOf(again->cards(), u"tableNumber"_s), reserved);
        // Returning to "All" must bring back the count taken before any filter was set.
        QTest::mouseClick(again->chip(u"All"_s), Qt::LeftButton);
        QCOMPARE(again->cards().size(), all);
    }

    void tableCapacityReadsOrIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("zero") << u"0"_s << true;
        QTest::newRow("negative") << u"-2"_s << true;
        QTest::newRow("decimal") << u"4.5"_s << true;
        QTest::newRow("letters") << u"four"_s << true;
        QTest::newRow("empty") << QString() << true;
        // Blanks around the number are ignored, so this is read as 2 and saved.
        QTest::newRow("two") << u" 2 "_s << false;
    }

    void tableCapacityReadsOrIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        signIn(demo::ManagerEmail);
        auto *page = show(new TableManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        // The page's own first reads are over, so the record starts empty for the editor's save.
        server().clearRequests();
        auto run = page->showTableDialog();
        QTRY_VERIFY(field(u"tableNumberField"_s));
        typeInto(field(u"tableNumberField"_s), u"T99"_s);
        field(u"tableCapacityField"_s)->setText(typed);
        click(u"saveButton"_s, u"tableEditor"_s);
        if (refused) {
            QTRY_COMPARE(formMessage(), u"Enter a capacity of at least 1."_s);
            QVERIFY(findShown(u"tableEditor"_s));
            QCOMPARE(field(u"tableNumberField"_s)->text(), u"T99"_s);
            verifyOnlyReads();
            click(u"cancelButton"_s, u"tableEditor"_s);
            return;
        }
        QTRY_COMPARE(snack(), u"Table created!"_s);
        QTRY_VERIFY(labelsOf(page->cards(), u"tableNumber"_s).contains(u"T99"_s));
    }

    // With the stand-in stopped a table saved with a zone shows at once, and
    // the POS floor groups it under that zone's name.
    void tableSavedOfflineReachesTheFloor()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new TableManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        await(c().future(pricingZonesProvider));
        // The POS floor is open beside the page.
        QObject floorView;
        // Watches the floor's provider as an open floor would, so a reload that the save sets off
        // really runs.
        c().watch(tablesProvider, &floorView, [](const AsyncValue<QList<RestaurantTable>> &) {});
        // Awaited while the backend still answers, so the terminal has the floor's tables before
        // it goes offline.
        await(c().future(tablesProvider));
        server().stop();
        auto run = page->showTableDialog();
        QTRY_VERIFY(field(u"tableNumberField"_s));
        typeInto(field(u"tableNumberField"_s), u"P9"_s);
        auto *zones = findShown(u"tableEditor"_s)->findChild<QComboBox *>(u"tablePricingZoneField"_s);
        QVERIFY(zones->findText(u"Patio"_s) > 0);
        zones->setCurrentIndex(zones->findText(u"Patio"_s));
        // Changing the index from code does not emit activated(), which QComboBox sends only for a
        // user's choice. It is emitted by hand so that an editor listening to that signal takes
        // the zone over.
        Q_EMIT zones->activated(zones->currentIndex());
        click(u"saveButton"_s, u"tableEditor"_s);
        QTRY_COMPARE(snack(), u"Table created!"_s);
        QTRY_VERIFY(labelsOf(page->cards(), u"tableNumber"_s).contains(u"P9"_s));
        bool onFloor = false;
        QTRY_VERIFY([&] {
            const AsyncValue<QList<RestaurantTable>> floor = c().read(tablesProvider);
            for (const RestaurantTable &table : floor.data.value_or(QList<RestaurantTable>{})) {
                // The zone is tested for presence before its name is read, as a table without a
                // zone has none. The name has to be there although only the zone's id could have
                // been chosen in the editor.
                if (table.tableNumber == u"P9"_s && table.pricingZone && table.pricingZone->name == u"Patio"_s)
                    onFloor = true;
            }
            return onFloor;
        }());
    }

    // A table made offline whose QR codes were made offline too: deleting
    // the table before any was sent takes the codes with it, and the page
    // names what went beside saying nothing was sent.
    void deletingANewTableSaysWhatWentWithIt_data()
    {
        QTest::addColumn<int>("codes");
        QTest::addColumn<QString>("said");
        QTest::newRow("its QR code") << 1 << u"Table removed before it was ever sent to the server, with its QR code"_s;
        QTest::newRow("its two QR codes") << 2 << u"Table removed before it was ever sent to the server, with its 2 QR codes"_s;
    }

    void deletingANewTableSaysWhatWentWithIt()
    {
        QFETCH(int, codes);
        QFETCH(QString, said);
        signIn(demo::ManagerEmail);
        auto *page = show(new TableManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        server().stop();
        await(c().read(managedTablesServiceProvider)->createTable(JsonMap{{u"table_number"_s, u"N1"_s}, {u"capacity"_s, 2}}));
        qint64 id = 0;
        // The table was made through the service, so the next read has to be asked for; otherwise
        // the await below would return the list from before.
        c().invalidate(managedTablesProvider);
        // Takes the id of the row numbered "N1" and leaves it unchanged for the others. If the
        // table is missing it stays 0, which the check below refuses.
        for (const JsonMap &row : await(c().future(managedTablesProvider)))
            id = row.value(u"table_number"_s) == JsonValue(u"N1"_s) ? row.value(u"id"_s).toInteger() : id;
        QVERIFY(id < 0);
        // The codes are made for the table's temporary id, which ties them to a table the backend
        // has never seen.
        for (int i = 0; i < codes; ++i)
            await(c().read(qrCodesServiceProvider)->generateQR(id, u"N1"_s));
        QTRY_VERIFY(labelsOf(page->cards(), u"tableNumber"_s).contains(u"N1"_s));

        auto run = page->deleteTable(id);
        QTRY_VERIFY(findShown<QDialog>(u"confirmDialog"_s));
        click(u"confirmButton"_s, u"confirmDialog"_s);
        QTRY_COMPARE(snack(), said);
        QTRY_VERIFY(!labelsOf(page->cards(), u"tableNumber"_s).contains(u"N1"_s));
        // The table's create and those of its codes are all gone. One left behind would later ask
        // the backend for a QR code of a table that does not exist.
        QCOMPARE(m_terminal->store()->getActiveMutations(m_terminal->user().id).size(), 0);
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // What a page says of a row it deleted before it was sent, by what went
    // with it: the first kind as the row's own, counted from two, the kinds
    // that follow counted.
    void deletedMessageNamesWhatWentWithIt_data()
    {
        QTest::addColumn<QStringList>("went");
        QTest::addColumn<QString>("said");
        const QString removed = u"Table removed before it was ever sent to the server"_s;
        QTest::newRow("nothing") << QStringList() << removed;
        QTest::newRow("one") << QStringList{u"QR code"_s} << removed + u", with its QR code"_s;
        // The first kind is spoken of as the row's own, "its QR code", when there is one of it.
        // Every kind after it carries a number, even a single one: "1 recipe".
        QTest::newRow("one and another") << QStringList{u"QR code"_s, u"recipe"_s} << removed + u", with its QR code and 1 recipe"_s;
        // Equal entries are counted together and the kinds keep the order in which they first
        // appear: two, one and two make "its 2 QR codes, 1 recipe and 2 wastage entries".
        QTest::newRow("three kinds") << QStringList{u"QR code"_s, u"QR code"_s, u"recipe"_s, u"wastage entry"_s, u"wastage entry"_s}
                                     << removed + u", with its 2 QR codes, 1 recipe and 2 wastage entries"_s;
        // Plurals are formed from the word itself: "category" becomes "categories" and "tax"
        // becomes "taxes", not "categorys" and "taxs".
        QTest::newRow("made of words") << QStringList{u"category"_s, u"category"_s, u"tax"_s, u"tax"_s}
                                       << removed + u", with its 2 categories and 2 taxes"_s;
    }

    void deletedMessageNamesWhatWentWithIt()
    {
        QFETCH(QStringList, went);
        QFETCH(QString, said);
        QCOMPARE(deletedMessage(RowDeletion{RowDeletion::NeverSent, went}, u"Table deleted"_s, u"Table"_s), said);
        // A delete that is queued will reach the backend, so the plain message is used and the
        // list of what went with the row is left out.
        QCOMPARE(deletedMessage(RowDeletion{RowDeletion::Queued, went}, u"Table deleted"_s, u"Table"_s), u"Table deleted"_s);
    }

    // ------------------------------------------------------------ menu items

    void menuPageLooks_data() { addLooks(); }

    void menuPageLooks()
    {
        const Look look = startLook(demo::ManagerEmail);
        const int width = look.size.width;
        auto *page = show(new MenuItemManagementView(c()), look.size);
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        // The chips are made from the categories, so these have to be loaded before the chips are
        // checked and the screenshot is taken.
        await(c().future(managedCategoriesProvider));
        checkList(page, rows.size(), u"menu_items"_s, look);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page->showsGrid(), width >= 850);
        // Three steps: four columns from 1100, three from 850, and one below that, where the page
        // shows a list. The two widths used here reach the first and the last.
        QCOMPARE(page->grid()->columns(), width >= 1100 ? 4 : (width >= 850 ? 3 : 1));
        QCOMPARE(page->chips().first()->text(), u"All"_s);
        QVERIFY(page->chips().first()->property("chipSelected").toBool());
        // Wider chips (the system font, more categories) make the row scroll
        // sideways: its bar must not cover them.
        QTRY_COMPARE(chipCutOff(page->chips()), QString());

        auto run = page->showMenuItemDialog(rows.first());
        QTRY_VERIFY(page->editor());
        // Opens the section with one more option, so the editor is pictured at its fullest, which
        // is the case most likely to force the window larger.
        page->editor()->variationsSwitch()->setChecked(true);
        page->editor()->addVariation();
        QTest::qWait(0);
        saveShot(m_window.get(), u"menu_item_editor"_s + look.suffix);
        QCOMPARE(m_window->size(), QSize(width, look.size.height));
        QTest::mouseClick(page->editor()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->editor());
    }

    void menuSearchAndStickyCategory()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        const QList<JsonMap> categories = await(c().future(managedCategoriesProvider));
        QTRY_COMPARE(page->listState(), ListState::Data);
        // One chip per category and "All" in front of them, so the chip of category n has index n
        // + 1.
        QTRY_COMPARE(page->chips().size(), categories.size() + 1);
        const QString first = rows.first().value(u"name"_s).toString();
        page->searchField()->setText(first.toUpper());
        QVERIFY(labelsOf(page->cards(), u"itemName"_s).contains(first));
        // The search text is not trimmed: with a blank added at the end, the item's own name no
        // longer contains it.
        page->searchField()->setText(first + u" "_s);
        QVERIFY(!labelsOf(page->cards(), u"itemName"_s).contains(first));
        page->searchField()->setText(u"zzz no such dish"_s);
        QCOMPARE(page->listState(), ListState::Empty);
        QCOMPARE(textOf(page, u"emptyTitle"_s), u"No Menu Items Found"_s);
        page->searchField()->clear();

        // Choosing a category narrows the list; the choice outlives the page.
        const qint64 categoryId = categories.first().value(u"id"_s).toInteger();
        QTest::mouseClick(page->chips().at(1), Qt::LeftButton);
        // Each card is traced back to its row by id, and the row's category is compared. A card
        // without a matching row leaves the flag false and fails too.
        for (QWidget *card : page->cards()) {
            bool inCategory = false;
            for (const JsonMap &row : rows) {
                if (row.value(u"id"_s).toInteger() == card->property("rowId").toLongLong())
                    inCategory = row.value(u"category_id"_s).toInteger() == categoryId;
            }
            QVERIFY(inCategory);
        }
        auto *again = show(new MenuItemManagementView(c()));
        QTRY_COMPARE(again->chips().size(), categories.size() + 1);
        QVERIFY(again->chips().at(1)->property("chipSelected").toBool());
        QVERIFY(!again->chips().at(0)->property("chipSelected").toBool());
        QTest::mouseClick(again->chips().at(0), Qt::LeftButton);
        // Choosing "All" again has to bring back every row, whatever category the earlier page
        // left chosen.
        QTRY_COMPARE(again->cards().size(), rows.size());
    }

    void menuRightsGateTheControls()
    {
        signIn(demo::WaiterEmail);
        auto *page = show(new MenuItemManagementView(c()));
        QTRY_COMPARE(page->listState(), ListState::Data);
        QVERIFY(!page->addButton()->isVisible());
        for (QWidget *card : page->cards())
            QVERIFY(!card->findChild<QWidget *>(u"editButton"_s));
        // Calls the page directly, past the hidden button, so the right has to be checked where
        // the editor is opened and not only where the button is drawn.
        auto run = page->showMenuItemDialog();
        QTRY_COMPARE(snack(), u"You do not have permission to manage menu items."_s);
        QVERIFY(!page->editor());
        // The same for deleting: the refusal has to come from the method itself, since a waiter's
        // card offers no button to reach it.
        auto removal = page->deleteMenuItem(page->cards().first()->property("rowId").toLongLong());
        QTRY_COMPARE(snack(), u"You do not have permission to delete menu items."_s);
        QCOMPARE(SnackBar::currentKind(m_window.get()), SnackKind::Failure);
    }

    void menuEditorDefaults()
    {
        // await() can throw when a read fails or takes too long. Caught here, the exception fails
        // this one test with its message instead of leaving the slot.
        try {
            menuEditorDefaultsBody();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

private:
    // Kept in a plain private section so that Qt Test does not run it a second time on its own. A
    // failing check returns from here, and the slot that called it has nothing left to do.
    void menuEditorDefaultsBody()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        await(c().future(managedCategoriesProvider));
        auto run = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        QCOMPARE(editor->prepEdit()->text(), u"15"_s);
        QVERIFY(editor->availableSwitch()->isChecked());
        QVERIFY(!editor->addonSwitch()->isChecked());
        QVERIFY(!editor->variationsSwitch()->isChecked());
        // No category is chosen beforehand; -1 is a combo box without a selection. A preselected
        // first entry would put items into it by oversight.
        QCOMPARE(editor->categoryBox()->currentIndex(), -1);
        QVERIFY(editor->variations().isEmpty());
        QVERIFY(!editor->variationSection()->isVisible());
        QCOMPARE(editor->saveButton()->text(), u"Create Item"_s);
        QCOMPARE(editor->pickImageButton()->text(), u"Pick Image"_s);
        // Confirming without a name or a category closes and saves nothing.
        server().clearRequests();
        // Blanks alone do not count as a name, so the editor treats this like an empty field: it
        // closes without a message.
        typeInto(editor->nameEdit(), u"   "_s);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->editor());
        QVERIFY(snack().isEmpty());

        // A changed copy of a stored row, never saved. It brings together a price with one
        // decimal, shown as "99.50", a missing preparation time, which falls back to 15, and an
        // item that is not available.
        JsonMap row = rows.first();
        row.insert(u"price"_s, 99.5);
        row.remove(u"prep_time_minutes"_s);
        row.insert(u"is_available"_s, false);
        auto edit = page->showMenuItemDialog(row);
        QTRY_VERIFY(page->editor());
        editor = page->editor();
        QCOMPARE(editor->priceEdit()->text(), u"99.50"_s);
        QCOMPARE(editor->prepEdit()->text(), u"15"_s);
        QVERIFY(!editor->availableSwitch()->isChecked());
        QCOMPARE(editor->saveButton()->text(), u"Save Details"_s);
        QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->editor());
    }

private Q_SLOTS:
    // Typed text stays with its variation as rows around it come and go; the
    // section keeps its rows while hidden.
    void variationRowsKeepTypedText()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        auto run = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        editor->variationsSwitch()->setChecked(true);
        QVERIFY(editor->variationSection()->isVisible());
        QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
        QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
        QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
        QCOMPARE(editor->variations().size(), 3);
        // The order counts from 0, so the second of three options has 1.
        QCOMPARE(editor->variations().at(1).sortOrder, 1);
        QVERIFY(editor->variations().at(0).isAvailable);
        // Keys name a variation for as long as it exists, while its position shifts when a row
        // before it is removed. The checks below hold on to the key and look up the position anew.
        const QStringList keys = editor->variationKeys();
        QCOMPARE(editor->variationPriceEdit(keys.at(0))->text(), QString());
        typeInto(editor->variationNameEdit(keys.at(2)), u"Family"_s);
        typeInto(editor->variationPriceEdit(keys.at(2)), u"12a"_s);
        // "12a" cannot be read as a number, so the variation's price is 0 for now, but the field
        // must go on showing what was typed so that the user can correct it.
        QCOMPARE(editor->variations().at(2).price, 0.0);
        // Removes the row in front, so "Family" moves from position 2 to position 1. A form that
        // tied its fields to positions would now show the wrong text.
        QTest::mouseClick(editor->removeVariationButton(keys.at(0)), Qt::LeftButton);
        QCOMPARE(editor->variations().size(), 2);
        QCOMPARE(editor->variations().at(1).name, u"Family"_s);
        QCOMPARE(editor->variationNameEdit(keys.at(2))->text(), u"Family"_s);
        QCOMPARE(editor->variationPriceEdit(keys.at(2))->text(), u"12a"_s);
        // The switch only hides the section. Turning it off by mistake must not cost the user the
        // options already typed.
        editor->variationsSwitch()->setChecked(false);
        QVERIFY(!editor->variationSection()->isVisible());
        editor->variationsSwitch()->setChecked(true);
        QCOMPARE(editor->variations().size(), 2);
        QCOMPARE(editor->variationNameEdit(keys.at(2))->text(), u"Family"_s);
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    }

    void menuNumbersReadOrAreRefused_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("prep");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("letters in the price") << u"12a"_s << u"15"_s << u"Enter a valid price."_s;
        QTest::newRow("empty price") << QString() << u"15"_s << u"Enter a valid price."_s;
        // The price in this row is valid, so the refusal must come from the preparation time: 20.5
        // is not rounded to whole minutes.
        QTest::newRow("fraction of a minute") << u"10"_s << u"20.5"_s << u"Enter the preparation time in whole minutes."_s;
        QTest::newRow("decimal comma") << u"12,5"_s << u"20"_s << QString();
    }

    void menuNumbersReadOrAreRefused()
    {
        QFETCH(QString, price);
        QFETCH(QString, prep);
        QFETCH(QString, refusal);
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        await(c().future(managedMenuItemsProvider));
        // Both lists are loaded by now, so what is recorded from here on comes from the editor.
        server().clearRequests();
        auto run = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        typeInto(editor->nameEdit(), u"Kesar Lassi"_s);
        editor->categoryBox()->setCurrentIndex(0);
        editor->priceEdit()->setText(price);
        editor->prepEdit()->setText(prep);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(formMessage(), refusal);
            QVERIFY(page->editor());
            // The editor pointer is still valid because a refusal keeps the same editor open, with
            // the name as it was typed.
            QCOMPARE(editor->nameEdit()->text(), u"Kesar Lassi"_s);
            verifyOnlyReads();
            QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
            return;
        }
        QTRY_COMPARE(snack(), u"Menu item created!"_s);
        const QList<JsonMap> items = await(c().future(managedMenuItemsProvider));
        bool found = false;
        for (const JsonMap &item : items) {
            if (item.value(u"name"_s).toString() == u"Kesar Lassi"_s) {
                found = true;
                // The comma is read as a decimal point, so "12,5" must arrive as 12.5 and not as
                // 125 or 12. The slug below was made from the name alone.
                QCOMPARE(AppParser::toDouble(item.value(u"price"_s)), 12.5);
                QCOMPARE(item.value(u"slug"_s).toString(), u"kesar-lassi"_s);
            }
        }
        QVERIFY(found);
    }

    // An item whose category is not among those loaded (the list failed to
    // load here) keeps its category: shown by name, and saved with it.
    void menuEditorKeepsACategoryNotInTheList()
    {
        signIn(demo::ManagerEmail);
        // The pattern has no closing "$" and the count is -1, so the categories stay out of reach
        // for the rest of the test, also when the page asks again.
        server().addFault(fault(u"GET"_s, u"^/api/categories"_s, 500, "{\"success\":false,\"message\":\"Down\"}", -1));
        auto *page = show(new MenuItemManagementView(c()));
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        // Waits for the failed read to end. Opened earlier, the editor would be tested against a
        // list that is still loading, not against one that is missing.
        QTRY_VERIFY(!c().read(managedCategoriesProvider).loading);
        QVERIFY(c().read(managedCategoriesProvider).data.value_or(QList<JsonMap>{}).isEmpty());
        JsonMap row = rows.first();
        const qint64 itemId = row.value(u"id"_s).toInteger();
        const qint64 categoryId = row.value(u"category_id"_s).toInteger();
        // The item's row carries its category as an object of its own, and that is the only place
        // left from which the name can come.
        const QString categoryName = row.value(u"category"_s).toMap().value(u"name"_s).toString();
        QVERIFY(!categoryName.isEmpty());
        server().clearRequests();

        auto run = page->showMenuItemDialog(row);
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        QCOMPARE(editor->categoryBox()->currentText(), categoryName);
        editor->nameEdit()->setText(u"Paneer Tikka Platter"_s);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item updated!"_s, 20000);
        QVERIFY(!page->editor());
        QCOMPARE(server().database().scalar(u"SELECT name FROM menu_items WHERE id = ?"_s, {itemId}).toString(), u"Paneer Tikka Platter"_s);
        // The name was changed and the category was not, so the stored id must be the one from
        // before. An editor that saved an empty selection would have cleared it.
        QCOMPARE(server().database().scalar(u"SELECT category_id FROM menu_items WHERE id = ?"_s, {itemId}).toLongLong(), categoryId);
    }

    // The backend drops a deleted category from its items: such an item's
    // edit asks for a category instead of closing unsaved, then saves.
    void menuEditorAsksForTheCategoryAnItemLost()
    {
        signIn(demo::ManagerEmail);
        const qint64 itemId = await(c().future(managedMenuItemsProvider)).last().value(u"id"_s).toInteger();
        // Written straight into the database to reach the state that a deleted category leaves
        // behind. No service took part, so the provider is told to read again afterwards.
        server().database().exec(u"UPDATE menu_items SET category_id = NULL WHERE id = ?"_s, {itemId});
        c().invalidate(managedMenuItemsProvider);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        const QList<JsonMap> rows = await(c().future(managedMenuItemsProvider));
        JsonMap row;
        for (const JsonMap &candidate : rows) {
            if (candidate.value(u"id"_s).toInteger() == itemId)
                row = candidate;
        }
        // Guards the lookup: without the item, showMenuItemDialog would get an empty row and the
        // test would go on with the wrong editor.
        QVERIFY(!row.isEmpty());
        server().clearRequests();

        auto run = page->showMenuItemDialog(row);
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        QCOMPARE(editor->categoryBox()->currentIndex(), -1);
        editor->nameEdit()->setText(u"Renamed While Uncategorised"_s);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // A new item without a category closes quietly, as menuEditorDefaults shows. An edit of a
        // stored item must not, or the new name would be lost without a word.
        QTRY_COMPARE(formMessage(), u"Choose a category for this item."_s);
        QVERIFY(page->editor());
        verifyOnlyReads();

        // Choosing a category in the same editor is enough to save; the name typed before the
        // refusal goes out with it.
        editor->categoryBox()->setCurrentIndex(0);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item updated!"_s, 20000);
        QCOMPARE(server().database().scalar(u"SELECT name FROM menu_items WHERE id = ?"_s, {itemId}).toString(), u"Renamed While Uncategorised"_s);
        QVERIFY(!server().database().scalar(u"SELECT category_id FROM menu_items WHERE id = ?"_s, {itemId}).isNull());
    }

    // A variation priced 0 is saved, opens showing its price, and saves
    // again untouched; the main price field, disabled while variations price
    // the item, never blocks whatever it holds.
    void zeroPricedVariationSavesAgain()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        await(c().future(managedMenuItemsProvider));
        auto create = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        typeInto(editor->nameEdit(), u"Water Bottle"_s);
        editor->categoryBox()->setCurrentIndex(0);
        // Text that would be refused in a plain item. Once variations set the price the field is
        // disabled, and its content must not stop the save.
        editor->priceEdit()->setText(u"abc"_s);
        editor->variationsSwitch()->setChecked(true);
        QVERIFY(!editor->priceEdit()->isEnabled());
        editor->addVariation();
        editor->addVariation();
        QStringList keys = editor->variationKeys();
        typeInto(editor->variationNameEdit(keys.at(0)), u"Regular"_s);
        typeInto(editor->variationPriceEdit(keys.at(0)), u"0"_s);
        typeInto(editor->variationNameEdit(keys.at(1)), u"Chilled"_s);
        typeInto(editor->variationPriceEdit(keys.at(1)), u"20"_s);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item created!"_s, 20000);

        JsonMap stored;
        // The message can appear before the renewed list has arrived, so the stored item is looked
        // for until the provider delivers it.
        QTRY_VERIFY([&] {
            for (const JsonMap &item : c().read(managedMenuItemsProvider).data.value_or(QList<JsonMap>{})) {
                if (item.value(u"name"_s).toString() == u"Water Bottle"_s)
                    stored = item;
            }
            return !stored.isEmpty();
        }());
        auto edit = page->showMenuItemDialog(stored);
        QTRY_VERIFY(page->editor());
        editor = page->editor();
        keys = editor->variationKeys();
        QCOMPARE(keys.size(), 2);
        // A stored price of 0 is a price and is shown as "0.0". Left empty, it would look like an
        // option without a price and the untouched item could not be saved again.
        QCOMPARE(editor->variationPriceEdit(keys.at(0))->text(), u"0.0"_s);
        QCOMPARE(editor->variationPriceEdit(keys.at(1))->text(), u"20.0"_s);
        // A new option still starts empty and must be priced.
        QTest::mouseClick(editor->addOptionButton(), Qt::LeftButton);
        QCOMPARE(editor->variationPriceEdit(editor->variationKeys().at(2))->text(), QString());
        // The unpriced third option is taken away again, so that the save below sends just the two
        // stored ones.
        QTest::mouseClick(editor->removeVariationButton(editor->variationKeys().at(2)), Qt::LeftButton);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item updated!"_s, 20000);
        QVERIFY(formMessage().isEmpty());
        const qint64 id = stored.value(u"id"_s).toInteger();
        // The price of 0 survived both saves, and there is still a single such variation: the
        // second save did not add a copy.
        QCOMPARE(server().database().scalar(u"SELECT COUNT(*) FROM menu_item_variations WHERE menu_item_id = ? AND price = 0"_s, {id}).toInt(), 1);
    }

    // The POS keeps the stored menu in its own form, without each row's
    // category object: read offline, the cards still name their categories.
    void menuCardsNameTheirCategoryFromTheStoredMenu()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        const QList<JsonMap> online = await(c().future(managedMenuItemsProvider));
        QTRY_COMPARE(page->listState(), ListState::Data);
        const QStringList named = labelsOf(page->cards(), u"itemCategory"_s);
        // Makes sure that the cards really name categories while online. Two lists of empty
        // strings would otherwise be equal at the end of the test.
        QVERIFY(named.contains(u"Starters"_s));
        // Loads the POS menu once while the backend answers, which leaves the stored form that the
        // offline read below falls back on.
        await(c().future(allMenuItemsProvider));
        server().stop();
        c().invalidate(managedMenuItemsProvider);
        const QList<JsonMap> stored = await(c().future(managedMenuItemsProvider));
        QCOMPARE(stored.size(), online.size());
        // Confirms that the rows lack the category object, so the names on the cards can only come
        // from matching the category id with the category list.
        QVERIFY(!stored.first().contains(u"category"_s));
        QTRY_COMPARE(labelsOf(page->cards(), u"itemCategory"_s), named);
    }

    // Saved with the stand-in stopped (photo and variations included): the
    // editor closes as after a save, and the POS menu shows the row at once.
    void menuItemSavedOfflineShowsOnThePos()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        await(c().future(managedMenuItemsProvider));
        await(c().future(allMenuItemsProvider));
        ReloadCounter reloads;
        reloads.track(c(), managedMenuItemsProvider, u"managed menu"_s);
        reloads.track(c(), allMenuItemsProvider, u"pos menu"_s);
        // Saving an item does not change the categories, so their name must not appear in the list
        // checked below.
        reloads.track(c(), managedCategoriesProvider, u"managed categories"_s);
        server().stop();

        QImage photo(1600, 900, QImage::Format_RGB32);
        photo.fill(Qt::darkRed);
        const QString photoPath = m_files.filePath(u"chai.jpg"_s);
        QVERIFY(photo.save(photoPath, "JPEG"));
        // The answers are used in order: the first pick gets this file, the second is cancelled.
        m_picker->chooseFile(photoPath);
        m_picker->cancel();

        auto run = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        typeInto(editor->nameEdit(), u"Cutting Chai"_s);
        editor->categoryBox()->setCurrentIndex(0);
        editor->priceEdit()->setText(u"30"_s);
        QTest::mouseClick(editor->pickImageButton(), Qt::LeftButton);
        QTRY_COMPARE(editor->pickImageButton()->text(), u"Change Image"_s);
        const std::optional<QString> picked = editor->pickedImage();
        // A second pick that is cancelled keeps the first photo.
        QTest::mouseClick(editor->pickImageButton(), Qt::LeftButton);
        // The button's text does not change on a cancelled pick, so the test waits for the picker
        // to have been asked twice before it compares the photo.
        QTRY_COMPARE(m_picker->pickCount(), 2);
        QCOMPARE(editor->pickedImage(), picked);
        editor->variationsSwitch()->setChecked(true);
        editor->addVariation();
        editor->addVariation();
        const QStringList keys = editor->variationKeys();
        typeInto(editor->variationNameEdit(keys.at(0)), u"Small"_s);
        typeInto(editor->variationPriceEdit(keys.at(0)), u"30"_s);
        typeInto(editor->variationNameEdit(keys.at(1)), u"Large"_s);
        typeInto(editor->variationPriceEdit(keys.at(1)), u"45,5"_s);
        // Drops whatever was counted while the editor was being filled in, so only the reloads of
        // the save remain.
        reloads.reset();
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item created!"_s, 20000); // a loaded machine answers the offline save late
        QVERIFY(!page->editor());
        QTRY_COMPARE(reloads.reloaded(), (QStringList{u"managed menu"_s, u"pos menu"_s}));
        QTRY_VERIFY([&] {
            for (const MenuItem &item : c().read(allMenuItemsProvider).data.value_or(QList<MenuItem>{})) {
                // The negative id shows that this is the row saved on the terminal and that it
                // reached the POS before the backend knew of it.
                if (item.name == u"Cutting Chai"_s && item.id < 0)
                    return true;
            }
            return false;
        }());
        QTRY_VERIFY(labelsOf(page->cards(), u"itemName"_s).contains(u"Cutting Chai"_s));
    }

    // An editor opened on a category made offline and saved after the sync
    // replayed that category: the item reaches the backend in the category the
    // backend made, never with the temporary id the editor was shown.
    void menuEditorOpenAcrossASyncSavesTheNewCategoryId()
    {
        signIn(demo::ManagerEmail);
        auto *page = show(new MenuItemManagementView(c()));
        await(c().future(managedCategoriesProvider));
        server().stop();
        await(c().read(managedCategoriesServiceProvider)->createCategory(QCborMap{{u"name"_s, u"Charcoal Grills"_s}, {u"slug"_s, u"charcoal-grills"_s}}));
        c().invalidate(managedCategoriesProvider);
        // The category made offline is expected at the end of the list, with the temporary id that
        // the editor is about to offer.
        QTRY_VERIFY(c().read(managedCategoriesProvider).data && c().read(managedCategoriesProvider).data->last().value(u"id"_s).toInteger() < 0);

        auto run = page->showMenuItemDialog();
        QTRY_VERIFY(page->editor());
        MenuItemEditor *editor = page->editor();
        typeInto(editor->nameEdit(), u"Smoked Wings"_s);
        const int grills = editor->categoryBox()->findText(u"Charcoal Grills"_s);
        QVERIFY(grills >= 0);
        // The box keeps the category's id as data beside its text. At this point it is the
        // temporary one, and it stays in the open editor while the sync below gives the category
        // its final id.
        QVERIFY(editor->categoryBox()->itemData(grills).toLongLong() < 0);
        editor->categoryBox()->setCurrentIndex(grills);
        editor->priceEdit()->setText(u"260"_s);

        QVERIFY(server().start());
        m_terminal->runSync();
        // An empty queue means that the category's create was accepted, so from now on the
        // temporary id stands for nothing the backend knows.
        QCOMPARE(m_terminal->store()->getActiveMutations(m_terminal->user().id).size(), 0);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), u"Menu item created!"_s, 20000);
        const qint64 category = server().database().scalar(u"SELECT id FROM categories WHERE name = 'Charcoal Grills'"_s).toLongLong();
        QCOMPARE(server().database().scalar(u"SELECT category_id FROM menu_items WHERE name = 'Smoked Wings'"_s).toLongLong(), category);
        // Matches a minus sign followed by at least thirteen digits, the form of a temporary id.
        // Small negative numbers and dates such as 2024-05-01 do not match.
        static const QRegularExpression temporaryId(u"-\\d{13,}"_s);
        // Looks at paths and bodies alike, because an id may travel in either. The requests of the
        // sync are included, so the category's own create must not carry its temporary id either.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.contains(temporaryId) && !QString::fromUtf8(request.body).contains(temporaryId), qPrintable(request.path));
    }

    // The application's own picker: its file dialog answers the pick once
    // the user chooses a file (a prepared copy) or cancels (none), and goes
    // away afterwards.
    void fileDialogAnswersThePick_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("file chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void fileDialogAnswersThePick()
    {
        QFETCH(bool, choose);
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(Qt::darkYellow);
        const QString photoPath = m_files.filePath(u"dish.jpg"_s);
        QVERIFY(photo.save(photoPath, "JPEG"));
        // A window of this test's own, made the active one, since the dialog is looked for among
        // its children below.
        QWidget window;
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);

        // A fresh container without the override made in signIn, so it hands out the application's
        // own picker.
        ProviderContainer container;
        const std::shared_ptr<PhotoPicker> picker = container.read(photoPickerProvider);
        // Becomes null by itself when the dialog is destroyed, which is how the end of the test
        // sees that the dialog went away.
        QPointer<QFileDialog> dialog;
        // The user answers from the running event loop, as a click does.
        QTimer::singleShot(0, &window, [&] {
            // Runs only once await() below turns the event loop, and by then pickImage() has
            // opened its dialog. A failed check in here returns from the lambda alone; the pick
            // then stays unanswered and ends in the time limit.
            dialog = window.findChild<QFileDialog *>();
            QVERIFY(dialog);
            if (choose) {
                dialog->selectFile(photoPath);
                // As the Open button does (the file dialog's own accept is not public).
                static_cast<QDialog *>(dialog.data())->accept();
            } else {
                dialog->reject();
            }
        });
        std::optional<QString> picked;
        // Waits at most 5000 ms. An exception from the picker or the time limit becomes a normal
        // test failure with its message.
        try {
            picked = await(picker->pickImage(), 5000);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QCOMPARE(picked.has_value(), choose);
        if (choose) {
            // The answer is a copy in the upload folder and not the path the user chose, so later
            // changes to the original file do not reach it.
            QVERIFY(UploadFolder::contains(*picked));
            // The picture comes back with the size it had, 800 by 600, so a photo of this size is
            // not scaled down.
            QCOMPARE(QImage(*picked).size(), QSize(800, 600));
        }
        QTRY_VERIFY(!dialog);
    }
};

BRIVANTA_TEST_MAIN(TestCataloguePages)
#include "tst_catalogue_pages.moc"

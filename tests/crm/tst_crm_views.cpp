// The customers and reservations pages offscreen against the stand-in: states,
// money and date forms, the pager and its return to page 1, the add-customer
// dialog; the day chip and the pickers' ranges, both layouts around 850 px, the
// detail pane following the list, status chips and the booking dialog.
// Screenshots of both pages and their dialogs, light and dark.

#include <algorithm>

#include <QComboBox>
#include <QMap>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <QScrollArea>

#include "core/theme/app_theme.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/snack_bar.h"
#include "features/crm/models/guest_formats.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/crm/views/crm_view.h"
#include "features/crm/views/customer_details_sheet.h"
#include "features/crm/views/reservation_dialog.h"
#include "features/crm/views/reservations_view.h"
#include "server/http/fault_rule.h"
#include "server/store/database.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/stat_tile.h"
#include "support/scripted_pickers.h"
#include "support/test_environment.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

// Gathers the text of each label with that object name, hidden ones included, so a comparison with
// a full list also shows that no label of an earlier answer is left behind. Tests index into the
// result, which makes the order of the cards part of what they check.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

// Gives the tile's full figure, whatever the tile has room to draw; shownTileFigures() gives the
// drawn text. A label with no tile yields a null string, so a waiting comparison goes on polling
// while the page is still filling.
QString tileValue(const QWidget *root, const QString &label)
{
    for (const StatTile *tile : root->findChildren<StatTile *>()) {
        if (tile->label() == label)
            return tile->value();
    }
    return {};
}

//! Each tile's label and its figure as drawn at the tile's width.
QList<std::pair<QString, QString>> shownTileFigures(const QWidget *root)
{
    QList<std::pair<QString, QString>> out;
    // The lookup expects each tile to hold an ElidedLabel named statValue and uses it unchecked,
    // so renaming that label in the tile means changing it here too.
    for (const StatTile *tile : root->findChildren<StatTile *>())
        out.append({tile->label(), tile->findChild<ElidedLabel *>(u"statValue"_s)->shownText()});
    return out;
}

// Counts the horizontal bars that are on screen and have somewhere to go. A visible bar whose
// maximum equals its minimum is left out, because nothing in its area can be scrolled.
int sidewaysBars(const QWidget *root)
{
    int count = 0;
    for (const QScrollBar *bar : root->findChildren<QScrollBar *>())
        count += bar->isVisible() && bar->orientation() == Qt::Horizontal && bar->maximum() > bar->minimum() ? 1 : 0;
    return count;
}

// Finds a visible status chip by its text, or gives null. Callers click the result directly, so
// they must name a status the booking is not in: the current status has no chip of its own.
QPushButton *chipNamed(const QWidget *root, const QString &text)
{
    for (QPushButton *chip : root->findChildren<QPushButton *>(u"statusChip"_s)) {
        if (chip->text() == text && chip->isVisible())
            return chip;
    }
    return nullptr;
}

//! The first status chip of a card whose height is not whole inside its
//! sideways strip's visible part (the strip's bar drawn over it), or "".
QString statusChipCutOff(const QWidget *root)
{
    // An empty result also comes back when there are no chips at all, so a caller has to wait for
    // the cards first or the check passes on an empty page.
    for (const QPushButton *chip : root->findChildren<QPushButton *>(u"statusChip"_s)) {
        // Inside a QScrollArea the chip's parent is the content widget and that widget's parent is
        // the viewport. One more wrapper around the chips would make this measure against the
        // wrong widget.
        const QWidget *viewport = chip->parentWidget()->parentWidget();
        // The position is taken relative to the viewport, so a chip pushed above the edge gets a
        // negative top. A chip 30 px high standing at y 4 needs a viewport of at least 34 px; with
        // 32 px it counts as cut off.
        const int top = chip->mapTo(viewport, QPoint(0, 0)).y();
        if (top < 0 || top + chip->height() > viewport->height())
            return chip->text();
    }
    return {};
}

} // namespace

// Each test row runs against its own backend: init() makes it, start() signs a terminal in to it
// and puts scripted pickers in place of the real ones, and the test then builds a page on c() and
// works it with clicks and keys. Results are read from the widgets, from the requests the server
// recorded or straight from its database. Pages are locals of the test function, so they are gone
// before cleanup() takes down the terminal and then the backend.
class TestCrmViews : public QObject
{
    Q_OBJECT

private:
    // Declared before the terminal, which is built on a reference to it, so implicit destruction
    // also drops the terminal first.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SyncTest::Terminal> m_admin;
    // Both pickers are shared with the providers that start() overrides. A pick or cancel scripted
    // here therefore reaches the object the page asks, and the requests it received can be read
    // back afterwards.
    std::shared_ptr<ScriptedDatePicker> m_dates;
    std::shared_ptr<ScriptedTimePicker> m_times;

    // Dereferences the terminal, so it may be used only after start(). server() needs no more than
    // init().
    ProviderContainer &c() { return m_admin->c(); }
    BackendServer &server() { return m_backend->server(); }

    // Signs in as the demo administrator and swaps the pickers. It has to run before a page is
    // built, so that the page meets the scripted pickers from its first read. It is called by the
    // tests themselves because some rows check plain functions and need no terminal.
    void start()
    {
        m_admin = std::make_unique<SyncTest::Terminal>(*m_backend, demo::AdminEmail);
        m_dates = std::make_shared<ScriptedDatePicker>();
        m_times = std::make_shared<ScriptedTimePicker>();
        // Local copies let the lambdas capture the shared pointers by value. Naming the members
        // inside the lambdas would capture this instead, and each provider would then depend on
        // the test object rather than hold its own share of the picker.
        auto dates = m_dates;
        auto times = m_times;
        c().overrideWith(datePickerProvider, Provider<std::shared_ptr<DatePicker>>{
                                                 "datePickerProvider", [dates](Ref &) -> std::shared_ptr<DatePicker> { return dates; }});
        c().overrideWith(timePickerProvider, Provider<std::shared_ptr<TimePicker>>{
                                                 "timePickerProvider", [times](Ref &) -> std::shared_ptr<TimePicker> { return times; }});
    }

    // Waits up to five seconds for a visible widget with that object name and gives null when none
    // turns up, so callers check the result before using it. The wait runs the event loop, which
    // lets a dialog that opens after the click come up. A closed dialog that has not been deleted
    // yet is passed over because it is hidden.
    static QWidget *openDialog(const QString &name)
    {
        QWidget *found = nullptr;
        (void)QTest::qWaitFor([&] {
            // All widgets are searched, not just the top-level ones, because a sheet such as
            // customerDetails sits inside a BottomSheet frame and is no window itself. If several
            // match, the last one seen wins.
            for (QWidget *w : QApplication::allWidgets()) {
                if (w->objectName() == name && w->isVisible())
                    found = w;
            }
            return found != nullptr;
        }, 5000);
        return found;
    }

    //! Shows the page in a window of that size and opens the first
    //! customer's sheet (its balance may still load).
    static QWidget *openFirstCustomerSheet(CRMView &view, QSize window)
    {
        view.resize(window);
        view.show();
        // Ten cards are a full first page of the demo customers. qWaitFor is used rather than a
        // QTRY macro, since those macros return without a value on failure and this function has
        // to return a pointer.
        if (!QTest::qWaitFor([&] { return view.findChildren<QWidget *>(u"customerCard"_s).size() == 10; }, 5000))
            return nullptr;
        QTest::mouseClick(view.findChildren<QWidget *>(u"customerCard"_s).first(), Qt::LeftButton);
        return openDialog(u"customerDetails"_s);
    }

    //! Shows the page, opens the first customer's sheet and waits for its balance.
    static QWidget *openFirstCustomer(CRMView &view, QSize window = QSize(1366, 768))
    {
        QWidget *sheet = openFirstCustomerSheet(view, window);
        // loyaltyDetails is the part of the sheet that exists once the balance has arrived, so its
        // presence marks the end of loading. Null stands for either failure: no sheet, or no
        // balance in time.
        if (!sheet || !QTest::qWaitFor([&] { return sheet->findChild<QWidget *>(u"loyaltyDetails"_s) != nullptr; }, 5000))
            return nullptr;
        return sheet;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Light is applied once for the whole run; cleanup() brings it back after a test that
        // changed it, so each test can count on starting in light.
        TestEnvironment::init();
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    // Runs before each data row as well as each plain test. Fixed figures such as 14 customers
    // hold only because no row sees what another one has added.
    void init() { m_backend = std::make_unique<TestBackend>(); }

    void cleanup()
    {
        // The terminal goes first because it was built on the backend and must not outlive it.
        m_admin.reset();
        m_backend.reset();
        // A failed check leaves its test function at once, so a test that switched to dark may
        // never reach its own reset. Restoring here covers that case, and the comparison spares
        // the other tests a needless restyle.
        if (AppTheme::themeMode() != ThemeMode::Light) {
            AppTheme::setThemeMode(ThemeMode::Light);
            AppTheme::apply(*qApp);
        }
    }

    // Both columns are worked out while the rows are built, so the test body only compares. The
    // rows fall into three groups: rupee amounts, dates without a zone and dates with one.
    void moneyAndDateForms_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        // Decimals appear only when there is a fraction, and then with two digits: 1500 stays
        // ₹1500 while 1500.5 becomes ₹1500.50.
        QTest::newRow("whole rupees") << formatRupees(1500, RupeeDecimals::WhenFractional) << u"₹1500"_s;
        QTest::newRow("paise") << formatRupees(1500.5, RupeeDecimals::WhenFractional) << u"₹1500.50"_s;
        QTest::newRow("no separators") << formatRupees(141112.25, RupeeDecimals::WhenFractional) << u"₹141112.25"_s;
        QTest::newRow("bare date as written") << GuestFormats::date(u"2025-03-05"_s) << u"05 Mar 2025"_s;
        // Without a zone the text is not shifted, so 23:30 stays on 5 March wherever the test
        // runs.
        QTest::newRow("no zone as written") << GuestFormats::date(u"2025-03-05T23:30:00"_s) << u"05 Mar 2025"_s;
        // The expected text goes through toLocalTime() too, so the row holds in whatever time zone
        // the machine is set to.
        QTest::newRow("zone in local time")
            << GuestFormats::dateTime(u"2025-03-05T14:30:00Z"_s)
            << QLocale(QLocale::English).toString(QDateTime(QDate(2025, 3, 5), QTime(14, 30), Qt::UTC).toLocalTime(), u"dd MMM yyyy, hh:mm AP"_s);
        // 23:30 at +05:30 is 18:00 UTC, and the six-digit fraction must not stop the parsing. The
        // day can still change with the machine: at UTC+6 the same instant is midnight, 6 March,
        // which is why the expected day is computed and not written out.
        QTest::newRow("offset in local time")
            << GuestFormats::date(u"2025-03-05T23:30:00.123456+05:30"_s)
            << QLocale(QLocale::English).toString(QDateTime(QDate(2025, 3, 5), QTime(18, 0), Qt::UTC).toLocalTime(), u"dd MMM yyyy"_s);
        QTest::newRow("no value") << GuestFormats::date(std::nullopt) << u"-"_s;
        // Text that cannot be read as a date is shown as it came, while a missing value becomes a
        // dash.
        QTest::newRow("not a date") << GuestFormats::date(u"yesterday"_s) << u"yesterday"_s;
        // Five past midnight is the awkward hour of a twelve-hour clock: it has to read 12:05 AM,
        // not 00:05 AM.
        QTest::newRow("twelve-hour clock") << GuestFormats::dateTime(u"2025-03-05T00:05:00"_s) << u"05 Mar 2025, 12:05 AM"_s;
    }

    void moneyAndDateForms()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // ------------------------------------------------------------ customers

    void customersPageShowsTotalsCardsAndPager()
    {
        start();
        CRMView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        // The tiles count all 14 customers although one page holds ten. They are read without
        // waiting, so their figures have to be in place by the time the cards are.
        QCOMPARE(tileValue(&view, u"Total Customers"_s), u"14"_s);
        QCOMPARE(tileValue(&view, u"Loyalty Points"_s), u"6875"_s);
        QCOMPARE(tileValue(&view, u"Total Revenue"_s), u"₹145262.25"_s);
        // 145262.25 divided by 14 customers is 10375.875, which rounds to ₹10375.88.
        QCOMPARE(tileValue(&view, u"Avg. Spending"_s), u"₹10375.88"_s);
        QCOMPARE(texts(&view, u"customerName"_s).first(), u"Aarav Sharma"_s);
        QCOMPARE(texts(&view, u"spentValue"_s).first(), u"₹42360.50"_s);
        QVERIFY(texts(&view, u"customerContact"_s).first().startsWith(u"9876500001 • Joined "_s));
        QCOMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 1-10 of 14"_s);
        // These two pointers are used to the end of the test, so the pager's buttons must be kept,
        // not rebuilt, when the page, search or sort changes.
        auto *previous = view.findChild<QPushButton *>(u"previousButton"_s);
        auto *next = view.findChild<QPushButton *>(u"nextButton"_s);
        QVERIFY(!previous->isEnabled());
        QVERIFY(next->isEnabled());
        // The pager sits under the cards: the page it asks for is shown from
        // its top, in a window short enough that both pages scroll.
        view.resize(420, 640);
        QScrollBar *scrolled = view.findChild<QScrollArea *>(u"customerList"_s)->verticalScrollBar();
        // The range exists only after the layout has taken in the new size. Until then maximum()
        // can be 0, and the scroll below would not move anything.
        QTRY_VERIFY(scrolled->maximum() > 0);
        scrolled->setValue(scrolled->maximum());
        next->click();
        QTRY_COMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 11-14 of 14"_s);
        QCOMPARE(view.query().page, 2);
        QVERIFY(previous->isEnabled());
        QVERIFY(!next->isEnabled());
        // Read without waiting: by the time the pager shows the new page, the list must already be
        // back at its top.
        QCOMPARE(scrolled->value(), 0);
        QTRY_VERIFY(scrolled->maximum() > 0);
        scrolled->setValue(scrolled->maximum());
        // Kept from before the click, so that the later check can prove the list really stood
        // lower down and the 0 after the click was a move, not a list that had never scrolled.
        const int bottomOfPageTwo = scrolled->value();
        previous->click();
        QTRY_COMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 1-10 of 14"_s);
        QCOMPARE(scrolled->value(), 0);
        QVERIFY(bottomOfPageTwo > 0);
        // Page 2 is opened again so that the search that follows has a page to go back from.
        next->click();
        QTRY_COMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 11-14 of 14"_s);
        view.resize(1366, 768);

        // Every change of search, band or sort goes back to page 1; a search
        // is asked for once typing pauses, not for every letter.
        view.findChild<QPushButton *>(u"filterToggle"_s)->click();
        auto *search = view.findChild<QLineEdit *>(u"customerSearch"_s);
        // Drops what was recorded so far, so that the list checked below holds nothing but the
        // requests caused by typing.
        server().clearRequests();
        QTest::keyClicks(search, u"ka"_s);
        // Read right after the second letter and before the event loop has run through the typing
        // pause, so the old query must still stand.
        QCOMPARE(view.query().page, 2);
        // The whole query is compared, not just its text. A default CustomerQuery with only the
        // search set also means page 1 and an untouched sort and band.
        QTRY_COMPARE(view.query(), (CustomerQuery{.search = u"ka"_s}));
        QTRY_COMPARE(texts(&view, u"customerName"_s), (QStringList{u"Kabir Mehta"_s, u"Neel Kapoor"_s}));
        // Each request becomes "search@page", so the single entry "ka@1" proves three things: "k"
        // alone was not asked for, page 2 was not asked for with the new text, and nothing else
        // was sent meanwhile.
        QStringList searched;
        for (const RecordedRequest &request : server().requests())
            searched << request.query.queryItemValue(u"search"_s) + u"@"_s + request.query.queryItemValue(u"page"_s);
        QCOMPARE(searched, (QStringList{u"ka@1"_s}));
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        // Back to page 2 first, because a reset to page 1 would not show from page 1.
        next->click();
        QTRY_COMPARE(view.query().page, 2);
        auto *sort = view.findChild<QComboBox *>(u"sortField"_s);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user. The test therefore emits it by hand after moving the index, and needs both for the
        // page to see a consistent box.
        sort->setCurrentIndex(2);
        Q_EMIT sort->activated(2);
        // No wait here: a sort takes effect at once, unlike a search, which sits out the typing
        // pause.
        QCOMPARE(view.query().page, 1);
        QVERIFY(view.query().sortField == CustomerSortField::name);
        auto *band = view.findChild<QComboBox *>(u"pointsFilter"_s);
        band->setCurrentIndex(1);
        Q_EMIT band->activated(1);
        // The band leaves two customers, and the name sort set above still applies: Diya before
        // Aarav is descending order. A band that dropped the sort could bring them back in another
        // order.
        QTRY_COMPARE(texts(&view, u"customerName"_s), (QStringList{u"Diya Patel"_s, u"Aarav Sharma"_s}));
        QCOMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 1-2 of 2"_s);
        QVERIFY(!next->isEnabled());
    }

    // Only the widest row insists on every digit. At the other widths the font decides whether a
    // figure fits, so either form is accepted there.
    void statTilesShowWholeFigures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("roomy");
        QTest::newRow("420") << 420 << false;
        QTest::newRow("600") << 600 << false;
        QTest::newRow("849") << 849 << false;
        QTest::newRow("1366") << 1366 << true;
    }

    // A tile's figure is never cut off: one too wide for its tile shows in
    // lakhs or thousands instead, whatever the width and the font; a roomy
    // tile shows every digit.
    void statTilesShowWholeFigures()
    {
        QFETCH(int, width);
        QFETCH(bool, roomy);
        start();
        CRMView view(c());
        view.resize(width, 768);
        view.show();
        // The tile's value is the whole figure at each width, so this waits for the data and says
        // nothing yet about what is drawn.
        QTRY_COMPARE(tileValue(&view, u"Total Revenue"_s), u"₹145262.25"_s);
        // Collects the tiles whose drawn text holds an ellipsis and joins them into one string, so
        // a failure prints which tile was cut and how. No cut tile gives an empty string.
        const auto cutOff = [&view] {
            QStringList out;
            for (const auto &[label, shown] : shownTileFigures(&view)) {
                if (shown.contains(u'…'))
                    out << label + u": "_s + shown;
            }
            return out.join(u", "_s);
        };
        // Polled, because the tiles may settle at their final width a little after the figures
        // arrive.
        QTRY_COMPARE(cutOff(), QString());
        const QHash<QString, QString> whole{{u"Total Revenue"_s, u"₹145262.25"_s}, {u"Avg. Spending"_s, u"₹10375.88"_s}};
        // The short forms round to one decimal: 145262.25 is 1.45 lakh and shows as ₹1.5L, and
        // 10375.88 is 10.38 thousand and shows as ₹10.4K. Tiles missing from these two tables are
        // checked for an ellipsis only.
        const QHash<QString, QString> compact{{u"Total Revenue"_s, u"₹1.5L"_s}, {u"Avg. Spending"_s, u"₹10.4K"_s}};
        for (const auto &[label, shown] : shownTileFigures(&view)) {
            if (!whole.contains(label))
                continue;
            // A roomy tile must not shorten at all, so a compact figure at 1366 px fails even
            // though nothing would be cut off.
            if (roomy)
                QCOMPARE(shown, whole.value(label));
            else
                QVERIFY2(shown == whole.value(label) || shown == compact.value(label), qPrintable(label + u": "_s + shown));
        }
    }

    void searchAnswersShowInTheCardsAlreadyThere()
    {
        start();
        CRMView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        // The widget pointers themselves are kept, because the checks below are about the same
        // card objects staying in place, not just about equal texts.
        const QList<QWidget *> first = view.findChildren<QWidget *>(u"customerCard"_s);
        // A hidden or missing label counts as no e-mail. A card that is used again may still carry
        // the previous customer's text in a hidden label, and what matters is what can be seen.
        const auto shownEmail = [](QWidget *card) {
            const auto *email = card->findChild<QLabel *>(u"customerEmail"_s);
            return email && email->isVisible() ? email->text() : QString();
        };
        QCOMPARE(shownEmail(first.at(0)), u"aarav.sharma@example.com"_s);

        // Aarav and Diya give way to Kabir (no e-mail) and Neel; the cards
        // past the answer go.
        view.findChild<QPushButton *>(u"filterToggle"_s)->click();
        auto *search = view.findChild<QLineEdit *>(u"customerSearch"_s);
        QTest::keyClicks(search, u"ka"_s);
        QTRY_COMPARE(texts(&view, u"customerName"_s), (QStringList{u"Kabir Mehta"_s, u"Neel Kapoor"_s}));
        const QList<QWidget *> cards = view.findChildren<QWidget *>(u"customerCard"_s);
        // Pointer equality: the first two cards are the very objects from before, and the other
        // eight are no longer found under the page.
        QCOMPARE(cards, first.mid(0, 2));
        // The first card showed Aarav's address a moment ago. Kabir has none, so the label has to
        // disappear instead of keeping the old address.
        QCOMPARE(shownEmail(cards.at(0)), QString());
        QCOMPARE(shownEmail(cards.at(1)), u"neel.kapoor@example.com"_s);
        QCOMPARE(texts(&view, u"avatar"_s), (QStringList{u"K"_s, u"N"_s}));
        QCOMPARE(texts(&view, u"pointsBadge"_s), (QStringList{u"980 pts"_s, u"30 pts"_s}));
        QCOMPARE(texts(&view, u"spentValue"_s), (QStringList{u"₹18750"_s, u"₹620"_s}));
        QCOMPARE(texts(&view, u"phoneValue"_s), (QStringList{u"9876500003"_s, u"9876500011"_s}));
        QVERIFY(texts(&view, u"customerContact"_s).at(1).startsWith(u"9876500011 • Joined "_s));

        // Back to every customer: the two cards stay first and cards are added.
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        // The answer grows from two to ten customers. The two existing cards keep their place at
        // the front and eight more follow, so the order on screen still matches the order of the
        // answer.
        QCOMPARE(view.findChildren<QWidget *>(u"customerCard"_s).mid(0, 2), cards);
        QCOMPARE(texts(&view, u"customerName"_s).mid(0, 3), (QStringList{u"Aarav Sharma"_s, u"Diya Patel"_s, u"Kabir Mehta"_s}));
        QCOMPARE(shownEmail(cards.at(0)), u"aarav.sharma@example.com"_s);
        // Kabir is now on a card made after the search, so a missing e-mail has to hide the label
        // on a new card just as on one used again.
        QCOMPARE(shownEmail(view.findChildren<QWidget *>(u"customerCard"_s).at(2)), QString());

        // A card opens the customer it shows now, not the one it was made for.
        QTest::mouseClick(cards.at(1), Qt::LeftButton);
        // This card has held Diya, then Neel and now Diya again, so a click still bound to the
        // search result would open Neel's sheet.
        QWidget *sheet = openDialog(u"customerDetails"_s);
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel *>(u"sheetName"_s)->text(), u"Diya Patel"_s);
    }

    void aSearchKeepsTheCustomersShownUntilItsAnswer()
    {
        start();
        CRMView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        // The names before the search are what must still be readable while its answer is on the
        // way.
        const QStringList before = texts(&view, u"customerName"_s);
        auto *list = view.findChild<QWidget *>(u"customerList"_s);
        QVERIFY(list->isVisible());
        // Holds back one customer request by 600 ms, which leaves time to look at the page between
        // asking and answering. The pattern is anchored at both ends, so longer paths below
        // /api/customers are not slowed.
        FaultRule slow;
        slow.path = QRegularExpression(u"^/api/customers$"_s);
        slow.delay = std::chrono::milliseconds(600);
        slow.times = 1;
        // Added after the first page has loaded; any earlier and the one delay would be spent on
        // that load instead of on the search.
        server().addFault(slow);
        view.findChild<QPushButton *>(u"filterToggle"_s)->click();
        QTest::keyClicks(view.findChild<QLineEdit *>(u"customerSearch"_s), u"ka"_s);
        // The query takes the new text once the typing pause is over, so this marks the start of
        // the 600 ms in which the next two checks must run.
        QTRY_COMPARE(view.query().search, u"ka"_s);
        // Asked, not answered: the list neither blanks nor turns to a spinner.
        QVERIFY(list->isVisible());
        QCOMPARE(texts(&view, u"customerName"_s), before);
        // Old names turn straight into new ones, with the list still visible in the check after
        // this.
        QTRY_COMPARE(texts(&view, u"customerName"_s), (QStringList{u"Kabir Mehta"_s, u"Neel Kapoor"_s}));
        QVERIFY(list->isVisible());
    }

    void customersPageEmptyAndFailed()
    {
        start();
        CRMView view(c());
        view.resize(420, 860);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        view.findChild<QPushButton *>(u"filterToggle"_s)->click();
        QTest::keyClicks(view.findChild<QLineEdit *>(u"customerSearch"_s), u"zzz"_s);
        // The empty state is created when it is needed, so waiting for the pointer is enough at
        // this point.
        QTRY_VERIFY(view.findChild<QWidget *>(u"emptyState"_s));
        // An empty answer has to count from 0, not from 1, and leaves no page to turn to in either
        // direction.
        QCOMPARE(view.findChild<QLabel *>(u"pagerText"_s)->text(), u"Showing 0-0 of 0"_s);
        QVERIFY(!view.findChild<QPushButton *>(u"previousButton"_s)->isEnabled());
        QVERIFY(!view.findChild<QPushButton *>(u"nextButton"_s)->isEnabled());
        // A query never read, with the stand-in gone: the failed look with Retry.
        server().stop();
        QTest::keyClicks(view.findChild<QLineEdit *>(u"customerSearch"_s), u"y"_s);
        // The lookup is used at once, from the first poll on, so the page has to hold its failure
        // panel as a hidden child before anything has failed.
        QTRY_VERIFY(view.findChild<QWidget *>(u"loadFailure"_s)->isVisible());
        QVERIFY(server().start());
        view.findChild<QWidget *>(u"loadFailure"_s)->findChild<QPushButton *>(u"retryButton"_s)->click();
        // Both parts are needed: the empty state may be absent while the retry runs, and may be
        // there but hidden behind the failure.
        QTRY_VERIFY(view.findChild<QWidget *>(u"emptyState"_s) && view.findChild<QWidget *>(u"emptyState"_s)->isVisible());
    }

    void addCustomerDialogSavesOnlyWithNameAndPhone()
    {
        start();
        CRMView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        view.findChild<QPushButton *>(u"addCustomerButton"_s)->click();
        QWidget *dialog = openDialog(u"addCustomerDialog"_s);
        QVERIFY(dialog);
        // The spaces around the name are on purpose: the database check below expects "Nia Roy",
        // so the name has to be trimmed before it is stored.
        dialog->findChild<QLineEdit *>(u"customerNameField"_s)->setText(u"  Nia Roy "_s);
        // A phone of nothing but spaces counts as missing, so this first save must be refused.
        dialog->findChild<QLineEdit *>(u"customerPhoneField"_s)->setText(u"   "_s);
        dialog->findChild<QPushButton *>(u"saveCustomerButton"_s)->click();
        // One turn of the event loop, so that a close waiting in the queue would have happened
        // before the dialog is checked for being open.
        QTest::qWait(0);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QLineEdit *>(u"customerPhoneField"_s)->setText(u"9444400001"_s);
        dialog->findChild<QPushButton *>(u"saveCustomerButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Customer added successfully."_s);
        QCOMPARE(server().database().scalar(u"SELECT name FROM customers WHERE phone = '9444400001'"_s).toString(), u"Nia Roy"_s);
        // The 14 demo customers plus the new one; the totals have to reload after a save, not just
        // the cards.
        QTRY_COMPARE(tileValue(&view, u"Total Customers"_s), u"15"_s);

        // A phone already taken: the backend's word, the dialog stays with its texts.
        view.findChild<QPushButton *>(u"addCustomerButton"_s)->click();
        dialog = openDialog(u"addCustomerDialog"_s);
        dialog->findChild<QLineEdit *>(u"customerNameField"_s)->setText(u"Twin"_s);
        dialog->findChild<QLineEdit *>(u"customerPhoneField"_s)->setText(u"9444400001"_s);
        dialog->findChild<QPushButton *>(u"saveCustomerButton"_s)->click();
        // The message is looked for on the dialog, not on the page as after a successful save,
        // because the dialog stays open and is where the user is looking.
        QTRY_COMPARE(SnackBar::currentMessage(dialog), u"The phone has already been taken."_s);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(u"customerNameField"_s)->text(), u"Twin"_s);
    }

    // Return saves when the name and phone are there and does nothing
    // otherwise; Escape never throws typed text away.
    void addCustomerDialogKeys_data()
    {
        // The last two columns are the outcome: whether the dialog is still open, and whether the
        // customer reached the database.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Return with name and phone saves") << u"9444400077"_s << int(Qt::Key_Return) << false << true;
        QTest::newRow("Return without a phone stays") << QString() << int(Qt::Key_Return) << true << false;
        // Name and phone are both filled in here, so the dialog stays because something was typed,
        // not because a field is missing.
        QTest::newRow("Escape after typing stays") << u"9444400077"_s << int(Qt::Key_Escape) << true << false;
    }

    void addCustomerDialogKeys()
    {
        QFETCH(QString, phone);
        QFETCH(int, key);
        QFETCH(bool, staysOpen);
        QFETCH(bool, saved);
        start();
        CRMView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
        view.findChild<QPushButton *>(u"addCustomerButton"_s)->click();
        // The form deletes its dialog once it closed.
        QPointer<QWidget> dialog = openDialog(u"addCustomerDialog"_s);
        QVERIFY(dialog);
        auto *name = dialog->findChild<QLineEdit *>(u"customerNameField"_s);
        auto *phoneField = dialog->findChild<QLineEdit *>(u"customerPhoneField"_s);
        QTest::keyClicks(name, u"Keyed Guest"_s);
        QTest::keyClicks(phoneField, phone);
        // The key goes to the field typed into last: the phone, or the name when the row has no
        // phone.
        QTest::keyClick(phone.isEmpty() ? name : phoneField, Qt::Key(key));
        // The save travels to the backend and back, so a row that expects one waits for its
        // message before the dialog and the database are looked at.
        if (saved)
            QTRY_COMPARE(SnackBar::currentMessage(&view), u"Customer added successfully."_s);
        if (staysOpen) {
            // Lets a close triggered by the key take effect first; without it the dialog could
            // look open merely because the event had not been handled.
            QCoreApplication::processEvents();
            QVERIFY(dialog->isVisible());
            QCOMPARE(name->text(), u"Keyed Guest"_s);
            QCOMPARE(phoneField->text(), phone);
        } else {
            // A deleted dialog has set the QPointer to null and a closed one is hidden; either
            // counts as gone.
            QTRY_VERIFY(!dialog || !dialog->isVisible());
        }
        // Counting rows catches a double save as well as a missing one: the result must be exactly
        // 1 or exactly 0.
        QCOMPARE(server().database().scalar(u"SELECT COUNT(*) FROM customers WHERE name = 'Keyed Guest'"_s).toInt(), saved ? 1 : 0);
        // Closes a dialog that stayed open before the page goes out of scope. The button is used
        // because Escape would leave it open, and the pointer is tested first because the dialog
        // may already be deleted.
        if (QPushButton *cancel = dialog ? dialog->findChild<QPushButton *>(u"cancelButton"_s) : nullptr; cancel && dialog->isVisible())
            cancel->click();
    }

    void detailsSheetShowsLoyaltyAndAdjustsPoints_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("delta"); // 0: nothing happens
        QTest::newRow("+25") << u"+25"_s << qint64(25);
        // Spaces around the number are accepted, and the sign decides between adding and taking
        // away.
        QTest::newRow("-10") << u" -10 "_s << qint64(-10);
        QTest::newRow("0") << u"0"_s << qint64(0);
        QTest::newRow("a word") << u"ten"_s << qint64(0);
        QTest::newRow("a decimal") << u"1.5"_s << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
    }

    void detailsSheetShowsLoyaltyAndAdjustsPoints()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, delta);
        // pointsDelta() returns an optional. value_or(0) folds "no number" and 0 together, which
        // suits this test since neither may lead to an adjustment.
        QCOMPARE(CustomerDetailsSheet::pointsDelta(typed).value_or(0), delta);
        // The rejected inputs end here, before start(), so these rows cost no sign-in and no page.
        if (delta == 0)
            return;
        start();
        CRMView view(c());
        QWidget *sheet = openFirstCustomer(view);
        QVERIFY(sheet);
        // The figures of the first demo customer before anything is changed; the balance of 1850
        // is the base for the sums further down.
        QCOMPARE(texts(sheet, u"detailStatValue"_s), (QStringList{u"1850 pts"_s, u"1850"_s, u"0"_s}));
        QCOMPARE(texts(sheet, u"lineValue"_s), (QStringList{u"2"_s, u"₹0.25"_s, u"100"_s, u"50%"_s}));
        // A single entry of +1850 accounts for the whole balance, so after the adjustment the new
        // entry can be told apart by its place at the front.
        QCOMPARE(texts(sheet, u"transactionPoints"_s), QStringList{u"+1850"_s});
        QVERIFY(texts(sheet, u"transactionMeta"_s).first().startsWith(u"EARN • "_s));

        sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->click();
        QWidget *dialog = openDialog(u"adjustPointsDialog"_s);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(u"pointsDeltaField"_s)->setText(typed);
        // A reason of spaces only is refused like an empty one: the dialog must still be open
        // after the first Apply.
        dialog->findChild<QPlainTextEdit *>(u"reasonField"_s)->setPlainText(u"   "_s);
        dialog->findChild<QPushButton *>(u"applyButton"_s)->click();
        QTest::qWait(0);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPlainTextEdit *>(u"reasonField"_s)->setPlainText(u"Goodwill"_s);
        dialog->findChild<QPushButton *>(u"applyButton"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Points adjusted successfully."_s);
        // 1850 becomes 1875 for +25 and 1840 for -10.
        const QString after = QString::number(1850 + delta);
        // value(0) gives an empty string when the list is empty, so the check can keep polling
        // while the sheet rebuilds its figures; first() needs an element to be there.
        QTRY_COMPARE(texts(sheet, u"detailStatValue"_s).value(0), after + u" pts"_s);
        // The newest transaction has to come first, written with its sign.
        QCOMPARE(texts(sheet, u"transactionPoints"_s).first(), delta > 0 ? u"+25"_s : u"-10"_s);
        // The card follows too.
        QTRY_VERIFY(texts(&view, u"customerName"_s).contains(u"Aarav Sharma"_s));
        // The card on the page gets its points by another route than the open sheet, so it is
        // given up to 20 seconds instead of the usual five.
        QTRY_VERIFY_WITH_TIMEOUT(view.findChildren<QLabel *>(u"pointsBadge"_s).first()->text() == after + u" pts"_s, 20000);
    }

    void detailFiguresLeaveNoEmptyCell_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("420") << QSize(420, 860);
        QTest::newRow("600") << QSize(600, 860);
        QTest::newRow("849") << QSize(849, 860);
        QTest::newRow("1366") << QSize(1366, 768);
    }

    // The sheet's three figures stand in rows of one count that span its
    // width: all three side by side, or one a row; never two beside each
    // other over one beside an empty cell.
    void detailFiguresLeaveNoEmptyCell()
    {
        QFETCH(QSize, window);
        start();
        CRMView view(c());
        QWidget *sheet = openFirstCustomer(view, window);
        QVERIFY(sheet);
        QWidget *details = sheet->findChild<QWidget *>(u"loyaltyDetails"_s);
        // Positions are compared below, so the sheet has to have come to rest first.
        QTRY_VERIFY(TestSupport::isSettledForAGrab(sheet->window()));
        const QList<QWidget *> tiles = details->findChildren<QWidget *>(u"detailStat"_s);
        QCOMPARE(tiles.size(), 3);
        // Groups the tiles by their top edge: one key for each row, in order from top to bottom.
        QMap<int, QList<QRect>> rows;
        for (const QWidget *tile : tiles)
            rows[tile->mapTo(details, QPoint(0, 0)).y()].append(QRect(tile->mapTo(details, QPoint(0, 0)), tile->size()));
        // Tiles and room are measured in the coordinates of the details widget, so their edges can
        // be compared directly.
        const QRect room = details->contentsRect();
        for (auto row = rows.begin(); row != rows.end(); ++row) {
            QList<QRect> &cells = row.value();
            // findChildren() knows nothing of positions on screen, so the cells are sorted left to
            // right before the first and last are taken as the ends of the row.
            std::sort(cells.begin(), cells.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
            // Spells out the row's position and edges, so that a failure at one width can be
            // understood without a screenshot.
            const QString where = u"row at %1 of %2: %3 from %4 to %5 in %6 to %7"_s.arg(row.key()).arg(rows.size()).arg(cells.size())
                                      .arg(cells.first().left()).arg(cells.last().right()).arg(room.left()).arg(room.right());
            // Three cells in one row and one cell in each of three rows both give 3. Two over one
            // gives 2 x 2 = 4 for the first row and 1 x 2 = 2 for the second, so both fail.
            QVERIFY2(cells.size() * rows.size() == 3, qPrintable(where));
            // One pixel of slack at each end allows for rounding when the width is shared out.
            QVERIFY2(std::abs(cells.first().left() - room.left()) <= 1 && std::abs(cells.last().right() - room.right()) <= 1, qPrintable(where));
        }
    }

    void detailsSheetStandsAtNinetyPercentOfTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("desktop") << QSize(1366, 768);
        QTest::newRow("phone") << QSize(420, 860);
    }

    // The sheet is measured when it opens, while the balance still loads: it
    // must take its share of the window then, not the spinner's height.
    void detailsSheetStandsAtNinetyPercentOfTheWindow()
    {
        QFETCH(QSize, window);
        start();
        CRMView view(c());
        QWidget *sheet = openFirstCustomerSheet(view, window);
        QVERIFY(sheet);
        // The height is cut to whole pixels before it is subtracted: 768 gives 691 and a top of
        // 77, and 860 gives 774 and a top of 86.
        const int top = window.height() - static_cast<int>(window.height() * 0.9);
        BottomSheet *frame = BottomSheet::of(sheet);
        QVERIFY(frame);
        QCOMPARE(frame->panel()->geometry().top(), top);
        QTRY_VERIFY(sheet->findChild<QWidget *>(u"loyaltyDetails"_s));
        // Checked again with the balance in, because the sheet must not jump when its content
        // replaces the spinner.
        QCOMPARE(frame->panel()->geometry().top(), top);
        QVERIFY(sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->isVisible());
    }

    void adjustingNeedsTheLoyaltyRightAndStaysBounded()
    {
        start();
        CRMView view(c());
        QWidget *sheet = openFirstCustomer(view);
        QVERIFY(sheet);
        sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->click();
        QWidget *dialog = openDialog(u"adjustPointsDialog"_s);
        // One point over the limit, so the message also fixes where the bound lies: 100000 itself
        // is still allowed by its wording.
        dialog->findChild<QLineEdit *>(u"pointsDeltaField"_s)->setText(u"100001"_s);
        dialog->findChild<QPlainTextEdit *>(u"reasonField"_s)->setPlainText(u"Too much"_s);
        // From here on no adjustment may reach the server, and the loop near the end looks through
        // everything recorded since.
        server().clearRequests();
        dialog->findChild<QPushButton *>(u"applyButton"_s)->click();
        QTRY_COMPARE(dialog->findChild<QLabel *>(u"formMessage"_s)->text(), u"Points can be adjusted by at most 100000 at a time."_s);
        // A copy of the signed-in user is changed and put back while the dialog is already open.
        // The right therefore has to be checked when Apply is pressed, not only when the dialog is
        // opened.
        User user = *c().read(authStateProvider);
        user.permissions.removeAll(u"manage_loyalty"_s);
        c().set(authStateProvider, std::optional<User>(user));
        // 5 is well inside the bound, so the missing right is the only reason left to refuse.
        dialog->findChild<QLineEdit *>(u"pointsDeltaField"_s)->setText(u"5"_s);
        dialog->findChild<QPushButton *>(u"applyButton"_s)->click();
        QTRY_COMPARE(dialog->findChild<QLabel *>(u"formMessage"_s)->text(), u"You do not have permission to adjust loyalty points."_s);
        // With the server gone an adjustment could be stored for later instead of being sent. The
        // last Apply covers that path.
        server().stop();
        dialog->findChild<QPushButton *>(u"applyButton"_s)->click();
        QTest::qWait(0);
        for (const RecordedRequest &request : server().requests())
            QVERIFY(request.path != u"/api/loyalty/adjust"_s);
        // Nothing may wait in the terminal's own store for this user either, or the refused
        // adjustment would go out once the server is back.
        QCOMPARE(m_admin->store()->getActiveMutations(m_admin->user().id).size(), 0);
    }

    // ------------------------------------------------------------ reservations

    void dayChipAndPickerRange()
    {
        start();
        // Set before the page is built, so that the chip has to take its day from the provider and
        // not from today.
        c().set(selectedReservationDateProvider, QDateTime(QDate(2024, 5, 17), QTime(0, 0)));
        ReservationsView view(c());
        view.resize(1366, 768);
        view.show();
        auto *chip = view.findChild<QPushButton *>(u"dayChip"_s);
        QVERIFY(chip->text().endsWith(u"17/5/2024"_s));
        // The answer is scripted before the click because the picker is asked during it.
        m_dates->pick(QDate::currentDate());
        chip->click();
        QTRY_VERIFY(chip->text().endsWith(QDate::currentDate().toString(u"d/M/yyyy"_s)));
        // The picker has to open on the day that was shown before the click, and the page lets it
        // reach back to 1 January 2023 and 365 days ahead.
        const DatePickRequest asked = m_dates->requests().first();
        QCOMPARE(asked.initial, QDate(2024, 5, 17));
        QCOMPARE(asked.firstDate, QDate(2023, 1, 1));
        QCOMPARE(asked.lastDate, QDate::currentDate().addDays(365));
        // The provider holds a date with a time, and a picked day has to be stored at midnight
        // like the one set at the start.
        QCOMPARE(c().read(selectedReservationDateProvider).time(), QTime(0, 0));
        // The demo data has four bookings for today, so the list has followed the chip.
        QTRY_COMPARE(view.findChildren<QWidget *>(u"reservationTile"_s).size(), 4);
        // A cancelled pick changes nothing.
        m_dates->cancel();
        chip->click();
        // Gives a cancelled pick the chance to do harm before the day is compared.
        QTest::qWait(0);
        QCOMPARE(c().read(selectedReservationDateProvider).date(), QDate::currentDate());
    }

    void layoutsMeetAt850_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cards");
        // 849 and 850 stand on either side of the switch, so moving the limit by a single pixel
        // fails one of the two rows.
        QTest::newRow("849: cards") << 849 << true;
        QTest::newRow("850: list and detail pane") << 850 << false;
        QTest::newRow("420: cards") << 420 << true;
    }

    void layoutsMeetAt850()
    {
        QFETCH(int, width);
        QFETCH(bool, cards);
        start();
        ReservationsView view(c());
        view.resize(width, 800);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(cards ? u"reservationCard"_s : u"reservationTile"_s).isEmpty());
        // The widgets of the other layout must not exist at all; hidden ones would be found here
        // and counted.
        QCOMPARE(view.findChildren<QWidget *>(cards ? u"reservationTile"_s : u"reservationCard"_s).size(), 0);
        QCOMPARE(view.findChild<QWidget *>(u"detailPane"_s) != nullptr, !cards);
        if (cards) {
            // Cards change a status but offer no edit.
            QVERIFY(!view.findChild<QPushButton *>(u"editReservationButton"_s));
            QCOMPARE(texts(&view, u"reservationNotes"_s).first(), u"Window seat, if possible"_s);
            // An empty string means that no chip is cut off. It is polled because the strips get
            // their final height, with room for the scroll bar, only once they are laid out.
            QTRY_COMPARE(statusChipCutOff(&view), QString());
        }
    }

    // In the dark theme the reservation cards' status strips scroll with
    // bars in the theme's colours.
    void statusStripsScrollInTheThemeColours()
    {
        // The theme is set before the page is built, so its bars are dark from the start. The
        // switch back is left to cleanup().
        AppTheme::setThemeMode(ThemeMode::Dark);
        AppTheme::apply(*qApp);
        start();
        ReservationsView view(c());
        view.resize(420, 520);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"reservationCard"_s).isEmpty());
        // At least one strip must really scroll, otherwise the colour check after it would have no
        // sideways bar to look at and would pass for nothing.
        QTRY_VERIFY(sidewaysBars(&view) > 0);
        const QStringList off = TestSupport::offThemeScrollBars(&view);
        // Prints the offending bars one to a line, so a failure says which of them kept the wrong
        // colours.
        QVERIFY2(off.isEmpty(), qPrintable(off.join(u'\n')));
    }

    void detailPaneFollowsTheListAndStatusChipsLand()
    {
        start();
        ReservationsView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.findChildren<QWidget *>(u"reservationTile"_s).size(), 4);
        // Nothing is selected when the page opens, not even the first booking.
        QVERIFY(!view.findChild<QWidget *>(u"detailPanel"_s));
        // Kabir Mehta, 19:00, Pending: five chips, the pending one left out.
        QWidget *tile = view.findChildren<QWidget *>(u"reservationTile"_s).at(2);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY(view.findChild<QWidget *>(u"detailPanel"_s));
        QCOMPARE(view.findChild<QLabel *>(u"detailName"_s)->text(), u"Kabir Mehta"_s);
        QWidget *panel = view.findChild<QWidget *>(u"detailPanel"_s);
        QStringList chips;
        for (QPushButton *chip : panel->findChildren<QPushButton *>(u"statusChip"_s))
            chips << chip->text();
        QCOMPARE(chips, (QStringList{u"Confirmed"_s, u"Seated"_s, u"Completed"_s, u"Cancelled"_s, u"No-show"_s}));
        // A field without a value gets no row in the pane, rather than a label beside nothing.
        QVERIFY(!texts(panel, u"detailLabel"_s).contains(u"Email"_s));
        QVERIFY(!texts(panel, u"detailLabel"_s).contains(u"Table"_s));
        QVERIFY(texts(panel, u"detailValue"_s).contains(u"6 guests"_s));

        // Two quick taps: both land, the pane follows the refetched row.
        chipNamed(panel, u"Seated"_s)->click();
        // selectedReservation() comes from the list that is read again after the change, so the
        // booking has to stay selected while its row is replaced.
        QTRY_COMPARE(view.selectedReservation()->status, u"Seated"_s);
        // The panel is looked up again because it can be rebuilt for the new row; a pointer taken
        // before the change may no longer be valid.
        panel = view.findChild<QWidget *>(u"detailPanel"_s);
        chipNamed(panel, u"Completed"_s)->click();
        QTRY_COMPARE(view.selectedReservation()->status, u"Completed"_s);
        // The page could show a status that was never saved, so the stored row is read as well.
        QCOMPARE(server().database().scalar(u"SELECT status FROM reservations WHERE customer_name = 'Kabir Mehta'"_s).toString(),
                 u"Completed"_s);
        // A refused status: the backend's word in a snack bar.
        FaultRule refusal;
        // Answers the next status change with a 422 and a message of its own. Finding exactly that
        // text on the page shows that the backend's wording is passed on and not replaced by a
        // general one.
        refusal.method = u"PATCH"_s;
        refusal.status = 422;
        refusal.body = QByteArrayLiteral("{\"success\":false,\"message\":\"Closed for the day\"}");
        server().addFault(refusal);
        // "Pending" has a chip again because the booking is now completed; the completed one is
        // missing in its place.
        chipNamed(view.findChild<QWidget *>(u"detailPanel"_s), u"Pending"_s)->click();
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Closed for the day"_s);
        // The refusal is removed before the day changes, so that nothing after this point can run
        // into it.
        server().clearFaults();

        // Another day without the booking: the pane empties once that list is in.
        m_dates->pick(QDate::currentDate().addDays(1));
        view.findChild<QPushButton *>(u"dayChip"_s)->click();
        // The demo data has two bookings for tomorrow. Once they are in, the selected booking is
        // no longer listed, and selection and panel both have to go.
        QTRY_COMPARE(view.findChildren<QWidget *>(u"reservationTile"_s).size(), 2);
        QTRY_VERIFY(!view.selectedReservation());
        QVERIFY(!view.findChild<QWidget *>(u"detailPanel"_s));
    }

    void bookingDialogDefaultsAndTimeRoundTrip()
    {
        // Without a stored time a booking starts at 19:00. Seconds are dropped, and a bare hour
        // such as "8" is read as 08:00.
        QCOMPARE(ReservationDialog::initialTimeOf(QString()), QTime(19, 0));
        QCOMPARE(ReservationDialog::initialTimeOf(u"19:30:00"_s), QTime(19, 30));
        QCOMPARE(ReservationDialog::initialTimeOf(u"8"_s), QTime(8, 0));
        QCOMPARE(ReservationDialog::timeText(QTime(19, 15)), u"19:15"_s);
        // Hours and minutes are padded to two digits, so 7:05 is written 07:05.
        QCOMPARE(ReservationDialog::timeText(QTime(7, 5)), u"07:05"_s);
        // The last argument says whether a booking is being edited. An edit sends blank fields as
        // null; a new booking leaves them out, as the second map shows.
        const JsonMap edited = ReservationDialog::payloadOf(u" A "_s, u" 1 "_s, u"  "_s, 2, u"2025-01-01"_s, u"19:00"_s, QString(), true);
        QVERIFY(edited.value(u"email"_s).isNull());
        QVERIFY(edited.value(u"notes"_s).isNull());
        // The count shows that the two nulls are really in the map: name, phone, e-mail, party
        // size, day, time and notes make seven.
        QCOMPARE(edited.keys().size(), 7);
        const JsonMap created = ReservationDialog::payloadOf(u"A"_s, u"1"_s, QString(), 2, u"2025-01-01"_s, u"19:00"_s, QString(), false);
        QVERIFY(!created.contains(u"email"_s));
        QVERIFY(!created.contains(u"notes"_s));

        start();
        // A day three days ahead has no demo bookings, so the page starts out empty and the new
        // booking will be the only one in its list.
        c().set(selectedReservationDateProvider, QDateTime(QDate::currentDate().addDays(3), QTime(0, 0)));
        ReservationsView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_VERIFY(view.findChild<QWidget *>(u"emptyState"_s));
        view.findChild<QPushButton *>(u"addReservationButton"_s)->click();
        QWidget *dialog = openDialog(u"reservationDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"New Reservation"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"partySize"_s)->text(), u"2"_s);
        QVERIFY(dialog->findChild<QPushButton *>(u"timeBox"_s)->text().endsWith(u"19:00"_s));
        // The dialog starts on today even though the page stands three days ahead, so the day has
        // to be picked further down for the booking to show on this page.
        QVERIFY(dialog->findChild<QPushButton *>(u"dayBox"_s)->text().endsWith(QDate::currentDate().toString(u"d/M/yyyy"_s)));
        auto *minus = dialog->findChild<QPushButton *>(u"partyMinus"_s);
        minus->click();
        // From 2 the party goes down to 1, which is the lowest: the button has to switch itself
        // off there.
        QVERIFY(!minus->isEnabled());
        // Four steps up from 1 make 5, the size the database is asked for later.
        for (int i = 0; i < 4; ++i)
            dialog->findChild<QPushButton *>(u"partyPlus"_s)->click();
        QCOMPARE(dialog->findChild<QLabel *>(u"partySize"_s)->text(), u"5"_s);
        m_times->pick(QTime(19, 15));
        dialog->findChild<QPushButton *>(u"timeBox"_s)->click();
        QTRY_VERIFY(dialog->findChild<QPushButton *>(u"timeBox"_s)->text().endsWith(u"19:15"_s));
        // The picker opened on the time the dialog was showing, not on the current time of day.
        QCOMPARE(m_times->openedAt().first(), QTime(19, 0));
        m_dates->pick(QDate::currentDate().addDays(3));
        dialog->findChild<QPushButton *>(u"dayBox"_s)->click();
        QTRY_VERIFY(dialog->findChild<QPushButton *>(u"dayBox"_s)->text().endsWith(QDate::currentDate().addDays(3).toString(u"d/M/yyyy"_s)));
        // A booking cannot be put in the past: the dialog's picker starts at today, while the day
        // chip on the page reaches back further.
        QCOMPARE(m_dates->requests().last().firstDate, QDate::currentDate());

        // Without a name nothing happens; with one the booking is made and shown.
        dialog->findChild<QLineEdit *>(u"phoneField"_s)->setText(u"9333300001"_s);
        // The phone is filled in and the name is spaces only, so the name alone holds the save
        // back.
        dialog->findChild<QLineEdit *>(u"nameField"_s)->setText(u"   "_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTest::qWait(0);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QLineEdit *>(u"nameField"_s)->setText(u"Dev Anand"_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        // The list was empty before, so exactly one name also rules out a booking made twice.
        QTRY_COMPARE(texts(&view, u"reservationName"_s), QStringList{u"Dev Anand"_s});
        // Size and time are joined in the query, so one comparison covers the stepper and the time
        // picker together.
        QCOMPARE(server().database().scalar(u"SELECT party_size || ' ' || time FROM reservations WHERE customer_name = 'Dev Anand'"_s).toString(),
                 u"5 19:15"_s);

        // Editing opens on what is stored; a past day opens the picker inside its range.
        QTest::mouseClick(view.findChildren<QWidget *>(u"reservationTile"_s).first(), Qt::LeftButton);
        // The edit button belongs to the detail pane and appears only after a booking has been
        // chosen.
        QTRY_VERIFY(view.findChild<QPushButton *>(u"editReservationButton"_s));
        view.findChild<QPushButton *>(u"editReservationButton"_s)->click();
        dialog = openDialog(u"reservationDialog"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"Edit Reservation"_s);
        QCOMPARE(dialog->findChild<QPushButton *>(u"saveButton"_s)->text(), u"Update"_s);
        QCOMPARE(dialog->findChild<QLineEdit *>(u"nameField"_s)->text(), u"Dev Anand"_s);
        dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(!dialog->isVisible());
    }

    // "Cancel" stays usable while a booking or a points adjustment saves: it
    // closes the dialog at once, and the save runs on to the backend.
    void cancelStaysUsableWhileSaving_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("reservation") << u"reservation"_s;
        QTest::newRow("points adjustment") << u"points"_s;
    }

    void cancelStaysUsableWhileSaving()
    {
        QFETCH(QString, dialog);
        start();
        FaultRule slow;
        // The delay is bound to POST and, further down, to the path of the dialog under test, so
        // the reads that fill the page are not held up. Half a second leaves room to press Cancel
        // before the save has landed.
        slow.method = u"POST"_s;
        slow.delay = std::chrono::milliseconds(500);
        slow.times = 1;
        // Owns whichever page the row builds, so that it lives on after its branch and is deleted
        // when the test function ends, before cleanup() drops the terminal.
        std::unique_ptr<QWidget> page;
        QWidget *form = nullptr;
        QPushButton *save = nullptr;
        QString saved;
        // Both branches leave the same three things behind: the open form, its save button and a
        // query that counts what the save is to write. The steps after them are then shared.
        if (dialog == u"reservation") {
            auto *view = new ReservationsView(c());
            page.reset(view);
            view->resize(1366, 768);
            view->show();
            QTRY_VERIFY(!view->findChildren<QWidget *>(u"reservationTile"_s).isEmpty());
            view->findChild<QPushButton *>(u"addReservationButton"_s)->click();
            form = openDialog(u"reservationDialog"_s);
            QVERIFY(form);
            form->findChild<QLineEdit *>(u"nameField"_s)->setText(u"Meera Iyer"_s);
            form->findChild<QLineEdit *>(u"phoneField"_s)->setText(u"9333300002"_s);
            slow.path = QRegularExpression(u"^/api/reservations$"_s);
            save = form->findChild<QPushButton *>(u"saveButton"_s);
            saved = u"SELECT COUNT(*) FROM reservations WHERE customer_name = 'Meera Iyer'"_s;
        } else {
            auto *view = new CRMView(c());
            page.reset(view);
            QWidget *sheet = openFirstCustomer(*view);
            QVERIFY(sheet);
            sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->click();
            form = openDialog(u"adjustPointsDialog"_s);
            QVERIFY(form);
            form->findChild<QLineEdit *>(u"pointsDeltaField"_s)->setText(u"25"_s);
            form->findChild<QPlainTextEdit *>(u"reasonField"_s)->setPlainText(u"Birthday goodwill"_s);
            slow.path = QRegularExpression(u"^/api/loyalty/adjust$"_s);
            save = form->findChild<QPushButton *>(u"applyButton"_s);
            // The reason is searched for inside the description, so the check holds even if more
            // text is stored around it.
            saved = u"SELECT COUNT(*) FROM loyalty_transactions WHERE description LIKE '%Birthday goodwill%'"_s;
        }
        // Added last, once the page is loaded and the form is filled in, so the single delay is
        // left for the save.
        server().addFault(slow);
        save->click();
        // The save button goes off while its request is under way, which shows that the save has
        // started before Cancel is pressed.
        QTRY_VERIFY(!save->isEnabled());
        auto *cancel = form->findChild<QPushButton *>(u"cancelButton"_s);
        QVERIFY(cancel->isEnabled());
        // The form may be deleted when it closes, so it is watched through a QPointer instead of
        // being touched through the plain pointer.
        QPointer<QWidget> shown(form);
        cancel->click();
        QTRY_VERIFY(!shown || !shown->isVisible());
        QCOMPARE(server().database().scalar(saved).toInt(), 0); // still on its way
        // The dialog is gone by now, so the write must not depend on it. The count has to reach 1,
        // and up to 20 seconds are allowed for that.
        QTRY_COMPARE_WITH_TIMEOUT(server().database().scalar(saved).toInt(), 1, 20000);
    }

    // Every dialog of the guest pages is titled by what it does, never by the
    // application's name.
    void dialogWindowsAreTitled_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::newRow("new reservation") << u"reservation"_s << u"New Reservation"_s;
        QTest::newRow("add customer") << u"addCustomer"_s << u"Add Customer"_s;
        QTest::newRow("adjust points") << u"adjustPoints"_s << u"Adjust Points"_s;
    }

    void dialogWindowsAreTitled()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        start();
        std::unique_ptr<QWidget> page;
        if (dialog == u"reservation") {
            auto *view = new ReservationsView(c());
            page.reset(view);
            view->resize(1366, 768);
            view->show();
            view->findChild<QPushButton *>(u"addReservationButton"_s)->click();
        } else {
            auto *view = new CRMView(c());
            page.reset(view);
            if (dialog == u"addCustomer") {
                view->resize(1366, 768);
                view->show();
                view->findChild<QPushButton *>(u"addCustomerButton"_s)->click();
            } else {
                QWidget *sheet = openFirstCustomer(*view);
                QVERIFY(sheet);
                sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->click();
            }
        }
        // The row's name plus "Dialog" is the object name to look for, such as addCustomer for
        // addCustomerDialog, so a new row has to follow that pattern.
        QWidget *frame = openDialog(dialog + u"Dialog"_s);
        QVERIFY(frame);
        QCOMPARE(frame->windowTitle(), title);
        frame->findChild<QPushButton *>(u"cancelButton"_s)->click();
        QTRY_VERIFY(!frame->isVisible());
    }

    // The wide layout's list pane keeps 38 % of the window as it is resized.
    void listPaneFollowsTheWindowWidth()
    {
        start();
        ReservationsView view(c());
        view.resize(1000, 768);
        view.show();
        QTRY_VERIFY(view.findChild<QWidget *>(u"reservationListPane"_s));
        // 38 % of 1000 px is exactly 380. Below, 1366 gives 519.08 and so 519, and 900 gives 342.
        QCOMPARE(view.findChild<QWidget *>(u"reservationListPane"_s)->width(), 380);
        view.resize(1366, 768);
        // Polled, since the new width reaches the pane through the layout after resize() has
        // returned.
        QTRY_COMPARE(view.findChild<QWidget *>(u"reservationListPane"_s)->width(), 519);
        view.resize(900, 768);
        QTRY_COMPARE(view.findChild<QWidget *>(u"reservationListPane"_s)->width(), 342);
    }

    // A booking for a day other than the one shown says which day it went to.
    void bookingForAnotherDaySaysWhere()
    {
        start();
        ReservationsView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_VERIFY(!view.findChildren<QWidget *>(u"reservationTile"_s).isEmpty());
        // Taken once and used for the pick, the message and the stored day, so the three are
        // compared with the same date.
        const QDate tomorrow = QDate::currentDate().addDays(1);
        view.findChild<QPushButton *>(u"addReservationButton"_s)->click();
        QWidget *dialog = openDialog(u"reservationDialog"_s);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(u"nameField"_s)->setText(u"Ira Kapoor"_s);
        dialog->findChild<QLineEdit *>(u"phoneField"_s)->setText(u"9333300003"_s);
        m_dates->pick(tomorrow);
        dialog->findChild<QPushButton *>(u"dayBox"_s)->click();
        QTRY_VERIFY(dialog->findChild<QPushButton *>(u"dayBox"_s)->text().endsWith(tomorrow.toString(u"d/M/yyyy"_s)));
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        // The message gives the day in the form the day chip uses, so the user can find it there.
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Reservation saved for %1. Choose that day to see it."_s.arg(tomorrow.toString(u"d/M/yyyy"_s)));
        QCOMPARE(server().database().scalar(u"SELECT date FROM reservations WHERE customer_name = 'Ira Kapoor'"_s).toString(), tomorrow.toString(Qt::ISODate));
        // The page stays on today: the booking must not turn up in a list it does not belong to.
        QVERIFY(!texts(&view, u"reservationName"_s).contains(u"Ira Kapoor"_s));
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        // Pictures are made only on request; without a target folder the test is skipped, not
        // failed.
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        start();
        // One sign-in serves all four combinations of theme and size. The pages are built anew for
        // each, after the theme has been applied.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            const QString theme = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                const QString suffix = u"%1-%2x%3.png"_s.arg(theme).arg(size.width()).arg(size.height());
                {
                    // The braces end the page's life before the next one is built, so a lookup by
                    // name over all widgets cannot find anything of the previous page.
                    CRMView view(c());
                    view.resize(size);
                    view.show();
                    view.findChild<QPushButton *>(u"filterToggle"_s)->click();
                    // The picture is taken only once the cards are in, or it would show the page
                    // still loading.
                    QTRY_COMPARE(view.findChildren<QWidget *>(u"customerCard"_s).size(), 10);
                    QVERIFY(view.grab().save(QDir(dir).filePath(u"crm-"_s + suffix)));
                    QTest::mouseClick(view.findChildren<QWidget *>(u"customerCard"_s).first(), Qt::LeftButton);
                    QWidget *sheet = openDialog(u"customerDetails"_s);
                    QVERIFY(sheet);
                    QTRY_VERIFY(sheet->findChild<QWidget *>(u"loyaltyDetails"_s));
                    // The sheet is laid over the page's window, so the window is grabbed here,
                    // while the dialogs below are grabbed by themselves.
                    QVERIFY(view.window()->grab().save(QDir(dir).filePath(u"crm-details-sheet-"_s + suffix)));
                    sheet->findChild<QPushButton *>(u"adjustPointsButton"_s)->click();
                    QWidget *adjust = openDialog(u"adjustPointsDialog"_s);
                    QVERIFY(adjust);
                    QVERIFY(adjust->grab().save(QDir(dir).filePath(u"crm-adjust-points-"_s + suffix)));
                    // The dialog on top is closed before the sheet beneath it, and each is waited
                    // for, so that neither shows up in a later picture.
                    adjust->findChild<QPushButton *>(u"cancelButton"_s)->click();
                    QTRY_VERIFY(!adjust->isVisible());
                    sheet->findChild<QPushButton *>(u"closeSheetButton"_s)->click();
                    QTRY_VERIFY(!sheet->isVisible());
                    view.findChild<QPushButton *>(u"addCustomerButton"_s)->click();
                    QWidget *dialog = openDialog(u"addCustomerDialog"_s);
                    QVERIFY(dialog);
                    QVERIFY(dialog->grab().save(QDir(dir).filePath(u"crm-add-customer-"_s + suffix)));
                    dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
                    QTRY_VERIFY(!dialog->isVisible());
                }
                {
                    ReservationsView view(c());
                    view.resize(size);
                    view.show();
                    // The narrow size shows cards and the wide one tiles, so either of them means
                    // the bookings have arrived.
                    QTRY_VERIFY(!view.findChildren<QWidget *>(u"reservationTile"_s).isEmpty()
                                || !view.findChildren<QWidget *>(u"reservationCard"_s).isEmpty());
                    // Only the wide layout has a detail pane; a booking is opened there so that
                    // the picture does not show it empty.
                    if (!view.findChildren<QWidget *>(u"reservationTile"_s).isEmpty()) {
                        QTest::mouseClick(view.findChildren<QWidget *>(u"reservationTile"_s).first(), Qt::LeftButton);
                        QTRY_VERIFY(view.findChild<QWidget *>(u"detailPanel"_s));
                    }
                    QVERIFY(view.grab().save(QDir(dir).filePath(u"reservations-"_s + suffix)));
                    view.findChild<QPushButton *>(u"addReservationButton"_s)->click();
                    QWidget *dialog = openDialog(u"reservationDialog"_s);
                    QVERIFY(dialog);
                    QVERIFY(dialog->grab().save(QDir(dir).filePath(u"reservation-dialog-"_s + suffix)));
                    dialog->findChild<QPushButton *>(u"cancelButton"_s)->click();
                    QTRY_VERIFY(!dialog->isVisible());
                }
            }
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

// Supplies main() for this test class. The moc include after it is needed because the class with
// Q_OBJECT is declared in a .cpp and not in a header.
BRIVANTA_TEST_MAIN(TestCrmViews)
#include "tst_crm_views.moc"

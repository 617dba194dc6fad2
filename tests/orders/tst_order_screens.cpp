// The order management screens against the backend stand-in: the history
// with its filters, date range and paging, the split view from 850 px, the
// cards' buttons with their confirmations and messages, the detail panel and
// sheet with rounds and printing, the payment sheet, the bill split steps and
// the guests' payments; at narrow and wide widths, light and dark.

#include <algorithm>
#include <climits>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "core/utils/money.h"
#include "server/store/database.h"
#include "support/order_service_test_access.h"
#include "core/network/connectivity.h"
#include "core/printer/printer_service.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/json.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/models/order_status_rules.h"
#include "features/orders/views/bill_split_sheet.h"
#include "features/orders/views/order_detail_panel.h"
#include "features/orders/views/order_history_view.h"
#include "features/orders/views/order_tile_list.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/orders/views/orders_pages_registration.h"
#include "features/orders/views/payment_sheet.h"
#include "features/orders/views/transfer_order_sheet.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_actions.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "support/await.h"
#include "support/layout_check.h"
#include "support/order_terminal.h"
#include "support/printer_fakes.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using brivanta::server::seedOrderHistory;
using brivanta::server::seedServiceFloor;
using brivanta::server::FloorSeed;
using brivanta::server::HistorySeed;
using brivanta::server::RecordedRequest;
using brivanta::server::FaultRule;
namespace demo = brivanta::server::demo;
using namespace Qt::StringLiterals;

namespace {

//! Calls back on each event of one type the watched object receives, before
//! the object handles it.
class OrderScreensEventWatch : public QObject
{
public:
    // The watch filters events for as long as both objects live; Qt drops the filter when either
    // is destroyed. What the callback captures by reference therefore has to outlive this object.
    OrderScreensEventWatch(QObject *watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    // Returning false lets the event go on to the watched object, so watching changes nothing
    // about how it behaves.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// Expected counts are worked out from this: the complete list is 60 plus two orders, shown in
// pages of 20, and a tenth of it, 6, is cancelled.
constexpr int HistorySize = 60;

void saveShot(QWidget *widget, const QString &name)
{
    TestSupport::saveScreenshot(widget, u"orders-"_s + name);
}

QString mode(bool dark)
{
    return dark ? u"dark"_s : u"light"_s;
}

// Searches the widgets of the whole application, because a dialog is a window of its own and need
// not be found under the test's window. Gives the first visible match, or null when there is none
// yet, which lets callers poll with it.
template<class W>
W *findAny(const QString &name = QString())
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *found = qobject_cast<W *>(w); found && (name.isEmpty() || w->objectName() == name) && w->isVisible())
            return found;
    }
    return nullptr;
}

// Walks back from the newest request, so an earlier call to the same path does not hide the latest
// one. With no match the object is empty, and its values read as 0 or an empty string.
QJsonObject lastBody(TestBackend &backend, const QString &pathPart)
{
    const QList<RecordedRequest> requests = backend.server().requests();
    for (qsizetype i = requests.size() - 1; i >= 0; --i) {
        if (requests[i].path.contains(pathPart))
            return QJsonDocument::fromJson(requests[i].body).object();
    }
    return {};
}

//! The text fields under root that are not the theme's rounded field (the
//! line edit inside a drop-down or a spin box is its owner's).
QStringList squareFields(const QWidget *root)
{
    QStringList out;
    for (const QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        const QWidget *owner = edit->parentWidget();
        // These are skipped here because spin boxes are reported by the loop below under their own
        // names, and a drop-down's inner edit is not a field in its own right.
        if (qobject_cast<const QComboBox *>(owner) || qobject_cast<const QAbstractSpinBox *>(owner))
            continue;
        if (!qobject_cast<const FilledField *>(owner))
            out << edit->objectName();
    }
    // A spin box counts as square wherever it stands, so it is added without looking at its
    // parent.
    for (const QAbstractSpinBox *spin : root->findChildren<QAbstractSpinBox *>())
        out << spin->objectName();
    return out;
}

// Matches any path that contains the text, so "/api/orders" counts requests for single orders too.
// Callers compare the number before and after an action instead of expecting a certain total.
int countRequests(TestBackend &backend, const QString &pathPart)
{
    int n = 0;
    for (const RecordedRequest &r : backend.server().requests())
        n += r.path.contains(pathPart) ? 1 : 0;
    return n;
}

//! What a question's frame is made of: its own class and modality, then
//! each widget in it by class and name, in the order they were made.
QStringList questionParts(const QDialog *dialog)
{
    // Texts are left out on purpose, so two questions that differ in wording but are built alike
    // give the same list.
    QStringList parts{QString::fromLatin1(dialog->metaObject()->className()) + u' ' + QString::number(int(dialog->windowModality()))};
    for (const QWidget *w : dialog->findChildren<QWidget *>())
        parts << QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
    return parts;
}

} // namespace

class TestOrderScreens : public QObject
{
    Q_OBJECT

private:
    // The terminal is constructed on this backend, so the backend has to outlast it. That is why
    // both are moved to the retired lists below instead of being destroyed after a test.
    std::unique_ptr<TestBackend> m_backend;
    FloorSeed m_floor;
    HistorySeed m_history;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;
    std::shared_ptr<FakePrinterHost> m_host;
    std::shared_ptr<ManualPrinterTimerSource> m_timers;
    std::unique_ptr<QWidget> m_window;
    // Terminals taken out of use are kept until the whole class has run, and are then cleared
    // ahead of the backends they were built on.
    std::vector<std::unique_ptr<OrderTerminal>> m_retiredTerminals;
    std::vector<std::unique_ptr<TestBackend>> m_retiredBackends;

    // Refers to the container of the current terminal. start() puts another terminal in place, so
    // a reference taken before it still means the earlier one.
    ProviderContainer &c() { return m_terminal->c(); }

    // The theme belongs to the application and not to a window, so it carries over from test to
    // test unless it is set again; init() goes back to light for that reason.
    static void setDark(bool dark)
    {
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    //! Screenshots once the entrance fades are over and the rows just put in
    //! the lists are shown and laid out: a grab draws the widgets as they
    //! stand, and a layout shows and places what it took in at its own turn.
    void shot(const QString &name)
    {
        // On a timeout the macro returns from this function alone: the test is marked as failed
        // and no picture is saved, but the calling test carries on.
        QTRY_VERIFY_WITH_TIMEOUT([this] {
            for (QWidget *w : m_window->findChildren<QWidget *>()) {
                // An effect still set on a widget is taken as a fade that has not finished.
                if (w->graphicsEffect())
                    return false;
            }
            if (!TestSupport::isSettledForAGrab(m_window.get()))
                return false;
            // The tiles are painted by a delegate and are no widgets, so the check above cannot
            // see their entrance; the model is asked instead.
            for (OrderTileList *tiles : m_window->findChildren<OrderTileList *>()) {
                if (tiles->tileModel()->isEntranceRunning())
                    return false;
            }
            return true;
        }(), 3000);
        saveShot(m_window.get(), name);
    }

    // Signs a user in on a new terminal against the same backend, so a test can change user
    // halfway and still find the same orders. The printer fakes are new as well, and a window
    // already open keeps showing the earlier terminal's page until show() replaces it.
    void start(const QString &email = demo::ManagerEmail)
    {
        m_monitor = std::make_shared<ManualConnectivityMonitor>();
        // Retired and not destroyed, because the open window may still hold a page built on this
        // terminal's container, as in cardButtonsByPermission, where the second start() comes
        // before the next history().
        if (m_terminal)
            m_retiredTerminals.push_back(std::move(m_terminal));
        OrderTerminal::Options options;
        options.email = email;
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, options);
        m_host = std::make_shared<FakePrinterHost>();
        m_timers = std::make_shared<ManualPrinterTimerSource>();
        // The providers capture these copies and not the members, so a retired terminal keeps its
        // own host and timers after a later start() has replaced m_host and m_timers.
        auto host = m_host;
        auto timers = m_timers;
        // Both overrides are in place before start() returns, ahead of the pages a test builds, so
        // those pages work with the fake printer from their first read.
        c().overrideWith(printerChannelProvider,
                         Provider<std::shared_ptr<PrinterChannel>>{"printerChannelProvider", [host](Ref &) -> std::shared_ptr<PrinterChannel> { return host; }});
        c().overrideWith(printerTimerSourceProvider, Provider<std::shared_ptr<PrinterTimerSource>>{
                                                         "printerTimerSourceProvider", [timers](Ref &) -> std::shared_ptr<PrinterTimerSource> { return timers; }});
    }

    // Goes step by step: preferences loaded, the name put in the host's connectable set, then the
    // connection awaited under that same name. Open pages learn of it in their own time, so tests
    // that call this with a sheet open poll for the print buttons afterwards.
    void readyPrinter()
    {
        auto printer = c().notifier(printerServiceProvider);
        TestSupport::await(printer->preferencesLoaded());
        m_host->connectable.insert(u"Front"_s);
        TestSupport::await(printer->connect(PrinterDevice{.name = u"Front"_s, .address = u"ipp://front"_s, .vendorId = {}, .productId = {},
                                                          .type = PrinterConnectionType::Usb}));
    }

    // Puts the page in a new window and destroys the previous one together with its page, so a
    // pointer from an earlier call is dead after this. The window owns the page through its
    // layout.
    template<class W>
    W *show(W *page, int width, int height = 800)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        // Without margins the page gets the window's exact width, which the tests on either side
        // of 850 px depend on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->resize(width, height);
        m_window->show();
        QCoreApplication::processEvents();
        return page;
    }

    // Opens the order page and waits for its first orders, so a test can go straight to the cards
    // or the tiles.
    OrderHistoryView *history(int width, int height = 800)
    {
        auto *view = show(new OrderHistoryView(c()), width, height);
        // The macro contains a plain return, which a function with a result cannot take, so it
        // runs in a lambda. If the wait fails the test is marked as failed, but the view is still
        // handed back.
        [&] { QTRY_COMPARE(view->listState(), u"list"_s); }();
        return view;
    }

    // The result is dereferenced without a check, so the id has to be one the service can find.
    // What it gives may be the service's cached copy; backendOrder() goes past that.
    OrderData order(qint64 id)
    {
        return *TestSupport::await(m_terminal->service()->fetchOrderDetail(id));
    }

    // Emptying the service's cache first makes this a new fetch, so a check after a change sees
    // what the backend holds and not what the terminal remembers.
    OrderData backendOrder(qint64 id)
    {
        m_terminal->service()->clearCache();
        return order(id);
    }

    QString snack() { return SnackBar::currentMessage(m_window.get()); }

    //! Opens the payment sheet for the order from the history; the sheet once
    //! shown, or null.
    PaymentSheet *openPayment(OrderHistoryView *view, const OrderData &order)
    {
        view->showPaymentSheet(order);
        PaymentSheet *sheet = nullptr;
        // The search runs inside the condition and leaves its result in the variable, so the sheet
        // found is the one that ended the wait. A timeout gives null, which callers test for.
        return QTest::qWaitFor([&] { return (sheet = m_window->findChild<PaymentSheet *>()) != nullptr; }) ? sheet : nullptr;
    }

    //! The open confirmation's title and message; answers it.
    QString answerConfirm(bool yes)
    {
        QDialog *dialog = nullptr;
        // Wrapped in a lambda because of the return inside the macro. Without a dialog the
        // function gives an empty string, and a caller looking for a title in it fails there.
        [&] { QTRY_VERIFY((dialog = findAny<QDialog>(u"confirmDialog"_s)) != nullptr); }();
        if (!dialog)
            return {};
        // The labels are read before the click, since the answer closes the dialog and its widgets
        // may go with it.
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        QPushButton *button = dialog->findChild<QPushButton *>(yes ? u"confirmButton"_s : u"cancelButton"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        return texts.join(u'|');
    }

    // Joins the cards of the narrow list and the tiles of the wide one, so a test can ask for the
    // ids without caring which list is in use.
    QList<qint64> shownIds(OrderHistoryView *view)
    {
        QList<qint64> ids;
        for (OrderCard *card : view->cards())
            ids << card->order().id;
        for (const OrderData &order : view->tileOrders())
            ids << order.id;
        return ids;
    }

    //! The tile of `index` as `delegate` paints it for the list, on the page's background.
    //! At one width whatever the list's: the list may still be settling (its
    //! scroll bar coming as its rows arrive) between two paints compared.
    static QImage paintedTile(OrderTileDelegate &delegate, OrderTileList *list, const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        // The fixed size makes two paints comparable pixel by pixel, which tests do with images
        // made at different moments.
        option.rect = QRect(0, 0, 480, OrderTileDelegate::tileHeight());
        option.widget = list;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; filling it first means that whatever the delegate
        // leaves unpainted is equal in both images.
        image.fill(AppTheme::backgroundBehind(list));
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        // Ends the painting before the image is handed out, so nothing is still drawing on it.
        painter.end();
        return image;
    }

    //! The backend's order list answers with this order alone, as it is given.
    void listOnly(const JsonMap &order)
    {
        // Has the shape the list reads: the orders lie at data.orders.data, and last_page 1 tells
        // it there is nothing further to load.
        const JsonMap reply{{u"success"_s, true},
                            {u"data"_s, JsonMap{{u"orders"_s, JsonMap{{u"data"_s, JsonList{order}}, {u"last_page"_s, 1}, {u"total"_s, 1}}}}}};
        FaultRule rule;
        rule.method = u"GET"_s;
        // The pattern is anchored at both ends, so it catches the list alone. Requests for a
        // single order still reach the real handler, which lets backendOrder() work while this
        // reply is in force. It stays until clearFaults().
        rule.path = QRegularExpression(u"^/api/orders$"_s);
        rule.status = 200;
        rule.body = Json::write(reply);
        m_backend->server().addFault(rule);
    }

    // Picks an order without a table, so the expected button lists need no transfer. It looks at
    // the cards shown so far and gives null when none of them fits.
    OrderCard *firstCardWithStatus(OrderHistoryView *view, const QString &status)
    {
        for (OrderCard *card : view->cards()) {
            if (card->order().status == status && !card->order().tableNumber)
                return card;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // The backend is filled before the terminal is made, so the terminal's first fetch already
    // finds the floor's open orders and the history.
    void init()
    {
        setDark(false);
        m_backend = std::make_unique<TestBackend>();
        m_floor = seedServiceFloor(m_backend->server(), m_backend->seed());
        m_history = seedOrderHistory(m_backend->server(), m_backend->seed(), HistorySize, QDateTime::currentDateTime().addSecs(-60));
        start();
    }

    // Taken down from the outside in: sheets, then the window with its page, then the terminal the
    // page was built on, then the backend. Pages are given a reference to the terminal's
    // container, so they have to be gone before it is moved away.
    void cleanup()
    {
        for (BottomSheet *sheet : BottomSheet::openSheets(m_window.get()))
            sheet->close();
        m_window.reset();
        if (m_terminal)
            m_retiredTerminals.push_back(std::move(m_terminal));
        m_retiredBackends.push_back(std::move(m_backend));
    }

    void cleanupTestCase()
    {
        // The terminals go first, because each was constructed on one of the backends.
        m_retiredTerminals.clear();
        m_retiredBackends.clear();
    }

    void ordersPageIsRegistered()
    {
        AppRegistries registries;
        registerOrdersPages(registries);
        const PageFactory *page = registries.page(u"orders"_s);
        QVERIFY(page);
        // The factory hands over a bare pointer and this test gives the page no parent, so the
        // unique_ptr owns it.
        std::unique_ptr<QWidget> built(page->build(c()));
        QVERIFY(qobject_cast<OrderHistoryView *>(built.get()));
    }

    // ------------------------------------------------------------ history

    void historyFiltersSearchAndDates()
    {
        // One pixel below the split view, so this test works on cards throughout.
        auto *view = history(849);
        QVERIFY(!view->isSplitView());
        // One page of the 62 orders.
        QCOMPARE(view->cards().size(), 20);
        // Before any choice the range starts yesterday, and the button names that first day in
        // English whatever the machine's locale.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        QCOMPARE(view->dateButton()->text(), QLocale::c().toString(yesterday, u"MMM dd"_s));
        shot(u"history-849-light"_s);

        // Status chips.
        QTest::mouseClick(view->chip(u"status_Cancelled"_s), Qt::LeftButton);
        // The click starts a reload, so the old cards may stand for a while. Waiting for the first
        // card to be cancelled tells the new list from the old.
        QTRY_VERIFY(!view->cards().isEmpty() && view->cards().first()->order().status == u"Cancelled");
        // 60 / 10 gives 6, all within one page.
        QTRY_COMPARE(view->cards().size(), HistorySize / 10);
        for (OrderCard *card : view->cards()) {
            QCOMPARE(card->order().status, u"Cancelled"_s);
            QVERIFY(card->actionNames().isEmpty()); // no buttons on a cancelled order
        }
        QCOMPARE(view->chip(u"status_Cancelled"_s)->look(), ToneButton::Look::Filled);
        QCOMPARE(view->chip(u"status_All"_s)->look(), ToneButton::Look::Outlined);
        // The two clicks follow each other without a wait, so the reload for "All" may still be
        // running when the one for "Paid" starts. The waits below are for the outcome of the
        // second.
        QTest::mouseClick(view->chip(u"status_All"_s), Qt::LeftButton);
        QTest::mouseClick(view->chip(u"payment_Paid"_s), Qt::LeftButton);
        QTRY_VERIFY(!view->cards().isEmpty() && isPaymentComplete(view->cards().first()->order()));
        QTRY_COMPARE(c().read(orderHistoryProvider).isLoading, false);
        for (OrderCard *card : view->cards()) {
            QVERIFY(isPaymentComplete(card->order()));
            // A paid order must not offer a payment on its card either, which ties the filter to
            // the button rules.
            QVERIFY(!card->action(u"payOrder"_s));
        }
        QTest::mouseClick(view->chip(u"payment_All"_s), Qt::LeftButton);

        // Search as typed; the clear control removes it.
        view->searchField()->setText(u"Meera"_s);
        QTest::keyClick(view->searchField(), Qt::Key_Return);
        QTRY_COMPARE(c().read(orderHistoryProvider).search, std::optional<QString>(u"Meera"_s));
        // The list shown is the search's once every card is Meera's (an
        // earlier filter's reload may still be landing).
        const auto onlyMeera = [&] {
            // The empty check matters: all_of is true for an empty list, so a list that has been
            // cleared for a reload would pass as the result.
            const QList<OrderCard *> cards = view->cards();
            return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [](OrderCard *card) {
                return card->order().guestName == std::optional<QString>(u"Meera"_s);
            });
        };
        QTRY_VERIFY(!c().read(orderHistoryProvider).isLoading && onlyMeera());
        QVERIFY(view->findChild<ToneButton *>(u"clearSearch"_s)->isVisible());
        QTest::mouseClick(view->findChild<ToneButton *>(u"clearSearch"_s), Qt::LeftButton);
        // Clearing leaves an empty text in the state and not an absent one, and the comparison is
        // exact about that.
        QTRY_COMPARE(c().read(orderHistoryProvider).search, std::optional<QString>(QString()));
        QTRY_COMPARE(view->cards().size(), 20);

        // The date range: its start, then its end, each in a step of the
        // date picker that says which end it asks for; the end cannot come
        // before the start.
        view->showDateRangePicker();
        // Both steps use the same object name, so the title tells them apart. While the first
        // dialog is still closing, this gives null for the second title instead of the wrong
        // dialog.
        const auto pickerStep = [](const QString &title) -> QDialog * {
            QDialog *dialog = findAny<QDialog>(u"datePickerDialog"_s);
            return dialog && dialog->windowTitle() == title ? dialog : nullptr;
        };
        const QDate today = QDate::currentDate();
        QTRY_VERIFY(pickerStep(u"Select start date"_s));
        QDialog *step = pickerStep(u"Select start date"_s);
        auto *calendar = step->findChild<QCalendarWidget *>(u"datePickerCalendar"_s);
        // The start may be picked from 2020 up to today; a later day is not on offer.
        QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(calendar->maximumDate(), today);
        // The calendar opens on the start day in force, not on today.
        QCOMPARE(calendar->selectedDate(), c().read(orderHistoryProvider).dateFrom->date());
        QVERIFY(step->width() <= view->window()->width());
        calendar->setSelectedDate(today.addDays(-5));
        QTest::mouseClick(step->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
        QTRY_VERIFY(pickerStep(u"Select end date"_s));
        step = pickerStep(u"Select end date"_s);
        calendar = step->findChild<QCalendarWidget *>(u"datePickerCalendar"_s);
        // The day just chosen as the start becomes the earliest end.
        QCOMPARE(calendar->minimumDate(), today.addDays(-5));
        calendar->setSelectedDate(today.addDays(-3));
        QTest::mouseClick(step->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
        // Neither end reaches the state before the second step is confirmed, so both are checked
        // here, after it.
        QTRY_COMPARE(c().read(orderHistoryProvider).dateFrom->date(), today.addDays(-5));
        QCOMPARE(c().read(orderHistoryProvider).dateTo->date(), today.addDays(-3));
        // None of the seeded orders falls between five and three days ago, so the page shows its
        // empty state.
        QTRY_COMPARE(view->listState(), u"empty"_s);
        QTRY_COMPARE(view->dateButton()->text(), QLocale::c().toString(today.addDays(-5), u"MMM dd"_s));
        shot(u"history-empty-849-light"_s);
    }

    // A page builds what it shows: a wide page opens without the narrow
    // list of cards and without the empty state, and builds each the first
    // time it has to show it.
    void narrowListAndEmptyStateAreBuiltWhenFirstShown()
    {
        auto *view = history(1366, 700);
        QVERIFY(view->isSplitView());
        QVERIFY(!view->findChild<QScrollArea *>(u"orderList"_s));
        QVERIFY(!view->findChild<QWidget *>(u"emptyState"_s));
        // list() names the scroll area in use, here the tiles; after the resize below it has to
        // name the cards.
        QCOMPARE(view->list(), static_cast<QAbstractScrollArea *>(view->tileList()));

        // Crossing 850 px downwards in an open window is what asks for the cards the first time.
        m_window->resize(849, 700);
        QTRY_COMPARE(view->cards().size(), 20);
        auto *cards = view->findChild<QScrollArea *>(u"orderList"_s);
        QVERIFY(cards && cards->isVisible());
        QCOMPARE(view->list(), static_cast<QAbstractScrollArea *>(cards));
        QVERIFY(view->card(view->cards().first()->order().id));

        // A search with no match is the way to the empty state that leaves the date range alone.
        c().notifier(orderHistoryProvider)->updateSearch(u"No such guest"_s);
        QTRY_COMPARE(view->listState(), u"empty"_s);
        QWidget *empty = view->findChild<QWidget *>(u"emptyState"_s);
        QVERIFY(empty && empty->isVisible());

        // Back to the list, wide: the tiles again, and the cards stay built.
        c().notifier(orderHistoryProvider)->updateSearch(QString());
        m_window->resize(1366, 700);
        QTRY_COMPARE(view->tileOrders().size(), 20);
        QCOMPARE(view->listState(), u"list"_s);
        QVERIFY(!empty->isVisible());
        // One such widget and hidden: it was kept and not built a second time.
        QCOMPARE(view->findChildren<QWidget *>(u"emptyState"_s).size(), 1);
    }

    // Every filter chip is in sight at every width: the row wraps instead of
    // hiding chips behind a scroll bar.
    void filterChipsAllInSight_data()
    {
        QTest::addColumn<int>("width");
        // 849 and 850 lie on either side of the split view, 420 is a phone's width and 1366 a wide
        // terminal.
        for (const int width : {420, 849, 850, 1366})
            QTest::newRow(QByteArray::number(width)) << width;
    }

    void filterChipsAllInSight()
    {
        QFETCH(int, width);
        auto *view = history(width, 768);
        auto *chips = view->findChild<QWidget *>(u"filterChips"_s);
        QVERIFY(chips);
        QTRY_VERIFY(chips->isVisible() && chips->height() > 0);
        QCoreApplication::processEvents();
        // The geometry of the chip row is given in its parent's coordinates, so it is compared
        // with the parent's own rectangle.
        const QRect pane(chips->parentWidget()->rect());
        QVERIFY(pane.contains(chips->geometry()));
        QList<QRect> taken;
        int count = 0;
        for (ToneButton *chip : chips->findChildren<ToneButton *>()) {
            // Other buttons in the row are passed over; the filter chips are known by the two name
            // prefixes.
            if (!chip->objectName().startsWith(u"status_"_s) && !chip->objectName().startsWith(u"payment_"_s))
                continue;
            ++count;
            QVERIFY2(chip->isVisible(), qPrintable(chip->objectName()));
            QVERIFY2(chips->rect().contains(chip->geometry()), qPrintable(chip->objectName()));
            // Checking a chip against those already taken covers each pair once.
            for (const QRect &other : std::as_const(taken))
                QVERIFY2(!other.intersects(chip->geometry()), qPrintable(chip->objectName()));
            taken.append(chip->geometry());
        }
        // Guards the loop above: if the chips were renamed it would check nothing and still
        // succeed.
        QVERIFY(count >= 8);
    }

    void pagingAppendsEachPageOnce()
    {
        auto *view = history(849, 700);
        QCOMPARE(view->cards().size(), 20);
        QSet<qint64> seen;
        // From 20 cards the list grows to 40, 60 and 62, so three rounds should do. The limit of
        // six ends the loop when paging is stuck, and the comparison after it then fails.
        for (int round = 0; round < 6 && view->cards().size() < HistorySize + 2; ++round) {
            QScrollBar *bar = view->list()->verticalScrollBar();
            // The scroll range comes with the layout, a moment after the cards, so there may be
            // nothing to scroll to yet.
            QTRY_VERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum());
            QTRY_VERIFY(!c().read(orderHistoryProvider).isLoadingMore);
        }
        QTRY_COMPARE(view->cards().size(), HistorySize + 2);
        const QList<qint64> ids = shownIds(view);
        // An order that came in with two pages would make the set smaller than the list.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
        // On the last page, reaching the end asks for nothing.
        const int before = countRequests(*m_backend, u"/api/orders"_s);
        view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(countRequests(*m_backend, u"/api/orders"_s), before);
    }

    // Building every entry again on each page made paging slower the longer
    // the list: a next page only adds its rows, a selection redraws the rows
    // whose selection changed, and the list does not move under the user.
    void shownEntriesStayAcrossPagingAndSelection()
    {
        auto *view = history(1366, 700);
        OrderTileModel *model = view->tileList()->tileModel();
        QCOMPARE(model->rowCount(), 20);
        const QList<OrderData> firstPage = view->tileOrders();
        // The spies are made after the first page is in, so what they count comes from the next
        // page and the selections alone.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QScrollBar *bar = view->list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // Kept to show that the added rows lengthen the range without moving the position.
        const int scrolled = bar->value();
        QTRY_COMPARE(model->rowCount(), 40);
        QTRY_VERIFY(!view->isLoadingMoreShown());
        // One insertion for the whole page. Its arguments are the parent, the first row and the
        // last row, hence 20 and 39 at positions 1 and 2.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 20);
        QCOMPARE(inserted.first().at(2).toInt(), 39);
        QVERIFY(removed.isEmpty());
        QVERIFY(reset.isEmpty());
        QVERIFY(changed.isEmpty());
        QCOMPARE(view->tileOrders().mid(0, 20), firstPage);
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(c().read(orderHistoryProvider).currentPage, 2);

        // A signal covers a span from its top to its bottom index, so the spans are opened into
        // single rows. They are sorted because the order of the signals is of no interest; a row
        // announced twice would appear twice and fail the comparison.
        const auto changedRows = [&changed] {
            QList<int> rows;
            for (const QList<QVariant> &signal : std::as_const(changed)) {
                for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
                    rows << row;
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        const auto selectedRows = [model] {
            QList<int> rows;
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row).data(OrderTileModel::SelectedRole).toBool())
                    rows << row;
            }
            return rows;
        };
        view->selectOrder(firstPage.at(3).id);
        QCOMPARE(selectedRows(), QList<int>{3});
        QCOMPARE(changedRows(), QList<int>{3});
        changed.clear();
        view->selectOrder(firstPage.at(5).id);
        QCOMPARE(selectedRows(), QList<int>{5});
        // The row that lost the selection has to be redrawn as well as the one that gained it, so
        // 3 and 5.
        QCOMPARE(changedRows(), (QList<int>{3, 5}));
        QCOMPARE(model->rowCount(), 40);
        QVERIFY(removed.isEmpty());
        QVERIFY(reset.isEmpty());
    }

    // A next page is painted as soon as it is in: its offline copy is
    // written after that paint, not before it, and is there for an offline
    // visit afterwards.
    void nextPageIsPaintedBeforeItsOfflineCopyIsWritten()
    {
        auto *view = history(1366, 700);
        OrderTileModel *model = view->tileList()->tileModel();
        QCOMPARE(model->rowCount(), 20);
        // Takes the query for page 2 from the current state, so its filters and dates match what
        // the page will ask for and the key below is the one the copy is stored under.
        const OrderListQuery second = c().notifier(orderHistoryProvider)->state().query(2);
        const QString key = OrderServiceTestAccess::ordersPageResourceKey(*m_terminal->service(), second);
        auto cache = c().read(offlineResourceCacheServiceProvider);
        // The decoder hands the value back as it is; what counts is whether the key holds
        // anything.
        auto stored = [&] { return cache->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, key).has_value(); };
        QVERIFY(!stored());
        // Set once and then left alone. Later paints, by which time the copy may be there, cannot
        // overwrite what the first one found.
        std::optional<bool> storedWhenFirstPainted;
        // A scroll area paints on its viewport, so that is the object to watch. The callback runs
        // just before the paint is handled, and 40 rows mean the second page is in the model.
        OrderScreensEventWatch paints(view->list()->viewport(), QEvent::Paint, [&] {
            if (!storedWhenFirstPainted && model->rowCount() == 40)
                storedWhenFirstPainted = stored();
        });
        QScrollBar *bar = view->list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(storedWhenFirstPainted.has_value());
        QVERIFY(!*storedWhenFirstPainted);
        // The write does follow, so the check above is about order and not about a copy that is
        // missing altogether.
        QTRY_VERIFY(stored());

        const QList<OrderData> shown = view->tileOrders().mid(20);
        // Offline and with the service's memory emptied, the stored copy is the source left for
        // the page. It has to give the same twenty orders that were on screen.
        m_monitor->setResults({ConnectionKind::None});
        m_terminal->service()->clearCache();
        QCOMPARE(TestSupport::await(m_terminal->service()->fetchOrders(second)).orders, shown);
    }

    // A page built while its orders are already in (a shell building its
    // pages again, say) builds its list once it has its size: no card of the
    // narrow list is built for the width a page on its own would guess, only
    // to be dropped when it is shown wide.
    void pageBuiltWithItsOrdersInBuildsTheListForItsWidth()
    {
        // Reading the provider is enough to load the first page; no view exists yet.
        QTRY_COMPARE(c().read(orderHistoryProvider).orders.size(), 20);
        auto view = std::make_unique<OrderHistoryView>(c());
        // Checked before the page has a window or a size: neither list may have been filled for a
        // guessed width.
        QVERIFY(view->cards().isEmpty());
        QVERIFY(view->tileOrders().isEmpty());
        // The window takes the page over through its layout, so the unique_ptr has to let go of
        // it.
        OrderHistoryView *shown = show(view.release(), 1366, 700);
        QTRY_COMPARE(shown->tileOrders().size(), 20);
        QVERIFY(shown->cards().isEmpty());
        // The provider holds listed orders whose lines are not read yet; whole() turns them into
        // full orders that can be compared with the tiles.
        QCOMPARE(shown->tileOrders(), ListedOrderPage{c().read(orderHistoryProvider).orders}.whole().orders);
    }

    // A list's first paint draws its tiles straight onto it, later paints
    // copy the drawings kept of them: both show the same pixels, selected or
    // not.
    void tilePaintedFirstAndFromItsKeptDrawingLooksTheSame_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("dark");
        QTest::newRow("plain") << false << false;
        QTest::newRow("selected") << true << false;
        QTest::newRow("plain, dark") << false << true;
        QTest::newRow("selected, dark") << true << true;
    }

    void tilePaintedFirstAndFromItsKeptDrawingLooksTheSame()
    {
        QFETCH(bool, selected);
        QFETCH(bool, dark);
        setDark(dark);
        auto *view = history(1366, 700);
        OrderTileList *list = view->tileList();
        const QModelIndex first = list->tileModel()->index(0);
        // The selection is waited for, because the paint reads it from the model and would
        // otherwise show the plain tile.
        if (selected) {
            view->selectOrder(list->tileModel()->order(0).id);
            QTRY_VERIFY(list->tileModel()->isSelected(0));
        }
        // A delegate of its own, which has drawn nothing yet.
        OrderTileDelegate delegate;
        delegate.drawStraightAtFirstPaint();
        const QImage firstPaint = paintedTile(delegate, list, first);
        QImage background(firstPaint.size(), QImage::Format_ARGB32_Premultiplied);
        background.fill(AppTheme::backgroundBehind(list));
        // Shows that the delegate drew something. Two images of bare background would be equal as
        // well and would prove nothing.
        QVERIFY(firstPaint != background);
        // The kept drawing is made once the event loop turns.
        QCoreApplication::processEvents();
        QCOMPARE(paintedTile(delegate, list, first), firstPaint);
    }

    // The table circle and the pills are drawn once per look and kept for
    // every tile that shows them: after a theme switch a tile shows them in
    // the new theme's colours, as on a terminal that never drew them.
    void tileChipsFollowTheThemeSwitch()
    {
        auto *view = history(1366, 700);
        OrderTileList *list = view->tileList();
        const QModelIndex first = list->tileModel()->index(0);
        // The first tile has to show pills, or there would be none to compare after the switch.
        QVERIFY(!list->tileModel()->tile(0).pills.isEmpty());
        OrderTileDelegate delegate;
        delegate.drawStraightAtFirstPaint();
        // This paint also gives the delegate the chance to keep drawings in the light theme's
        // colours, which is the state the switch has to cope with.
        const QImage light = paintedTile(delegate, list, first);
        setDark(true);
        const QImage dark = paintedTile(delegate, list, first);
        QVERIFY(dark != light);
        // The pixmap cache is shared by the whole application. Emptying it keeps the new delegate
        // from taking up a drawing the first one left there, so its image is a true reference for
        // the dark theme.
        QPixmapCache::clear();
        OrderTileDelegate fresh;
        fresh.drawStraightAtFirstPaint();
        QCOMPARE(dark, paintedTile(fresh, list, first));
    }

    void nextPageWhileOneLoadsIsIgnored()
    {
        auto notifier = c().notifier(orderHistoryProvider);
        // Starts again from the first page, so the count below has a known base of 20.
        TestSupport::await(notifier->fetchOrders(true));
        QCOMPARE(notifier->state().orders.size(), 20);
        // Scroll events keep coming while a page loads.
        QCoro::Task<> first = notifier->fetchOrders(false);
        // A QCoro task starts running when it is called, so the first fetch is already under way
        // here and the second meets it.
        QCoro::Task<> second = notifier->fetchOrders(false);
        TestSupport::await(std::move(first));
        TestSupport::await(std::move(second));
        const QList<ListedOrder> orders = notifier->state().orders;
        // 40 and not 60: the second call brought no page of its own. The set of ids then shows
        // that no order was taken in twice either.
        QCOMPARE(orders.size(), 40);
        QSet<qint64> ids;
        for (const ListedOrder &o : orders)
            ids.insert(o.heading().id);
        QCOMPARE(ids.size(), 40);
    }

    void splitViewFrom850_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("849 light") << 849 << false;
        QTest::newRow("849 dark") << 849 << true;
        QTest::newRow("850 light") << 850 << false;
        QTest::newRow("1366 dark") << 1366 << true;
        QTest::newRow("420 light") << 420 << false;
    }

    void splitViewFrom850()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        setDark(dark);
        auto *view = history(width);
        const bool wide = width >= 850;
        QCOMPARE(view->isSplitView(), wide);
        // Exactly one of the two lists is filled: tiles from 850 px, cards below.
        QCOMPARE(view->tileOrders().isEmpty(), !wide);
        QCOMPARE(view->cards().isEmpty(), wide);
        shot(u"history-%1-%2"_s.arg(width).arg(mode(dark)));
        if (!wide)
            return;
        // Nothing is selected on opening, so the right pane has no panel until a tile is clicked.
        QVERIFY(!view->detailPanel());
        // A click on a tile selects its order.
        const qint64 first = m_floor.openOrderIds.first();
        // The row is looked up by id, so the test does not depend on how the list is sorted. An
        // order that is not there gives a row equal to the size, which the next check catches.
        const QList<OrderData> tiles = view->tileOrders();
        const auto row = std::find_if(tiles.cbegin(), tiles.cend(), [first](const OrderData &o) { return o.id == first; }) - tiles.cbegin();
        QVERIFY(row < tiles.size());
        OrderTileList *list = view->tileList();
        const QModelIndex index = list->tileModel()->index(int(row));
        // visualRect is of use for a click only while the row is in view, so it is scrolled there
        // first.
        list->scrollTo(index);
        // Item views receive the mouse on their viewport, and visualRect is in its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QCOMPARE(view->selectedOrderId(), std::optional<qint64>(first));
        QVERIFY(list->tileModel()->isSelected(int(row)));
        QTRY_COMPARE(view->detailPanel()->state(), u"order"_s);
        OrderDetailPanel *panel = view->detailPanel();
        QCOMPARE(panel->orderId(), first);
        shot(u"history-split-%1-%2"_s.arg(width).arg(mode(dark)));
        // Another order gets a fresh panel; a reload keeps the selection.
        const qint64 second = m_floor.openOrderIds.last();
        view->selectOrder(second);
        QTRY_COMPARE(view->detailPanel()->orderId(), second);
        // Just the addresses are compared; the old panel may be gone by now, so it is not used.
        QVERIFY(view->detailPanel() != panel);
        c().notifier(orderHistoryProvider)->refresh();
        QTRY_VERIFY(!c().read(orderHistoryProvider).isLoading);
        QCOMPARE(view->selectedOrderId(), std::optional<qint64>(second));
    }

    // ------------------------------------------------------------ cards

    void splitViewFitsBesideTheDrawer_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1100, the narrowest docked drawer") << 1100;
        QTest::newRow("1366") << 1366;
    }

    // Beside the shell's docked drawer the split view's right pane is what is
    // left of the window after the list's 38 %: an order with all eight
    // actions still fits there, the panel leaves the list its width (its
    // refresh button whole) and every action stays inside the window.
    void splitViewFitsBesideTheDrawer()
    {
        QFETCH(int, width);
        m_window = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *drawer = new QWidget(m_window.get());
        // Takes 360 px off the page. In a window of 1100 the page keeps 740; the list's 38 % of
        // the window is 418, which leaves 322 for the panel. At 1366 the list has 519 and the
        // panel's side 487.
        drawer->setFixedWidth(360);
        row->addWidget(drawer);
        auto *view = new OrderHistoryView(c());
        row->addWidget(view, 1);
        m_window->resize(width, 768);
        m_window->show();
        QTRY_COMPARE(view->listState(), u"list"_s);
        const qint64 id = m_floor.openOrderIds.first();
        view->selectOrder(id);
        // The panel may not exist on the first polls, so a null one reads as an empty state
        // instead of being dereferenced.
        QTRY_COMPARE(view->detailPanel() ? view->detailPanel()->state() : QString(), u"order"_s);
        OrderDetailPanel *panel = view->detailPanel();
        QTRY_COMPARE(panel->actionNames().size(), 9); // eight in the row and the printer shortcut
        QCoreApplication::processEvents();
        // Widgets from different parents can be compared once their rectangles are all in the
        // window's coordinates.
        const auto rectIn = [this](QWidget *w) { return QRect(w->mapTo(m_window.get(), QPoint()), w->size()); };
        auto *refresh = view->findChild<QWidget *>(u"refreshOrders"_s);
        // The refresh button sits directly in the list's pane, so its parent gives that pane's
        // extent.
        const QRect list = rectIn(refresh->parentWidget());
        QCOMPARE(list.width(), int(width * 0.38));
        QVERIFY2(rectIn(refresh).right() < list.right(), qPrintable(u"refresh ends at %1, the list at %2"_s.arg(rectIn(refresh).right()).arg(list.right())));
        QVERIFY2(rectIn(panel).left() > list.right(), qPrintable(u"panel starts at %1, the list ends at %2"_s.arg(rectIn(panel).left()).arg(list.right())));
        QVERIFY(rectIn(panel).right() < width);
        // -1 means that no button has been measured yet. After that each is compared with the one
        // before, and one pixel of difference is allowed for a row whose width does not divide
        // evenly. The printer shortcut stands apart from that row and is left out.
        int buttonWidth = -1;
        for (const QString &name : panel->actionNames()) {
            const QRect button = rectIn(panel->action(name));
            QVERIFY2(rectIn(panel).contains(button), qPrintable(name));
            if (name != u"connectPrinter"_s) {
                QVERIFY2(buttonWidth < 0 || std::abs(button.width() - buttonWidth) <= 1, qPrintable(name));
                buttonWidth = button.width();
            }
        }
    }

    void cardButtonsConfirmAndMessages()
    {
        auto *view = history(849);
        // A pending order without a table: status, cancel and payment, but no transfer.
        OrderCard *pending = firstCardWithStatus(view, u"Pending"_s);
        QVERIFY(pending);
        QCOMPARE(pending->actionNames(), (QStringList{u"nextStatus"_s, u"cancelOrder"_s, u"payOrder"_s}));
        // A copy, since the change of status reloads the list and the card may be replaced.
        const OrderData target = pending->order();
        QTest::mouseClick(pending->action(u"nextStatus"_s), Qt::LeftButton);
        // The answer is given here and the texts come back, so the question's wording is checked
        // after the button was pressed.
        const QString asked = answerConfirm(true);
        QVERIFY2(asked.contains(u"Update Status?"_s), qPrintable(asked));
        QVERIFY2(asked.contains(u"Mark Order %1 as Preparing?"_s.arg(target.id)), qPrintable(asked));
        QTRY_COMPARE(snack(), u"Order %1 marked as Preparing"_s.arg(target.id));
        QCOMPARE(SnackBar::currentKind(m_window.get()), std::optional<SnackKind>(SnackKind::Accent));
        // The message could appear without the change having arrived, so the backend is asked as
        // well.
        QCOMPARE(backendOrder(target.id).status, u"Preparing"_s);

        // "No" changes nothing.
        QTRY_VERIFY(view->card(target.id) && view->card(target.id)->order().status == u"Preparing");
        // Looked up again by id: the earlier pointer belongs to the list before the reload.
        OrderCard *card = view->card(target.id);
        QCOMPARE(card->actionNames(), (QStringList{u"nextStatus"_s, u"cancelOrder"_s, u"payOrder"_s}));
        QTest::mouseClick(card->action(u"cancelOrder"_s), Qt::LeftButton);
        QVERIFY(answerConfirm(false).contains(u"Are you sure you want to cancel Order %1?"_s.arg(target.id)));
        // Gives a change that was wrongly sent off the chance to run before the status is checked.
        QCoreApplication::processEvents();
        QCOMPARE(backendOrder(target.id).status, u"Preparing"_s);

        // A cancel is on red.
        card = view->card(target.id);
        QTest::mouseClick(card->action(u"cancelOrder"_s), Qt::LeftButton);
        QVERIFY(answerConfirm(true).contains(u"Cancel Order?"_s));
        QTRY_COMPARE(snack(), u"Order %1 marked as Cancelled"_s.arg(target.id));
        // Success is told on the accent colour above; a cancel that went through is shown in the
        // failure style too, because it is the red one.
        QCOMPARE(SnackBar::currentKind(m_window.get()), std::optional<SnackKind>(SnackKind::Failure));
        QCOMPARE(backendOrder(target.id).status, u"Cancelled"_s);
    }

    // The list reads an order's lines only when something asks for the
    // order: an action gets it with its lines, and an order whose lines do
    // not read is still listed, its action refused in words.
    void cardActionsTakeTheOrderWithItsLines()
    {
        auto *view = history(849);
        OrderCard *pending = firstCardWithStatus(view, u"Pending"_s);
        QVERIFY(pending);
        // The full order, lines included, is the reference for the count on the card and for the
        // lines the sheet gets.
        const OrderData fromBackend = backendOrder(pending->order().id);
        QVERIFY(!fromBackend.items.isEmpty());
        QCOMPARE(pending->findChild<QLabel *>(u"itemCount"_s)->text(), QString::number(fromBackend.items.size()) + OrderScreenTexts::items);
        QTest::mouseClick(pending->action(u"payOrder"_s), Qt::LeftButton);
        PaymentSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<PaymentSheet *>()) != nullptr);
        // The card was listed without its lines being read, so the sheet has them because the
        // action fetched them.
        QCOMPARE(sheet->order().items, fromBackend.items);
        BottomSheet::of(sheet)->close();
        // Closing takes a moment, and the last check of this test relies on no sheet being left
        // over from this first one.
        QTRY_VERIFY(!m_window->findChild<PaymentSheet *>());

        JsonMap broken = fromBackend.toJson();
        // The whole list of lines is replaced by a single one whose id is text, which does not
        // read as a number.
        broken.insert(u"items"_s, JsonList{JsonMap{{u"id"_s, u"not a number"_s}}});
        listOnly(broken);
        c().notifier(orderHistoryProvider)->refresh();
        // Waits for the list made of this one order, so the card looked up next is the one with
        // the broken line.
        QTRY_VERIFY(view->card(fromBackend.id) && view->cards().size() == 1);
        OrderCard *card = view->card(fromBackend.id);
        // The count comes from the number of entries, so it is shown although the entry cannot be
        // read.
        QCOMPARE(card->findChild<QLabel *>(u"itemCount"_s)->text(), u"1"_s + OrderScreenTexts::items);
        QTest::mouseClick(card->action(u"payOrder"_s), Qt::LeftButton);
        QTRY_COMPARE(snack(), OrderScreenTexts::unreadableLines(fromBackend.displayId()));
        QVERIFY(!m_window->findChild<PaymentSheet *>());
        m_backend->server().clearFaults();
    }

    // An order whose lines do not read is refused only what needs its lines,
    // in words naming it: the payment (and the split by items, reached from
    // the payment sheet). Its status, its cancel and its transfer need only
    // the order itself and are taken.
    void anUnreadableLineRefusesOnlyWhatNeedsTheLines_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("taken");
        QTest::newRow("next status") << u"nextStatus"_s << true;
        QTest::newRow("cancel") << u"cancelOrder"_s << true;
        QTest::newRow("transfer") << u"transferOrder"_s << true;
        QTest::newRow("payment") << u"payOrder"_s << false;
    }

    void anUnreadableLineRefusesOnlyWhatNeedsTheLines()
    {
        QFETCH(QString, action);
        QFETCH(bool, taken);
        // Fetched before the altered list is put in place, so it is the order as the backend has
        // it and can be compared with later.
        const OrderData fromBackend = backendOrder(m_floor.openOrderIds.first());
        QVERIFY(fromBackend.tableNumber);
        JsonMap broken = fromBackend.toJson();
        // The good lines stay and one bad one is added: a single unreadable line is enough to hold
        // up the payment.
        JsonList lines = Json::optionalList(broken, u"items");
        lines.append(JsonMap{{u"id"_s, u"not a number"_s}});
        broken.insert(u"items"_s, lines);
        listOnly(broken);
        auto *view = history(849);
        QTRY_VERIFY(view->card(fromBackend.id) && view->cards().size() == 1);
        OrderCard *card = view->card(fromBackend.id);
        QVERIFY2(card->action(action), qPrintable(card->actionNames().join(u", "_s)));
        // The button's tooltip names the status it leads to. It is read before the click, as the
        // card may be replaced once the list reloads.
        const QString next = card->action(u"nextStatus"_s) ? card->action(u"nextStatus"_s)->toolTip() : QString();
        QTest::mouseClick(card->action(action), Qt::LeftButton);

        if (!taken) {
            QTRY_COMPARE(snack(), u"The items of Order %1 could not be read."_s.arg(fromBackend.displayId()));
            // A sheet that opened in spite of the message would come up in this turn of the event
            // loop.
            QCoreApplication::processEvents();
            QVERIFY(!m_window->findChild<PaymentSheet *>());
            QVERIFY(!m_window->findChild<BillSplitSheet *>());
            QCOMPARE(backendOrder(fromBackend.id).paymentStatus, fromBackend.paymentStatus);
            m_backend->server().clearFaults();
            return;
        }
        if (action == u"transferOrder") {
            TransferOrderSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = m_window->findChild<TransferOrderSheet *>()) != nullptr);
            // The tables to choose from are fetched after the sheet is open, so the first one can
            // be taken only once they are in.
            QTRY_VERIFY(!sheet->destinations().isEmpty());
            const RestaurantTable target = sheet->destinations().first();
            sheet->pickTable(target.id);
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            // Each poll empties the cache and fetches again, so the comparison is with the backend
            // and not with the sheet's own idea of the move.
            QTRY_COMPARE(backendOrder(fromBackend.id).tableNumber, std::optional<QString>(target.tableNumber));
        } else {
            answerConfirm(true);
            // A cancel has a fixed outcome; for the next status it is what the tooltip promised.
            // An empty text would mean there was no such button, hence the check that follows.
            const QString expected = action == u"cancelOrder" ? OrderStatusTexts::cancelled : next;
            QVERIFY(!expected.isEmpty());
            QTRY_COMPARE(backendOrder(fromBackend.id).status, expected);
        }
        m_backend->server().clearFaults();
    }

    void cardButtonsByPermission()
    {
        // Replaces the manager's terminal made by init() before any page is shown.
        start(demo::WaiterEmail);
        auto *view = history(849);
        OrderCard *pending = firstCardWithStatus(view, u"Pending"_s);
        QVERIFY(pending);
        // No "view_kds": no status block; payment stays.
        QCOMPARE(pending->actionNames(), QStringList{u"payOrder"_s});
        // A dine-in order offers the transfer.
        OrderCard *dineIn = view->card(m_floor.openOrderIds.first());
        QVERIFY(dineIn);
        // This order has a table, so transfer joins the payment; the waiter still gets no status
        // button.
        QCOMPARE(dineIn->actionNames(), (QStringList{u"payOrder"_s, u"transferOrder"_s}));

        // The waiter's page stays open until history() below puts up the kitchen's, so view and
        // pending have to be looked up anew before they are used.
        start(demo::KitchenEmail);
        view = history(849);
        pending = firstCardWithStatus(view, u"Pending"_s);
        // The payment button is listed for the kitchen too, although it holds no right to take
        // one; the refusal comes at the click.
        QCOMPARE(pending->actionNames(), (QStringList{u"nextStatus"_s, u"cancelOrder"_s, u"payOrder"_s}));
        // Taking a payment is refused and explained; nothing opens.
        QTest::mouseClick(pending->action(u"payOrder"_s), Qt::LeftButton);
        QTRY_COMPARE(snack(), OrderPermissionTexts::noPayment);
        QVERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
    }

    // "Cancel Order?" is asked as every other question of the application
    // is (a back-office delete, say): the same frame, badge, title, message
    // and buttons; only its words and glyph are its own.
    void cancellingAsksAsEveryQuestionDoes()
    {
        auto *view = history(849);
        OrderCard *pending = firstCardWithStatus(view, u"Pending"_s);
        QVERIFY(pending);
        QTest::mouseClick(pending->action(u"cancelOrder"_s), Qt::LeftButton);
        QDialog *asked = nullptr;
        QTRY_VERIFY((asked = findAny<QDialog>(u"confirmDialog"_s)) != nullptr);
        // Recorded while the dialog is open, for comparison with the second question after this
        // one has gone.
        const QStringList cancelling = questionParts(asked);
        saveShot(asked, u"cancel-question-849-light"_s);
        QTest::mouseClick(asked->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        // Both questions carry the same object name, so the first has to be gone or the next
        // search would find it again.
        QTRY_VERIFY(!findAny<QDialog>(u"confirmDialog"_s));

        // Started without being awaited: the task ends when the dialog is answered, and the answer
        // is given by the click below. The reference question is a delete with its own words and
        // glyph.
        QCoro::Task<FormAnswer> other = askConfirmation(m_window.get(), ConfirmRequest{u"Delete Tax?"_s, u"This cannot be undone."_s, u"Delete"_s, u"Cancel"_s, true},
                                                        QChar(0xE872));
        QDialog *reference = nullptr;
        QTRY_VERIFY((reference = findAny<QDialog>(u"confirmDialog"_s)) != nullptr);
        QCOMPARE(cancelling, questionParts(reference));
        QTest::mouseClick(reference->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        // Collects the finished task, which also shows that this way of asking reports the cancel
        // button as Cancelled.
        QCOMPARE(TestSupport::await(std::move(other)), FormAnswer::Cancelled);
        QCOMPARE(backendOrder(pending->order().id).status, u"Pending"_s);
    }

    void iconButtonsSayWhatTheyDo_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("cards and sheet at 420") << 420;
        QTest::newRow("cards and sheet at 849") << 849;
        QTest::newRow("list and panel at 1366") << 1366;
    }

    // Every button that shows only a glyph says what it does, to the
    // pointer (a tooltip) and to a screen reader (an accessible name): the
    // order cards' actions and the detail panel's or sheet's.
    void iconButtonsSayWhatTheyDo()
    {
        QFETCH(int, width);
        auto *view = history(width);
        if (width < 850) {
            // Below 850 px both kinds of card have to be present, one without a table and one
            // with, so that the search covers the transfer button as well.
            QVERIFY(firstCardWithStatus(view, u"Pending"_s));
            QVERIFY(view->card(m_floor.openOrderIds.first()));
        }
        QStringList unnamed = TestSupport::unnamedIconButtons(m_window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_s)));
        const qint64 id = m_floor.openOrderIds.first();
        // The same order is opened the way each width does it, as a panel beside the list or as a
        // sheet over it.
        if (width >= 850) {
            view->selectOrder(id);
            QTRY_COMPARE(view->detailPanel()->state(), u"order"_s);
        } else {
            view->showOrderDetails(id);
            OrderDetailSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = m_window->findChild<OrderDetailSheet *>()) != nullptr);
            QTRY_COMPARE(sheet->state(), u"order"_s);
        }
        unnamed = TestSupport::unnamedIconButtons(m_window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_s)));
        for (BottomSheet *sheet : BottomSheet::openSheets(m_window.get()))
            sheet->close();
        // The sheets have to be gone before the next one opens, or their buttons would be searched
        // again under its name.
        QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());

        // The payment sheet, and the bill split's steps.
        const OrderData o = order(id);
        QVERIFY(openPayment(view, o));
        unnamed = TestSupport::unnamedIconButtons(m_window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(u"payment: "_s + unnamed.join(u"; "_s)));
        for (BottomSheet *sheet : BottomSheet::openSheets(m_window.get()))
            sheet->close();
        QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
        openSplitSheet(c(), m_window.get(), o, [] {});
        BillSplitSheet *split = nullptr;
        QTRY_VERIFY((split = m_window->findChild<BillSplitSheet *>()) != nullptr);
        // goBack() at the end of each turn returns to the choice of split, from where the next one
        // is chosen.
        for (const QString &mode : {SplitTypes::equal, SplitTypes::byItems, SplitTypes::custom}) {
            split->chooseMode(mode);
            QCoreApplication::processEvents();
            unnamed = TestSupport::unnamedIconButtons(m_window.get());
            QVERIFY2(unnamed.isEmpty(), qPrintable(mode + u": "_s + unnamed.join(u"; "_s)));
            split->goBack();
        }
    }

    // ------------------------------------------------------------ detail

    void detailPanelShowsRoundsAndActions()
    {
        auto *view = history(1366);
        const qint64 id = m_floor.openOrderIds.first();
        view->selectOrder(id);
        // The panel is dereferenced at the first poll, so this counts on selectOrder() having made
        // it by the time it returns.
        QTRY_COMPARE(view->detailPanel()->state(), u"order"_s);
        OrderDetailPanel *panel = view->detailPanel();
        // Two rounds: both have a header, the second marked as the latest.
        const QList<OrderItemsView *> sections = panel->findChildren<OrderItemsView *>();
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first()->roundTitles(), (QStringList{u"Round 1"_s, u"Round 2"_s}));
        // A position counted from 0, so 1 is "Round 2".
        QCOMPARE(sections.first()->latestRound(), 1);
        QCOMPARE(sections.first()->latestPillText(), OrderScreenTexts::latestUpdate);
        // The full set for an open order with a table. No printer is connected, so the shortcut to
        // connect one comes last, while both print buttons are offered all the same.
        QCOMPARE(panel->actionNames(), (QStringList{u"nextStatus"_s, u"cancelOrder"_s, u"editOrder"_s, u"recordPayment"_s, u"splitBill"_s,
                                                     u"printBill"_s, u"printKot"_s, u"transferOrder"_s, u"connectPrinter"_s}));
        shot(u"detail-1366-light"_s);
        // The theme changes with the panel open, so the second picture shows widgets that were
        // made under the light one.
        setDark(true);
        shot(u"detail-1366-dark"_s);

        // The print buttons queue their job whatever the printer state.
        QTest::mouseClick(panel->action(u"printBill"_s), Qt::LeftButton);
        // Nothing is connected in this test, so the job stays in the queue and can be counted.
        QTRY_COMPARE(c().read(printerServiceProvider).pendingPrintJobs, 1);
    }

    // A long name wraps beside its total and pushes what follows down, at
    // every width the window passes through (the heights are kept per width).
    void orderItemsWrapLongNamesAtEveryWidth()
    {
        const QString longName = u"Slow-cooked mutton dum biryani with saffron rice, fried onions, boiled egg and mint raita on the side"_s;
        // No round is set on this item, yet it is expected under "Round 1".
        OrderItemData biryani;
        biryani.id = 1;
        biryani.menuItemId = 1;
        biryani.name = longName;
        biryani.quantity = 2;
        biryani.price = 450;
        biryani.lineSubtotal = 900;
        biryani.addons = {JsonMap{{u"id"_s, 5}, {u"name"_s, u"Extra raita"_s}, {u"price"_s, 30.0}, {u"quantity_per_unit"_s, 1}},
                          JsonMap{{u"id"_s, 6}, {u"name"_s, u"Boiled egg"_s}, {u"price"_s, 20.0}, {u"quantity_per_unit"_s, 2}}};
        OrderItemData chai;
        chai.id = 2;
        chai.menuItemId = 2;
        chai.name = u"Masala Chai"_s;
        chai.quantity = 1;
        chai.price = 60;
        chai.lineSubtotal = 60;
        chai.round = 2;
        m_window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(m_window.get());
        // 20 px on either side, so the items get the window's width less 40, which is checked
        // after each resize.
        column->setContentsMargins(20, 0, 20, 0);
        addOrderItemSections(column, {biryani, chai}, 12, m_window.get());
        // Takes up the spare height, so the section keeps the height it asks for instead of being
        // stretched over the window.
        column->addStretch(1);
        m_window->show();
        auto *items = m_window->findChild<OrderItemsView *>();
        QVERIFY(items);
        QCOMPARE(items->roundTitles(), (QStringList{u"Round 1"_s, u"Round 2"_s}));
        const QFontMetrics nameFont(AppTheme::font(16));
        int wideHeight = 0;
        // The same widget goes from wide to narrow. A height remembered from an earlier width
        // would leave the long name too little room at the next.
        for (int width : {1366, 850, 849, 420}) {
            m_window->resize(width, 800);
            QTRY_COMPARE(items->width(), width - 40);
            const QList<QRect> names = items->nameRects();
            QCOMPARE(names.size(), 2);
            for (qsizetype i = 0; i < names.size(); ++i) {
                const QString name = i == 0 ? longName : chai.name;
                // The rectangle is as wide as the name's and practically without limit downwards,
                // so the result is the height the wrapped text really needs.
                const int needed = nameFont.boundingRect(QRect(0, 0, names[i].width(), 100000), Qt::TextWordWrap, name).height();
                QVERIFY2(needed <= names[i].height(), qPrintable(u"%1 px: %2 needs %3, has %4"_s.arg(width).arg(name).arg(needed).arg(names[i].height())));
                // The name has the width up to its total, less the gap.
                const int total = nameFont.horizontalAdvance(formatRupees(i == 0 ? biryani.lineSubtotal : chai.lineSubtotal));
                // QRect::right() is the last pixel inside, hence the 1. Name, gap of 12 and total
                // must together end exactly at the widget's edge.
                QCOMPARE(names[i].right() + 1 + 12 + total, items->width());
            }
            // The add-ons and "quantity x price" of the long line sit between its
            // name and the next round.
            QVERIFY(names[0].bottom() + 3 * nameFont.height() / 2 < names[1].top());
            QVERIFY(items->height() >= items->heightForWidth(items->width()));
            QVERIFY(items->height() > names[1].bottom());
            if (width == 1366)
                wideHeight = names[0].height();
        }
        // The loop ends at 420 px, so the name's height now is the narrow one and is set against
        // the one kept from 1366.
        QVERIFY2(items->nameRects().first().height() > wideHeight, "the long name wraps onto more lines at 420 px");
    }

    void detailPanelChipsStayInsideThePanel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("486 wide, scrolling") << 486 << 360;
        QTest::newRow("440 wide, scrolling") << 440 << 360;
        QTest::newRow("486 wide, all shown") << 486 << 1000;
    }

    void detailPanelChipsStayInsideThePanel()
    {
        // The info chips (five with "Pending sync") and the pills wrap onto
        // further lines rather than reaching past the panel's right edge,
        // also when the panel's scroll bar takes its share of the width.
        QFETCH(int, width);
        QFETCH(int, height);
        const qint64 id = m_floor.openOrderIds.first();
        // Besides checking the flag, this fetch lets the terminal get to know the order while it
        // is still online.
        QVERIFY(!order(id).isOffline);
        m_monitor->setResults({ConnectionKind::None});
        // Changed without a connection, so the order is kept as an offline one, and that is what
        // brings the "Pending sync" chip.
        QVERIFY(TestSupport::await(m_terminal->service()->updateOrderStatus(id, u"Preparing"_s)));
        QVERIFY(order(id).isOffline);
        auto *panel = show(new OrderDetailPanel(c(), id, [] {}), width, height);
        QTRY_COMPARE(panel->state(), u"order"_s);
        QCoreApplication::processEvents();
        for (const QString &name : {u"tableChip"_s, u"timeChip"_s, u"typeChip"_s, u"itemsChip"_s, u"pendingSyncChip"_s, u"pillRow"_s}) {
            // The content shown (a replaced one may still wait for deletion).
            QWidget *w = nullptr;
            for (QWidget *candidate : panel->findChildren<QWidget *>(name))
                w = candidate->isVisible() ? candidate : w;
            QVERIFY2(w, qPrintable(name));
            QScrollArea *scroll = nullptr;
            // Climbs to the nearest scroll area around the chip; its viewport, not the panel, is
            // what the chip has to fit.
            for (QWidget *p = w->parentWidget(); p && !scroll; p = p->parentWidget())
                scroll = qobject_cast<QScrollArea *>(p);
            QVERIFY(scroll);
            // Both x values are taken just past the last pixel, so a chip that ends exactly at the
            // edge is still inside. The viewport's width already leaves out a shown scroll bar.
            const int right = scroll->viewport()->mapTo(panel, QPoint(scroll->viewport()->width(), 0)).x();
            const int end = w->mapTo(panel, QPoint(w->width(), 0)).x();
            QVERIFY2(end <= right, qPrintable(u"%1 ends at %2, the panel's view at %3"_s.arg(name).arg(end).arg(right)));
        }
    }

    // The order's copy from an earlier visit shows at once; a reload that
    // brings the same order keeps that content, a changed order replaces it.
    void detailPanelRebuildsOnlyForAChangedOrder()
    {
        auto *view = history(1366);
        const qint64 id = m_floor.openOrderIds.first();
        view->selectOrder(id);
        QTRY_COMPARE(view->detailPanel()->state(), u"order"_s);
        OrderDetailPanel *panel = view->detailPanel();
        const auto settled = [this, id] { return !c().read(orderDetailProvider(id)).loading; };
        QTRY_VERIFY(settled());
        // A QPointer turns null when its object is deleted, so it tells whether the content was
        // rebuilt even if a new button has the same name.
        QPointer<ToneButton> print = panel->action(u"printBill"_s);
        c().invalidate(orderDetailProvider(id));
        QTRY_VERIFY(settled());
        // Widgets dropped with deleteLater() live on until such events are handled. Sending them
        // here makes sure a replaced button would really be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(panel->action(u"printBill"_s), print.data());

        QVERIFY(TestSupport::await(m_terminal->service()->updateOrderStatus(id, u"Served"_s)));
        c().invalidate(orderDetailProvider(id));
        // The new order is waited for by its content. "Not loading" would also be true before the
        // reload has begun.
        QTRY_COMPARE(panel->order()->status, u"Served"_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The counterpart of the check above: with a changed order the old button has to be
        // deleted.
        QVERIFY(print.isNull());
        QVERIFY(!panel->actionNames().contains(u"nextStatus"_s) || panel->action(u"nextStatus"_s)->toolTip() != u"Served"_s);
    }

    void detailSheetOffersPrintingOnlyWhileConnected()
    {
        auto *view = history(420);
        const qint64 id = m_floor.openOrderIds.first();
        view->showOrderDetails(id);
        OrderDetailSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<OrderDetailSheet *>()) != nullptr);
        QTRY_COMPARE(sheet->state(), u"order"_s);
        QCOMPARE(sheet->rowValue(u"Table"_s), u"T2"_s);
        QCOMPARE(sheet->rowValue(u"Payment"_s), u"UNPAID"_s);
        // Without a printer the sheet offers the way to connect one in place of the two print
        // buttons.
        QCOMPARE(sheet->actionNames(), (QStringList{u"editOrder"_s, u"recordPayment"_s, u"connectPrinter"_s}));
        shot(u"detail-sheet-420-light"_s);
        readyPrinter();
        // Polled, since the sheet hears of the connection later than readyPrinter() returns. The
        // print buttons take the place of the connect button.
        QTRY_COMPARE(sheet->actionNames(), (QStringList{u"editOrder"_s, u"recordPayment"_s, u"printBill"_s, u"printKot"_s}));
        QTest::mouseClick(sheet->action(u"printKot"_s), Qt::LeftButton);
        // With the printer connected the job goes through to the fake host, unlike the one in the
        // panel test above, which stays queued.
        QTRY_VERIFY(!m_host->printed.isEmpty());
    }

    // Below 850 px the sheet keeps its content (and its scroll position)
    // through printer readings and reloads that change nothing it shows.
    void detailSheetRebuildsOnlyForAChange()
    {
        // The low window makes the content longer than its view, so there is a scroll position to
        // lose.
        auto *view = history(420, 600);
        // Connected before the sheet opens, so its print buttons are there from the start and do
        // not count as a change later.
        readyPrinter();
        const qint64 id = m_floor.openOrderIds.first();
        view->showOrderDetails(id);
        OrderDetailSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<OrderDetailSheet *>()) != nullptr);
        QTRY_VERIFY(sheet->action(u"printBill"_s));
        const auto settled = [this, id] { return !c().read(orderDetailProvider(id)).loading; };
        QTRY_VERIFY(settled());
        QPointer<ToneButton> print = sheet->action(u"printBill"_s);
        QCOMPARE(print->toolTip(), u"Print Bill"_s);
        QCOMPARE(sheet->action(u"printKot"_s)->toolTip(), u"Print KOT"_s);
        auto *scroll = sheet->findChild<QScrollArea *>();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Scrolled to the very end, because a rebuild would start again at the top.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const int scrolled = scroll->verticalScrollBar()->value();

        // Three things that reach the sheet without altering what it shows: a printer setting, ten
        // seconds of the printer's timers and a reload of the same order.
        TestSupport::await(c().notifier(printerServiceProvider)->setAutoPrintKOT(true));
        m_timers->advance(std::chrono::seconds(10));
        c().invalidate(orderDetailProvider(id));
        QTRY_VERIFY(settled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Compared by address: the button found now has to be the object that was there before.
        QCOMPARE(sheet->action(u"printBill"_s), print.data());
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);

        // A changed order is shown.
        QVERIFY(TestSupport::await(m_terminal->service()->updateOrderStatus(id, u"Served"_s)));
        c().invalidate(orderDetailProvider(id));
        QTRY_COMPARE(sheet->rowValue(u"Status"_s), u"SERVED"_s);
    }

    // The icon-only actions of the panel (wide) and the sheet (narrow) stand
    // in one order whatever the order's state: an action a state leaves out
    // leaves the others where they were relative to each other, each with its
    // tooltip. The order is T2's open one, taken through the states.
    void detailActionsKeepTheirOrderInEveryState_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("panelActions");
        QTest::addColumn<QStringList>("sheetActions");
        // The names in their fixed order. Each row below is this list with some left out, and none
        // of them swaps two.
        const QString next = u"nextStatus"_s, cancel = u"cancelOrder"_s, edit = u"editOrder"_s, pay = u"recordPayment"_s,
                      split = u"splitBill"_s, bill = u"printBill"_s, kot = u"printKot"_s, transfer = u"transferOrder"_s;
        QTest::newRow("pending") << QStringList{} << QStringList{next, cancel, edit, pay, split, bill, kot, transfer}
                                 << QStringList{edit, pay, bill, kot};
        QTest::newRow("preparing") << QStringList{u"Preparing"_s} << QStringList{next, cancel, edit, pay, split, bill, kot, transfer}
                                   << QStringList{edit, pay, bill, kot};
        // Once served, an unpaid order has neither a next status nor a cancel, and the rest closes
        // up.
        QTest::newRow("served, unpaid") << QStringList{u"Served"_s} << QStringList{edit, pay, split, bill, kot, transfer}
                                        << QStringList{edit, pay, bill, kot};
        QTest::newRow("completed, unpaid") << QStringList{u"Completed"_s} << QStringList{pay, split, bill, kot}
                                           << QStringList{pay, bill, kot};
        // A paid order takes no status now; one a backend left served after
        // its payment still shows what it can do.
        QTest::newRow("paid, served again") << QStringList{u"pay"_s, u"served on the backend"_s} << QStringList{next, bill, kot}
                                            << QStringList{bill, kot};
        QTest::newRow("paid and completed") << QStringList{u"pay"_s} << QStringList{bill, kot} << QStringList{bill, kot};
        QTest::newRow("cancelled") << QStringList{u"Cancelled"_s} << QStringList{bill, kot} << QStringList{bill, kot};
        // Offline the split and the transfer drop out of the panel, while status, payment and
        // printing remain.
        QTest::newRow("preparing, taken offline") << QStringList{u"offline"_s, u"Preparing"_s}
                                                  << QStringList{next, cancel, edit, pay, bill, kot} << QStringList{edit, pay, bill, kot};
    }

    void detailActionsKeepTheirOrderInEveryState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, panelActions);
        QFETCH(QStringList, sheetActions);
        const qint64 id = m_floor.openOrderIds.first();
        const std::shared_ptr<OrderService> service = m_terminal->service();
        QVERIFY(!order(id).isOffline); // the terminal has seen it before any step
        // Three words have a meaning of their own, "offline", "pay" and "served on the backend";
        // any other step is the name of a status to set.
        for (const QString &step : steps) {
            if (step == u"offline"_s) {
                m_monitor->setResults({ConnectionKind::None});
            } else if (step == u"pay"_s) {
                // The tendered amount is far above what the order can cost, so the payment is not
                // refused for too little cash.
                QVERIFY(TestSupport::await(service->completePayment({.orderId = id, .paymentMethod = u"Cash"_s, .amountTendered = 100000.0})).success);
            } else if (step == u"served on the backend"_s) {
                // Written straight to the table, past the rule that keeps a paid order from taking
                // a status. The service knows nothing of it, so its cache is emptied to make it
                // look again.
                m_backend->server().database().exec(u"UPDATE orders SET status = 'Served' WHERE id = ?"_s, {id});
                service->clearCache();
            } else {
                QVERIFY(TestSupport::await(service->updateOrderStatus(id, step)));
            }
        }
        QCOMPARE(order(id).isOffline, steps.contains(u"offline"_s));
        // With the printer connected both places show the two print buttons and no shortcut, which
        // is what the expected lists contain.
        readyPrinter();
        // The names as they stand from left to right, each with a tooltip.
        const auto leftToRight = [](QWidget *in, const QList<ToneButton *> &buttons) {
            // Sorted by where the buttons stand and not by the order the page names them in, so
            // the layout itself is tested. A missing tooltip is written into the name and shows up
            // in the comparison.
            QList<ToneButton *> sorted = buttons;
            std::sort(sorted.begin(), sorted.end(), [in](ToneButton *a, ToneButton *b) { return a->mapTo(in, QPoint()).x() < b->mapTo(in, QPoint()).x(); });
            QStringList names;
            for (ToneButton *b : sorted)
                names << (b->toolTip().isEmpty() ? b->objectName() + u" (no tooltip)"_s : b->objectName());
            return names;
        };

        auto *panel = show(new OrderDetailPanel(c(), id, [] {}), 1366);
        QTRY_COMPARE(panel->state(), u"order"_s);
        // The state turns to "order" first and the buttons may still change, so their number is
        // waited for before the pointers are collected.
        QTRY_COMPARE(panel->actionNames().size(), panelActions.size());
        QList<ToneButton *> buttons;
        for (const QString &name : panel->actionNames())
            buttons << panel->action(name);
        QCOMPARE(leftToRight(panel, buttons), panelActions);

        // show() replaces the window, which deletes the panel and its buttons. The list of
        // pointers is emptied below before it is filled from the sheet.
        auto *sheet = show(new OrderDetailSheet(c(), id), 420);
        QTRY_COMPARE(sheet->state(), u"order"_s);
        QTRY_COMPARE(sheet->actionNames().size(), sheetActions.size());
        buttons.clear();
        for (const QString &name : sheet->actionNames())
            buttons << sheet->action(name);
        QCOMPARE(leftToRight(sheet, buttons), sheetActions);
    }

    // ------------------------------------------------------------ payment

    void paymentSheetCashDiscountAndChange_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void paymentSheetCashDiscountAndChange()
    {
        QFETCH(bool, dark);
        setDark(dark);
        auto *view = history(1366);
        const OrderData o = order(m_floor.openOrderIds.last());
        PaymentSheet *sheet = openPayment(view, o);
        QVERIFY(sheet);
        const double outstanding = o.totalPrice - o.paidAmount;
        QCOMPARE(sheet->shownText(u"outstanding"_s), u"₹"_s + QString::number(outstanding, 'f', 2));
        sheet->discountField()->setText(u"10"_s);
        // The same steps as the payment arithmetic: round the amount, take 10 %, round again. With
        // 250.00 outstanding the discount is 25.00, 225.00 is payable, and 2000 tendered returns
        // 1775.00.
        const double discount = roundCurrency(roundCurrency(outstanding) * 10 / 100.0);
        const double payable = roundCurrency(outstanding - discount);
        QCOMPARE(sheet->shownText(u"discount"_s), u"-₹"_s + QString::number(discount, 'f', 2));
        QCOMPARE(sheet->shownText(u"payable"_s), u"₹"_s + QString::number(payable, 'f', 2));
        QTest::mouseClick(sheet->findChild<ToneButton *>(u"quick_2000"_s), Qt::LeftButton);
        // The quick button writes into the field as if typed, so the change line below follows
        // from the field alone.
        QCOMPARE(sheet->tenderedField()->text(), u"2000"_s);
        QCOMPARE(sheet->shownText(u"change"_s), u"₹"_s + QString::number(roundCurrency(2000 - payable), 'f', 2));
        shot(u"payment-sheet-%1"_s.arg(mode(dark)));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The wait is for the start of the message, and the line after it checks the amount. A
        // wrong amount is then reported at once as a difference instead of after a timeout.
        QTRY_VERIFY(snack().startsWith(PaymentTexts::recordedChangePrefix));
        QCOMPARE(snack(), PaymentTexts::recordedChangePrefix + QString::number(roundCurrency(2000 - payable), 'f', 2));
        const QJsonObject body = lastBody(*m_backend, u"/complete-payment"_s);
        QCOMPARE(body.value("amount_tendered").toDouble(), 2000.0);
        // The discount was typed without choosing a type, so the form's first one, percentage, has
        // to go out.
        QCOMPARE(body.value("payment_discount_type").toString(), u"percentage"_s);
        const OrderData paid = backendOrder(o.id);
        QCOMPARE(paid.paymentStatus, std::optional<QString>(u"Paid"_s));
        // The backend works the discount out for itself; it must reach the same paisa as the
        // sheet.
        QCOMPARE(paid.discountTotal, discount);
    }

    // The sheet opens with its confirm button in the window and the amount
    // tendered focused; the change line takes no room from the button, and
    // Return confirms.
    void paymentSheetFitsAndAnswersReturn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1366x768") << 1366 << 768;
        QTest::newRow("420x860") << 420 << 860;
    }

    void paymentSheetFitsAndAnswersReturn()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        auto *view = history(width, height);
        const OrderData o = order(m_floor.openOrderIds.last());
        PaymentSheet *sheet = openPayment(view, o);
        QVERIFY(sheet);
        // The field the window gives its focus to (whether or not the window is active).
        QTRY_COMPARE(m_window->focusWidget(), static_cast<QWidget *>(sheet->tenderedField()));
        ToneButton *confirm = sheet->confirmButton();
        // Being visible is not enough, since a widget pushed past the edge still counts as
        // visible; the whole rectangle has to lie in the window.
        const auto inWindow = [this](QWidget *w) {
            return w->isVisible() && m_window->rect().contains(QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()));
        };
        QTRY_VERIFY(inWindow(confirm));
        QVERIFY(inWindow(sheet->tenderedField()));
        // Taken before anything is typed, for comparison once the change line has appeared.
        const QPoint before = confirm->mapTo(m_window.get(), QPoint(0, 0));
        // More than the order costs, so there is change to show.
        QTest::keyClicks(sheet->tenderedField(), u"5000"_s);
        QVERIFY(!sheet->shownText(u"change"_s).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(confirm->mapTo(m_window.get(), QPoint(0, 0)), before);
        shot(u"payment-sheet-%1x%2"_s.arg(width).arg(height));
        // Sent to the field and not to the button: confirming has to work from where the cashier
        // is typing.
        QTest::keyClick(sheet->tenderedField(), Qt::Key_Return);
        QTRY_VERIFY(snack().startsWith(PaymentTexts::recordedChangePrefix));
        QCOMPARE(lastBody(*m_backend, u"/complete-payment"_s).value("amount_tendered").toDouble(), 5000.0);
    }

    // Every text field of the payment and bill split sheets is the theme's
    // rounded field, whichever method, split or guest row shows it.
    void paymentSheetsUseTheRoundedField()
    {
        auto *view = history(1366);
        const OrderData o = order(m_floor.openOrderIds.first());
        PaymentSheet *payment = openPayment(view, o);
        QVERIFY(payment);
        // squareFields() also gives an empty list for a sheet without fields, so there has to be
        // at least one.
        QVERIFY(!payment->findChildren<QLineEdit *>().isEmpty());
        QCOMPARE(squareFields(payment), QStringList());
        for (BottomSheet *sheet : BottomSheet::openSheets(m_window.get()))
            sheet->close();
        QTRY_VERIFY(!m_window->findChild<PaymentSheet *>());

        openSplitSheet(c(), m_window.get(), o, [] {});
        BillSplitSheet *split = nullptr;
        QTRY_VERIFY((split = m_window->findChild<BillSplitSheet *>()) != nullptr);
        // Custom amounts bring one field per guest, the first of the two places where the split
        // sheet shows fields.
        split->chooseMode(SplitTypes::custom);
        QVERIFY(!split->customFields().isEmpty());
        QCOMPARE(squareFields(split), QStringList());
        split->chooseMode(SplitTypes::equal);
        QTest::mouseClick(split->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!split->guestRows().isEmpty());
        // A guest's row makes its payment fields when it is opened, so it is unfolded before they
        // are looked at.
        split->guestRows().first()->toggle();
        QVERIFY(split->guestRows().first()->tenderedField());
        QCOMPARE(squareFields(split), QStringList());
    }

    void paymentSheetMarginsAreEven_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("method");
        QTest::newRow("420 cash") << 420 << 860 << PaymentMethods::cash;
        QTest::newRow("420 card") << 420 << 860 << PaymentMethods::card;
        QTest::newRow("1366 cash") << 1366 << 768 << PaymentMethods::cash;
        QTest::newRow("1366 short cash") << 1366 << 560 << PaymentMethods::cash;
    }

    // The sheet's content stands as far from its right edge as from its left
    // (a scroll bar, when one shows, lies beside the content, not over it).
    void paymentSheetMarginsAreEven()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, method);
        auto *view = history(width, height);
        PaymentSheet *sheet = openPayment(view, order(m_floor.openOrderIds.last()));
        QVERIFY(sheet);
        // Another method shows other fields, which can change whether the body needs a scroll bar.
        sheet->selectMethod(method);
        QScrollArea *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QWidget *viewport = scroll->viewport();
        // Each shown control of the scrolled body against the part of the
        // sheet it shows in: the viewport, up to a shown scroll bar.
        const auto margins = [&] {
            int left = INT_MAX;
            int right = INT_MAX;
            for (QWidget *w : scroll->widget()->findChildren<QWidget *>()) {
                // Just the controls a user sees are measured. A container that spans the full
                // width would bring the margin down to 0.
                if (!w->isVisible() || !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<FilledField *>(w)
                                         || qobject_cast<QLineEdit *>(w)))
                    continue;
                const QRect at(w->mapTo(viewport, QPoint(0, 0)), w->size());
                left = std::min(left, at.left());
                // at.right() is the last pixel inside, so it is taken from width - 1; a control
                // that touches the edge gives 0.
                right = std::min(right, viewport->width() - 1 - at.right());
            }
            return std::pair{left, right};
        };
        // INT_MAX on both sides would count as equal, so at least one control must have been
        // measured first.
        QTRY_VERIFY(margins().first != INT_MAX);
        QTRY_COMPARE(margins().second, margins().first);
        // Equal margins could still be wrong ones; the expected distance is 20 px.
        QCOMPARE(margins().first, 20);
    }

    void cardPaymentSendsNoTenderedAmount()
    {
        auto *view = history(1366);
        const OrderData o = order(m_floor.openOrderIds.first());
        PaymentSheet *sheet = openPayment(view, o);
        QVERIFY(sheet);
        // Typed while cash is chosen, and left in the form when the method changes.
        sheet->tenderedField()->setText(u"5000"_s);
        sheet->selectMethod(PaymentMethods::card);
        QVERIFY(!sheet->isCashBlockShown());
        sheet->transactionField()->setText(u"TX-1"_s);
        QCOMPARE(sheet->confirmButton()->text(), u"Confirm Card Payment"_s);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snack(), PaymentTexts::recordedCompleted);
        const QJsonObject body = lastBody(*m_backend, u"/complete-payment"_s);
        // The other two values are checked below in the same body, so the missing key is not just
        // the sign of an empty request.
        QVERIFY(!body.contains("amount_tendered"));
        QCOMPARE(body.value("transaction_id").toString(), u"TX-1"_s);
        QCOMPARE(body.value("payment_method").toString(), u"Card"_s);
    }

    void refusedDiscountIsShownNotQueued_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("offline") << true;
    }

    void refusedDiscountIsShownNotQueued()
    {
        QFETCH(bool, offline);
        // The waiter may take payments but not give discounts, which is the split this test needs.
        start(demo::WaiterEmail);
        auto *view = history(1366);
        // Fetched before the connection goes, so that the offline row has the same order to pay.
        const OrderData o = order(m_floor.openOrderIds.first());
        if (offline)
            m_terminal->goOffline();
        const int before = countRequests(*m_backend, u"/complete-payment"_s);
        PaymentSheet *sheet = openPayment(view, o);
        QVERIFY(sheet);
        sheet->discountField()->setText(u"10"_s);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snack(), OrderPermissionTexts::noDiscount);
        QVERIFY(!sheet->isProcessing());
        // The refusal comes from the terminal itself: no request went out, online or offline.
        QCOMPARE(countRequests(*m_backend, u"/complete-payment"_s), before);
        // Neither the known order nor a local copy has changed, so nothing is waiting to be sent
        // later.
        QCOMPARE(OrderServiceTestAccess::getKnownOrderById(*m_terminal->service(), o.id)->paymentStatus, o.paymentStatus);
        QVERIFY(!OrderServiceTestAccess::getLocalOrderById(*m_terminal->service(), o.id));
        // Without the discount the waiter's payment goes through.
        sheet->discountField()->clear();
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The wording after this start differs with the outcome, so just the part common to both
        // rows is compared.
        QTRY_VERIFY(snack().startsWith(u"Payment recorded!"_s));
    }

    void quickPayOpensThePaymentSheetOnce()
    {
        auto *view = history(1366);
        const OrderData o = order(m_floor.openOrderIds.first());
        // Stands for another page asking for this order's payment; the history reacts to the
        // provider and needs no click.
        c().set(quickPayOrderProvider, std::optional<OrderData>(o));
        QTRY_VERIFY(m_window->findChild<PaymentSheet *>() != nullptr);
        QCOMPARE(view->selectedOrderId(), std::optional<qint64>(o.id));
        // The page takes the request out of the provider when it acts on it, so it is not answered
        // a second time.
        QVERIFY(!c().read(quickPayOrderProvider).has_value());
        QTRY_COMPARE(view->detailPanel()->orderId(), o.id);
        // Its tile shows the selection at once, as a tap would.
        const QList<OrderData> tiles = view->tileOrders();
        const auto row = std::find_if(tiles.cbegin(), tiles.cend(), [&o](const OrderData &t) { return t.id == o.id; }) - tiles.cbegin();
        QVERIFY(row < tiles.size());
        QVERIFY(view->tileList()->tileModel()->isSelected(int(row)));
    }

    // ------------------------------------------------------------ split

    void splitSheetStepsAndGuestPayments_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void splitSheetStepsAndGuestPayments()
    {
        QFETCH(bool, dark);
        setDark(dark);
        // The split sheet needs a window to open over but no order page, so an empty widget will
        // do.
        show(new QWidget, 1366);
        const OrderData o = order(m_floor.openOrderIds.first());
        // A count and not a flag, so that a second call would be noticed.
        int allPaid = 0;
        openSplitSheet(c(), m_window.get(), o, [&allPaid] { ++allPaid; });
        BillSplitSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<BillSplitSheet *>()) != nullptr);
        const double remaining = o.totalPrice - o.paidAmount;
        QCOMPARE(sheet->shownText(u"title"_s), u"Split Bill"_s);
        QCOMPARE(sheet->shownText(u"remainingPill"_s), u"₹"_s + QString::number(remaining, 'f', 2));
        QCoreApplication::processEvents();
        shot(u"split-step0-%1"_s.arg(mode(dark)));

        // Custom amounts with 7 guests add up to the paisa.
        sheet->chooseMode(SplitTypes::custom);
        // The sheet starts with two guests, so five more make seven.
        for (int i = 0; i < 5; ++i)
            sheet->changeGuests(1);
        QCOMPARE(sheet->guestCount(), 7);
        QCOMPARE(sheet->customFields().size(), 7);
        QCOMPARE(sheet->shownText(u"customState"_s), SplitTexts::totalMatches);
        shot(u"split-step1-custom-%1"_s.arg(mode(dark)));
        // Emptying the last share leaves that amount open, and the state line switches from
        // matching to what remains.
        sheet->customFields().last()->setText(u"0"_s);
        QVERIFY(sheet->shownText(u"customState"_s).startsWith(SplitTexts::remainingPrefix));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // Guest 7's share is 0, and a bad share is reported ahead of a total that does not match.
        // The sheet stays where it is.
        QTRY_COMPARE(snack(), SplitTexts::customSharePrefix + u"7"_s);
        QCOMPARE(sheet->step(), 1);

        // By items: a guest without items stops the split.
        sheet->goBack();
        sheet->chooseMode(SplitTypes::byItems);
        const OrderItemData line = o.items.first();
        // Guest 1, index 0, gets something and guest 2 nothing. Guests are checked first, so the
        // message is about guest 2 and not about the lines still open.
        sheet->stepItem(0, line.id, true);
        QCoreApplication::processEvents();
        shot(u"split-step1-items-%1"_s.arg(mode(dark)));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snack(), SplitTexts::assignGuestPrefix + u"2"_s);

        // Equally between three guests.
        sheet->goBack();
        sheet->chooseMode(SplitTypes::equal);
        // The number of guests may have been carried over from the custom split, so it is counted
        // down from whatever it is.
        while (sheet->guestCount() > 3)
            sheet->changeGuests(-1);
        QCOMPARE(sheet->shownText(u"equalShare"_s), u"₹"_s + QString::number(remaining / 3, 'f', 2));
        shot(u"split-step1-equal-%1"_s.arg(mode(dark)));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The sheet moves on once the backend has made the split, hence the wait.
        QTRY_COMPARE(sheet->step(), 2);
        QCOMPARE(sheet->shownText(u"title"_s), u"Pay Guests"_s);
        QTRY_COMPARE(sheet->guestRows().size(), 3);
        // The split now exists on the backend, and the way back to choosing another is closed.
        QVERIFY(!sheet->findChild<ToneButton *>(u"splitBack"_s)->isEnabled());
        shot(u"split-step2-%1"_s.arg(mode(dark)));

        // Guest 1: too little cash is refused, then paid with change.
        SplitGuestPayRow *row = sheet->guestRows().at(0);
        row->toggle();
        // One rupee is less than the share, so the row refuses it without marking the guest as
        // paid.
        row->tenderedField()->setText(u"1"_s);
        TestSupport::await(row->pay());
        QTRY_COMPARE(snack(), u"Tendered amount is less than required"_s);
        // Rounding up and adding 50 makes sure there is change: for a share of 83.34 that is 84 +
        // 50 = 134, and 50.66 comes back.
        row->tenderedField()->setText(QString::number(std::ceil(row->split().amount) + 50));
        TestSupport::await(row->pay());
        QTRY_VERIFY(snack().startsWith(u"Change: ₹"_s));
        // Read from the sheet again rather than through row, since the sheet decides which row
        // stands for the guest after a payment.
        QTRY_VERIFY(sheet->guestRows().at(0)->split().paid);
        QVERIFY(!sheet->guestRows().at(0)->isPrintOffered()); // no printer connected
        // Guest 2 by card: a tendered amount typed under cash is not sent.
        row = sheet->guestRows().at(1);
        row->toggle();
        row->tenderedField()->setText(u"9999"_s);
        row->selectMethod(PaymentMethods::card);
        row->transactionField()->setText(u"CARD-2"_s);
        TestSupport::await(row->pay());
        QTRY_VERIFY(sheet->guestRows().at(1)->split().paid);
        const QJsonObject cardBody = lastBody(*m_backend, u"/pay"_s);
        QVERIFY(!cardBody.contains("amount_tendered"));
        QCOMPARE(cardBody.value("transaction_id").toString(), u"CARD-2"_s);
        // Two of three have paid, so the callback must not have run yet.
        QCOMPARE(allPaid, 0);
        // Guest 3 by UPI: the last payment runs the all-paid callback once.
        row = sheet->guestRows().at(2);
        row->toggle();
        row->selectMethod(PaymentMethods::upi);
        TestSupport::await(row->pay());
        QTRY_VERIFY(sheet->findChild<ToneButton *>(u"allPaidDone"_s));
        QCOMPARE(allPaid, 1);
        readyPrinter();
        // The paid rows offer their print as soon as a printer is there, though none was connected
        // when they paid.
        QTRY_VERIFY(sheet->guestRows().at(0)->isPrintOffered());
        QCoreApplication::processEvents();
        shot(u"split-paid-%1"_s.arg(mode(dark)));
        QCOMPARE(backendOrder(o.id).paymentStatus, std::optional<QString>(u"Paid"_s));
        // Checked again after the printer and the reload, neither of which may run the callback a
        // second time.
        QCOMPARE(allPaid, 1);
        QTest::mouseClick(sheet->findChild<ToneButton *>(u"allPaidDone"_s), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<BillSplitSheet *>());
    }

    // One guest's payment leaves the other rows as they were: what was typed
    // there stays, and so does the paying guest's change message.
    void splitRowsKeepWhatWasTypedAcrossAPayment()
    {
        show(new QWidget, 1366);
        const OrderData o = order(m_floor.openOrderIds.first());
        openSplitSheet(c(), m_window.get(), o, [] {});
        BillSplitSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<BillSplitSheet *>()) != nullptr);
        sheet->chooseMode(SplitTypes::equal);
        while (sheet->guestCount() > 2)
            sheet->changeGuests(-1);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(sheet->guestRows().size(), 2);
        // Turns null if the row is deleted, which is how a rebuilt row would give itself away.
        QPointer<SplitGuestPayRow> second = sheet->guestRows().at(1);
        second->toggle();
        QTest::keyClicks(second->tenderedField(), u"777"_s);
        SplitGuestPayRow *first = sheet->guestRows().at(0);
        first->toggle();
        first->tenderedField()->setText(QString::number(std::ceil(first->split().amount) + 50));
        // Pays from the keyboard, through the same path as the row's button.
        QTest::keyClick(first->tenderedField(), Qt::Key_Return);
        QTRY_VERIFY(sheet->guestRows().at(0)->split().paid);
        QTRY_VERIFY(snack().startsWith(u"Change: ₹"_s));
        QCoreApplication::processEvents();
        // Any row given up during the update is deleted here, before the checks on the second one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(second);
        // The same object and not just one with the same guest, since typed text lives in the row
        // itself.
        QCOMPARE(sheet->guestRows().at(1), second.data());
        QCOMPARE(second->tenderedField()->text(), u"777"_s);
        QVERIFY(second->tenderedField()->isVisible());
        QVERIFY(snack().startsWith(u"Change: ₹"_s));
    }

    void guestRowChosenMethodReadsAsSelected_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The chosen method of a guest's payment row looks as the chosen method
    // of Record Payment does: filled with the accent, where the others are
    // not (a border alone reads as keyboard focus), and the mark follows a
    // new choice.
    void guestRowChosenMethodReadsAsSelected()
    {
        QFETCH(bool, dark);
        // Set before anything is built and before the accent is read below, so that widgets and
        // reference colour belong to one theme.
        setDark(dark);
        show(new QWidget, 420, 860);
        const OrderData o = order(m_floor.openOrderIds.first());
        openSplitSheet(c(), m_window.get(), o, [] {});
        BillSplitSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_window->findChild<BillSplitSheet *>()) != nullptr);
        sheet->chooseMode(SplitTypes::equal);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->guestRows().isEmpty());
        SplitGuestPayRow *row = sheet->guestRows().first();
        // Opened by a click on its header, as a guest's row is by hand, and not through toggle().
        QTest::mouseClick(row->findChild<QWidget *>(u"guestHeader"_s), Qt::LeftButton);
        QTRY_VERIFY(row->isExpanded());
        // Record Payment of the same order, in a window of its own.
        QWidget recordWindow;
        auto *recordLayout = new QVBoxLayout(&recordWindow);
        // Owned by recordWindow, which is on the stack, so both are gone at the end of the test
        // and leave m_window alone.
        auto *record = new PaymentSheet(c(), o, [] {}, &recordWindow);
        recordLayout->addWidget(record);
        recordWindow.resize(420, 860);
        recordWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&recordWindow));
        const QColor accent = toneColor(StatusTone::Accent);
        // The colour at `x` of each method card, half way down: just inside
        // its left edge, or inside its fill before the label.
        const auto colourIn = [](ToneButton *button, int x) {
            // Grabs the whole window and picks the pixel out of it, so what lies behind or above
            // the button is included as a user would see it.
            const QImage shown = button->window()->grab().toImage();
            return shown.pixelColor(button->mapTo(button->window(), QPoint(x, button->height() / 2)));
        };
        const auto isAccent = [&accent](const QColor &seen) {
            // Each channel may be off by 6, which leaves room for blending at an edge but not for
            // another colour of the theme.
            return std::abs(seen.red() - accent.red()) <= 6 && std::abs(seen.green() - accent.green()) <= 6
                && std::abs(seen.blue() - accent.blue()) <= 6;
        };
        for (const QString &chosen : {u"Cash"_s, u"UPI"_s}) {
            // Cash is chosen from the start, so the first turn tests that state untouched. The
            // second clicks near the corner, which shows that the whole card takes the click and
            // not just its label.
            if (chosen != u"Cash"_s)
                QTest::mouseClick(row->findChild<ToneButton *>(u"guestMethod_"_s + chosen), Qt::LeftButton, {}, QPoint(4, 4));
            record->selectMethod(chosen);
            // Takes the pointer off the card, so a hover colour does not mix with the fill that is
            // measured.
            QTest::mouseMove(m_window.get(), QPoint(1, 1));
            for (const QString &method : {u"Cash"_s, u"Card"_s, u"UPI"_s}) {
                auto *guest = row->findChild<ToneButton *>(u"guestMethod_"_s + method);
                auto *recorded = record->findChild<ToneButton *>(u"method_"_s + method);
                QVERIFY(guest && recorded);
                const QString where = u"%1 chosen, %2"_s.arg(chosen, method);
                QVERIFY2(guest->look() == recorded->look() && guest->tone() == recorded->tone(), qPrintable(where));
                // At 2 px a coloured border alone could give the accent, at 8 px only the fill
                // can. The two together tell a filled card from an outlined one.
                for (const int x : {2, 8}) {
                    const QColor seen = colourIn(guest, x);
                    QVERIFY2(isAccent(seen) == (method == chosen),
                             qPrintable(u"%1 at x %2 is %3 (accent %4)"_s.arg(where).arg(x).arg(seen.name(), accent.name())));
                }
                // Not just close to the accent but the very same colour as in the other sheet.
                if (method == chosen)
                    QVERIFY2(colourIn(guest, 8) == colourIn(recorded, 8), qPrintable(where));
            }
        }
        shot(u"guest-method-420-"_s + mode(dark));
    }

    // ------------------------------------------------------------ editing

    void editedTakeawayOrderSendsNoTable()
    {
        auto service = m_terminal->service();
        const OrderPlacementResult placed = TestSupport::await(
            service->placeOrder({cartLine(m_terminal->item(u"Masala Chai"_s), 1, 60)}, u"Takeaway"_s));
        // The rest of the test works on the order the backend made, so it needs the placement to
        // have gone through.
        QVERIFY(placed.success);
        const qint64 id = Json::requireInt(*placed.order, u"id");
        QVERIFY(id > 0);
        const OrderData takeaway = order(id);
        // The starting point: an order without a table. Otherwise the last check would say nothing
        // about the edit.
        QVERIFY(!takeaway.tableNumber);
        // A table picked on the floor before the edit.
        c().set(selectedTableProvider, std::optional<RestaurantTable>(m_terminal->table(u"T1"_s)));
        // Has to come after the table was picked, since the point is that loading and sending this
        // order leave that choice out.
        TestSupport::await(loadOrderIntoCart(&c(), takeaway));
        // Gives the edit something to send.
        c().notifier(cartProvider)->addToCart(m_terminal->item(u"Mango Lassi"_s));
        const OrderActionOutcome outcome = TestSupport::await(updateEditedOrder(&c(), id));
        QVERIFY2(outcome.success, qPrintable(outcome.message));
        // The latest request whose path holds this order's id is the update itself.
        const QJsonObject body = lastBody(*m_backend, u"/api/orders/%1"_s.arg(id));
        QVERIFY(!body.contains("table_id"));
        // What was sent and what was stored are checked apart: the key is missing from the
        // request, and the order on the backend still has no table.
        QVERIFY(!backendOrder(id).tableNumber.has_value());
    }
};

// CTest runs this class in 2 parts.
BRIVANTA_TEST_MAIN(TestOrderScreens)
#include "tst_order_screens.moc"

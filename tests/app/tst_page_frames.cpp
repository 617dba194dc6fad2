// What is open over a page goes with the page. Each way the application takes
// a page away (the session ends on a 401, the user signs out, the admin
// switches branch, the user's roles or rights change) is tried with a frame
// of each kind open over a back-office page: an editor in a dialog, an
// editor in a bottom sheet, a question, and a card's menu. Afterwards nothing
// of the old page is open or alive, the next page shows, and nothing the old
// frame held can still be sent.
//
// However the refusal of the session's token is met (a page's delete, the
// points dialog over a customer's sheet, an editor in a sheet, the cart's
// order, the offline queue's replay with nothing open), the sign-in page
// comes back saying "Session expired. Please login again." once, and nothing
// says it in other words; a user who signs out by hand is told nothing.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QWidgetAction>

#include <functional>
#include <memory>

#include "app/admin_drawer_items.h"
#include "app/app_drawer.h"
#include "app/auth_wrapper.h"
#include "app/branch_switcher_button.h"
#include "app/brivanta_app.h"
#include "app/role_shells.h"
#include "core/network/api_client.h"
#include "core/network/api_exception.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/async_utils.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/views/login_view.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/views/category_management_view.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/views/order_cart_view.h"
#include "server/store/database.h"
#include "shared/widgets/modal_form.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

enum class PageRoute { SessionEnds, SignOut, BranchSwitch, RoleChange, RightsChange };
enum class FrameKind { EditorDialog, EditorSheet, Question, CardMenu };

//! What is shown over `window` and takes input: dialogs and menus of the
//! application (windows of their own) and the window's open sheets.
QList<QWidget *> framesShownOver(QWidget *window)
{
    QList<QWidget *> out;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && (qobject_cast<QDialog *>(top) || qobject_cast<QMenu *>(top)))
            out.append(top);
    }
    for (BottomSheet *sheet : BottomSheet::openSheets(window)) {
        if (sheet->isVisible())
            out.append(sheet);
    }
    return out;
}

QString describeFrames(const QList<QWidget *> &frames)
{
    QStringList out;
    for (const QWidget *frame : frames)
        out.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(frame->metaObject()->className()), frame->objectName()));
    return out.join(QStringLiteral(", "));
}

QAbstractButton *shownButtonSaying(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->text() == text && button->isVisible() && button->isEnabled())
            return button;
    }
    return nullptr;
}

void typeIntoFrameField(QWidget *root, const QString &name, const QString &text)
{
    auto *edit = root->findChild<QLineEdit *>(name);
    QVERIFY2(edit, qPrintable(name));
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

QCoro::Task<> readStaffList(std::shared_ptr<ApiClient> api)
{
    co_await api->get(QStringLiteral("/users"));
}

FaultRule refusedToken(const QString &method, const QString &path)
{
    FaultRule refused;
    refused.method = method;
    refused.path = QRegularExpression(path);
    refused.times = 1;
    refused.status = 401;
    refused.body = R"({"success":false,"message":"Unauthenticated."})";
    return refused;
}

//! Every message shown in a snack bar, and every other text on screen that
//! speaks of an expired session, while it lives.
class SessionTextRecorder : public QObject
{
public:
    SessionTextRecorder() { qApp->installEventFilter(this); }
    ~SessionTextRecorder() override { qApp->removeEventFilter(this); }

    QStringList snacks;
    QStringList otherTexts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A label speaks when it shows, or when it is drawn with a text set
        // while it was already shown.
        const QEvent::Type type = event->type();
        auto *label = qobject_cast<QLabel *>(watched);
        if (!label || (type != QEvent::Show && type != QEvent::Paint))
            return false;
        if (label->objectName() == QLatin1String("snackBarMessage")) {
            if (type == QEvent::Show)
                snacks.append(label->text());
        } else if (label->text().contains(QStringLiteral("session expired"), Qt::CaseInsensitive) && !otherTexts.contains(label->text())) {
            otherTexts.append(label->text());
        }
        return false;
    }
};

} // namespace

class TestPageFrames : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;
    std::unique_ptr<BrivantaApp> m_window;

    ProviderContainer &c() { return m_app->container(); }
    AuthWrapper *gate() { return m_window->authWrapper(); }

    //! The admin's shell at `size`, showing the page `pageId`.
    QWidget *showAdminPage(const QString &pageId, QSize size, ThemeMode mode)
    {
        m_app->signIn(demo::AdminEmail);
        auto branch = std::make_shared<Branch>();
        branch->id = m_backend->mainBranchId();
        branch->name = QStringLiteral("Main Branch");
        c().set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        c().set(themeModeProvider, mode);
        m_window = std::make_unique<BrivantaApp>(c());
        m_window->resize(size);
        m_window->show();
        if (!QTest::qWaitFor([this] { return gate()->route() == AuthWrapper::Route::Admin; }, 10000))
            return nullptr;
        auto *shell = qobject_cast<AdminShell *>(gate()->currentPage());
        const int position = drawerPositionOfId(shell->visibleItems(), pageId);
        if (position < 0)
            return nullptr;
        c().set(adminShellIndexProvider, position);
        if (!QTest::qWaitFor([shell, position] { return shell->pageStack()->currentIndex() == position && shell->currentPage()->isVisible(); }, 5000))
            return nullptr;
        return shell->currentPage();
    }

    //! The frame `open` shows over the window, once it shows.
    QWidget *frameOpenedBy(const std::function<void()> &open)
    {
        const QList<QWidget *> before = framesShownOver(m_window.get());
        open();
        QPointer<QWidget> found;
        (void)QTest::qWaitFor([&] {
            for (QWidget *frame : framesShownOver(m_window.get())) {
                if (!before.contains(frame))
                    found = frame;
            }
            return !found.isNull();
        }, 8000);
        return found;
    }

    //! Writes the frame's own resource received so far: a new staff member
    //! or a change to one, a category, a menu item.
    int writesOf(const QString &pageId) const
    {
        static const QMap<QString, QRegularExpression> paths{
            {QStringLiteral("staff"), QRegularExpression(QStringLiteral("^/api/users(/\\d+)?$"))},
            {QStringLiteral("categories"), QRegularExpression(QStringLiteral("^/api/categories(/\\d+)?$"))},
            {QStringLiteral("menu-mgmt"), QRegularExpression(QStringLiteral("^/api/menu-items(/\\d+)?$"))},
        };
        int count = 0;
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.method != "GET" && paths.value(pageId).match(request.path).hasMatch())
                ++count;
        }
        return count;
    }

    //! Fills the editor of the page `pageId` so that its save sends.
    static void fillEditor(QWidget *frame, const QString &pageId)
    {
        if (pageId == QLatin1String("staff")) {
            typeIntoFrameField(frame, QStringLiteral("staffNameField"), QStringLiteral("Dev Rao"));
            typeIntoFrameField(frame, QStringLiteral("staffEmailField"), QStringLiteral("dev.rao@example.test"));
            typeIntoFrameField(frame, QStringLiteral("staffPasswordField"), QStringLiteral("secret-pass-1"));
        } else if (pageId == QLatin1String("categories")) {
            typeIntoFrameField(frame, QStringLiteral("categoryNameField"), QStringLiteral("Soups"));
        } else {
            auto *category = frame->findChild<QComboBox *>(QStringLiteral("itemCategoryField"));
            QVERIFY(category && category->count() > 0);
            category->setCurrentIndex(0);
            typeIntoFrameField(frame, QStringLiteral("itemNameField"), QStringLiteral("Tomato Soup"));
            typeIntoFrameField(frame, QStringLiteral("itemPriceField"), QStringLiteral("4.50"));
        }
    }

    //! Waits until no request of the terminal is on its way, `turns` turns
    //! of the event loop in a row.
    void waitForRequestsToEnd(int turns)
    {
        int idleTurns = 0;
        (void)QTest::qWaitFor([&] {
            bool idle = true;
            for (const QNetworkReply *reply : c().findChildren<QNetworkReply *>())
                idle = idle && !reply->isRunning();
            return (idleTurns = idle ? idleTurns + 1 : 0) >= turns;
        }, 6000);
    }

    //! Starts `route`; `frame` is the frame open over the page, whose own
    //! write ends the session where it has one (an editor's save).
    void startRoute(PageRoute route, QWidget *frame)
    {
        switch (route) {
        case PageRoute::SessionEnds: {
            // The backend no longer knows the token: the next request the
            // session sends (the editor's save, else a read of the page's
            // list) is refused, and the REST client ends the session.
            ModalForm *form = frame->findChild<ModalForm *>(QString(), Qt::FindDirectChildrenOnly);
            const bool writes = form && form->confirmButton() && form->content()->objectName() != QLatin1String("confirm");
            m_backend->server().addFault(
                refusedToken(writes ? QStringLiteral("POST") : QStringLiteral("GET"), QStringLiteral("^/api/(users|categories|menu-items)$")));
            if (writes)
                form->confirmButton()->click();
            else
                runLogged(QStringLiteral("Read Staff"), readStaffList(c().read(ApiClient::provider)));
            break;
        }
        case PageRoute::SignOut:
            gate()->currentPage()->findChild<QPushButton *>(QStringLiteral("signOutButton"))->click();
            break;
        case PageRoute::BranchSwitch: {
            auto *switcher = gate()->currentPage()->findChild<BranchSwitcherButton *>();
            QVERIFY(switcher);
            for (QAction *action : switcher->buildMenu()->actions()) {
                if (qobject_cast<QWidgetAction *>(action) && action->data().toLongLong() == m_backend->secondBranchId())
                    action->trigger();
            }
            break;
        }
        case PageRoute::RoleChange: {
            User user = *c().read(authStateProvider);
            user.roles = {QStringLiteral("manager")};
            c().set(authStateProvider, std::optional<User>(user));
            break;
        }
        case PageRoute::RightsChange: {
            User user = *c().read(authStateProvider);
            user.permissions.removeAll(QStringLiteral("manage_reservations"));
            c().set(authStateProvider, std::optional<User>(user));
            break;
        }
        }
    }

    //! Whether the route has ended, and the page that comes after it shows.
    bool routeEnded(PageRoute route, const QWidget *oldShell, const QPointer<QWidget> &oldPage)
    {
        switch (route) {
        case PageRoute::SessionEnds:
        case PageRoute::SignOut:
            return gate()->route() == AuthWrapper::Route::Login && qobject_cast<LoginView *>(gate()->currentPage())
                   && gate()->currentPage()->isVisible();
        case PageRoute::BranchSwitch:
            return c().read(currentBranchProvider) && c().read(currentBranchProvider)->id == m_backend->secondBranchId()
                   && gate()->currentPage() == oldShell && oldShell->isVisible();
        case PageRoute::RoleChange:
            return gate()->route() == AuthWrapper::Route::Manager && qobject_cast<ManagerShell *>(gate()->currentPage())
                   && gate()->currentPage()->isVisible();
        case PageRoute::RightsChange: {
            const auto *shell = qobject_cast<const AdminShell *>(gate()->currentPage());
            return shell == oldShell && (!oldPage || !oldPage->isVisible()) && shell->currentPage() && shell->currentPage() != oldPage.data()
                   && shell->currentPage()->isVisible();
        }
        }
        return false;
    }

    //! Tries whatever the old frame still offers: its primary button, or
    //! the menu's first entry.
    static bool useWhatIsLeft(const QPointer<QWidget> &frame)
    {
        if (!frame || !frame->isVisible())
            return false;
        if (auto *menu = qobject_cast<QMenu *>(frame.data())) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().constFirst()).center());
            return true;
        }
        if (ModalForm *form = frame->findChild<ModalForm *>(QString(), Qt::FindDirectChildrenOnly); form && form->confirmButton()) {
            form->confirmButton()->click();
            return true;
        }
        return false;
    }

    //! After the route and the try: nothing more reached the backend, nothing
    //! is open over the window, the frame is gone, and the next page shows.
    void checkFrameGone(PageRoute route, const QString &pageId, const QPointer<QWidget> &frame, bool used, int sent, const QWidget *oldShell,
                        const QPointer<QWidget> &oldPage)
    {
        // A frame that was still there was clicked: what that sent (or
        // opened) arrives within a few turns.
        if (used)
            (void)QTest::qWaitFor([&] { return writesOf(pageId) > sent; }, 1000);
        QCOMPARE(writesOf(pageId), sent);
        QVERIFY2(framesShownOver(m_window.get()).isEmpty(), qPrintable(QStringLiteral("still open: ") + describeFrames(framesShownOver(m_window.get()))));
        // Deleted; only a card's menu may stay, hidden, with its card where
        // the page stays (another branch).
        const auto gone = [&] { return !frame || (route == PageRoute::BranchSwitch && qobject_cast<QMenu *>(frame.data()) && !frame->isVisible()); };
        QTRY_VERIFY(gone());
        QVERIFY2(routeEnded(route, oldShell, oldPage), qPrintable(QStringLiteral("route %1, page %2").arg(int(gate()->route())).arg(QString::fromLatin1(gate()->currentPage()->metaObject()->className()))));
        // The refusal says why over the page that comes next, in the one
        // text of an ended session, whatever was open.
        if (route == PageRoute::SessionEnds)
            QCOMPARE(SnackBar::currentMessage(m_window.get()), ApiMessages::sessionExpired);
    }

    //! Runs the route with `frame` open over `page`, tries the frame, and
    //! checks that it went with its page.
    void takePageAwayUnder(PageRoute route, const QString &pageId, QWidget *frameWidget, QWidget *page)
    {
        const QPointer<QWidget> frame(frameWidget);
        const QPointer<QWidget> oldPage(page);
        const QWidget *oldShell = gate()->currentPage();
        startRoute(route, frame);
        QTRY_VERIFY_WITH_TIMEOUT(routeEnded(route, oldShell, oldPage), 10000);
        const int sent = writesOf(pageId);
        const bool used = useWhatIsLeft(frame);
        checkFrameGone(route, pageId, frame, used, sent, oldShell, oldPage);
    }

    //! The waiter's order screen, once it shows its cart.
    OrderCartView *showWaiterCart()
    {
        m_app->signIn(demo::WaiterEmail);
        m_window = std::make_unique<BrivantaApp>(c());
        m_window->resize(1366, 768);
        m_window->show();
        OrderCartView *cart = nullptr;
        (void)QTest::qWaitFor([&] { return gate()->route() == AuthWrapper::Route::Waiter && (cart = m_window->findChild<OrderCartView *>()) && cart->isVisible(); }, 10000);
        return cart;
    }

    qint64 firstCategoryId()
    {
        return m_backend->server().database().scalar(QStringLiteral("SELECT MIN(id) FROM categories WHERE branch_id = ?"), {m_backend->mainBranchId()}).toLongLong();
    }

    //! Takes the route `route` to the end of the session from `page`: each
    //! but a sign-out by hand has its last request refused for its token.
    void endSessionBy(const QString &route, QWidget *page)
    {
        BackendServer &server = m_backend->server();
        if (route == QLatin1String("delete")) {
            auto *view = qobject_cast<CategoryManagementView *>(page);
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(c().read(managedCategoriesProvider).hasData(), 10000);
            QWidget *question = frameOpenedBy([&] { runLogged(QStringLiteral("Delete Category"), view->deleteCategory(firstCategoryId())); });
            QVERIFY(question);
            server.addFault(refusedToken(QStringLiteral("DELETE"), QStringLiteral("^/api/categories/\\d+$")));
            question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        } else if (route == QLatin1String("adjust")) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->findChildren<QWidget *>(QStringLiteral("customerCard")).isEmpty(), 10000);
            QWidget *card = page->findChildren<QWidget *>(QStringLiteral("customerCard")).constFirst();
            QWidget *sheet = frameOpenedBy([card] { QTest::mouseClick(card, Qt::LeftButton); });
            QVERIFY(sheet);
            QPushButton *adjust = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((adjust = sheet->findChild<QPushButton *>(QStringLiteral("adjustPointsButton"))) && adjust->isVisible(), 10000);
            QWidget *dialog = frameOpenedBy([adjust] { adjust->click(); });
            QVERIFY(dialog);
            typeIntoFrameField(dialog, QStringLiteral("pointsDeltaField"), QStringLiteral("25"));
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("reasonField"))->setPlainText(QStringLiteral("Goodwill"));
            server.addFault(refusedToken(QStringLiteral("POST"), QStringLiteral("^/api/loyalty/adjust$")));
            dialog->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        } else if (route == QLatin1String("sheet")) {
            QTRY_VERIFY_WITH_TIMEOUT(c().read(managedCategoriesProvider).hasData(), 10000);
            QAbstractButton *add = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((add = shownButtonSaying(page, QStringLiteral("Add Item"))), 10000);
            QWidget *sheet = frameOpenedBy([add] { add->click(); });
            QVERIFY(qobject_cast<BottomSheet *>(sheet));
            fillEditor(sheet, QStringLiteral("menu-mgmt"));
            server.addFault(refusedToken(QStringLiteral("POST"), QStringLiteral("^/api/menu-items$")));
            sheet->findChild<ModalForm *>(QString(), Qt::FindDirectChildrenOnly)->confirmButton()->click();
        } else if (route == QLatin1String("order")) {
            auto *cart = qobject_cast<OrderCartView *>(page);
            const QList<MenuItem> menu = TestSupport::await(c().future(allMenuItemsProvider));
            QVERIFY(cart && !menu.isEmpty());
            c().set(orderTypeProvider, OrderTypes::takeaway);
            c().notifier(cartProvider)->addToCart(menu.first());
            server.addFault(refusedToken(QStringLiteral("POST"), QStringLiteral("^/api/orders$")));
            QTRY_VERIFY(cart->orderButton()->isEnabled());
            cart->orderButton()->click();
        } else if (route == QLatin1String("replay")) {
            // A change made offline earlier, replayed with nothing open.
            const User user = *c().read(authStateProvider);
            JsonMap renamed;
            renamed.insert(QStringLiteral("name"), QStringLiteral("Soups"));
            c().read(offlineOrderStoreProvider)
                ->enqueueMutation(user.id, *user.tenantId, m_backend->mainBranchId(), QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  QStringLiteral("PUT"), QStringLiteral("/categories/%1").arg(firstCategoryId()), QStringLiteral("categories"), renamed);
            server.addFault(refusedToken(QStringLiteral("PUT"), QStringLiteral("^/api/categories/\\d+$")));
            runLogged(QStringLiteral("Sync"), c().read(offlineOrderSyncServiceProvider)->syncPendingOrders());
        } else {
            gate()->currentPage()->findChild<QPushButton *>(QStringLiteral("signOutButton"))->click();
        }
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        // A message is read after the route: it stays until then however
        // busy the machine is.
        SnackBar::setDisplayDurationForTests(std::chrono::minutes(1));
    }

    void cleanup()
    {
        // What a failed row left open goes with the window, and the work it
        // still had (an answer on its way, a request) ends before the
        // terminal it belongs to does.
        m_window.reset();
        waitForRequestsToEnd(3);
        m_app.reset();
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
        SnackBar::setDisplayDurationForTests(SnackBar::displayDuration);
    }

    //! The frames tried on each route, each at a phone's width (in the dark
    //! theme) and a desktop's.
    static void frameRows()
    {
        QTest::addColumn<FrameKind>("kind");
        QTest::addColumn<QString>("pageId");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QSize>("size");
        struct Frame
        {
            FrameKind kind;
            const char *name;
            QString pageId;
            QString opener; //!< an Add button's text, or the card menu's entry
        };
        const QList<Frame> frames{{FrameKind::EditorDialog, "Add Staff", QStringLiteral("staff"), QStringLiteral("Add Staff")},
                                  {FrameKind::EditorDialog, "Add New Category", QStringLiteral("categories"), QStringLiteral("Add Category")},
                                  {FrameKind::EditorSheet, "menu item editor", QStringLiteral("menu-mgmt"), QStringLiteral("Add Item")},
                                  {FrameKind::Question, "Delete Staff?", QStringLiteral("staff"), QStringLiteral("delete")},
                                  {FrameKind::CardMenu, "staff card menu", QStringLiteral("staff"), QString()}};
        for (const Frame &frame : frames) {
            for (const QSize size : {QSize(420, 860), QSize(1366, 768)})
                QTest::addRow("%s, %d", frame.name, size.width()) << frame.kind << frame.pageId << frame.opener << size;
        }
    }

    void sessionEndTakesTheFrames_data() { frameRows(); }
    void sessionEndTakesTheFrames() { framesGoWithTheirPage(PageRoute::SessionEnds); }
    void signOutTakesTheFrames_data() { frameRows(); }
    void signOutTakesTheFrames() { framesGoWithTheirPage(PageRoute::SignOut); }
    void branchSwitchTakesTheFrames_data() { frameRows(); }
    void branchSwitchTakesTheFrames() { framesGoWithTheirPage(PageRoute::BranchSwitch); }
    void roleChangeTakesTheFrames_data() { frameRows(); }
    void roleChangeTakesTheFrames() { framesGoWithTheirPage(PageRoute::RoleChange); }
    void rightsChangeTakesTheFrames_data() { frameRows(); }
    void rightsChangeTakesTheFrames() { framesGoWithTheirPage(PageRoute::RightsChange); }

    void sessionEndIsToldOnce_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("pageId"); //!< an admin page, or the waiter's order screen
        QTest::addColumn<QStringList>("told");
        const QStringList expired{ApiMessages::sessionExpired};
        QTest::newRow("a page's delete") << QStringLiteral("delete") << QStringLiteral("categories") << expired;
        QTest::newRow("adjust points over a customer's sheet") << QStringLiteral("adjust") << QStringLiteral("crm") << expired;
        QTest::newRow("an editor in a bottom sheet") << QStringLiteral("sheet") << QStringLiteral("menu-mgmt") << expired;
        QTest::newRow("the waiter's order from the cart") << QStringLiteral("order") << QStringLiteral("pos") << expired;
        QTest::newRow("the replay of a queued change") << QStringLiteral("replay") << QStringLiteral("categories") << expired;
        QTest::newRow("signed out by hand") << QStringLiteral("signOut") << QStringLiteral("categories") << QStringList();
    }

    void sessionEndIsToldOnce()
    {
        QFETCH(QString, route);
        QFETCH(QString, pageId);
        QFETCH(QStringList, told);
        // The replay runs only on a terminal that knows it is online.
        c().overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{"connectivityMonitorProvider", [](Ref &) {
                                                          return std::shared_ptr<ConnectivityMonitor>(std::make_shared<ManualConnectivityMonitor>());
                                                      }});
        QWidget *page = pageId == QLatin1String("pos") ? showWaiterCart() : showAdminPage(pageId, QSize(1366, 768), ThemeMode::Light);
        QVERIFY(page);
        SessionTextRecorder recorder;
        endSessionBy(route, page);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(routeEnded(PageRoute::SessionEnds, nullptr, nullptr), 10000);
        // What the refused request still had to say is said once its work is done.
        waitForRequestsToEnd(5);
        QCOMPARE(recorder.snacks, told);
        QCOMPARE(SnackBar::currentMessage(m_window.get()), told.value(0));
        QCOMPARE(recorder.otherTexts, QStringList());
    }

private:
    //! Opens the row's frame over its page, takes the page away by `route`,
    //! and checks what is left.
    void framesGoWithTheirPage(PageRoute route)
    {
        QFETCH(FrameKind, kind);
        QFETCH(QString, pageId);
        QFETCH(QString, opener);
        QFETCH(QSize, size);

        QWidget *page = showAdminPage(pageId, size, size.width() < 850 ? ThemeMode::Dark : ThemeMode::Light);
        QVERIFY(page);
        // The switcher offers the branches once they are loaded.
        if (route == PageRoute::BranchSwitch)
            QTRY_VERIFY_WITH_TIMEOUT(c().read(branchesProvider).hasData(), 10000);

        if (kind == FrameKind::EditorDialog || kind == FrameKind::EditorSheet) {
            // The item editor offers the categories loaded when it opens.
            if (pageId == QLatin1String("menu-mgmt"))
                QTRY_VERIFY_WITH_TIMEOUT(c().read(managedCategoriesProvider).hasData(), 10000);
            QAbstractButton *add = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((add = shownButtonSaying(page, opener)), 10000);
            QWidget *frame = frameOpenedBy([add] { add->click(); });
            QVERIFY(frame);
            QCOMPARE(kind == FrameKind::EditorSheet, qobject_cast<BottomSheet *>(frame) != nullptr);
            fillEditor(frame, pageId);
            if (QTest::currentTestFailed())
                return;
            takePageAwayUnder(route, pageId, frame, page);
            return;
        }

        // The staff cards' menus.
        QToolButton *menuButton = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (QToolButton *button : page->findChildren<QToolButton *>(QStringLiteral("staffMenu"))) {
                                         if (button->isVisible())
                                             menuButton = button;
                                     }
                                     return menuButton != nullptr;
                                 }()),
                                 10000);
        if (kind == FrameKind::Question) {
            QAction *remove = nullptr;
            for (QAction *action : menuButton->menu()->actions()) {
                if (action->data().toString() == opener)
                    remove = action;
            }
            QVERIFY(remove);
            QWidget *frame = frameOpenedBy([remove] { remove->trigger(); });
            QVERIFY(frame);
            QCOMPARE(frame->objectName(), QStringLiteral("confirmDialog"));
            takePageAwayUnder(route, pageId, frame, page);
            return;
        }

        // A card's menu runs a loop of its own while it is open: the route
        // runs inside it, as the application's would, and so does the try
        // of what is left.
        enum class Step { Opening, Routing, Done } step = Step::Opening;
        const QPointer<QWidget> menu(menuButton->menu());
        QPointer<QWidget> oldPage(page);
        QWidget *oldShell = gate()->currentPage();
        QElapsedTimer routing;
        int sent = 0;
        bool used = false;
        QTimer look;
        look.setInterval(0);
        connect(&look, &QTimer::timeout, this, [&] {
            if (step == Step::Opening && menu && menu->isVisible()) {
                step = Step::Routing;
                routing.start();
                startRoute(route, menu);
            } else if (step == Step::Routing && (routeEnded(route, oldShell, oldPage) || routing.hasExpired(10000))) {
                step = Step::Done;
                look.stop();
                sent = writesOf(pageId);
                used = useWhatIsLeft(menu);
                if (menu && menu->isVisible())
                    menu->close();
            }
        });
        look.start();
        menuButton->showMenu();
        // The menu may close (as it goes with its page) before the rest of
        // the route has run.
        QVERIFY(step != Step::Opening);
        if (step == Step::Routing) {
            look.stop();
            QTRY_VERIFY_WITH_TIMEOUT(routeEnded(route, oldShell, oldPage), 10000);
            sent = writesOf(pageId);
            used = useWhatIsLeft(menu);
        }
        checkFrameGone(route, pageId, menu, used, sent, oldShell, oldPage);
    }
};

// CTest runs this class in 3 parts.
BRIVANTA_TEST_MAIN(TestPageFrames)
#include "tst_page_frames.moc"

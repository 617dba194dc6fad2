// How often one cause reads each resource from the backend: a branch switch,
// saved payment credentials, an order another terminal placed, a sign-in that
// warms the caches, the brand logo, a price quote without a network, the
// backend coming back to a terminal that queued work while it was away, this
// terminal's own order writes (placed, paid, moved, marked ready) and the
// discard of a change the backend refused; that a screen showing a list such a
// write changed shows it without a refresh; that
// an order event this terminal's own replay caused waits for the refresh after
// the run while every other one is refreshed as it comes; and that a sign-out
// sends nothing the backend must turn away.

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWidgetAction>

#include <memory>

#include "app/app_drawer.h"
#include "app/auth_wrapper.h"
#include "app/branch_switcher_button.h"
#include "app/role_shells.h"
#include "app/shell_realtime.h"
#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/network/session_token_store.h"
#include "core/realtime/order_realtime_service.h"
#include "core/notifications/notification_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_warmup_service.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/views/payment_settings_view.h"
#include "features/auth/providers/auth_providers.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/pos/providers/menu_service.h"
#include "shared/widgets/logo_picker_widget.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/order_service.h"
#include "features/pos/providers/order_actions.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/table_service.h"
#include "features/pos/views/table_selection_view.h"
#include "features/orders/views/bill_split_sheet.h"
#include "features/orders/views/order_detail_panel.h"
#include "features/orders/views/order_history_view.h"
#include "features/orders/views/payment_sheet.h"
#include "features/orders/views/transfer_order_sheet.h"
#include "features/kds/views/kds_order_card.h"
#include "features/kds/views/kds_view.h"
#include "features/kds/views/kitchen_style.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/views/table_management_view.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "server/realtime/realtime_hub.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

// Fails the test with what still ran when the terminal did not settle.
#define VERIFY_SETTLED()                                                                                               \
    do {                                                                                                               \
        const QString stillBusy = settle();                                                                            \
        QVERIFY2(stillBusy.isEmpty(), qPrintable(stillBusy));                                                          \
    } while (false)

// Not in an anonymous namespace: the test class's lambdas capture them.
enum class WasteCause {
    BranchSwitch,
    PaymentCredentials,
    OrderFromAnotherTerminal,
    SignInWarmup,
    BrandLogo,
    OfflineQuote,
    BackendBack,
    PlaceOrder,
    CashPayment,
    Transfer,
    TransferOntoOccupied,
    MarkReady,
    DiscardRefusedChange,
};

//! What one cause must read, each resource once, and how often each was read
//! while every reader sent its own request (for the failure message).
struct WasteExpectation
{
    //! Method and path ("GET /api/tables"; a path ending in "/" names every
    //! path under it) to the reads the cause made of it before.
    QMap<QString, int> mustRead;
    //! Whether the cause reads other resources too (each at most once).
    bool othersAllowed = false;
    //! The cause's reads in all, before.
    int readsBefore = 0;
};

Q_DECLARE_METATYPE(WasteCause)
Q_DECLARE_METATYPE(WasteExpectation)
Q_DECLARE_METATYPE(OfflineOrderReplay)

class TestRequestWaste : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    //! The admin's floor of the order writes (openFloor).
    std::unique_ptr<AdminShell> m_shell;
    qint64 m_openOrder = 0;
    qint64 m_paidOrder = 0;

    ProviderContainer &c() { return m_app->container(); }

    //! What still runs: the requests of this terminal (REST, images) on their
    //! way, and the warm-up. Empty when idle.
    QStringList stillRunning()
    {
        QStringList running;
        QList<QNetworkReply *> replies = c().findChildren<QNetworkReply *>();
        replies += qApp->findChildren<QNetworkReply *>();
        for (const QNetworkReply *reply : replies) {
            if (reply->isRunning())
                running << reply->url().toString();
        }
        if (c().read(offlineWarmupServiceProvider)->isWarming())
            running << u"the warm-up"_s;
        return running;
    }

    //! Waits until the cause has run its course: idle, and still so after the
    //! work posted meanwhile ran. On failure (not within 10 s) the message says
    //! what still ran.
    QString settle()
    {
        int idleChecks = 0;
        if (QTest::qWaitFor([&] { return (idleChecks = stillRunning().isEmpty() ? idleChecks + 1 : 0) >= 5; }, 10000))
            return {};
        return u"the terminal's requests did not end: "_s + stillRunning().join(u", "_s);
    }

    //! The reads this terminal sent since the requests were cleared, by
    //! resource: path and query, for the branch it named.
    QMap<QString, int> readsByResource(const QString &token)
    {
        QMap<QString, int> reads;
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.method != "GET" && !request.path.startsWith(u"/api/reports/"_s))
                continue;
            const QByteArray auth = request.header("Authorization");
            if (!auth.isEmpty() && auth != "Bearer " + token.toUtf8())
                continue;
            QString key = QString::fromLatin1(request.method) + u' ' + request.path;
            const QString query = request.query.toString(QUrl::FullyDecoded);
            if (!query.isEmpty())
                key += u'?' + query;
            if (request.method != "GET")
                key += u' ' + QString::fromUtf8(request.body);
            const QByteArray branch = request.header("X-Branch-ID");
            if (!branch.isEmpty())
                key += u" @"_s + QString::fromLatin1(branch);
            ++reads[key];
        }
        return reads;
    }

    QString token() { return TestSupport::await(c().read(sessionTokenStoreProvider)->readToken()).value_or(QString()); }

    //! An order placed by another terminal of the branch (its own sign-in).
    void placeOrderElsewhere(qint64 branchId) { QVERIFY(m_backend->placeOrderFromAnotherTerminal(branchId)); }

    std::unique_ptr<AdminShell> openAdminShell()
    {
        m_app->signIn(demo::AdminEmail);
        auto branches = TestSupport::await(c().read(branchesServiceProvider)->getBranches());
        for (const auto &branch : branches) {
            if (branch->id == m_backend->mainBranchId()) {
                m_app->preferences().setInt(u"branch_id"_s, branch->id);
                c().set(currentBranchProvider, branch);
            }
        }
        auto shell = std::make_unique<AdminShell>(c());
        shell->resize(1366, 768);
        shell->show();
        return shell;
    }

    // ------------------------------------------------------------ causes

    void switchBranch()
    {
        auto shell = openAdminShell();
        auto *switcher = shell->findChild<BranchSwitcherButton *>();
        QVERIFY(switcher);
        QTRY_VERIFY(c().read(branchesProvider).hasData());
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        QMenu *menu = switcher->buildMenu();
        QList<QAction *> entries;
        for (QAction *action : menu->actions()) {
            if (qobject_cast<QWidgetAction *>(action))
                entries.append(action);
        }
        QSignalSpy finished(switcher, &BranchSwitcherButton::switchFinished);
        entries.at(1)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 8000);
        VERIFY_SETTLED();
    }

    void savePaymentCredentials()
    {
        auto shell = openAdminShell();
        VERIFY_SETTLED();
        PaymentSettingsView *view = shell->findChild<PaymentSettingsView *>();
        QVERIFY(view);
        QTRY_VERIFY(!view->findChildren<QPushButton *>(u"configureButton"_s).isEmpty());
        view->findChildren<QPushButton *>(u"configureButton"_s).at(0)->click();
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = [] {
                         for (QWidget *w : QApplication::allWidgets()) {
                             if (w->objectName() == u"credentialsDialog"_s && w->isVisible())
                                 return w;
                         }
                         return static_cast<QWidget *>(nullptr);
                     }()));
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        dialog->findChild<QLineEdit *>(u"keyIdField"_s)->setText(u"rzp_live_x"_s);
        dialog->findChild<QLineEdit *>(u"keySecretField"_s)->setText(u"secret-1"_s);
        dialog->findChild<QPushButton *>(u"saveButton"_s)->click();
        QTRY_VERIFY(c().read(currentBranchProvider)->paymentOnboardingStatus == std::optional<QString>(u"active"_s));
        VERIFY_SETTLED();
    }

    void orderFromAnotherTerminal()
    {
        auto shell = openAdminShell();
        QTRY_VERIFY_WITH_TIMEOUT(shell->realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        const int before = shell->realtime()->refreshCount();
        placeOrderElsewhere(m_backend->mainBranchId());
        QTRY_COMPARE_WITH_TIMEOUT(shell->realtime()->refreshCount(), before + 2, 8000);
        VERIFY_SETTLED();
    }

    //! Signs in from the login page of an open window, as a user does.
    void signInAtTheGate(const QString &email, AuthWrapper &gate)
    {
        gate.resize(1366, 768);
        gate.show();
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Login);
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        m_app->signIn(email, true);
        QTRY_VERIFY(qobject_cast<RoleShell *>(gate.currentPage()));
        VERIFY_SETTLED();
    }

    void signInWithWarmup()
    {
        AuthWrapper gate(c());
        signInAtTheGate(demo::ManagerEmail, gate);
    }

    void brandLogo()
    {
        // The tenant has a logo.
        {
            TestApp uploader(*m_backend);
            uploader.signIn(demo::AdminEmail);
            QTemporaryDir dir;
            const QString file = dir.filePath(u"logo.png"_s);
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(file));
            BrandCustomizationNotifier notifier(uploader.container());
            BrandSettings settings = TestSupport::await(uploader.container().future(brandCustomizationProvider));
            TestSupport::await(notifier.saveSettings(settings, file));
        }
        m_app->preferences().setInt(u"branch_id"_s, m_backend->mainBranchId());
        AuthWrapper gate(c());
        signInAtTheGate(demo::AdminEmail, gate);
        // One download, and every place that shows the logo got it.
        const QList<LogoAvatar *> avatars = gate.findChildren<LogoAvatar *>();
        int shown = 0;
        for (const LogoAvatar *avatar : avatars) {
            if (avatar->requestedUrl().isEmpty())
                continue;
            QCOMPARE(avatar->content(), LogoAvatar::Content::Image);
            ++shown;
        }
        QCOMPARE(shown, 2);
        const QLabel *tile = gate.findChild<QLabel *>(u"printerLogoTile"_s);
        QVERIFY(tile);
        QVERIFY(!tile->pixmap().isNull());
    }

    void offlineQuote()
    {
        m_backend->server().database().exec(u"UPDATE taxes SET is_active = 0"_s);
        m_app->signIn(demo::WaiterEmail, true);
        VERIFY_SETTLED();
        m_monitor->setResults({ConnectionKind::None});
        const QList<MenuItem> menu = TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(std::nullopt));
        QVERIFY(!menu.isEmpty());
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        const CartItem line = cartLine(menu.first(), 2, menu.first().price);
        const PricingQuote quote = TestSupport::await(c().read(orderServiceProvider)->quoteCart({line}, std::nullopt, false));
        QVERIFY(quote.total > 0);
        VERIFY_SETTLED();
    }

    //! The backend goes away under an open admin shell while the network stays
    //! up; orders and a restock are made meanwhile and queued. Then it comes
    //! back: the socket subscribes again, and the sync engine's next tick
    //! replays the queue, while the backend announces each replayed order.
    void backendBackAfterAnOutage()
    {
        auto shell = openAdminShell();
        QTRY_VERIFY_WITH_TIMEOUT(shell->realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        const std::shared_ptr<OfflineOrderSyncService> sync = c().read(offlineOrderSyncServiceProvider);
        IngredientRecord milk;
        milk.tenantId = m_backend->server().database().scalar(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        milk.branchId = m_backend->mainBranchId();
        milk.name = u"Milk"_s;
        milk.unit = u"l"_s;
        milk.stockQuantity = 10;
        const qint64 milkId = m_backend->server().inventory().createIngredient(milk, QDateTime::currentDateTimeUtc());
        const QList<MenuItem> menu = TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(std::nullopt));
        QVERIFY(menu.size() >= 3);
        VERIFY_SETTLED();

        m_backend->server().stop();
        QTRY_VERIFY(!shell->realtime()->status().startsWith(u"🟢"_s));
        for (int i = 0; i < 3; ++i) {
            const CartItem line = cartLine(menu.at(i), 1, menu.at(i).price);
            const OrderPlacementResult placed = TestSupport::await(c().read(orderServiceProvider)->placeOrder({line}, u"Takeaway"_s));
            QVERIFY2(placed.queuedOffline, qPrintable(placed.message));
        }
        TestSupport::await(c().read(inventoryServiceProvider)->restockIngredient(milkId, 5, std::nullopt));
        VERIFY_SETTLED();
        QTRY_VERIFY(!sync->isSyncing());
        const qint64 userId = c().read(authStateProvider)->id;
        const auto queued = [&] {
            const auto store = c().read(offlineOrderStoreProvider);
            return store->getPendingIds(OfflineQueueKind::Orders, userId).size() + store->getPendingIds(OfflineQueueKind::Mutations, userId).size();
        };
        QCOMPARE(queued(), 4);

        m_backend->server().clearRequests();
        const int refreshes = shell->realtime()->refreshCount();
        QVERIFY(m_backend->server().start());
        QTRY_VERIFY_WITH_TIMEOUT(shell->realtime()->status().startsWith(u"🟢 Subscribed"_s) && shell->realtime()->refreshCount() > refreshes, 8000);
        TestSupport::await(sync->syncPendingOrders());
        QTRY_COMPARE_WITH_TIMEOUT(queued(), 0, 8000);
        VERIFY_SETTLED();
    }

    //! The realtime client's open socket, or null.
    QWebSocket *realtimeSocket()
    {
        QWebSocket *socket = nullptr;
        for (QWebSocket *candidate : c().read(orderRealtimeServiceProvider)->findChildren<QWebSocket *>()) {
            if (candidate->state() == QAbstractSocket::ConnectedState)
                socket = candidate;
        }
        return socket;
    }

    //! Sends an order event ("OrderCreated", "OrderUpdated") of the main
    //! branch's channel to every socket, as the backend announces a change.
    void announce(const QString &event, qint64 orderId)
    {
        const QJsonObject data{{u"order_id"_s, orderId}};
        const QJsonObject frame{{u"event"_s, event},
                                {u"channel"_s, OrderRealtimeService::channelFor(m_backend->mainBranchId())},
                                {u"data"_s, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}};
        m_backend->server().realtime().sendRawToAll(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // ------------------------------------------------------------ the floor

    RestaurantTable tableNumbered(const QString &number)
    {
        for (const RestaurantTable &table : TestSupport::await(c().future(tablesProvider))) {
            if (table.tableNumber == number)
                return table;
        }
        return {};
    }

    //! A dine-in order of one dish at the table, placed online; its id, 0 when refused.
    qint64 placeAt(const QString &number)
    {
        const RestaurantTable table = tableNumbered(number);
        const QList<MenuItem> menu = TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(std::nullopt));
        const CartItem line = cartLine(menu.first(), 1, menu.first().price);
        const OrderPlacementResult placed =
            TestSupport::await(c().read(orderServiceProvider)->placeOrder({line}, u"Dine-in"_s, table.id, number));
        return placed.order ? placed.order->value(u"id"_s).toInteger() : 0;
    }

    QString backendOrderField(qint64 orderId, const QString &column)
    {
        return m_backend->server().database().scalar(u"SELECT %1 FROM orders WHERE id = ?"_s.arg(column), {orderId}).toString();
    }

    //! An admin's floor: the shell subscribed to the branch, an order of T2
    //! that the kitchen is preparing, and an order of T5 paid a while ago,
    //! still picked on the orders page.
    void openFloor()
    {
        m_shell = openAdminShell();
        QTRY_VERIFY_WITH_TIMEOUT(m_shell->realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        VERIFY_SETTLED();
        m_paidOrder = placeAt(u"T5"_s);
        QVERIFY(m_paidOrder > 0);
        auto *orders = m_shell->findChild<OrderHistoryView *>();
        QVERIFY(orders);
        // Picked on the orders page, where its detail stays beside the list.
        orders->selectOrder(m_paidOrder);
        QTRY_VERIFY(orders->detailPanel() && orders->detailPanel()->state() == u"order"_s);
        VERIFY_SETTLED();
        OrderPayment payment;
        payment.orderId = m_paidOrder;
        payment.paymentMethod = u"Cash"_s;
        payment.amountTendered = 2000;
        QVERIFY(TestSupport::await(c().read(orderServiceProvider)->completePayment(payment)).success);
        m_openOrder = placeAt(u"T2"_s);
        QVERIFY(m_openOrder > 0);
        QVERIFY(TestSupport::await(c().read(orderServiceProvider)->updateOrderStatus(m_openOrder, u"Preparing"_s)));
        VERIFY_SETTLED();
    }

    void placeOrderAtTheFloor()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        c().set(selectedTableProvider, std::optional<RestaurantTable>(tableNumbered(u"T3"_s)));
        const QList<MenuItem> menu = TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(std::nullopt));
        c().notifier(cartProvider)->addToCart(menu.first());
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        const OrderActionOutcome outcome = TestSupport::await(placeCartOrder(&c()));
        QVERIFY2(outcome.success, qPrintable(outcome.message));
        VERIFY_SETTLED();
    }

    //! The payment sheet of the floor's open order, opened from the orders
    //! page and settled; null when it did not open.
    PaymentSheet *openPaymentOfTheOpenOrder()
    {
        auto *orders = m_shell->findChild<OrderHistoryView *>();
        const std::optional<OrderData> order = TestSupport::await(c().read(orderServiceProvider)->fetchOrderDetail(m_openOrder));
        if (!orders || !order)
            return nullptr;
        orders->showPaymentSheet(*order);
        PaymentSheet *sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = m_shell->findChild<PaymentSheet *>()) != nullptr; }))
            return nullptr;
        return settle().isEmpty() ? sheet : nullptr;
    }

    void payCashAtTheFloor()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        PaymentSheet *sheet = openPaymentOfTheOpenOrder();
        QVERIFY(sheet);
        m_backend->server().clearRequests();
        sheet->tenderedField()->setText(u"2000"_s);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(backendOrderField(m_openOrder, u"payment_status"_s), u"Paid"_s);
        VERIFY_SETTLED();
    }

    void transferAtTheFloor()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        transferT2ToT7();
    }

    //! The order of T2 joins one already open at T7: the backend cancels the
    //! one and adds its lines to the other. The floor and Table Mgmt then show
    //! T2 free and T7 holding both.
    void transferOntoAnOccupiedTable()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        TableManagementView *tables = openPageWith<TableManagementView>();
        QVERIFY(tables);
        QVERIFY(openPageWith<TableSelectionView>());
        const qint64 host = placeAt(u"T7"_s);
        QVERIFY(host > 0);
        QTRY_COMPARE(tableNumbered(u"T7"_s).status, u"Occupied"_s);
        const double hostAlone = backendOrderField(host, u"total_price"_s).toDouble();
        transferT2ToT7();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(backendOrderField(m_openOrder, u"status"_s), u"Cancelled"_s);
        const double together = backendOrderField(host, u"total_price"_s).toDouble();
        QVERIFY(together > hostAlone);
        const RestaurantTable source = tableNumbered(u"T2"_s);
        const RestaurantTable target = tableNumbered(u"T7"_s);
        QCOMPARE(source.status, u"Available"_s);
        QCOMPARE(target.status, u"Occupied"_s);
        QCOMPARE(target.activeOrderTotal, std::optional<double>(together));
        QVERIFY(openPageWith<TableManagementView>() == tables);
        QTRY_COMPARE(shownTableStatuses(tables).value(u"T2"_s), u"AVAILABLE"_s);
        QCOMPARE(shownTableStatuses(tables).value(u"T7"_s), u"OCCUPIED"_s);
        VERIFY_SETTLED();
    }

    //! Moves the floor's open order from T2 to T7 with the floor's sheet;
    //! sent (moved there, or merged into the order there), or else queued.
    void transferT2ToT7(bool sent = true)
    {
        TableSelectionView *floor = nullptr;
        for (TableSelectionView *candidate : m_shell->findChildren<TableSelectionView *>()) {
            if (!candidate->selectionMode())
                floor = candidate;
        }
        QVERIFY(floor);
        TestSupport::await(floor->transferOrder(tableNumbered(u"T2"_s)));
        TransferOrderSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_shell->findChild<TransferOrderSheet *>()) != nullptr);
        const RestaurantTable target = tableNumbered(u"T7"_s);
        QTRY_VERIFY(std::any_of(sheet->destinations().cbegin(), sheet->destinations().cend(),
                                [&](const RestaurantTable &table) { return table.id == target.id; }));
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        sheet->pickTable(target.id);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        if (sent)
            QTRY_VERIFY(backendOrderField(m_openOrder, u"table_number"_s) == u"T7"_s || backendOrderField(m_openOrder, u"status"_s) == u"Cancelled"_s);
        else
            QTRY_VERIFY(!m_shell->findChild<TransferOrderSheet *>());
        VERIFY_SETTLED();
    }

    //! Shows the admin shell's page that holds a widget of type W; that widget.
    template<class W>
    W *openPageWith()
    {
        const QList<QWidget *> pages = m_shell->pages();
        for (int i = 0; i < pages.size(); ++i) {
            W *found = qobject_cast<W *>(pages.at(i));
            if (!found)
                found = pages.at(i)->findChild<W *>();
            if (found) {
                c().set(adminShellIndexProvider, i);
                return m_shell->currentPage() == pages.at(i) ? found : nullptr;
            }
        }
        return nullptr;
    }

    //! The status each table card of Table Mgmt shows, by table number.
    static QMap<QString, QString> shownTableStatuses(TableManagementView *view)
    {
        QMap<QString, QString> shown;
        for (QWidget *card : view->findChildren<QWidget *>(u"tableCard"_s)) {
            if (!card->isVisibleTo(view))
                continue;
            const QLabel *number = card->findChild<QLabel *>(u"tableNumber"_s);
            const QLabel *status = card->findChild<QLabel *>(u"tableStatus"_s);
            if (number && status)
                shown.insert(number->text(), status->text());
        }
        return shown;
    }

    void markReadyInTheKitchen()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        auto *kitchen = m_shell->findChild<KDSView *>();
        QVERIFY(kitchen);
        KDSOrderCard *card = nullptr;
        QTRY_VERIFY([&] {
            for (KDSOrderCard *candidate : kitchen->cards(1)) {
                if (candidate->order().value(u"id"_s).toInteger() == m_openOrder)
                    card = candidate;
            }
            return card != nullptr;
        }());
        QCOMPARE(card->statusButton()->label(), u"Mark Ready"_s);
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        QTest::mouseClick(card->statusButton(), Qt::LeftButton);
        QTRY_COMPARE(backendOrderField(m_openOrder, u"status"_s), u"Served"_s);
        VERIFY_SETTLED();
    }

    //! A table made offline that the backend then refused for good, taken
    //! off the "Changes not sent" list while every page of the shell is open.
    void discardRefusedTable()
    {
        m_shell = openAdminShell();
        QTRY_VERIFY_WITH_TIMEOUT(m_shell->realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        VERIFY_SETTLED();
        FaultRule unreachable;
        unreachable.method = u"POST"_s;
        unreachable.path = QRegularExpression(u"^/api/tables$"_s);
        unreachable.dropConnection = true;
        unreachable.times = 2;
        m_backend->server().addFault(unreachable);
        // The replay is refused, whenever it runs.
        FaultRule refused;
        refused.method = u"POST"_s;
        refused.path = QRegularExpression(u"^/api/tables$"_s);
        refused.status = 422;
        refused.body = "{\"success\":false,\"message\":\"The table number has already been taken.\"}";
        m_backend->server().addFault(refused);
        JsonMap table;
        table.insert(u"table_number"_s, u"T99"_s);
        table.insert(u"capacity"_s, qint64(4));
        TestSupport::await(c().read(managedTablesServiceProvider)->createTable(table));
        const std::shared_ptr<OfflineOrderSyncService> sync = c().read(offlineOrderSyncServiceProvider);
        const qint64 userId = c().read(authStateProvider)->id;
        QList<OfflineOrderStore::BlockedQueueRow> blocked;
        QTRY_VERIFY(!sync->isSyncing());
        TestSupport::await(sync->syncPendingOrders());
        QTRY_COMPARE((blocked = c().read(offlineOrderStoreProvider)->getBlockedRows(userId)).size(), 1);
        VERIFY_SETTLED();
        m_backend->server().clearRequests();
        QVERIFY(c().read(offlineMutationQueueServiceProvider)->discardBlocked(blocked.first().queue, blocked.first().localUuid));
        VERIFY_SETTLED();
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        c().overrideWith(localNotifierProvider, Provider<std::shared_ptr<LocalNotifier>>{"localNotifierProvider", [](Ref &) -> std::shared_ptr<LocalNotifier> {
                                                      return std::make_shared<RecordingNotifier>();
                                                  }});
        m_monitor = std::make_shared<ManualConnectivityMonitor>();
        auto monitor = m_monitor;
        c().overrideWith(connectivityMonitorProvider,
                         Provider<std::shared_ptr<ConnectivityMonitor>>{"connectivityMonitorProvider",
                                                                        [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
    }

    void cleanup()
    {
        // Whatever a failed row left running ends before its container goes.
        (void)settle();
        m_shell.reset();
        m_app.reset();
        m_backend.reset();
    }

    void signOutSendsNothingWithoutTheToken_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("forced"); // the backend ended the session (a 401), not the Sign Out button
        QTest::newRow("admin signs out") << demo::AdminEmail << false;
        QTest::newRow("manager signs out") << demo::ManagerEmail << false;
        QTest::newRow("waiter signs out") << demo::WaiterEmail << false;
        QTest::newRow("admin's session rejected") << demo::AdminEmail << true;
        QTest::newRow("waiter's session rejected") << demo::WaiterEmail << true;
    }

    void signOutSendsNothingWithoutTheToken()
    {
        QFETCH(QString, email);
        QFETCH(bool, forced);
        m_app->preferences().setInt(u"branch_id"_s, m_backend->mainBranchId());
        AuthWrapper gate(c());
        signInAtTheGate(email, gate);
        auto *shell = qobject_cast<RoleShell *>(gate.currentPage());
        QVERIFY(shell);
        const QByteArray bearer = "Bearer " + token().toUtf8();
        m_backend->server().clearRequests();
        if (forced) {
            FaultRule expired;
            expired.path = QRegularExpression(u"^/api/tables$"_s);
            expired.status = 401;
            expired.body = "{\"success\":false,\"message\":\"Unauthenticated.\"}";
            expired.times = 1;
            m_backend->server().addFault(expired);
            try {
                TestSupport::await(c().read(ApiClient::provider)->get(u"/tables"_s));
                QFAIL("the backend's 401 did not fail the request");
            } catch (const std::exception &) {
            }
        } else {
            shell->drawer()->findChild<QPushButton *>(u"signOutButton"_s)->click();
        }
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Login);
        VERIFY_SETTLED();
        QStringList withoutToken;
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.header("Authorization") != bearer)
                withoutToken << QString::fromLatin1(request.method) + u' ' + request.path;
        }
        QVERIFY2(withoutToken.isEmpty(), qPrintable(u"sent without the token: "_s + withoutToken.join(u", "_s)));
    }

    void orderEventsAroundAReplay_data()
    {
        // The engine's state when the event comes, the event ("created <id>",
        // "updated <id>" or "resubscribed"), the refreshes it starts at once;
        // what the engine publishes next, and the refreshes that start then.
        // A new order's event is two calls, so two refreshes (sharing reads).
        QTest::addColumn<OfflineOrderReplay>("during");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("refreshesNow");
        QTest::addColumn<OfflineOrderReplay>("next");
        QTest::addColumn<int>("refreshesNext");

        const qint64 own = 7001;
        const qint64 other = 7002;
        const auto state = [](bool running, bool creating, QSet<qint64> written, QList<qint64> created) {
            OfflineOrderReplay replay;
            replay.running = running;
            replay.creating = creating;
            replay.ordersWritten = std::move(written);
            replay.ordersCreated = std::move(created);
            return replay;
        };
        const OfflineOrderReplay idle;
        const OfflineOrderReplay runWroteOwn = state(true, false, {own}, {own});
        const OfflineOrderReplay ranWroteOwn = state(false, false, {own}, {own});
        const OfflineOrderReplay creating = state(true, true, {}, {});
        const QString createdOwn = u"created %1"_s.arg(own);
        const QString createdOther = u"created %1"_s.arg(other);

        QTest::newRow("another terminal's order, no replay") << idle << createdOther << 2 << idle << 0;
        QTest::newRow("own replayed order during the run") << runWroteOwn << createdOwn << 0 << ranWroteOwn << 1;
        QTest::newRow("status the run sent to an order") << state(true, false, {own}, {}) << u"updated %1"_s.arg(own) << 0
                                                          << state(false, false, {own}, {}) << 1;
        QTest::newRow("another terminal's order during the run") << runWroteOwn << createdOther << 2 << ranWroteOwn << 1;
        QTest::newRow("new order while a create is on its way, the create's") << creating << createdOwn << 0 << runWroteOwn << 0;
        QTest::newRow("new order while a create is on its way, another's") << creating << createdOther << 0 << runWroteOwn << 2;
        QTest::newRow("own replayed order announced after the run") << ranWroteOwn << createdOwn << 0 << ranWroteOwn << 0;
        QTest::newRow("a replayed order changed after the run") << ranWroteOwn << u"updated %1"_s.arg(own) << 1 << ranWroteOwn << 0;
        QTest::newRow("socket back while a run is under way") << state(true, false, {}, {}) << u"resubscribed"_s << 0 << idle << 1;
        QTest::newRow("socket back, nothing queued") << idle << u"resubscribed"_s << 1 << idle << 0;
    }

    void orderEventsAroundAReplay()
    {
        QFETCH(OfflineOrderReplay, during);
        QFETCH(QString, event);
        QFETCH(int, refreshesNow);
        QFETCH(OfflineOrderReplay, next);
        QFETCH(int, refreshesNext);

        auto shell = openAdminShell();
        QTRY_VERIFY_WITH_TIMEOUT(shell->realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        VERIFY_SETTLED();
        QWebSocket *socket = realtimeSocket();
        QVERIFY(socket);
        // Recorded after the client handled the frame: it listened first.
        QSignalSpy received(socket, &QWebSocket::textMessageReceived);

        c().set(offlineOrderReplayProvider, during);
        const int before = shell->realtime()->refreshCount();
        if (event == u"resubscribed"_s) {
            const QJsonObject frame{{u"channel"_s, OrderRealtimeService::channelFor(m_backend->mainBranchId())},
                                    {u"event"_s, u"pusher_internal:subscription_succeeded"_s},
                                    {u"data"_s, u"{}"_s}};
            m_backend->server().realtime().sendRawToAll(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        } else {
            const QStringList parts = event.split(u' ');
            announce(parts.at(0) == u"created"_s ? u"OrderCreated"_s : u"OrderUpdated"_s, parts.at(1).toLongLong());
        }
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(shell->realtime()->refreshCount() - before, refreshesNow);
        c().set(offlineOrderReplayProvider, next);
        QCOMPARE(shell->realtime()->refreshCount() - before, refreshesNow + refreshesNext);
    }

    // Table Mgmt shows the branch's tables as the floor does: an order moved
    // from T2 to T7 shows there without its Refresh, also when the page was
    // left and opened again (it stays built meanwhile).
    void tableManagementShowsAMovedOrder_data()
    {
        QTest::addColumn<bool>("shownDuringTheMove");
        QTest::addColumn<QString>("movedBy");
        QTest::newRow("moved on the floor, Table Mgmt opened again") << false << u"floor"_s;
        QTest::newRow("moved on the floor while Table Mgmt is shown") << true << u"floor"_s;
        // The move is queued and shown in the kept copy of the tables.
        QTest::newRow("moved on the floor out of the backend's reach, Table Mgmt opened again") << false << u"floor, unreachable"_s;
        QTest::newRow("moved by another terminal while Table Mgmt is shown") << true << u"another terminal"_s;
    }

    void tableManagementShowsAMovedOrder()
    {
        QFETCH(bool, shownDuringTheMove);
        QFETCH(QString, movedBy);
        openFloor();
        if (QTest::currentTestFailed())
            return;
        TableManagementView *tables = openPageWith<TableManagementView>();
        QVERIFY(tables);
        QTRY_COMPARE(shownTableStatuses(tables).value(u"T2"_s), u"OCCUPIED"_s);
        QCOMPARE(shownTableStatuses(tables).value(u"T7"_s), u"AVAILABLE"_s);
        if (!shownDuringTheMove)
            QVERIFY(openPageWith<TableSelectionView>());
        VERIFY_SETTLED();

        if (movedBy.startsWith(u"floor"_s)) {
            const bool unreachable = movedBy.endsWith(u"unreachable"_s);
            if (unreachable) {
                m_monitor->setResults({ConnectionKind::None});
                FaultRule noTables;
                noTables.method = u"GET"_s;
                noTables.path = QRegularExpression(u"^/api/tables$"_s);
                noTables.dropConnection = true;
                m_backend->server().addFault(noTables);
            }
            transferT2ToT7(!unreachable);
            if (QTest::currentTestFailed())
                return;
        } else {
            TestApp other(*m_backend);
            other.signIn(demo::AdminEmail);
            const OrderWriteResult moved = TestSupport::await(
                other.container().read(orderServiceProvider)->transferOrder(m_openOrder, tableNumbered(u"T7"_s).id, u"T7"_s));
            QVERIFY2(moved.success, qPrintable(moved.message));
        }
        QVERIFY(openPageWith<TableManagementView>() == tables);
        QTRY_COMPARE(shownTableStatuses(tables).value(u"T2"_s), u"AVAILABLE"_s);
        QCOMPARE(shownTableStatuses(tables).value(u"T7"_s), u"OCCUPIED"_s);
        VERIFY_SETTLED();
        QVERIFY(openPageWith<TableSelectionView>());
        QVERIFY(openPageWith<TableManagementView>() == tables);
        QCOMPARE(shownTableStatuses(tables).value(u"T2"_s), u"AVAILABLE"_s);
        QCOMPARE(shownTableStatuses(tables).value(u"T7"_s), u"OCCUPIED"_s);
    }

    // The backend may announce a write of this terminal before the write's
    // answer is in: an announcement that comes while a write is on its way
    // waits for the answer. The write's own is then known by its follow-up
    // and refreshes nothing more; another order's is refreshed after it.
    void announcementWhileAWriteIsOnItsWay_data()
    {
        QTest::addColumn<bool>("ofTheWrittenOrder");
        QTest::addColumn<int>("refreshesAfter");
        QTest::newRow("the written order's") << true << 0;
        QTest::newRow("another order's") << false << 1;
    }

    void announcementWhileAWriteIsOnItsWay()
    {
        QFETCH(bool, ofTheWrittenOrder);
        QFETCH(int, refreshesAfter);
        openFloor();
        if (QTest::currentTestFailed())
            return;
        // Announcements come from the test alone, early.
        BackendServer &server = m_backend->server();
        QVERIFY(QObject::disconnect(&server, &BackendServer::onOrderEvent, &server.realtime(), &RealtimeHub::publishOrderEvent));
        FaultRule slow;
        slow.method = u"PATCH"_s;
        slow.path = QRegularExpression(u"^/api/kds/orders/\\d+/status$"_s);
        slow.delay = std::chrono::milliseconds(300);
        slow.times = 1;
        server.addFault(slow);
        QWebSocket *socket = realtimeSocket();
        QVERIFY(socket);
        QSignalSpy received(socket, &QWebSocket::textMessageReceived);
        server.clearRequests();
        const int before = m_shell->realtime()->refreshCount();

        QCoro::Task<bool> writing = c().read(orderServiceProvider)->updateOrderStatus(m_openOrder, u"Served"_s);
        QVERIFY(c().read(ApiClient::provider)->httpClient->hasWritesOnTheirWay());
        announce(u"OrderUpdated"_s, ofTheWrittenOrder ? m_openOrder : m_paidOrder);
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(c().read(ApiClient::provider)->httpClient->hasWritesOnTheirWay());
        QCOMPARE(m_shell->realtime()->refreshCount(), before);

        QVERIFY(TestSupport::await(std::move(writing)));
        VERIFY_SETTLED();
        QCOMPARE(m_shell->realtime()->refreshCount(), before + refreshesAfter);
        QStringList twice;
        const QMap<QString, int> reads = readsByResource(token());
        for (auto it = reads.begin(); it != reads.end(); ++it) {
            if (it.value() > 1)
                twice << it.key();
        }
        QVERIFY2(twice.isEmpty(), qPrintable(u"read more than once: "_s + twice.join(u", "_s)));
        QVERIFY(reads.contains(u"GET /api/kds/active-orders @%1"_s.arg(m_backend->mainBranchId())));
    }

    // The pricing quote and the channel's authorisation are reads sent by
    // POST: neither carries a key the backend would keep its reply under,
    // and an announcement that comes while the quote is out is refreshed at
    // once, not held as for a write of this terminal.
    void readsSentByPostAreNoWrites()
    {
        openFloor();
        if (QTest::currentTestFailed())
            return;
        BackendServer &server = m_backend->server();
        QStringList keyed;
        int authorisations = 0;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == u"/api/broadcasting/auth"_s) {
                ++authorisations;
                if (!request.header("Idempotency-Key").isEmpty())
                    keyed << request.path;
            }
        }
        QVERIFY(authorisations > 0);
        QVERIFY(QObject::disconnect(&server, &BackendServer::onOrderEvent, &server.realtime(), &RealtimeHub::publishOrderEvent));
        FaultRule held;
        held.method = u"POST"_s;
        held.path = QRegularExpression(u"^/api/pricing/quote$"_s);
        held.delay = std::chrono::minutes(1);
        server.addFault(held);
        server.clearRequests();
        const int before = m_shell->realtime()->refreshCount();

        const QList<MenuItem> menu = TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(std::nullopt));
        QVERIFY(!menu.isEmpty());
        QCoro::Task<std::optional<PricingQuote>> quoting = c().read(orderServiceProvider)->quotePricing({cartLine(menu.first(), 2, menu.first().price)});
        QTRY_VERIFY(std::any_of(server.requests().cbegin(), server.requests().cend(),
                                [](const RecordedRequest &r) { return r.path == u"/api/pricing/quote"_s; }));
        QVERIFY(!c().read(ApiClient::provider)->httpClient->hasWritesOnTheirWay());
        announce(u"OrderUpdated"_s, m_paidOrder);
        QTRY_COMPARE(m_shell->realtime()->refreshCount(), before + 1);
        QVERIFY(!quoting.isReady());
        for (const RecordedRequest &request : server.requests()) {
            if (request.path == u"/api/pricing/quote"_s && !request.header("Idempotency-Key").isEmpty())
                keyed << request.path;
        }
        QVERIFY2(keyed.isEmpty(), qPrintable(u"sent with a key: "_s + keyed.join(u", "_s)));
        // The held quote ends with the backend.
        server.stop();
        QVERIFY(!TestSupport::await(std::move(quoting)));
    }

    // A payment reads the tables once: the refresh that follows it, the one
    // the backend's announcement of it would ask for, rebuilds the floor's
    // tables; nothing else asks for them again, whether the payment frees the
    // table (a whole bill, the last guest's share) or not (another guest's).
    void aPaymentReadsTheTablesOnce_data()
    {
        QTest::addColumn<QString>("payment");
        QTest::newRow("cash") << u"Cash"_s;
        QTest::newRow("card") << u"Card"_s;
        QTest::newRow("UPI") << u"UPI"_s;
        QTest::newRow("first of two guests") << u"first guest"_s;
        QTest::newRow("last of two guests") << u"last guest"_s;
    }

    void aPaymentReadsTheTablesOnce()
    {
        QFETCH(QString, payment);
        // Every build of the floor's tables, joined to a read on its way or not.
        const auto builds = std::make_shared<int>(0);
        const auto build = tablesProvider.build;
        c().overrideWith(tablesProvider, FutureProvider<QList<RestaurantTable>>{"tablesProvider", [builds, build](Ref ref) {
                                                                                     ++*builds;
                                                                                     return build(std::move(ref));
                                                                                 },
                                                                                 tablesProvider.keep});
        openFloor();
        if (QTest::currentTestFailed())
            return;
        PaymentSheet *sheet = openPaymentOfTheOpenOrder();
        QVERIFY(sheet);
        const auto tableReads = [this] {
            int reads = 0;
            for (const RecordedRequest &request : m_backend->server().requests())
                reads += request.method == "GET" && request.path == u"/api/tables"_s;
            return reads;
        };

        if (!payment.endsWith(u"guest"_s)) {
            sheet->selectMethod(payment);
            if (payment == u"Cash"_s)
                sheet->tenderedField()->setText(u"2000"_s);
            else
                sheet->transactionField()->setText(u"TX-1"_s);
            m_backend->server().clearRequests();
            *builds = 0;
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            QTRY_COMPARE(backendOrderField(m_openOrder, u"payment_status"_s), u"Paid"_s);
        } else {
            QTest::mouseClick(sheet->splitButton(), Qt::LeftButton);
            BillSplitSheet *split = nullptr;
            QTRY_VERIFY((split = m_shell->findChild<BillSplitSheet *>()) != nullptr);
            split->chooseMode(SplitTypes::equal);
            QTest::mouseClick(split->confirmButton(), Qt::LeftButton);
            QTRY_COMPARE(split->guestRows().size(), 2);
            const int last = payment == u"last guest"_s ? 1 : 0;
            for (int guest = 0; guest <= last; ++guest) {
                VERIFY_SETTLED();
                m_backend->server().clearRequests();
                *builds = 0;
                SplitGuestPayRow *row = split->guestRows().at(guest);
                row->toggle();
                row->tenderedField()->setText(u"5000"_s);
                TestSupport::await(row->pay());
                QTRY_VERIFY(split->guestRows().at(guest)->split().paid);
            }
            QCOMPARE(backendOrderField(m_openOrder, u"payment_status"_s), last == 1 ? u"Paid"_s : u"Unpaid"_s);
        }
        VERIFY_SETTLED();
        QCOMPARE(*builds, 1);
        QCOMPARE(tableReads(), 1);
    }

    void eachResourceReadOncePerCause_data()
    {
        QTest::addColumn<WasteCause>("cause");
        QTest::addColumn<WasteExpectation>("expected");
        QTest::newRow("branch switch")
            << WasteCause::BranchSwitch
            << WasteExpectation{{{u"GET /api/menu-items"_s, 5}, {u"GET /api/categories"_s, 5}, {u"GET /api/tables"_s, 5},
                                 {u"GET /api/orders"_s, 3}, {u"GET /api/kds/active-orders"_s, 3}, {u"GET /api/analytics/summary"_s, 3},
                                 {u"GET /api/pricing-zones"_s, 3}, {u"GET /api/users"_s, 3}, {u"POST /api/reports/summary"_s, 2}},
                                true, 77};
        // The credentials change the branch's payment status, nothing a list of
        // the branch shows: only the branch list is read again.
        QTest::newRow("save payment credentials") << WasteCause::PaymentCredentials << WasteExpectation{{{u"GET /api/branches"_s, 1}}, false, 24};
        QTest::newRow("order placed by another terminal")
            << WasteCause::OrderFromAnotherTerminal
            << WasteExpectation{{{u"GET /api/orders"_s, 4}, {u"GET /api/tables"_s, 2}, {u"GET /api/kds/active-orders"_s, 2}, {u"GET /api/ingredients"_s, 1}},
                                false, 9};
        QTest::newRow("sign-in with the POS and Menu Mgmt warming")
            << WasteCause::SignInWarmup
            << WasteExpectation{{{u"GET /api/menu-items"_s, 4}, {u"GET /api/categories"_s, 4}, {u"GET /api/tables"_s, 4},
                                 {u"GET /api/orders"_s, 2}, {u"GET /api/kds/active-orders"_s, 2}, {u"GET /api/pricing-zones"_s, 2}},
                                true, 27};
        QTest::newRow("brand logo at an admin's sign-in")
            << WasteCause::BrandLogo << WasteExpectation{{{u"GET /storage/"_s, 3}, {u"GET /api/settings/theme"_s, 1}}, true, 34};
        // No copy is no rules; an empty copy is a tenant without rules.
        QTest::newRow("offline quote, the tenant has no tax rules") << WasteCause::OfflineQuote << WasteExpectation{{}, false, 1};
        // The socket's catch-up, every replayed order's announcement and the
        // end of the replay are one cause: the lists read once, after the
        // last queued write reached the backend.
        QTest::newRow("backend back after an outage, with queued orders and a restock")
            << WasteCause::BackendBack
            << WasteExpectation{{{u"GET /api/tables"_s, 5}, {u"GET /api/orders"_s, 5}, {u"GET /api/kds/active-orders"_s, 5}, {u"GET /api/ingredients"_s, 5}},
                                true, 35};
        // This terminal's own writes: the write's own refresh and the
        // backend's announcement of it are one cause, whichever comes first.
        // The order paid before, whose detail stays on the orders page, is
        // not read again.
        QTest::newRow("place an order at a table")
            << WasteCause::PlaceOrder
            << WasteExpectation{{{u"GET /api/tables"_s, 2}, {u"GET /api/orders"_s, 2}, {u"GET /api/kds/active-orders"_s, 2}, {u"GET /api/ingredients"_s, 1}},
                                false, 9};
        QTest::newRow("cash payment")
            << WasteCause::CashPayment
            << WasteExpectation{{{u"GET /api/tables"_s, 2}, {u"GET /api/orders"_s, 2}, {u"GET /api/kds/active-orders"_s, 1}}, false, 8};
        QTest::newRow("transfer to another table")
            << WasteCause::Transfer
            << WasteExpectation{{{u"GET /api/tables"_s, 2}, {u"GET /api/orders"_s, 2}, {u"GET /api/kds/active-orders"_s, 2}}, false, 8};
        // The backend announces both orders, the one cancelled and the one it
        // was merged into: both are this terminal's own. Taken for another
        // terminal's, the second read the paid order's detail again too.
        QTest::newRow("transfer onto an occupied table")
            << WasteCause::TransferOntoOccupied
            << WasteExpectation{{{u"GET /api/tables"_s, 2}, {u"GET /api/orders"_s, 1}, {u"GET /api/kds/active-orders"_s, 1}}, false, 5};
        QTest::newRow("mark ready in the kitchen")
            << WasteCause::MarkReady
            << WasteExpectation{{{u"GET /api/tables"_s, 1}, {u"GET /api/orders"_s, 2}, {u"GET /api/kds/active-orders"_s, 2}}, false, 7};
        // The discarded table leaves the table lists (the floor's and Table
        // Mgmt's, one request); no other list changed.
        QTest::newRow("discard a refused table")
            << WasteCause::DiscardRefusedChange << WasteExpectation{{{u"GET /api/tables"_s, 1}}, false, 19};
    }

    void eachResourceReadOncePerCause()
    {
        QFETCH(WasteCause, cause);
        QFETCH(WasteExpectation, expected);
        switch (cause) {
        case WasteCause::BranchSwitch:
            switchBranch();
            break;
        case WasteCause::PaymentCredentials:
            savePaymentCredentials();
            break;
        case WasteCause::OrderFromAnotherTerminal:
            orderFromAnotherTerminal();
            break;
        case WasteCause::SignInWarmup:
            signInWithWarmup();
            break;
        case WasteCause::BrandLogo:
            brandLogo();
            break;
        case WasteCause::OfflineQuote:
            offlineQuote();
            break;
        case WasteCause::BackendBack:
            backendBackAfterAnOutage();
            break;
        case WasteCause::PlaceOrder:
            placeOrderAtTheFloor();
            break;
        case WasteCause::CashPayment:
            payCashAtTheFloor();
            break;
        case WasteCause::Transfer:
            transferAtTheFloor();
            break;
        case WasteCause::TransferOntoOccupied:
            transferOntoAnOccupiedTable();
            break;
        case WasteCause::MarkReady:
            markReadyInTheKitchen();
            break;
        case WasteCause::DiscardRefusedChange:
            discardRefusedTable();
            break;
        }
        if (QTest::currentTestFailed())
            return;

        const QMap<QString, int> reads = readsByResource(token());
        const auto namedBy = [&](const QString &resource) -> QString {
            for (auto it = expected.mustRead.begin(); it != expected.mustRead.end(); ++it) {
                const QString &named = it.key();
                if (!resource.startsWith(named))
                    continue;
                // "GET /api/orders" names "GET /api/orders?page=1 @2", not "GET /api/orders/5".
                if (named.endsWith(u'/') || resource.size() == named.size() || resource.at(named.size()) == u'?' || resource.at(named.size()) == u' ')
                    return named;
            }
            return {};
        };
        QStringList faults;
        QSet<QString> seen;
        int total = 0;
        for (auto it = reads.begin(); it != reads.end(); ++it) {
            total += it.value();
            const QString named = namedBy(it.key());
            if (!named.isEmpty())
                seen.insert(named);
            if (named.isEmpty() && !expected.othersAllowed)
                faults << u"%1 read %2 time(s), which this cause does not change"_s.arg(it.key()).arg(it.value());
            else if (it.value() > 1)
                faults << u"%1 read %2 times%3"_s.arg(it.key())
                              .arg(it.value())
                              .arg(named.isEmpty() ? QString() : u" (%1 with a request per reader)"_s.arg(expected.mustRead.value(named)));
        }
        for (auto it = expected.mustRead.begin(); it != expected.mustRead.end(); ++it) {
            if (!seen.contains(it.key()))
                faults << u"%1 not read: the cause must refresh it"_s.arg(it.key());
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(u"%1\n%2 reads in all (%3 with a request per reader)"_s.arg(faults.join(u'\n')).arg(total).arg(expected.readsBefore)));
    }
};

BRIVANTA_TEST_MAIN(TestRequestWaste)
#include "tst_request_waste.moc"

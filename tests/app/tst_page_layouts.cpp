// Every page the shells show, on each of its tabs, and every dialog and sheet
// it can open, laid out at a phone, a tablet and a desktop size (beside the
// docked drawer and without it) in both themes against a seeded stand-in, and
// the sign-in page: nothing overlaps, no label or button is cut without an
// ellipsis, nothing scrolls sideways, and no page holds the window wider than
// asked. A dialog or sheet lies inside the window with its buttons in sight,
// and a message shown in it leaves its buttons free. The pages come from the
// shells themselves (the admin drawer's entries, the manager's and the
// waiter's lists), and what they open is found by walking them: the buttons
// and card menus that add, edit, restock or configure, the date pickers, the
// order cards and tiles with their payment, split and transfer sheets, and
// the menu's items (customisation) and cart. A page or form added later is
// checked as it joins; the walk tells what it opened.
// CTest runs the class a second time with the system's sans-serif font.

#include <algorithm>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app/auth_wrapper.h"
#include "app/brivanta_app.h"
#include "app/role_shells.h"
#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/views/order_history_view.h"
#include "features/orders/views/order_tile_list.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/inventory_seeder.h"
#include "server/seed/qr_code_seeder.h"
#include "shared/widgets/modal_form.h"
#include "support/layout_check.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

const QList<QSize> PageLayoutSizes = {QSize(420, 860), QSize(850, 768), QSize(1366, 768)};

//! The face the build embeds for the UI when set-up fetched it.
const QString EmbeddedUiFace = QStringLiteral("Plus Jakarta Sans");

//! What a button says: its text, else its tooltip, else its name.
QString saidBy(const QAbstractButton *button)
{
    const QString text = button->text().trimmed();
    // A glyph of the icon font alone says nothing readable.
    const bool glyph = text.size() == 1 && text.at(0).category() == QChar::Other_PrivateUse;
    if (!text.isEmpty() && !glyph)
        return text;
    return button->toolTip().isEmpty() ? button->objectName() : button->toolTip();
}

//! What opens a form, a picker or a sheet, by what it says: the buttons and
//! menu entries that add, create, log, configure, edit, restock or show
//! details, and the order actions that take a payment, split or transfer.
bool opensAForm(const QString &said)
{
    static const QRegularExpression opener(QStringLiteral(
        "^(Add|New|Log|Generate|Bulk Generate|Configure|Update|Restock|Details)( [A-Z][a-z]+)*$|^(Edit|Record Payment|Split Bill|Transfer Order)$"));
    return opener.match(said.trimmed()).hasMatch();
}

//! Openers that say nothing readable (a glyph, a date), by name: the date
//! range buttons, the order cards' payment and transfer, the cart of a
//! narrow menu page.
const QStringList OpenerNames = {QStringLiteral("dateRange"), QStringLiteral("rangeChip"), QStringLiteral("dayChip"),
                                 QStringLiteral("payOrder"), QStringLiteral("transferOrder"), QStringLiteral("viewOrderButton")};

//! Inside an open sheet, the actions that lead to the next sheet.
const QStringList NestedOpenerNames = {QStringLiteral("recordPayment"), QStringLiteral("payOrder"), QStringLiteral("splitBill"),
                                       QStringLiteral("transferOrder")};

//! The dialogs and sheets open over `root`.
QList<QWidget *> openFrames(const QWidget *root)
{
    QList<QWidget *> frames;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(window) && window->isVisible())
            frames.append(window);
    }
    for (BottomSheet *sheet : BottomSheet::openSheets(root)) {
        if (sheet->isVisible())
            frames.append(sheet);
    }
    return frames;
}

ModalForm *modalFormOf(const QWidget *frame)
{
    return frame->findChild<ModalForm *>(QString(), Qt::FindDirectChildrenOnly);
}

//! The name a frame goes by in the walk's list: its content's.
QString frameName(QWidget *frame)
{
    QString name;
    if (ModalForm *form = modalFormOf(frame); form && form->content())
        name = form->content()->objectName();
    else if (auto *sheet = qobject_cast<BottomSheet *>(frame); sheet && sheet->content())
        name = sheet->content()->objectName();
    else
        name = frame->objectName();
    if (frame->isWindow() && !frame->windowTitle().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(frame->windowTitle());
    return name;
}

//! What the walk opened and what it found wrong, for one role and theme.
struct LayoutWalk
{
    QStringList faults;
    //! "page: opener -> frame", once each, in the order first opened.
    QStringList opened;
    QSet<QString> frames;
    //! Openers tried at the current size (one of a kind: the same "Edit" on
    //! every card opens the same form).
    QSet<QString> tried;
};

} // namespace

class TestPageLayouts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    static bool restIdle(ProviderContainer &c)
    {
        for (const QNetworkReply *reply : c.findChildren<QNetworkReply *>()) {
            if (reply->isRunning())
                return false;
        }
        return true;
    }

    //! Until the terminal's requests ended and what they brought is laid out.
    static void settle(ProviderContainer &c)
    {
        int idleTurns = 0;
        if (!QTest::qWaitFor([&] { return (idleTurns = restIdle(c) ? idleTurns + 1 : 0) >= 3; }, 10000))
            qWarning("the terminal's requests did not end within 10 s");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    static QString where(const QString &page, QSize size, const QString &theme)
    {
        return QStringLiteral("%1 at %2x%3 %4").arg(page).arg(size.width()).arg(size.height()).arg(theme);
    }

    //! The frame that `open` opens over the window, within a few turns of
    //! the event loop (or once what it waits for arrived); null when none.
    static QWidget *frameOpenedBy(QWidget *window, const std::function<void()> &open, int timeout = 5000)
    {
        const QList<QWidget *> before = openFrames(window);
        open();
        QPointer<QWidget> found;
        (void)QTest::qWaitFor([&] {
            for (QWidget *frame : openFrames(window)) {
                if (!before.contains(frame))
                    found = frame;
            }
            return !found.isNull();
        }, timeout);
        return found;
    }

    //! Closes a frame as its user would (its form dismissed, the sheet or
    //! the dialog closed); a fault when it stays.
    static QStringList closeFrame(QWidget *frame, const QString &at)
    {
        QPointer<QWidget> open(frame);
        if (ModalForm *form = modalFormOf(frame))
            form->dismiss();
        else if (auto *sheet = qobject_cast<BottomSheet *>(frame))
            sheet->close();
        else if (auto *dialog = qobject_cast<QDialog *>(frame))
            dialog->reject();
        if (!QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 5000))
            return {QStringLiteral("%1: stays open when dismissed").arg(at)};
        QCoreApplication::processEvents();
        return {};
    }

    //! What is wrong with an open dialog or sheet over `window`: its
    //! layout; its width; a dialog outside the window; a button out of
    //! sight (the form's own two even before scrolling); a message over
    //! the form's buttons.
    static QStringList frameFaults(QWidget *window, QWidget *frame, const QString &at)
    {
        QStringList faults;
        auto *sheet = qobject_cast<BottomSheet *>(frame);
        QWidget *laidOut = sheet ? sheet->panel() : frame;
        for (const QString &fault : TestSupport::layoutFaults(laidOut))
            faults.append(QStringLiteral("%1: %2").arg(at, fault));
        // Every text typed into a form has a cap: the backend refuses a text
        // over its own, and a write made offline would be refused only once sent.
        constexpr int uncapped = 32767; // a line edit's own maximum
        for (const QLineEdit *edit : laidOut->findChildren<QLineEdit *>()) {
            const bool ownedField = qobject_cast<const QAbstractSpinBox *>(edit->parentWidget()) || qobject_cast<const QComboBox *>(edit->parentWidget());
            if (!ownedField && !edit->isReadOnly() && edit->isVisibleTo(laidOut) && edit->maxLength() == uncapped)
                faults.append(QStringLiteral("%1: %2 takes text without a cap").arg(at, TestSupport::describeWidget(edit)));
        }
        for (const QPlainTextEdit *edit : laidOut->findChildren<QPlainTextEdit *>()) {
            if (!edit->isReadOnly() && edit->isVisibleTo(laidOut) && !edit->property("maxLength").isValid())
                faults.append(QStringLiteral("%1: %2 takes text without a cap").arg(at, TestSupport::describeWidget(edit)));
        }
        if (laidOut->width() > window->width())
            faults.append(QStringLiteral("%1: %2 px wide in a %3 px window").arg(at).arg(laidOut->width()).arg(window->width()));
        const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        QRect room = windowRect;
        if (!sheet) {
            const QRect dialogRect(frame->mapToGlobal(QPoint(0, 0)), frame->size());
            if (!windowRect.contains(dialogRect))
                faults.append(QStringLiteral("%1: the dialog (%2x%3 at %4,%5) reaches outside the window (%6x%7 at %8,%9)")
                                  .arg(at)
                                  .arg(dialogRect.width())
                                  .arg(dialogRect.height())
                                  .arg(dialogRect.x())
                                  .arg(dialogRect.y())
                                  .arg(windowRect.width())
                                  .arg(windowRect.height())
                                  .arg(windowRect.x())
                                  .arg(windowRect.y()));
            room &= dialogRect;
        }
        ModalForm *form = modalFormOf(frame);
        QList<const QWidget *> fixed;
        if (form) {
            for (const QWidget *button : {static_cast<QWidget *>(form->confirmButton()), static_cast<QWidget *>(form->cancelButton())}) {
                if (button)
                    fixed.append(button);
            }
        }
        for (const QString &fault : TestSupport::buttonsOutside(laidOut, room, fixed))
            faults.append(QStringLiteral("%1: %2").arg(at, fault));
        // A message shown while the form is open stands clear of its buttons.
        if (form && form->content() && !fixed.isEmpty()) {
            QWidget *host = form->content()->window();
            SnackBar::show(form->content(), QStringLiteral("Network error. Please check your connection."), SnackKind::Plain);
            QPointer<QWidget> toast = host->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
            for (const QWidget *button : std::as_const(fixed)) {
                const QRect inHost(button->mapTo(host, QPoint(0, 0)), button->size());
                if (toast && button->isVisible() && toast->geometry().intersects(inHost))
                    faults.append(QStringLiteral("%1: a message lies over %2").arg(at, TestSupport::describeWidget(button)));
            }
            delete toast.data();
        }
        if (!faults.isEmpty())
            TestSupport::saveScreenshot(laidOut->window(), QStringLiteral("layout-fault-frame-%1-%2").arg(frameName(frame).section(QLatin1Char(' '), 0, 0)).arg(window->width()));
        return faults;
    }

    //! Opens one frame with `open`, checks it, walks what it leads to
    //! (nested: the next sheet of an order, the end of a date range) and
    //! closes what is left open.
    static void openAndCheck(ProviderContainer &c, QWidget *window, LayoutWalk &walk, const QString &at, const QString &page,
                             const QString &opener, const std::function<void()> &open, bool nested = false)
    {
        QWidget *frame = frameOpenedBy(window, open);
        if (!frame) {
            if (!nested)
                walk.faults.append(QStringLiteral("%1: \"%2\" opened nothing").arg(at, opener));
            return;
        }
        QPointer<QWidget> kept(frame);
        settle(c);
        if (!kept)
            return;
        const QString name = frameName(frame);
        const QString entry = QStringLiteral("%1: %2 -> %3").arg(page, opener, name);
        if (!walk.opened.contains(entry))
            walk.opened.append(entry);
        walk.frames.insert(name);
        const QString here = QStringLiteral("%1, \"%2\" (%3)").arg(at, opener, name);
        walk.faults.append(frameFaults(window, frame, here));
        if (!nested) {
            // The end of a range is asked once its start is picked.
            if (kept && kept->windowTitle() == QLatin1String("Select start date")) {
                if (QPointer<QAbstractButton> ok = kept->findChild<QAbstractButton *>(QStringLiteral("okButton"))) {
                    openAndCheck(c, window, walk, at, page, opener + QStringLiteral(" > OK"), [ok] {
                        if (ok)
                            ok->click();
                    }, true);
                }
            }
            QList<QPointer<QAbstractButton>> nextSheets;
            for (QAbstractButton *button : kept ? kept->findChildren<QAbstractButton *>() : QList<QAbstractButton *>()) {
                if (NestedOpenerNames.contains(button->objectName()))
                    nextSheets.append(button);
            }
            for (const QPointer<QAbstractButton> &target : std::as_const(nextSheets)) {
                if (!kept || !kept->isVisible())
                    break;
                if (!target || !target->isVisible() || !target->isEnabled() || walk.tried.contains(saidBy(target)))
                    continue;
                const QString kind = saidBy(target);
                walk.tried.insert(kind);
                openAndCheck(c, window, walk, at, page, opener + QStringLiteral(" > ") + kind, [target] {
                    if (target)
                        target->click();
                }, true);
            }
        }
        if (kept && kept->isVisible())
            walk.faults.append(closeFrame(kept, here));
        // Whatever it led to and left open (a picker's next step) goes too.
        for (QWidget *left : openFrames(window))
            walk.faults.append(closeFrame(left, QStringLiteral("%1, left open").arg(here)));
    }

    //! Opens every dialog and sheet the shown page offers at this size, one
    //! of a kind: its menu's items until one asks to be customised, an order
    //! card, the buttons and card menus that open forms.
    static void walkOpeners(ProviderContainer &c, QWidget *window, QWidget *page, LayoutWalk &walk, const QString &at, const QString &pageName)
    {
        // Items that are customised open a sheet; the others go to the cart
        // (which a narrow page then shows behind its "View Order").
        if (auto *grid = page->findChild<QListView *>(QStringLiteral("menuGrid")); grid && grid->isVisible() && !walk.tried.contains(QStringLiteral("menu item"))) {
            walk.tried.insert(QStringLiteral("menu item"));
            QPointer<QListView> target(grid);
            openAndCheck(c, window, walk, at, pageName, QStringLiteral("menu item"), [target, window] {
                const QList<QWidget *> before = openFrames(window);
                for (int row = 0; target && row < std::min(target->model()->rowCount(), 40); ++row) {
                    const QModelIndex index = target->model()->index(row, 0);
                    target->scrollTo(index);
                    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, target->visualRect(index).center());
                    QCoreApplication::processEvents();
                    if (openFrames(window) != before)
                        return;
                }
            });
            settle(c);
        }
        QPointer<OrderCard> card;
        for (OrderCard *shown : page->findChildren<OrderCard *>()) {
            if (shown->isVisible() && !card)
                card = shown;
        }
        if (card && !walk.tried.contains(QStringLiteral("order card"))) {
            walk.tried.insert(QStringLiteral("order card"));
            openAndCheck(c, window, walk, at, pageName, QStringLiteral("order card"), [card] {
                if (card)
                    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 6));
            });
        }
        QList<QPair<QString, std::function<void()>>> openers;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || !button->isEnabled())
                continue;
            const QString kind = saidBy(button);
            if ((opensAForm(kind) || OpenerNames.contains(button->objectName())) && !walk.tried.contains(kind)) {
                walk.tried.insert(kind);
                QPointer<QAbstractButton> target(button);
                openers.append({kind, [target] {
                                    if (target)
                                        target->click();
                                }});
            }
            // A card's menu: its entries that open a form.
            QList<QMenu *> menus = button->findChildren<QMenu *>();
            if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
                menus.append(tool->menu());
            for (QMenu *menu : std::as_const(menus)) {
                for (QAction *action : menu->actions()) {
                    const QString entry = action->text().remove(QLatin1Char('&'));
                    if (!opensAForm(entry) || walk.tried.contains(QStringLiteral("menu ") + entry))
                        continue;
                    walk.tried.insert(QStringLiteral("menu ") + entry);
                    QPointer<QAction> target(action);
                    openers.append({QStringLiteral("menu ") + entry, [target] {
                                        if (target)
                                            target->trigger();
                                    }});
                }
            }
        }
        for (const auto &[name, open] : std::as_const(openers))
            openAndCheck(c, window, walk, at, pageName, name, open);
    }

    //! What is wrong with the shown page in a window asked to be `size`,
    //! on each of its tabs, and with what its buttons open there.
    static void pageFaults(ProviderContainer &c, QWidget &root, QSize size, QWidget *page, const QString &at, const QString &pageName,
                           bool openForms, LayoutWalk &walk)
    {
        if (root.size() != size) {
            walk.faults.append(QStringLiteral("%1: the window stays %2x%3: %4")
                                   .arg(at)
                                   .arg(root.width())
                                   .arg(root.height())
                                   .arg(TestSupport::widestMinimumChain(&root, size.width())));
            return;
        }
        QTabBar *tabs = nullptr;
        for (QTabBar *bar : page->findChildren<QTabBar *>()) {
            if (bar->isVisible() && bar->count() > 1) {
                tabs = bar;
                break;
            }
        }
        const QString drawer = page->width() < size.width() ? QStringLiteral("-drawer") : QString();
        for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
            QString here = at;
            if (tabs) {
                tabs->setCurrentIndex(tab);
                settle(c);
                here += QStringLiteral(", tab \"%1\"").arg(tabs->tabText(tab));
            }
            // A split list shows the first order's detail beside it.
            for (auto *tiles : page->findChildren<OrderTileList *>()) {
                if (openForms && tiles->isVisible() && tiles->model()->rowCount() > 0 && !tiles->selectionModel()->hasSelection()) {
                    const QModelIndex first = tiles->model()->index(0, 0);
                    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->visualRect(first).center());
                    settle(c);
                }
            }
            // Its width is the window's; what it lays out must fit in it.
            const int least = page->minimumSizeHint().expandedTo(page->minimumSize()).width();
            if (least > page->width()) {
                walk.faults.append(QStringLiteral("%1: the page needs %2 px of its %3: %4")
                                       .arg(here)
                                       .arg(least)
                                       .arg(page->width())
                                       .arg(TestSupport::widestMinimumChain(page, page->width())));
            }
            const QStringList found = TestSupport::layoutFaults(page);
            for (const QString &fault : found)
                walk.faults.append(QStringLiteral("%1: %2").arg(here, fault));
            // A picture of what failed, to look at (the screens' own tests take the others).
            if (!found.isEmpty())
                TestSupport::saveScreenshot(&root, QStringLiteral("layout-fault-%1-%2x%3%4-%5").arg(page->objectName()).arg(size.width()).arg(size.height()).arg(drawer).arg(tab));
            if (openForms)
                walkOpeners(c, &root, page, walk, here, pageName);
        }
        if (tabs)
            tabs->setCurrentIndex(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // Lists with rows: the floor, the kitchen, QR codes, stock and a
        // week of finished orders besides the demo tenant's menu and guests.
        m_backend = std::make_unique<TestBackend>(7);
        BackendServer &server = m_backend->server();
        seedServiceFloor(server, m_backend->seed());
        seedQrCodesAndCalls(server, m_backend->seed());
        seedOrderHistory(server, m_backend->seed(), 24, server.now());
        seedKitchen(server, m_backend->seed(), server.now());
        seedInventory(server, m_backend->seed());
    }

    void cleanupTestCase()
    {
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::System);
    }

    // The run with the system's font really draws with it (a renamed switch
    // would leave that run a copy of the other), and the other run with the
    // embedded face whenever the build embedded it.
    void fontOfTheRun()
    {
        TestApp app(*m_backend);
        BrivantaApp root(app.container());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const QString drawn = QFontInfo(QApplication::font()).family();
        QCOMPARE(QFontInfo(root.font()).family(), drawn);
        if (qEnvironmentVariableIntValue("BRIVANTA_SYSTEM_FONT") != 0) {
            QVERIFY2(drawn != EmbeddedUiFace, qPrintable(drawn));
            QVERIFY(!AppTheme::fontFamilies().contains(EmbeddedUiFace));
        } else if (QFileInfo::exists(QStringLiteral(":/assets/fonts/PlusJakartaSans-400Regular.ttf"))) {
            QCOMPARE(drawn, EmbeddedUiFace);
        } else {
            QSKIP("this build embeds no UI face: set-up could not fetch it");
        }
    }

    void signInPageHoldsItsLayout_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void signInPageHoldsItsLayout()
    {
        QFETCH(QString, theme);
        TestApp app(*m_backend);
        app.preferences().setString(QStringLiteral("theme_mode"), theme);
        BrivantaApp root(app.container());
        root.resize(PageLayoutSizes.first());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY_WITH_TIMEOUT(root.authWrapper()->currentPage() && root.authWrapper()->currentPage()->objectName() == QLatin1String("loginView"), 30000);
        QWidget *page = root.authWrapper()->currentPage();
        QStringList faults;
        for (const QSize size : PageLayoutSizes) {
            root.resize(size);
            settle(app.container());
            if (root.size() != size)
                faults.append(QStringLiteral("%1: the window stays %2x%3: %4").arg(where(QStringLiteral("sign-in"), size, theme)).arg(root.width()).arg(root.height()).arg(TestSupport::widestMinimumChain(&root, size.width())));
            for (const QString &fault : TestSupport::layoutFaults(page))
                faults.append(QStringLiteral("%1: %2").arg(where(QStringLiteral("sign-in"), size, theme), fault));
            for (const QString &fault : TestSupport::buttonsOutside(page, QRect(root.mapToGlobal(QPoint(0, 0)), root.size())))
                faults.append(QStringLiteral("%1: %2").arg(where(QStringLiteral("sign-in"), size, theme), fault));
        }
        if (!faults.isEmpty())
            TestSupport::saveScreenshot(&root, QStringLiteral("layout-fault-sign-in-%1").arg(theme));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // One function per role, so that the class can run in parts side by side.
    void adminPagesHoldTheirLayout_data() { themeRows(); }
    void adminPagesHoldTheirLayout() { everyPageOf(QStringLiteral("admin")); }
    void managerPagesHoldTheirLayout_data() { themeRows(); }
    void managerPagesHoldTheirLayout() { everyPageOf(QStringLiteral("manager")); }
    void waiterPagesHoldTheirLayout_data() { themeRows(); }
    void waiterPagesHoldTheirLayout() { everyPageOf(QStringLiteral("waiter")); }

private:
    static void themeRows()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"light", "dark"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void everyPageOf(const QString &role)
    {
        QFETCH(QString, theme);
        TestApp app(*m_backend);
        ProviderContainer &c = app.container();
        app.preferences().setString(QStringLiteral("theme_mode"), theme);
        const bool admin = role == QLatin1String("admin");
        app.signIn(admin ? demo::AdminEmail : role == QLatin1String("manager") ? demo::ManagerEmail : demo::WaiterEmail);
        if (admin) {
            auto branch = std::make_shared<Branch>();
            branch->id = m_backend->mainBranchId();
            branch->name = QStringLiteral("Main Branch");
            c.set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        }
        BrivantaApp root(c);
        root.resize(PageLayoutSizes.first());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RoleShell *>(root.authWrapper()->currentPage()), 30000);
        auto *shell = qobject_cast<RoleShell *>(root.authWrapper()->currentPage());
        QCOMPARE(RoleShell::themeModeName(AppTheme::themeMode()), theme);

        LayoutWalk walk;
        const int count = shell->pageStack()->count();
        QVERIFY(count > 0);
        for (int index = 0; index < count; ++index) {
            c.set(admin ? adminShellIndexProvider : shellIndexProvider, index);
            QTRY_COMPARE(shell->pageStack()->currentIndex(), index);
            QWidget *page = shell->currentPage();
            const QString pageName = page->property("pageTitle").isValid() ? page->property("pageTitle").toString() : page->objectName();
            for (const QSize size : PageLayoutSizes) {
                root.resize(size);
                settle(c);
                walk.tried.clear();
                // A wide window shows the page beside the docked drawer, and
                // on its own once the drawer is hidden (the menu button). What
                // the page opens lies over the window either way: opened once.
                const int looks = shell->isDrawerDocked() ? 2 : 1;
                for (int look = 0; look < looks; ++look) {
                    if (look == 1) {
                        shell->appBar()->findChild<QAbstractButton *>(QStringLiteral("menuButton"))->click();
                        settle(c);
                    }
                    QString at = where(pageName, size, theme);
                    if (shell->isDrawerDocked())
                        at += shell->isDrawerOpen() ? QStringLiteral(" beside the drawer") : QStringLiteral(" without the drawer");
                    pageFaults(c, root, size, page, at, pageName, look == 0, walk);
                }
                if (looks == 2) {
                    shell->appBar()->findChild<QAbstractButton *>(QStringLiteral("menuButton"))->click();
                    QVERIFY(shell->isDrawerOpen());
                }
                // A page that navigated away (an action that leads elsewhere) is brought back.
                if (shell->pageStack()->currentIndex() != index) {
                    walk.faults.append(QStringLiteral("%1: the walk left the page").arg(where(pageName, size, theme)));
                    c.set(admin ? adminShellIndexProvider : shellIndexProvider, index);
                }
            }
        }
        qInfo().noquote() << QStringLiteral("Opened (%1 %2):\n  ").arg(role, theme) + walk.opened.join(QStringLiteral("\n  "));
        if (!walk.faults.isEmpty())
            qWarning().noquote() << walk.faults.join(QLatin1Char('\n'));
        QVERIFY2(walk.faults.isEmpty(), qPrintable(QStringLiteral("%1 layout faults, the first: %2").arg(walk.faults.size()).arg(walk.faults.value(0))));
        // The openers are found by what they say: a page that renames its
        // button must still be checked, and so must every sheet of an order.
        QStringList expected{QStringLiteral("datePicker \"Select start date\""), QStringLiteral("datePicker \"Select end date\""),
                             QStringLiteral("paymentSheet"),   QStringLiteral("billSplitSheet"),     QStringLiteral("transferOrderSheet"),
                             QStringLiteral("orderDetailSheet"), QStringLiteral("customizeItemSheet"), QStringLiteral("orderCartView")};
        if (admin)
            expected << QStringLiteral("recipeEditor \"New Recipe\"") << QStringLiteral("recipeEditor \"Edit Recipe\"")
                     << QStringLiteral("restockDialog") << QStringLiteral("credentialsDialog \"Direct Razorpay Integration\"");
        // A name without a title stands for the frame under any title (the
        // restock dialog is titled with its ingredient).
        const auto &frames = walk.frames;
        const auto opened = [&frames](const QString &frame) {
            return std::any_of(frames.cbegin(), frames.cend(), [&frame](const QString &name) {
                return name == frame || (!frame.contains(QLatin1Char(' ')) && name.startsWith(frame + QLatin1Char(' ')));
            });
        };
        for (const QString &frame : std::as_const(expected))
            QVERIFY2(opened(frame), qPrintable(QStringLiteral("the walk never opened %1; it opened: %2").arg(frame, QStringList(walk.frames.values()).join(QStringLiteral(", ")))));
    }
};

// CTest runs this class in 3 parts.
BRIVANTA_TEST_MAIN(TestPageLayouts)
#include "tst_page_layouts.moc"

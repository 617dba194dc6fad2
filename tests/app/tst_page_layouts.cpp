// Every page the shells show, on each of its tabs, and every dialog, sheet
// and menu it can open, laid out at a phone, a tablet and a desktop size
// (beside the docked drawer and without it) in both themes against a seeded
// stand-in, and the sign-in page: nothing overlaps, no label or button is cut
// without an ellipsis, no drop-down is cut by what holds it, nothing scrolls
// sideways, and no page holds the window wider than asked. A dialog or sheet
// lies inside the window with its buttons in sight, a message shown in it
// leaves its buttons free, and a menu opens inside the window. A frame whose
// page goes while it is open and a message shows (a sign-out, a page built
// again) goes with it, and nothing crashes. The pages come from the shells
// themselves (the admin drawer's entries, the manager's and the waiter's
// lists), and what they open is found by walking them: the buttons and card
// menus that add, edit, delete, restock or configure, the date pickers, the
// order cards and tiles with their payment, split, transfer and cancel
// sheets, the menu's items (customisation) and cart, a booking, a table held
// down, the filters, and the app bar's list of refused changes. Every frame
// is declared where the application opens it, under a name of its own
// (declareFrame), and the walk's list holds each name once with the walks
// that must reach it (WalkFrames): a listed frame a walk did not reach, a
// frame reached under no name or under one the list does not hold for the
// walk, fails; and so does, read from the sources, an opening of a frame
// without its declaration beside it, or a name declared that the list does
// not hold (everyFrameIsDeclared).
// CTest runs the class a second time with the system's sans-serif font.

#include <algorithm>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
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
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <functional>
#include <memory>

#include "app/admin_drawer_items.h"
#include "app/app_bar.h"
#include "app/auth_wrapper.h"
#include "app/brivanta_app.h"
#include "app/role_shells.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/connectivity_health_center.h"
#include "core/widgets/frame_id.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/views/order_history_view.h"
#include "features/pos/models/order_list_rules.h"
#include "features/pos/models/order_models.h"
#include "features/orders/views/order_tile_list.h"
#include "features/pos/views/table_selection_view.h"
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

//! Openers that lead to another page rather than a frame (an order taken
//! back into the cart).
const QStringList LeavesThePage = {QStringLiteral("Edit Order")};

//! What opens a form, a picker, a sheet or a question, by what it says:
//! the buttons and menu entries that add, create, log, configure, edit,
//! delete, restock, preview or show details, and the order actions that
//! take a payment, split, transfer or cancel.
bool opensAForm(const QString &said)
{
    static const QRegularExpression opener(QStringLiteral(
        "^(Add|New|Log|Generate|Bulk Generate|Configure|Update|Restock|Details|Edit|Delete|Preview)( [A-Z][a-z]+)*$"
        "|^(Record Payment|Split Bill|Transfer Order|Cancel Order)$"));
    return opener.match(said.trimmed()).hasMatch() && !LeavesThePage.contains(said.trimmed());
}

//! Inside an open frame, what leads to the next one by what it says (a
//! question before a discard, a form of its own); never the frame's own
//! answers, nor an edit that leaves for another page, nor what adds a row
//! to the form itself.
bool opensANestedFrame(const QString &said)
{
    static const QRegularExpression opener(QStringLiteral("^(Adjust|Discard)( [A-Z][a-z]+)*$"));
    return opener.match(said.trimmed()).hasMatch();
}

//! Openers that say nothing readable (a glyph, a date, a table), by name:
//! the date range buttons, the order cards' payment, transfer, cancel and
//! next status, the cart of a narrow menu page and its table, the brand's
//! colour.
const QStringList OpenerNames = {QStringLiteral("dateRange"),  QStringLiteral("rangeChip"),     QStringLiteral("dayChip"),
                                 QStringLiteral("payOrder"),   QStringLiteral("transferOrder"), QStringLiteral("cancelOrder"),
                                 QStringLiteral("viewOrderButton"), QStringLiteral("tableLink"), QStringLiteral("colorPickerButton"),
                                 QStringLiteral("nextStatus")};

//! Inside an open frame, the actions that lead to the next one: an order's
//! sheets and its cancel question, a booking's day and time, a table for
//! the cart, the share of a QR code, a dish's new kind of variation.
const QStringList NestedOpenerNames = {QStringLiteral("recordPayment"), QStringLiteral("payOrder"),  QStringLiteral("splitBill"),
                                       QStringLiteral("transferOrder"), QStringLiteral("cancelOrder"), QStringLiteral("dayBox"),
                                       QStringLiteral("timeBox"),       QStringLiteral("tableLink"), QStringLiteral("exportButton"),
                                       QStringLiteral("addTypeButton")};

//! Buttons that show a panel on the page itself (no frame): the page is
//! checked again with it shown.
const QStringList PanelToggleNames = {QStringLiteral("filterToggle")};

//! Switches in a form that show a part of it (a dish's variations): the
//! form is checked and walked with the part shown.
const QStringList FramePartToggleNames = {QStringLiteral("variationsSwitch")};

//! Items of a list that show more of themselves once picked (a booking's
//! details with its edit): the first is picked before the page's openers
//! are looked for.
const QStringList PickedFirstNames = {QStringLiteral("reservationTile")};

//! The walks, each over the pages of a role: the admin's in two, the pages
//! it shares with the manager and its own back office (from the drawer's
//! "Admin" section on), so that the class runs in more even parts.
enum WalkRole : unsigned {
    AdminWalk = 1,
    ManagerWalk = 2,
    WaiterWalk = 4,
    BackOfficeWalk = 8,
    EveryWalk = AdminWalk | ManagerWalk | WaiterWalk,
    AppBarWalk = EveryWalk | BackOfficeWalk,
};

//! The drawer section where the admin's back office begins.
const QString BackOfficeSection = QStringLiteral("Admin");

//! A frame the application names where it opens it (declareFrame), by that
//! name, and the walks that must reach it; none, with why, for one no walk
//! can open.
struct WalkFrame
{
    QString id;
    unsigned roles;
    QString unwalked = {};
};

//! Every frame a user can open from a page or the app bar. The walk fails
//! when it misses one of its own, or opens one that is not here or that
//! carries no name; and the sources may declare no other (everyFrameIsDeclared).
const QList<WalkFrame> WalkFrames = {
    // What every role takes orders with: the menu, the cart, the floor, the order history.
    {QStringLiteral("pos.customizeItem"), EveryWalk},
    {QStringLiteral("pos.cart"), EveryWalk},
    {QStringLiteral("pos.selectTable"), EveryWalk},
    {QStringLiteral("pos.tableActions"), EveryWalk},
    {QStringLiteral("orders.details"), EveryWalk},
    {QStringLiteral("orders.payment"), EveryWalk},
    {QStringLiteral("orders.split"), EveryWalk},
    {QStringLiteral("orders.transfer"), EveryWalk},
    {QStringLiteral("dates.rangeStart"), EveryWalk | BackOfficeWalk},
    {QStringLiteral("dates.rangeEnd"), EveryWalk | BackOfficeWalk},
    // The app bar: the changes the server refused, and the question before one is discarded.
    {QStringLiteral("sync.blockedChanges"), AppBarWalk},
    {QStringLiteral("sync.discardChange"), AppBarWalk},
    // An order's next status and its cancelling, and the catalogue: for managers too.
    {QStringLiteral("orders.updateStatus"), AdminWalk | ManagerWalk},
    {QStringLiteral("orders.cancel"), AdminWalk | ManagerWalk},
    {QStringLiteral("categories.menu"), AdminWalk | ManagerWalk},
    {QStringLiteral("categories.add"), AdminWalk | ManagerWalk},
    {QStringLiteral("categories.edit"), AdminWalk | ManagerWalk},
    {QStringLiteral("categories.delete"), AdminWalk | ManagerWalk},
    {QStringLiteral("menuItems.add"), AdminWalk | ManagerWalk},
    {QStringLiteral("menuItems.edit"), AdminWalk | ManagerWalk},
    {QStringLiteral("menuItems.addVariationType"), AdminWalk | ManagerWalk},
    {QStringLiteral("menuItems.delete"), AdminWalk | ManagerWalk},
    {QStringLiteral("tables.add"), AdminWalk | ManagerWalk},
    {QStringLiteral("tables.edit"), AdminWalk | ManagerWalk},
    {QStringLiteral("tables.delete"), AdminWalk | ManagerWalk},
    // The admin's back office (and its branch menu, on every admin page).
    {QStringLiteral("branches.switch"), AdminWalk | BackOfficeWalk},
    {QStringLiteral("staff.menu"), BackOfficeWalk},
    {QStringLiteral("staff.add"), BackOfficeWalk},
    {QStringLiteral("staff.edit"), BackOfficeWalk},
    {QStringLiteral("staff.delete"), BackOfficeWalk},
    {QStringLiteral("inventory.menu"), BackOfficeWalk},
    {QStringLiteral("inventory.add"), BackOfficeWalk},
    {QStringLiteral("inventory.edit"), BackOfficeWalk},
    {QStringLiteral("inventory.restock"), BackOfficeWalk},
    {QStringLiteral("inventory.delete"), BackOfficeWalk},
    {QStringLiteral("recipes.menu"), BackOfficeWalk},
    {QStringLiteral("recipes.new"), BackOfficeWalk},
    {QStringLiteral("recipes.edit"), BackOfficeWalk},
    {QStringLiteral("recipes.delete"), BackOfficeWalk},
    {QStringLiteral("wastage.log"), BackOfficeWalk},
    {QStringLiteral("wastage.delete"), BackOfficeWalk},
    {QStringLiteral("crm.customerDetails"), BackOfficeWalk},
    {QStringLiteral("crm.adjustPoints"), BackOfficeWalk},
    {QStringLiteral("crm.addCustomer"), BackOfficeWalk},
    {QStringLiteral("reservations.day"), BackOfficeWalk},
    {QStringLiteral("reservations.new"), BackOfficeWalk},
    {QStringLiteral("reservations.edit"), BackOfficeWalk},
    {QStringLiteral("reservations.bookingDay"), BackOfficeWalk},
    {QStringLiteral("pickers.time"), BackOfficeWalk},
    {QStringLiteral("offers.discountMenu"), BackOfficeWalk},
    {QStringLiteral("offers.newDiscount"), BackOfficeWalk},
    {QStringLiteral("offers.editDiscount"), BackOfficeWalk},
    {QStringLiteral("offers.discountDetails"), BackOfficeWalk},
    {QStringLiteral("offers.deleteDiscount"), BackOfficeWalk},
    {QStringLiteral("offers.campaignMenu"), BackOfficeWalk},
    {QStringLiteral("offers.newCampaign"), BackOfficeWalk},
    {QStringLiteral("offers.editCampaign"), BackOfficeWalk},
    {QStringLiteral("offers.campaignDetails"), BackOfficeWalk},
    {QStringLiteral("offers.deleteCampaign"), BackOfficeWalk},
    {QStringLiteral("zones.menu"), BackOfficeWalk},
    {QStringLiteral("zones.new"), BackOfficeWalk},
    {QStringLiteral("zones.edit"), BackOfficeWalk},
    {QStringLiteral("zones.delete"), BackOfficeWalk},
    {QStringLiteral("payments.credentials"), BackOfficeWalk},
    {QStringLiteral("taxes.add"), BackOfficeWalk},
    {QStringLiteral("taxes.edit"), BackOfficeWalk},
    {QStringLiteral("taxes.delete"), BackOfficeWalk},
    {QStringLiteral("branding.accentColor"), BackOfficeWalk},
    {QStringLiteral("branches.add"), BackOfficeWalk},
    {QStringLiteral("branches.edit"), BackOfficeWalk},
    {QStringLiteral("branches.delete"), BackOfficeWalk},
    {QStringLiteral("qrCodes.generate"), BackOfficeWalk},
    {QStringLiteral("qrCodes.bulkGenerate"), BackOfficeWalk},
    {QStringLiteral("qrCodes.delete"), BackOfficeWalk},
    {QStringLiteral("qrCodes.preview"), BackOfficeWalk},
    {QStringLiteral("share.files"), BackOfficeWalk},
    // The platform's own dialogs.
    {QStringLiteral("files.pickImage"), 0, QStringLiteral("the platform's file dialog, laid out by the platform")},
    {QStringLiteral("share.pickFolder"), 0, QStringLiteral("the platform's folder dialog, laid out by the platform")},
};

//! Classes named as frames that are no dialog or menu of their own, each
//! kind with what it is: what shows them is declared where it opens.
const QList<std::pair<QStringList, QString>> FrameLikeClasses = {
    {{QStringLiteral("BottomSheet")}, QStringLiteral("the shared sheet: BottomSheet::open is declared where it is called")},
    {{QStringLiteral("CustomizeItemSheet"), QStringLiteral("PaymentSheet"), QStringLiteral("BillSplitSheet"), QStringLiteral("TransferOrderSheet"),
      QStringLiteral("OrderDetailSheet"), QStringLiteral("CustomerDetailsSheet"), QStringLiteral("ShareFilesDialog")},
     QStringLiteral("the content of a declared sheet or form")},
    {{QStringLiteral("BrandColorPicker"), QStringLiteral("LogoPickerWidget"), QStringLiteral("CampaignItemPicker")}, QStringLiteral("a field of a form")},
    {{QStringLiteral("DatePicker"), QStringLiteral("CalendarDatePicker"), QStringLiteral("TimePicker"), QStringLiteral("ClockTimePicker"),
      QStringLiteral("PhotoPicker"), QStringLiteral("FileDialogPhotoPicker")},
     QStringLiteral("a picker: no widget, the dialog it opens is declared")},
    {{QStringLiteral("ShareSheet"), QStringLiteral("DialogShareSheet"), QStringLiteral("RecordingShareSheet")},
     QStringLiteral("a share: no widget, the dialog it opens is declared (the recording one shows nothing)")},
};

//! The frames open over `root`: every window shown besides its own (a
//! dialog, a menu, whatever else shows itself as a window), and the sheets
//! over it.
QList<QWidget *> openFrames(const QWidget *root)
{
    QList<QWidget *> frames;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // A tooltip and a drop-down's list belong to what shows them.
        if (!window->isVisible() || window == root->window() || window->windowType() == Qt::ToolTip || window->inherits("QComboBoxPrivateContainer"))
            continue;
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

//! What a menu is known by: its own name, else the name of what holds its
//! button (the kind of card it belongs to: "discountCard" of
//! "discountCard:2").
QString menuName(const QMenu *menu, const QWidget *button)
{
    if (!menu->objectName().isEmpty())
        return QStringLiteral("menu ") + menu->objectName();
    for (const QWidget *up = button->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_")))
            return QStringLiteral("menu of ") + up->objectName().section(QLatin1Char(':'), 0, 0);
    }
    return QStringLiteral("menu of ") + button->objectName();
}

//! Those of `names` that `known` does not hold, sorted.
QStringList unlike(const QStringList &names, const QSet<QString> &known)
{
    QStringList out;
    for (const QString &name : names) {
        if (!known.contains(name))
            out.append(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

//! What the walk opened and what it found wrong, for one role and theme.
struct LayoutWalk
{
    QStringList faults;
    //! "page: opener -> frame", once each, in the order first opened.
    QStringList opened;
    //! What each frame met goes by (frameName).
    QSet<QString> frames;
    //! The names the frames met were declared with.
    QSet<QString> declared;
    //! "page: opener -> frame" of each frame met that carries no name.
    QStringList undeclared;
    //! Openers tried at the current size (one of a kind: the same "Edit" on
    //! every card opens the same form).
    QSet<QString> tried;
    //! Frames already let go with their page (once each).
    QSet<QString> gone;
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
        else
            frame->close();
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

    //! Lets an open frame go as it goes with the page that holds it (a
    //! sign-out, a page built again) while a message shows over the window,
    //! placed above the frame's buttons, and one shows in the frame itself:
    //! the frame is destroyed inside a page being destroyed. Nothing may
    //! crash, the frame is gone, and the window's message stays.
    static QStringList frameGoesWithItsPage(QWidget *window, QWidget *frame, const QString &at)
    {
        QStringList faults;
        QPointer<QWidget> going(frame);
        auto *page = new QWidget(window);
        page->setObjectName(QStringLiteral("pageThatGoes"));
        page->setGeometry(window->rect());
        page->show();
        if (frame->isWindow()) {
            const QPoint place = frame->pos();
            frame->setParent(page, frame->windowFlags());
            frame->move(place);
        } else {
            const QRect place = frame->geometry();
            frame->setParent(page);
            frame->setGeometry(place);
        }
        frame->show();
        QCoreApplication::processEvents();
        const QString refused = QStringLiteral("The email has already been taken.");
        SnackBar::show(window, refused, SnackKind::Failure);
        if (ModalForm *form = modalFormOf(frame); form && form->content() && form->content()->window() != window)
            SnackBar::show(form->content(), refused, SnackKind::Failure);
        delete page;
        QCoreApplication::processEvents();
        if (going)
            faults.append(QStringLiteral("%1: stays when its page goes").arg(at));
        if (SnackBar::currentMessage(window) != refused)
            faults.append(QStringLiteral("%1: the window's message went with the page").arg(at));
        delete window->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
        return faults;
    }

    //! Opens one frame with `open`, checks it, walks what it leads to
    //! (nested: the next sheet of an order, the end of a date range, a
    //! question) and closes what it left open; the frame it was opened
    //! from stays. The first time a frame is met it also goes with its
    //! page (frameGoesWithItsPage).
    static void openAndCheck(ProviderContainer &c, QWidget *window, LayoutWalk &walk, const QString &at, const QString &page,
                             const QString &opener, const std::function<void()> &open, bool nested = false)
    {
        // What was open before (the frame a nested one opens from) stays.
        const QList<QPointer<QWidget>> under = [window] {
            QList<QPointer<QWidget>> out;
            for (QWidget *open : openFrames(window))
                out.append(open);
            return out;
        }();
        const auto closeWhatItLeft = [&walk, window, &under](const QString &where) {
            for (QWidget *left : openFrames(window)) {
                if (!under.contains(left))
                    walk.faults.append(closeFrame(left, where));
            }
        };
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
        const QString id = declaredFrame(frame);
        const QString entry = QStringLiteral("%1: %2 -> %3 (%4)").arg(page, opener, id.isEmpty() ? QStringLiteral("no name") : id, name);
        if (!walk.opened.contains(entry))
            walk.opened.append(entry);
        walk.frames.insert(name);
        if (id.isEmpty() && !walk.undeclared.contains(entry))
            walk.undeclared.append(entry);
        else
            walk.declared.insert(id);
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
            // A part of the form shown on demand (a dish's variations) is
            // shown, checked and walked.
            for (QAbstractButton *toggle : kept ? kept->findChildren<QAbstractButton *>() : QList<QAbstractButton *>()) {
                if (!FramePartToggleNames.contains(toggle->objectName()) || !toggle->isVisible() || toggle->isChecked())
                    continue;
                toggle->click();
                settle(c);
                if (kept)
                    walk.faults.append(frameFaults(window, kept, QStringLiteral("%1, \"%2\" on").arg(here, saidBy(toggle))));
            }
            // The frame's own answers lead nowhere new.
            QList<const QAbstractButton *> answers;
            if (ModalForm *form = kept ? modalFormOf(kept) : nullptr)
                answers = {form->confirmButton(), form->cancelButton()};
            QList<QPointer<QAbstractButton>> nextFrames;
            for (QAbstractButton *button : kept ? kept->findChildren<QAbstractButton *>() : QList<QAbstractButton *>()) {
                if (!answers.contains(button) && (NestedOpenerNames.contains(button->objectName()) || opensANestedFrame(saidBy(button))))
                    nextFrames.append(button);
            }
            for (const QPointer<QAbstractButton> &target : std::as_const(nextFrames)) {
                if (!kept || !kept->isVisible())
                    break;
                if (!target || !target->isVisible() || !target->isEnabled())
                    continue;
                // Known by its name where what it says is no opener's (a
                // booking's day says the same date as the page's day).
                const QString said = saidBy(target);
                const QString kind = NestedOpenerNames.contains(target->objectName()) && !opensAForm(said) ? target->objectName() : said;
                if (walk.tried.contains(kind))
                    continue;
                walk.tried.insert(kind);
                openAndCheck(c, window, walk, at, page, opener + QStringLiteral(" > ") + kind, [target] {
                    if (target)
                        target->click();
                }, true);
            }
        }
        // The first time a frame is met it also goes with its page: opened
        // again once closed, or, where what opened it went (the end of a
        // range, a sheet that gave way to the next), as it is (closed as its
        // user would where it is met again).
        const bool first = !walk.gone.contains(name);
        const bool openerGone = std::any_of(under.cbegin(), under.cend(), [](const QPointer<QWidget> &frame) { return !frame || !frame->isVisible(); });
        const QString going = here + QStringLiteral(", its page going");
        if (first && openerGone && kept && kept->isVisible()) {
            walk.gone.insert(name);
            walk.faults.append(frameGoesWithItsPage(window, kept, going));
        } else if (kept && kept->isVisible()) {
            walk.faults.append(closeFrame(kept, here));
        }
        // Whatever it led to and left open (a picker's next step) goes too.
        closeWhatItLeft(QStringLiteral("%1, left open").arg(here));
        if (first && !openerGone) {
            if (QWidget *again = frameOpenedBy(window, open); again && frameName(again) == name) {
                walk.gone.insert(name);
                settle(c);
                walk.faults.append(frameGoesWithItsPage(window, again, going));
            }
            closeWhatItLeft(QStringLiteral("%1, left open as its page went").arg(here));
        }
    }

    //! Pops `menu` up as its button does and checks that it opens inside
    //! the window; closes it.
    static void popUpMenu(QWidget *window, LayoutWalk &walk, const QString &at, const QString &page, QAbstractButton *button, QMenu *menu)
    {
        const QString name = menuName(menu, button);
        if (walk.tried.contains(name))
            return;
        walk.tried.insert(name);
        // A tool button's own menu runs a loop of its own until closed: it
        // is looked at and closed from inside that loop.
        bool seen = false;
        QPointer<QMenu> shown(menu);
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            if (!shown || !shown->isVisible())
                return;
            look.stop();
            seen = true;
            const QString outside = TestSupport::popupOutside(shown, window);
            if (!outside.isEmpty()) {
                walk.faults.append(QStringLiteral("%1, %2: %3").arg(at, name, outside));
                TestSupport::saveScreenshot(window, QStringLiteral("layout-fault-%1-%2").arg(name.section(QLatin1Char(' '), -1)).arg(window->width()));
            }
            shown->close();
        });
        look.start();
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return seen; }, 2000))
            walk.faults.append(QStringLiteral("%1: %2 did not open").arg(at, name));
        if (shown && shown->isVisible())
            shown->close();
        const QString id = declaredFrame(menu);
        const QString entry = QStringLiteral("%1: %2 (%3)").arg(page, id.isEmpty() ? QStringLiteral("no name") : id, name);
        if (!walk.opened.contains(entry))
            walk.opened.append(entry);
        walk.frames.insert(name);
        if (id.isEmpty() && !walk.undeclared.contains(entry))
            walk.undeclared.append(entry);
        else
            walk.declared.insert(id);
    }

    //! Opens what `act` on the first shown `Item` of the page opens, once a
    //! size.
    template <class Item>
    static void openFromFirstShown(ProviderContainer &c, QWidget *window, QWidget *page, LayoutWalk &walk, const QString &at,
                                   const QString &pageName, const QString &kind, const std::function<void(Item *)> &act)
    {
        QPointer<Item> first;
        for (Item *shown : page->findChildren<Item *>()) {
            if (shown->isVisible() && !first)
                first = shown;
        }
        if (!first || walk.tried.contains(kind))
            return;
        walk.tried.insert(kind);
        openAndCheck(c, window, walk, at, pageName, kind, [first, act] {
            if (first)
                act(first);
        });
    }

    //! Opens every dialog and sheet the shown page offers at this size, one
    //! of a kind: its menu's items until one asks to be customised, an order
    //! card, the buttons and card menus that open forms.
    static void walkOpeners(ProviderContainer &c, QWidget *window, QWidget *page, LayoutWalk &walk, const QString &at, const QString &pageName)
    {
        // Items that are customised open a sheet; the others go to the cart
        // (which a narrow page then shows behind its "View Order").
        auto *grid = page->findChild<QListView *>(QStringLiteral("menuGrid"));
        // The menu shows its items once read (the terminal's copy is read off
        // the UI thread): on a loaded machine that may be after the requests end.
        if (grid && !walk.tried.contains(QStringLiteral("menu item")))
            (void)QTest::qWaitFor([grid] { return grid->isVisible() && grid->model()->rowCount() > 0; }, 5000);
        if (grid && grid->isVisible() && !walk.tried.contains(QStringLiteral("menu item"))) {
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
        // A booking shows its details (and their edit) once picked.
        for (const QString &name : PickedFirstNames) {
            QWidget *item = page->findChild<QWidget *>(name);
            if (item && item->isVisible() && !item->property("selected").toBool()) {
                QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
                settle(c);
            }
        }
        // A table held down offers what can be done with it; an order card
        // shows the order.
        openFromFirstShown<TableCard>(c, window, page, walk, at, pageName, QStringLiteral("table held down"),
                                      [](TableCard *table) { Q_EMIT table->longPressed(); });
        openFromFirstShown<OrderCard>(c, window, page, walk, at, pageName, QStringLiteral("order card"),
                                      [](OrderCard *card) { QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 6)); });
        QList<QPair<QString, std::function<void()>>> openers;
        QList<QPair<QPointer<QAbstractButton>, QPointer<QMenu>>> menusShown;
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
            // A card's menu: it opens inside the window, and its entries
            // that open a form do (the same entry of another kind of card
            // opens another form).
            QList<QMenu *> menus = button->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
            if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu() && !menus.contains(tool->menu()))
                menus.append(tool->menu());
            for (QMenu *menu : std::as_const(menus)) {
                const QString name = menuName(menu, button);
                menusShown.append({button, menu});
                for (QAction *action : menu->actions()) {
                    const QString entry = action->text().remove(QLatin1Char('&'));
                    const QString kind = name + QStringLiteral(" > ") + entry;
                    if (!opensAForm(entry) || walk.tried.contains(kind))
                        continue;
                    walk.tried.insert(kind);
                    QPointer<QAction> target(action);
                    openers.append({kind, [target] {
                                        if (target)
                                            target->trigger();
                                    }});
                }
            }
        }
        for (const auto &[button, menu] : std::as_const(menusShown)) {
            if (button && menu && button->isVisible())
                popUpMenu(window, walk, at, pageName, button, menu);
        }
        for (const auto &[name, open] : std::as_const(openers))
            openAndCheck(c, window, walk, at, pageName, name, open);
    }

    //! What the app bar opens: the list of changes the server refused (from
    //! the Sync light) with its question before a discard, and the branch
    //! menu.
    static void walkAppBar(ProviderContainer &c, QWidget &root, RoleShell &shell, LayoutWalk &walk, const QString &at)
    {
        const QString here = at + QStringLiteral(", app bar");
        QPointer<HealthDot> light = shell.appBar()->findChild<ConnectivityHealthCenter *>()->syncLight();
        if (light->isVisible() && light->isClickable()) {
            openAndCheck(c, &root, walk, here, QStringLiteral("App bar"), QStringLiteral("Sync light"), [light] {
                if (light)
                    QTest::mouseClick(light, Qt::LeftButton);
            });
        }
        for (QAbstractButton *button : shell.appBar()->findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            for (QMenu *menu : button->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                popUpMenu(&root, walk, here, QStringLiteral("App bar"), button, menu);
        }
    }

    //! What is wrong with the page as it shows now: it needs more width
    //! than the window gives it (what it lays out must fit in it), or its
    //! layout.
    static QStringList shownPageFaults(QWidget *page, const QString &here)
    {
        QStringList faults;
        const int least = page->minimumSizeHint().expandedTo(page->minimumSize()).width();
        if (least > page->width()) {
            faults.append(QStringLiteral("%1: the page needs %2 px of its %3: %4")
                              .arg(here)
                              .arg(least)
                              .arg(page->width())
                              .arg(TestSupport::widestMinimumChain(page, page->width())));
        }
        for (const QString &fault : TestSupport::layoutFaults(page))
            faults.append(QStringLiteral("%1: %2").arg(here, fault));
        return faults;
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
            const QStringList found = shownPageFaults(page, here);
            walk.faults.append(found);
            // A picture of what failed, to look at (the screens' own tests take the others).
            if (!found.isEmpty())
                TestSupport::saveScreenshot(&root, QStringLiteral("layout-fault-%1-%2x%3%4-%5").arg(page->objectName()).arg(size.width()).arg(size.height()).arg(drawer).arg(tab));
            // A panel the page shows on demand (its filters) holds the
            // same layout.
            for (QAbstractButton *toggle : page->findChildren<QAbstractButton *>()) {
                if (!PanelToggleNames.contains(toggle->objectName()) || !toggle->isVisible())
                    continue;
                toggle->click();
                settle(c);
                const QStringList panelFaults = shownPageFaults(page, QStringLiteral("%1, \"%2\" shown").arg(here, saidBy(toggle)));
                walk.faults.append(panelFaults);
                if (!panelFaults.isEmpty())
                    TestSupport::saveScreenshot(&root, QStringLiteral("layout-fault-%1-%2-%3").arg(page->objectName(), toggle->objectName()).arg(size.width()));
                toggle->click();
                settle(c);
            }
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

    // Every frame the sources open is declared where it is opened, under a
    // name the walk's list holds, once: a frame added later fails here until
    // declared and listed (and then the walks must reach it), and a listed
    // frame that is gone fails too. A kind of frame that is no dialog or menu
    // (a sheet's content, a picker) is one the list says what it is.
    void everyFrameIsDeclared()
    {
        const QString sources = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../src"));
        const TestSupport::FrameDeclarations read = TestSupport::readFrameDeclarations(sources);
        QVERIFY2(QFileInfo::exists(sources + QStringLiteral("/app/main.cpp")) && !read.declared.isEmpty(), qPrintable(QStringLiteral("the source tree was not read: ") + sources));
        QVERIFY2(read.faults.isEmpty(), qPrintable(QStringLiteral("frames opened undeclared:\n") + read.faults.join(QLatin1Char('\n'))));
        QStringList twice;
        for (auto it = read.declared.cbegin(); it != read.declared.cend(); ++it) {
            if (it.value().size() > 1)
                twice.append(QStringLiteral("%1 (%2)").arg(it.key(), it.value().join(QStringLiteral(", "))));
        }
        QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("frames declared in more places than one: %1").arg(twice.join(QStringLiteral("; ")))));
        QSet<QString> listed;
        for (const WalkFrame &frame : WalkFrames) {
            QVERIFY2(frame.roles != 0 || !frame.unwalked.isEmpty(), qPrintable(frame.id + QStringLiteral(": no walk reaches it, and the list says not why")));
            QVERIFY2(!listed.contains(frame.id), qPrintable(frame.id + QStringLiteral(": listed twice")));
            listed.insert(frame.id);
        }
        QVERIFY2(unlike(read.declared.keys(), listed).isEmpty(),
                 qPrintable(QStringLiteral("frames declared that the walk's list does not hold: %1").arg(unlike(read.declared.keys(), listed).join(QStringLiteral(", ")))));
        const QStringList declared = read.declared.keys();
        QVERIFY2(unlike(listed.values(), QSet<QString>(declared.cbegin(), declared.cend())).isEmpty(),
                 qPrintable(QStringLiteral("the walk's list holds frames the sources no longer declare: %1")
                                .arg(unlike(listed.values(), QSet<QString>(declared.cbegin(), declared.cend())).join(QStringLiteral(", ")))));
        QSet<QString> kinds;
        for (const auto &[classes, what] : FrameLikeClasses) {
            QVERIFY(!what.isEmpty());
            kinds.unite(QSet<QString>(classes.cbegin(), classes.cend()));
        }
        QVERIFY2(unlike(read.frameLikeClasses, kinds).isEmpty(),
                 qPrintable(QStringLiteral("classes named as frames that the list does not say what they are: %1").arg(unlike(read.frameLikeClasses, kinds).join(QStringLiteral(", ")))));
        QVERIFY2(unlike(kinds.values(), QSet<QString>(read.frameLikeClasses.cbegin(), read.frameLikeClasses.cend())).isEmpty(),
                 qPrintable(QStringLiteral("the list names classes the sources no longer hold: %1")
                                .arg(unlike(kinds.values(), QSet<QString>(read.frameLikeClasses.cbegin(), read.frameLikeClasses.cend())).join(QStringLiteral(", ")))));
    }

    // The reading of the sources on a small tree: it finds every kind of
    // opening made without its declaration, in order, and none of those
    // declared beside them, named by their callers, or only written in a
    // comment or a text.
    void frameDeclarationsAreReadAsWritten()
    {
        const QString fixture = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../check_fixtures/frame_declarations"));
        const TestSupport::FrameDeclarations read = TestSupport::readFrameDeclarations(fixture);
        const QStringList faults = {
            QStringLiteral("undeclared.cpp:12: ModalForm::open opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:20: BottomSheet::open opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:25: NotesDialog opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:31: QMenu opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:37: askNote opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:42: NotesChooser::pickNote opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:47: QMessageBox::question opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:52: Qt::Popup window opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:61: ModalForm::open opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:73: NotesDialog opens a frame it does not declare"),
            QStringLiteral("undeclared.cpp:66: a frame named by no literal"),
            QStringLiteral("undeclared.cpp:67: \"Notes Form\" is no frame name (area.frame)"),
        };
        QCOMPARE(read.faults.join(QLatin1Char('\n')), faults.join(QLatin1Char('\n')));
        QStringList declared = read.declared.keys();
        std::sort(declared.begin(), declared.end());
        const QStringList named = {QStringLiteral("notes.add"),  QStringLiteral("notes.ask"),  QStringLiteral("notes.edit"),  QStringLiteral("notes.far"),
                                   QStringLiteral("notes.first"), QStringLiteral("notes.menu"), QStringLiteral("notes.pick"), QStringLiteral("notes.shown"),
                                   QStringLiteral("notes.twice")};
        QCOMPARE(declared.join(QStringLiteral(", ")), named.join(QStringLiteral(", ")));
        QCOMPARE(read.declared.value(QStringLiteral("notes.twice")).size(), 2);
        QCOMPARE(read.frameLikeClasses, QStringList{QStringLiteral("NotesPopup")});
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

    // One function per walk, so that the class can run in parts side by side.
    void adminPagesHoldTheirLayout_data() { themeRows(); }
    void adminPagesHoldTheirLayout() { everyPageOf(AdminWalk); }
    void adminBackOfficeHoldsItsLayout_data() { themeRows(); }
    void adminBackOfficeHoldsItsLayout() { everyPageOf(BackOfficeWalk); }
    void managerPagesHoldTheirLayout_data() { themeRows(); }
    void managerPagesHoldTheirLayout() { everyPageOf(ManagerWalk); }
    void waiterPagesHoldTheirLayout_data() { themeRows(); }
    void waiterPagesHoldTheirLayout() { everyPageOf(WaiterWalk); }

private:
    static void themeRows()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"light", "dark"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void everyPageOf(WalkRole walkRole)
    {
        QFETCH(QString, theme);
        TestApp app(*m_backend);
        ProviderContainer &c = app.container();
        app.preferences().setString(QStringLiteral("theme_mode"), theme);
        const bool admin = walkRole == AdminWalk || walkRole == BackOfficeWalk;
        const QString role = walkRole == AdminWalk ? QStringLiteral("admin")
                             : walkRole == BackOfficeWalk ? QStringLiteral("admin's back office")
                             : walkRole == ManagerWalk ? QStringLiteral("manager") : QStringLiteral("waiter");
        app.signIn(admin ? demo::AdminEmail : walkRole == ManagerWalk ? demo::ManagerEmail : demo::WaiterEmail);
        if (admin) {
            auto branch = std::make_shared<Branch>();
            branch->id = m_backend->mainBranchId();
            branch->name = QStringLiteral("Main Branch");
            c.set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        }
        // A change the server refused for good: the app bar's Sync light
        // lists it for discarding.
        const User user = *c.read(authStateProvider);
        auto store = c.read(offlineOrderStoreProvider);
        const QString refused = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store->enqueueMutation(user.id, user.tenantId.value_or(0), m_backend->mainBranchId(), refused, QStringLiteral("POST"),
                               QStringLiteral("/ingredients"), QStringLiteral("ingredients"),
                               JsonMap{{QStringLiteral("name"), QStringLiteral("Saffron")}, {QStringLiteral("unit"), QStringLiteral("g")}});
        store->markBlocked(OfflineQueueKind::Mutations, refused, QStringLiteral("The name has already been taken."));
        c.invalidate(offlinePendingMutationCountProvider);
        // An order taken on this terminal while the network was out: its
        // number ("OFF-" and nine digits) is the longest an order shows.
        OrderData taken;
        taken.id = 999'999'998;
        taken.localUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        taken.isOffline = true;
        taken.status = QStringLiteral("Pending");
        taken.tableNumber = QStringLiteral("T9");
        taken.orderType = QStringLiteral("Dine-in");
        taken.createdAt = QDateTime::currentDateTime();
        OrderItemData line;
        line.id = -1'700'000'000'000'000;
        line.name = QStringLiteral("Paneer Tikka");
        line.quantity = 2;
        line.price = 220;
        line.lineSubtotal = 440;
        line.round = 1;
        taken.items = {line};
        taken.subtotal = 440;
        taken.taxAmount = 22;
        taken.totalPrice = 462;
        store->upsertLocalOrder(user.id, user.tenantId.value_or(0), m_backend->mainBranchId(), taken.id, *taken.localUuid,
                                QString::fromUtf8(Json::write(taken.toJson())), listKeysOf(taken));
        BrivantaApp root(c);
        root.resize(PageLayoutSizes.first());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // The window the user works in is the active one, as a desktop makes
        // it (what is shared opens over it).
        QApplication::setActiveWindow(&root);
        QVERIFY(QTest::qWaitForWindowActive(&root));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RoleShell *>(root.authWrapper()->currentPage()), 30000);
        auto *shell = qobject_cast<RoleShell *>(root.authWrapper()->currentPage());
        QCOMPARE(RoleShell::themeModeName(AppTheme::themeMode()), theme);
        QTRY_VERIFY(shell->appBar()->findChild<ConnectivityHealthCenter *>()->syncLight()->isClickable());

        LayoutWalk walk;
        int first = 0;
        int count = shell->pageStack()->count();
        if (admin) {
            const QList<DrawerItemData> entries = visibleDrawerItems(user);
            QCOMPARE(entries.size(), count);
            const auto backOffice = std::find_if(entries.cbegin(), entries.cend(), [](const DrawerItemData &entry) { return entry.section == BackOfficeSection; });
            QVERIFY(backOffice != entries.cend());
            (walkRole == AdminWalk ? count : first) = int(backOffice - entries.cbegin());
        }
        QVERIFY(count > first);
        for (int index = first; index < count; ++index) {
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
                    if (index == first && look == 0)
                        walkAppBar(c, root, *shell, walk, at);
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
        // button must still be checked, and so must every frame declared for
        // the role; a frame opened must carry its name, and one the list does
        // not hold for the role is added to it.
        QStringList missed;
        for (const WalkFrame &frame : WalkFrames) {
            if ((frame.roles & walkRole) && !walk.declared.contains(frame.id))
                missed.append(frame.id);
        }
        QStringList unlisted;
        for (const QString &id : std::as_const(walk.declared)) {
            if (std::none_of(WalkFrames.cbegin(), WalkFrames.cend(), [&id, walkRole](const WalkFrame &frame) { return (frame.roles & walkRole) && frame.id == id; }))
                unlisted.append(id);
        }
        std::sort(unlisted.begin(), unlisted.end());
        // Each frame went once with its page while a message showed.
        QStringList kept;
        for (const QString &name : std::as_const(walk.frames)) {
            if (!name.startsWith(QLatin1String("menu ")) && !walk.gone.contains(name))
                kept.append(name);
        }
        std::sort(kept.begin(), kept.end());
        QVERIFY2(walk.undeclared.isEmpty(), qPrintable(QStringLiteral("frames opened without a name (declareFrame where they are opened): %1").arg(walk.undeclared.join(QStringLiteral("; ")))));
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("the walk never opened %1; it opened: %2").arg(missed.join(QStringLiteral(", ")), walk.opened.join(QStringLiteral("; ")))));
        QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("the walk opened frames the list does not hold for the %1: %2").arg(role, unlisted.join(QStringLiteral(", ")))));
        QVERIFY2(kept.isEmpty(), qPrintable(QStringLiteral("frames never let go with their page: %1").arg(kept.join(QStringLiteral(", ")))));
    }
};

// CTest runs this class in 4 parts.
BRIVANTA_TEST_MAIN(TestPageLayouts)
#include "tst_page_layouts.moc"

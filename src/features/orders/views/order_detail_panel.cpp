/*
 * Shows one order in two forms: a panel whose action bar stays in view, and a sheet whose buttons
 * scroll with the order. Both watch the printer and the order's detail provider, and both end in
 * render(), which reads the provider afresh, lets showState() pick a message page or hand back the
 * order, and rebuilds the content only when the order or the printer state differs from what is on
 * screen. Click handlers hold copies of the order they were built with. Status changes, payments,
 * splits and transfers made from the panel invalidate the provider, so the new order arrives
 * through the same path.
 */
#include "features/orders/views/order_detail_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/printer/printer_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/models/order_status_rules.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/pos/providers/order_providers.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Builds the two fixed pages that showState() selects by number: 0 is the spinner, 1 is the
// message label, also handed back through `message`. The order of the addWidget() calls sets these
// numbers. Content is added behind them later, so it sits at index 2 and the fixed pages never
// move.
QStackedWidget *makeStateStack(QWidget *owner, QLabel **message)
{
    auto *stack = new QStackedWidget(owner);
    auto *loading = new QWidget(stack);
    auto *l = new QVBoxLayout(loading);
    l->addWidget(new ProgressSpinner(30, loading), 0, Qt::AlignCenter);
    stack->addWidget(loading);
    auto *text = new QLabel(stack);
    text->setObjectName(u"detailMessage"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    stack->addWidget(text);
    *message = text;
    return stack;
}

//! Shows the provider's state in the stack; answers the order when there is one.
std::optional<OrderData> showState(const AsyncValue<std::optional<OrderData>> &value, QStackedWidget *stack, QLabel *message, QString &state)
{
    // There are two optionals here: the outer one says whether the provider has an answer, the
    // inner one whether the order exists. An order that is present wins even while a reload runs
    // or after one failed, so it stays on screen. This branch leaves `state` untouched; the caller
    // sets it to "order".
    if (value.data && *value.data)
        return **value.data;
    // Without an answer, loading is tested before failure, so a retry after an error shows the
    // spinner and not the old error text.
    if (!value.data && value.loading) {
        state = u"loading"_s;
        stack->setCurrentIndex(0);
    } else if (!value.data) {
        state = u"error"_s;
        message->setText(OrderScreenTexts::errorPrefix + value.error);
        stack->setCurrentIndex(1);
    } else {
        // The provider did answer, but with an empty inner optional: the order was not found,
        // which is not a failed load.
        state = u"missing"_s;
        message->setText(OrderScreenTexts::notFound);
        stack->setCurrentIndex(1);
    }
    return std::nullopt;
}

// Swaps the content page and makes the new one current. `content` is a reference to the caller's
// member, so the member points to the new widget before the old one is destroyed.
void replaceContent(QStackedWidget *stack, QWidget *&content, QWidget *next)
{
    if (content) {
        // removeWidget() only takes the page out of the stack and does not delete it.
        // deleteLater() puts the destruction off to the event loop, so a rebuild started by a
        // click inside the old content does not destroy the button while its handler runs.
        stack->removeWidget(content);
        content->deleteLater();
    }
    content = next;
    stack->addWidget(content);
    stack->setCurrentWidget(content);
}

// The chip carries the caller's object name while its label is "chipText" in each chip, so a text
// is found by looking up the chip first and then the label inside it.
QWidget *infoChip(QChar glyph, const QString &text, const QString &name, QWidget *parent)
{
    auto *chip = new CardFrame(parent, 10);
    chip->setObjectName(name);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(4);
    row->addWidget(new GlyphLabel(glyph, 14, StatusTone::Muted, chip));
    auto *label = roleLabel(text, u"caption"_s, chip);
    label->setObjectName(u"chipText"_s);
    row->addWidget(label);
    return chip;
}

// Lists object names, not captions, and searches at any depth, so buttons in nested layouts or
// child widgets count too. A null bar gives an empty list.
QStringList buttonNames(const QWidget *bar)
{
    QStringList names;
    if (!bar)
        return names;
    for (ToneButton *b : bar->findChildren<ToneButton *>())
        names << b->objectName();
    return names;
}

// The parameters are taken by value because a coroutine copies them into its frame: the order,
// status and callback then outlive the button whose click started the change, even if a rebuild
// deletes it during the wait.
QCoro::Task<> panelStatusChange(ProviderContainer *container, QPointer<OrderDetailPanel> panel, OrderData order, QString status,
                                std::function<void()> onChanged)
{
    const bool applied = co_await changeStatusConfirmed(container, QPointer<QWidget>(panel.data()), order, status);
    // The panel can be destroyed while the confirmation is open, so the pointer is tested after
    // the wait. A change that was not applied, or a panel that is gone, ends here with no reload
    // and no callback.
    if (!applied || !panel)
        co_return;
    // Invalidating the detail provider is what brings the new status into the panel through its
    // watch; the history list has its own provider and needs its own refresh.
    container->invalidate(orderDetailProvider(order.id));
    container->notifier(orderHistoryProvider)->refresh();
    if (onChanged)
        onChanged();
}

} // namespace

// ---------------------------------------------------------------- panel

OrderDetailPanel::OrderDetailPanel(ProviderContainer &container, qint64 orderId, std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_orderId(orderId)
    , m_onChanged(std::move(onChanged))
{
    setObjectName(u"orderDetailPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = makeStateStack(this, &m_message);
    column->addWidget(m_stack);
    // An unchanged connection is ignored only while an order is shown. In the loading, error and
    // missing states each printer update runs render() again, which then just picks the message
    // page.
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) {
        if (state.isConnected == m_printerConnected && m_state == u"order")
            return;
        m_printerConnected = state.isConnected;
        render();
    });
    // The value passed in is ignored, since render() reads the provider itself; printer and order
    // updates can therefore share one path.
    container.watch(orderDetailProvider(orderId), this, [this](const AsyncValue<std::optional<OrderData>> &) { render(); });
}

QString OrderDetailPanel::messageText() const
{
    // Index 1 is the message page, so the text of an earlier error is not reported while the
    // spinner or an order is showing.
    return m_stack->currentIndex() == 1 ? m_message->text() : QString();
}

QStringList OrderDetailPanel::actionNames() const
{
    // m_bar is set by buildContent() and is not cleared when a message page takes over, so the
    // names then still describe the last order built.
    return buttonNames(m_bar);
}

ToneButton *OrderDetailPanel::action(const QString &name) const
{
    return m_bar ? m_bar->findChild<ToneButton *>(name) : nullptr;
}

void OrderDetailPanel::render()
{
    // The order on screen must be copied before showState() runs, because that call can change
    // m_state and its result overwrites m_order. After a message page the copy is empty, so the
    // next order is always built anew.
    const std::optional<OrderData> shown = m_state == u"order" ? m_order : std::nullopt;
    m_order = showState(m_container.read(orderDetailProvider(m_orderId)), m_stack, m_message, m_state);
    if (!m_order)
        return;
    // Set only after showState() has returned an order, as that function names the other three
    // states but not this one.
    m_state = u"order"_s;
    // A reload that brings the order as shown (the copy of an earlier visit
    // shows first) keeps the content: building it again is the panel's cost.
    if (m_content && m_stack->currentWidget() == m_content && shown == m_order && m_contentPrinterConnected == m_printerConnected)
        return;
    // Records which printer state the content is built for. If the printer then connects,
    // m_printerConnected becomes true while this is still false, the check above fails, and the
    // rebuild drops the connect shortcut.
    m_contentPrinterConnected = m_printerConnected;
    replaceContent(m_stack, m_content, buildContent(*m_order));
}

// The callback for the payment, split and transfer sheets. It reloads both the order and the
// history list, but does not call m_onChanged; only status changes do.
void OrderDetailPanel::refreshAfterSheet()
{
    m_container.invalidate(orderDetailProvider(m_orderId));
    m_container.notifier(orderHistoryProvider)->refresh();
}

// Builds the whole page and sets m_bar along the way, but leaves it to replaceContent() to put the
// page in the stack. Everything below is a child of `content`, so deleting that one widget removes
// it all, click connections included.
QWidget *OrderDetailPanel::buildContent(const OrderData &order)
{
    auto *content = new QWidget(m_stack);
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = makeOrderScroll(content);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = roleLabel(OrderScreenTexts::orderPrefix + order.displayId(), u"title"_s, body);
    title->setObjectName(u"detailTitle"_s);
    header->addWidget(title, 1);
    header->addWidget(makePillRow(order, body));
    column->addLayout(header);

    // The chips wrap: with "Pending sync" they can be wider than the panel.
    auto *chipRow = new QWidget(body);
    auto *chips = new FlowLayout(chipRow);
    // An order without a table number is labelled as takeaway here, whatever its order type says;
    // the type has its own chip.
    chips->addWidget(infoChip(OrderGlyphs::table,
                              order.tableNumber ? OrderScreenTexts::tablePrefix + *order.tableNumber : OrderScreenTexts::takeaway,
                              u"tableChip"_s, body));
    // With AP in the format, hh counts in twelve hours: an order made at 14:05 shows "02:05 PM".
    chips->addWidget(infoChip(OrderGlyphs::pending, order.createdAt.toString(u"hh:mm AP"_s), u"timeChip"_s, body));
    chips->addWidget(infoChip(OrderGlyphs::served, order.orderType.value_or(OrderScreenTexts::dineIn), u"typeChip"_s, body));
    // Counts the entries in the order's item list.
    chips->addWidget(infoChip(OrderGlyphs::list, QString::number(order.items.size()) + OrderScreenTexts::items, u"itemsChip"_s, body));
    if (order.isOffline)
        chips->addWidget(infoChip(OrderGlyphs::offline, OrderScreenTexts::pendingSync, u"pendingSyncChip"_s, body));
    column->addWidget(chipRow);

    column->addWidget(roleLabel(OrderScreenTexts::itemsHeading, u"heading"_s, body));
    addOrderItemSections(column, order.items, 0, body);
    auto *divider = new QWidget(body);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    addOrderSummary(column, order, body);
    ProviderContainer *container = &m_container;
    const int guests = int(order.billSplits.size());
    // The index is zero-based and the printed guest number starts at one: with three splits, i = 0
    // prints guest 1 of 3 and i = 2 prints guest 3 of 3. The order is captured by value, so at(i)
    // reads the same list the cards were built from.
    addSplitCards(column, order, body, [container, order, guests](int i) {
        printGuestShare(*container, order, order.billSplits.at(i), i + 1, guests);
    });
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    // The action bar.
    auto *bar = new CardFrame(content, 0);
    bar->setObjectName(u"detailActions"_s);
    m_bar = bar;
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(12, 10, 12, 10);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Permissions are read once per build and are not watched, so a change of user rights alone
    // does not redraw the bar.
    const OrderPermissions permissions = OrderPermissions::of(m_container.read(authStateProvider));
    const OrderActions actions = panelActions(order, permissions);
    QPointer<OrderDetailPanel> self(this);
    const std::function<void()> onChanged = m_onChanged;
    // The button exists only when there is a next status, and takes its glyph and tone from that
    // status and not from the current one.
    if (actions.nextStatus) {
        const QString next = *actions.nextStatus;
        const OrderStatusKind kind = statusKindOf(next);
        auto *b = iconButton(statusGlyph(kind), statusTone(kind), true, u"nextStatus"_s, bar);
        b->setToolTip(next);
        connect(b, &QPushButton::clicked, this, [container, self, order, next, onChanged] {
            runLogged(u"Update Order Status"_s, panelStatusChange(container, self, order, next, onChanged));
        });
        row->addWidget(b);
    }
    if (actions.cancel) {
        auto *b = iconButton(OrderGlyphs::cancelled, StatusTone::Danger, false, u"cancelOrder"_s, bar);
        b->setToolTip(OrderActionTips::cancel);
        connect(b, &QPushButton::clicked, this, [container, self, order, onChanged] {
            runLogged(u"Update Order Status"_s, panelStatusChange(container, self, order, OrderStatusTexts::cancelled, onChanged));
        });
        row->addWidget(b);
    }
    if (actions.edit) {
        auto *b = iconButton(OrderGlyphs::edit, StatusTone::Accent, false, u"editOrder"_s, bar);
        b->setToolTip(OrderActionTips::edit);
        connect(b, &QPushButton::clicked, this, [this, container, order] {
            // Checked again at the click because the button may have been built under earlier
            // permissions. A refusal shows a message and leaves the cart alone.
            if (!OrderPermissions::of(container->read(authStateProvider)).edit) {
                SnackBar::show(this, OrderPermissionTexts::noEdit, SnackKind::Failure);
                return;
            }
            runLogged(u"Edit Order"_s, loadOrderIntoCart(container, order));
        });
        row->addWidget(b);
    }
    if (actions.pay) {
        auto *b = iconButton(OrderGlyphs::payment, StatusTone::Success, true, u"recordPayment"_s, bar);
        b->setToolTip(OrderActionTips::pay);
        // The sheet's callback may run after the panel is gone, so it holds a QPointer and does
        // nothing once that is null.
        connect(b, &QPushButton::clicked, this, [this, order] { openPaymentSheet(m_container, this, order, [self = QPointer(this)] {
                                                    if (self)
                                                        self->refreshAfterSheet();
                                                }, 540); });
        row->addWidget(b);
    }
    if (actions.split) {
        auto *b = iconButton(OrderGlyphs::split, StatusTone::Accent, false, u"splitBill"_s, bar);
        b->setToolTip(OrderActionTips::split);
        connect(b, &QPushButton::clicked, this, [this, order] { openSplitSheet(m_container, this, order, [self = QPointer(this)] {
                                                    if (self)
                                                        self->refreshAfterSheet();
                                                }, 420); });
        row->addWidget(b);
    }
    // Both print buttons are added without a condition, even with no printer connected; the sheet
    // below offers them only while one is.
    auto *printBill = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"printBill"_s, bar);
    printBill->setToolTip(OrderActionTips::printBill);
    connect(printBill, &QPushButton::clicked, this, [container, order] { printOrderBill(*container, order); });
    row->addWidget(printBill);
    auto *printKot = iconButton(OrderGlyphs::preparing, StatusTone::Warning, false, u"printKot"_s, bar);
    printKot->setToolTip(OrderActionTips::printKot);
    connect(printKot, &QPushButton::clicked, this, [container, order] { printOrderKitchenTicket(*container, order); });
    row->addWidget(printKot);
    if (actions.transfer) {
        auto *b = iconButton(OrderGlyphs::transfer, StatusTone::Purple, false, u"transferOrder"_s, bar);
        b->setToolTip(OrderActionTips::transfer);
        connect(b, &QPushButton::clicked, this, [this, container, order] {
            QPointer<OrderDetailPanel> panel(this);
            runLogged(u"Transfer Order"_s, openTransferSheet(container, QPointer<QWidget>(this), order, [panel] {
                          if (panel)
                              panel->refreshAfterSheet();
                      }, 420));
        });
        row->addWidget(b);
    }
    barColumn->addLayout(row);
    // Sits inside the bar under the action row, so actionNames() and action() find it like the
    // other buttons.
    if (!m_printerConnected) {
        auto *shortcut = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"connectPrinter"_s, bar, 30);
        shortcut->setToolTip(OrderScreenTexts::connectPrinter);
        shortcut->setFixedWidth(40);
        connect(shortcut, &QPushButton::clicked, this, [container] { openPrinterSettings(*container); });
        barColumn->addWidget(shortcut, 0, Qt::AlignHCenter);
    }
    // Added outside the scroll area, so the bar stays visible while a long order scrolls.
    outer->addWidget(bar);
    return content;
}

// ---------------------------------------------------------------- sheet

OrderDetailSheet::OrderDetailSheet(ProviderContainer &container, qint64 orderId, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_orderId(orderId)
{
    setObjectName(u"orderDetailSheet"_s);
    setMaximumHeight(800);
    // The edit right is read once, when the sheet is created, and serves every later rebuild of
    // its buttons.
    m_canEdit = OrderPermissions::of(container.read(authStateProvider)).edit;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 12);
    auto *header = new QHBoxLayout;
    header->addWidget(roleLabel(u"Order Details"_s, u"title"_s, this), 1);
    auto *close = iconButton(OrderGlyphs::clear, StatusTone::Muted, false, u"closeDetails"_s, this, 34);
    close->setFixedWidth(40);
    close->setToolTip(OrderActionTips::close);
    connect(close, &QPushButton::clicked, this, &OrderDetailSheet::closeRequested);
    header->addWidget(close);
    column->addLayout(header);
    m_stack = makeStateStack(this, &m_message);
    column->addWidget(m_stack, 1);
    // The test is for existing content and not for the state name used by the panel, so until a
    // first order has been built each printer update calls render().
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) {
        // The printer's state is read every few seconds: only a change of
        // what the sheet offers rebuilds it.
        if (state.isConnected == m_printerConnected && m_content)
            return;
        m_printerConnected = state.isConnected;
        render();
    });
    container.watch(orderDetailProvider(orderId), this, [this](const AsyncValue<std::optional<OrderData>> &) { render(); });
}

QStringList OrderDetailSheet::actionNames() const
{
    // The row is looked up by name in the current content on each call, so no pointer to it has to
    // be kept across rebuilds. Before the first build the result is an empty list.
    QWidget *row = m_content ? m_content->findChild<QWidget *>(u"sheetActions"_s) : nullptr;
    return buttonNames(row);
}

ToneButton *OrderDetailSheet::action(const QString &name) const
{
    QWidget *row = m_content ? m_content->findChild<QWidget *>(u"sheetActions"_s) : nullptr;
    return row ? row->findChild<ToneButton *>(name) : nullptr;
}

// Finds a row by its object name, so "Status" looks for "summary_Status" and then for the "value"
// label inside it. The label must match the row's exactly; an unknown one gives an empty string.
QString OrderDetailSheet::rowValue(const QString &label) const
{
    if (!m_content)
        return QString();
    QWidget *row = m_content->findChild<QWidget *>(u"summary_"_s + label);
    QLabel *value = row ? row->findChild<QLabel *>(u"value"_s) : nullptr;
    return value ? value->text() : QString();
}

void OrderDetailSheet::render()
{
    // `found` is a local copy, and m_shown keeps the last order built even while a message page is
    // up. When the same order returns, the current-widget test below fails and the content is
    // built again.
    const std::optional<OrderData> found = showState(m_container.read(orderDetailProvider(m_orderId)), m_stack, m_message, m_state);
    if (!found)
        return;
    m_state = u"order"_s;
    // The order as shown, for the printer state shown: the content stays,
    // and with it the scroll position and a tap under way.
    if (m_content && m_stack->currentWidget() == m_content && m_shown == found && m_contentPrinterConnected == m_printerConnected)
        return;
    m_shown = found;
    m_contentPrinterConnected = m_printerConnected;
    const OrderData order = *found;
    QScrollArea *scroll = makeOrderScroll(m_stack);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 8);
    column->addWidget(makeSummaryRow(u"Status"_s, order.status.toUpper(), body));
    // The payment row appears only while something is left to settle, so rowValue() on "Payment"
    // is empty for a fully paid order.
    if (!isPaymentComplete(order))
        column->addWidget(makeSummaryRow(u"Payment"_s, paymentStatusLabel(order), body));
    column->addWidget(makeSummaryRow(u"Table"_s, order.tableNumber.value_or(u"N/A"_s), body));
    column->addWidget(makeSummaryRow(u"Order Type"_s, order.orderType.value_or(OrderScreenTexts::dineIn), body));
    column->addWidget(makeSummaryRow(u"Time"_s, order.createdAt.toString(u"hh:mm AP"_s), body));
    column->addWidget(roleLabel(OrderScreenTexts::itemsHeading, u"heading"_s, body));
    addOrderItemSections(column, order.items, 12, body);
    auto *divider = new QWidget(body);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    addOrderSummary(column, order, body);
    ProviderContainer *container = &m_container;
    const int guests = int(order.billSplits.size());
    // Stays an empty function without a printer. It is decided at build time, which is why a
    // printer change has to rebuild the content.
    std::function<void(int)> printSplit;
    if (m_printerConnected)
        printSplit = [container, order, guests](int i) { printGuestShare(*container, order, order.billSplits.at(i), i + 1, guests); };
    addSplitCards(column, order, body, printSplit);

    auto *actionsRow = new QWidget(body);
    actionsRow->setObjectName(u"sheetActions"_s);
    auto *row = new QHBoxLayout(actionsRow);
    row->setContentsMargins(0, 12, 0, 0);
    // Only the edit right is passed on; the other permissions keep their default values, so they
    // do not reflect the signed-in user here.
    const OrderActions actions = sheetActions(order, OrderPermissions{.edit = m_canEdit});
    QPointer<OrderDetailSheet> self(this);
    if (actions.edit) {
        auto *b = iconButton(OrderGlyphs::edit, StatusTone::Accent, false, u"editOrder"_s, actionsRow, 48);
        b->setToolTip(OrderActionTips::edit);
        connect(b, &QPushButton::clicked, this, [container, self, order] {
            // The inner lambda captures nothing and takes its data as parameters. It is a
            // temporary that is gone after the first suspension, so captures would dangle, while
            // parameters are copied into the coroutine frame.
            runLogged(u"Edit Order"_s, [](ProviderContainer *c, QPointer<OrderDetailSheet> sheet, OrderData o) -> QCoro::Task<> {
                co_await loadOrderIntoCart(c, o);
                // Asks to close only after the order has been loaded into the cart, and only if
                // the sheet still exists by then.
                if (sheet)
                    Q_EMIT sheet->closeRequested();
            }(container, self, order));
        });
        row->addWidget(b);
    }
    if (actions.pay) {
        auto *b = iconButton(OrderGlyphs::payment, StatusTone::Success, true, u"recordPayment"_s, actionsRow, 48);
        b->setToolTip(OrderActionTips::pay);
        connect(b, &QPushButton::clicked, this, [this, container, order] {
            // The window is fetched before the close request, because the sheet may not outlast
            // it. The payment sheet opens on the window for the same reason, and its callback is
            // empty as there is no view left here to refresh.
            QPointer<QWidget> window(this->window());
            Q_EMIT closeRequested();
            if (window)
                openPaymentSheet(*container, window, order, [] {}, std::nullopt);
        });
        row->addWidget(b);
    }
    if (m_printerConnected) {
        auto *bill = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"printBill"_s, actionsRow, 48);
        bill->setToolTip(OrderActionTips::printBill);
        connect(bill, &QPushButton::clicked, this, [container, order] { printOrderBill(*container, order); });
        row->addWidget(bill);
        auto *kot = iconButton(OrderGlyphs::preparing, StatusTone::Warning, false, u"printKot"_s, actionsRow, 48);
        kot->setToolTip(OrderActionTips::printKot);
        connect(kot, &QPushButton::clicked, this, [container, order] { printOrderKitchenTicket(*container, order); });
        row->addWidget(kot);
    } else {
        auto *shortcut = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"connectPrinter"_s, actionsRow, 48);
        shortcut->setToolTip(OrderScreenTexts::connectPrinter);
        connect(shortcut, &QPushButton::clicked, this, [this, container] {
            // The sheet closes only if openPrinterSettings() returns true; otherwise the order
            // stays open.
            if (openPrinterSettings(*container))
                Q_EMIT closeRequested();
        });
        row->addWidget(shortcut);
    }
    // Added to the scrolled body, so these buttons come after the order's last section and scroll
    // with it.
    column->addWidget(actionsRow);
    column->addStretch(1);
    // The scroll area itself is the content page. It goes into the stack only when complete, and
    // the previous page stays current until then.
    replaceContent(m_stack, m_content, scroll);
}

} // namespace brivanta

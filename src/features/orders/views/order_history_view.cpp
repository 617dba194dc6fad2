/*
 * Shows the order history as a filterable list that pages in while scrolling: painted tiles beside
 * a detail pane on wide windows, cards with action buttons on narrow ones. The list's data lives
 * in orderHistoryProvider: the controls call its notifier, the new state comes back through the
 * watch set up in the constructor, and render() draws header and list from it. A tap on a tile
 * fills the right pane, a tap on a card opens a sheet. Cards just emit signals; the view runs the
 * status change, payment or transfer behind them. Drawing waits for two flags: m_built, set as the
 * constructor ends, and m_sized, set by the first resize, which also settles the choice between
 * cards and tiles.
 */
#include "features/orders/views/order_history_view.h"

#include "shared/widgets/elided_label.h"

#include <QGraphicsOpacityEffect>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/network/api_exception.h"
#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/views/order_detail_panel.h"
#include "features/orders/views/order_tile_list.h"
#include "features/orders/views/order_view_widgets.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/elided_label.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Distance from the end of the scroll bar's range at which onScroll() asks for the next page: with
// a maximum of 1000, from 800 on.
constexpr int pagingMargin = 200;

// Pairs of chip label and filter value, where no value means no filter. The label also ends up in
// the chip's object name, and renderHeader() reads it back to compare it with the active filter,
// so apart from "All" the label and the value must stay the same text.
const QList<QPair<QString, std::optional<QString>>> &statusChips()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<QPair<QString, std::optional<QString>>> chips{
        {u"All"_s, std::nullopt},
        {OrderStatusTexts::pending, OrderStatusTexts::pending},
        {OrderStatusTexts::preparing, OrderStatusTexts::preparing},
        {OrderStatusTexts::served, OrderStatusTexts::served},
        {OrderStatusTexts::completed, OrderStatusTexts::completed},
        {OrderStatusTexts::cancelled, OrderStatusTexts::cancelled}};
    return chips;
}

// The payment counterpart of statusChips(). Its "All" label is the same text, so the two chips are
// told apart by the prefix of their object names.
const QList<QPair<QString, std::optional<QString>>> &paymentChips()
{
    static const QList<QPair<QString, std::optional<QString>>> chips{
        {u"All"_s, std::nullopt}, {OrderStatusTexts::paid, OrderStatusTexts::paid}, {OrderStatusTexts::unpaid, OrderStatusTexts::unpaid}};
    return chips;
}

QWidget *tableCircle(const OrderData &order, int size, QWidget *parent)
{
    // An empty table number counts as no table here, so the circle shows the takeaway glyph
    // instead of staying blank.
    const bool table = order.tableNumber.has_value() && !order.tableNumber->isEmpty();
    auto *circle = new ToneChip(table ? *order.tableNumber : QString(OrderGlyphs::takeaway), table ? StatusTone::Accent : StatusTone::Muted, parent);
    circle->setObjectName(u"tableCircle"_s);
    // Both sizes follow the circle by integer division: a circle of 44 gives digits of size 14 and
    // a glyph of size 22.
    circle->setFont(table ? AppTheme::font(size / 3, QFont::Bold) : AppTheme::iconFont(size / 2));
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(size, size);
    return circle;
}

QWidget *titleLine(const OrderData &order, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // An order taken offline has the longest number ("OFF-" and nine
    // digits): on a narrow card it is cut with an ellipsis.
    auto *title = new ElidedLabel(OrderScreenTexts::orderPrefix + order.displayId(), row);
    AppTheme::setTextRole(title, u"subtitle"_s);
    title->setObjectName(u"orderTitle"_s);
    // Sets how far the layout may squeeze the title, which otherwise takes whatever width the
    // split mark leaves.
    title->setMinimumWidth(40);
    layout->addWidget(title, 1);
    if (!order.billSplits.isEmpty()) {
        auto *split = new GlyphLabel(OrderGlyphs::split, 14, StatusTone::Warning, row);
        split->setObjectName(u"splitMark"_s);
        layout->addWidget(split);
    }
    return row;
}

QString itemsText(const ListedOrder &order)
{
    return QString::number(order.lineCount()) + OrderScreenTexts::items;
}

//! The order with its lines, read now, for an action that needs them (the
//! payment, and the split by items it leads to); none when they do not read:
//! the action is not taken, and the window says which order it was. Actions
//! on the order itself (its status, its table) take its heading instead.
std::optional<OrderData> historyWholeOrder(const ListedOrder &order, QWidget *page)
{
    try {
        // Reading the lines can throw, and the callers run inside signal handlers, so the
        // JsonError is caught here and turned into an empty result. Other exceptions still pass
        // through.
        return order.whole();
    } catch (const JsonError &error) {
        // The heading carries the order's number without its lines, so the message can name the
        // order even when the lines are unreadable.
        const QString shown = order.heading().displayId();
        qDebug().noquote() << u"Order %1 Error: %2"_s.arg(shown, error.message());
        SnackBar::show(page, OrderScreenTexts::unreadableLines(shown), SnackKind::Failure);
        return std::nullopt;
    }
}

//! A glyph over a title and a hint, centred: the empty list, and the detail
//! side before an order is chosen.
QWidget *historyNotice(QWidget *parent, const QString &name, int glyphSize, const QString &title, const QString &hint, int stretchBelow)
{
    auto *notice = new QWidget(parent);
    notice->setObjectName(name);
    auto *layout = new QVBoxLayout(notice);
    layout->addStretch(1);
    layout->addWidget(new GlyphLabel(OrderGlyphs::empty, glyphSize, StatusTone::Muted, notice), 0, Qt::AlignCenter);
    layout->addWidget(roleLabel(title, u"title"_s, notice), 0, Qt::AlignCenter);
    layout->addWidget(roleLabel(hint, u"secondary"_s, notice), 0, Qt::AlignCenter);
    // The space above has stretch 1. A value of 1 here puts the group in the middle; 2 shares the
    // spare height one to two, so the group sits above the middle.
    layout->addStretch(stretchBelow);
    return notice;
}

// Fades a new entry in with a delay that grows with its position, so neighbours appear one after
// another. The widget is made transparent at once; otherwise it would flash at full opacity before
// its turn.
void historyFadeIn(QWidget *widget, int position)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    QPointer<QWidget> target(widget);
    // The delay starts over after ten entries: position 3 waits three steps and position 12 waits
    // two, so entries far down a long list do not stay invisible for long. The widget is the
    // timer's context, so nothing fires once it is destroyed.
    QTimer::singleShot((position % 10) * OrderEntrance::stepMs, widget, [target] {
        if (!target)
            return;
        auto *fade = new QPropertyAnimation(target->graphicsEffect(), "opacity", target);
        fade->setDuration(OrderEntrance::durationMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Taking the effect off deletes it and lets the widget paint directly again; left in
        // place, it would keep sending the finished card through an off-screen buffer at full
        // opacity.
        QObject::connect(fade, &QPropertyAnimation::finished, target, [target] {
            if (target)
                target->setGraphicsEffect(nullptr);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace

// ---------------------------------------------------------------- card

OrderCard::OrderCard(const ListedOrder &listed, const OrderActions &actions, QWidget *parent)
    : CardFrame(parent, 16)
    , m_order(listed.heading())
{
    // Refers to the card's own copy of the heading, not to the constructor argument, which need
    // not outlive this call.
    const OrderData &order = m_order;
    // OrderHistoryView::card() finds a card by this name, so the prefix and the id format must
    // match there.
    setObjectName(u"orderCard_"_s + QString::number(order.id));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(tableCircle(order, 44, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(titleLine(order, this));
    auto *time = roleLabel(order.createdAt.toString(u"MMM dd, hh:mm AP"_s), u"caption"_s, this);
    time->setObjectName(u"orderTime"_s);
    titles->addWidget(time);
    header->addLayout(titles, 1);
    header->addWidget(makePillRow(order, this), 0, Qt::AlignTop);
    column->addLayout(header);
    auto *divider = new QWidget(this);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto *info = new QHBoxLayout;
    auto *badge = new CardFrame(this, 8);
    badge->setObjectName(u"tableBadge"_s);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(6, 3, 8, 3);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(new GlyphLabel(OrderGlyphs::table, 14, StatusTone::Muted, badge));
    auto *badgeText = roleLabel(order.tableNumber ? OrderScreenTexts::tablePrefix + *order.tableNumber : OrderScreenTexts::takeaway,
                                u"caption"_s, badge);
    badgeText->setObjectName(u"tableBadgeText"_s);
    badgeRow->addWidget(badgeText);
    info->addWidget(badge);
    auto *count = roleLabel(itemsText(listed), u"caption"_s, this);
    count->setObjectName(u"itemCount"_s);
    info->addWidget(count);
    info->addStretch(1);
    auto *total = new ToneLabel(formatRupees(order.totalPrice), StatusTone::Accent, this);
    total->setObjectName(u"orderTotal"_s);
    total->setFont(AppTheme::font(18, QFont::Bold));
    info->addWidget(total);
    column->addLayout(info);

    // The permitted actions decide which buttons exist. The buttons emit signals and change
    // nothing themselves; buildEntry() connects those signals to the work.
    auto *actionsRow = new QWidget(this);
    actionsRow->setObjectName(u"cardActions"_s);
    auto *row = new QHBoxLayout(actionsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The status buttons share one block with stretch 2, against 1 for payment and for transfer.
    // With all three present the row divides 2:1:1, and next status and cancel halve their part
    // between them.
    if (actions.statusBlock) {
        auto *block = new QWidget(actionsRow);
        block->setObjectName(u"statusBlock"_s);
        auto *blockRow = new QHBoxLayout(block);
        blockRow->setContentsMargins(0, 0, 0, 0);
        blockRow->setSpacing(8);
        if (actions.nextStatus) {
            // Copied out of the optional because the click handler runs long after this
            // constructor and its arguments are gone.
            const QString next = *actions.nextStatus;
            const OrderStatusKind kind = statusKindOf(next);
            auto *b = iconButton(statusGlyph(kind), statusTone(kind), true, u"nextStatus"_s, block);
            b->setToolTip(next);
            connect(b, &QPushButton::clicked, this, [this, next] { Q_EMIT statusRequested(next); });
            blockRow->addWidget(b, 1);
        }
        if (actions.cancel) {
            auto *b = iconButton(OrderGlyphs::cancelled, StatusTone::Danger, false, u"cancelOrder"_s, block);
            b->setToolTip(OrderActionTips::cancel);
            // Cancelling is requested as an ordinary status change, so it takes the same path
            // through handleStatusChange() as the next status does.
            connect(b, &QPushButton::clicked, this, [this] { Q_EMIT statusRequested(OrderStatusTexts::cancelled); });
            blockRow->addWidget(b, 1);
        }
        row->addWidget(block, 2);
    }
    if (actions.pay) {
        auto *b = iconButton(OrderGlyphs::payment, StatusTone::Success, true, u"payOrder"_s, actionsRow);
        b->setToolTip(OrderActionTips::pay);
        connect(b, &QPushButton::clicked, this, &OrderCard::payRequested);
        row->addWidget(b, 1);
    }
    if (actions.transfer) {
        auto *b = iconButton(OrderGlyphs::transfer, StatusTone::Purple, false, u"transferOrder"_s, actionsRow);
        b->setToolTip(OrderActionTips::transfer);
        connect(b, &QPushButton::clicked, this, &OrderCard::transferRequested);
        row->addWidget(b, 1);
    }
    // A row without buttons stays out of the layout, so the card gets no empty gap below its
    // total. It is still a child of the card, so it must be hidden or it would show outside the
    // layout's control.
    if (row->count() > 0)
        column->addWidget(actionsRow);
    else
        actionsRow->hide();
}

QStringList OrderCard::actionNames() const
{
    QStringList names;
    // The search goes through nested children, so it also finds the two buttons inside the status
    // block.
    for (ToneButton *b : findChildren<ToneButton *>())
        names << b->objectName();
    return names;
}

ToneButton *OrderCard::action(const QString &name) const
{
    // Null when the card was built without that action, so callers must check the result.
    return findChild<ToneButton *>(name);
}

// Opens the order on release, and only while the pointer is still inside the card: pressing and
// then dragging off cancels the tap. The action buttons handle their own clicks, so using one does
// not open the order as well.
void OrderCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened(m_order.id);
}

// ---------------------------------------------------------------- screen

OrderHistoryView::OrderHistoryView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    // The list's first page is asked for before anything is built: the
    // backend works on it while the page is built, laid out and painted.
    container.read(orderHistoryProvider);
    setObjectName(u"orderHistoryView"_s);
    // Lets the page itself take keyboard focus, which keyPressEvent() needs to receive F5.
    setFocusPolicy(Qt::StrongFocus);
    // The shell decides the page's width; the chip strip scrolls and the
    // cards wrap, so the page never widens a narrow window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_left = new QWidget(this);
    auto *left = new QVBoxLayout(m_left);
    left->setContentsMargins(12, 12, 12, 0);
    left->setSpacing(8);
    // Filter header, first row.
    auto *first = new QHBoxLayout;
    auto *searchBox = new CardFrame(m_left, 14);
    searchBox->setFixedHeight(48);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 6, 0);
    searchRow->addWidget(new GlyphLabel(OrderGlyphs::search, 20, StatusTone::Muted, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(u"orderSearch"_s);
    m_search->setPlaceholderText(OrderHistoryTexts::searchHint);
    m_search->setFrame(false);
    searchRow->addWidget(m_search, 1);
    m_clear = iconButton(OrderGlyphs::clear, StatusTone::Muted, false, u"clearSearch"_s, searchBox, 30);
    m_clear->setFixedWidth(32);
    searchRow->addWidget(m_clear);
    first->addWidget(searchBox, 1);
    m_dateButton = new ToneButton(QString(), StatusTone::Accent, ToneButton::Look::Tinted, m_left);
    m_dateButton->setGlyph(OrderGlyphs::calendar);
    m_dateButton->setObjectName(u"dateRange"_s);
    m_dateButton->setFixedHeight(48);
    first->addWidget(m_dateButton);
    auto *reload = iconButton(u'\xE5D5', StatusTone::Muted, false, u"refreshOrders"_s, m_left, 48);
    reload->setFixedWidth(48);
    reload->setToolTip(OrderActionTips::refresh);
    first->addWidget(reload);
    left->addLayout(first);
    // The search is sent on Return, not while typing, so a half-typed term does not start a
    // request.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_container.notifier(orderHistoryProvider)->updateSearch(m_search->text()); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        // Clearing the field does not emit returnPressed, so the empty search has to be sent
        // separately or the old term would stay in force.
        m_container.notifier(orderHistoryProvider)->updateSearch(QString());
    });
    connect(m_dateButton, &QPushButton::clicked, this, &OrderHistoryView::showDateRangePicker);
    connect(reload, &QPushButton::clicked, this, [this] { runLogged(u"Fetch Orders"_s, refresh()); });

    // Second row: the chips. They wrap onto a second line where the row is
    // too narrow for all of them, so every chip is in sight at any width
    // (no scroll bar to lie over them).
    auto *chips = new QWidget(m_left);
    chips->setObjectName(u"filterChips"_s);
    auto *chipRow = new FlowLayout(chips, 6, 6);
    chipRow->setContentsMargins(0, 4, 0, 4);
    for (const auto &[label, value] : statusChips()) {
        auto *chip = new ToneButton(label, StatusTone::Accent, ToneButton::Look::Outlined, chips);
        // The prefix does two jobs: it keeps the two "All" chips apart and tells renderHeader()
        // which filter the chip belongs to. That code cuts it off by a fixed length, so changing
        // it here means changing it there.
        chip->setObjectName(u"status_"_s + label);
        chip->setFixedHeight(34);
        const std::optional<QString> v = value;
        connect(chip, &QPushButton::clicked, this, [this, v] { m_container.notifier(orderHistoryProvider)->updateStatusFilter(v); });
        chipRow->addWidget(chip);
        // Both groups of chips go into one list, which renderHeader() and chip() walk.
        m_chips << chip;
    }
    chipRow->addWidget(roleLabel(OrderHistoryTexts::paymentCaption, u"caption"_s, chips));
    for (const auto &[label, value] : paymentChips()) {
        auto *chip = new ToneButton(label, StatusTone::Accent, ToneButton::Look::Outlined, chips);
        chip->setObjectName(u"payment_"_s + label);
        chip->setFixedHeight(34);
        const std::optional<QString> v = value;
        connect(chip, &QPushButton::clicked, this, [this, v] { m_container.notifier(orderHistoryProvider)->updatePaymentStatusFilter(v); });
        chipRow->addWidget(chip);
        m_chips << chip;
    }
    left->addWidget(chips);

    // The list and its spinner. The empty state and the narrow list of cards
    // are built when first shown: a page opens on its spinner, and most open
    // on one of the two lists only.
    m_listStack = new QStackedWidget(m_left);
    m_loading = new QWidget(m_listStack);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new ProgressSpinner(32, m_loading), 0, Qt::AlignCenter);
    // The first widget added becomes the stack's current one, so the page shows the spinner until
    // renderList() chooses something else.
    m_listStack->addWidget(m_loading);
    // The split view's tiles are painted rows: a long history pages in
    // without a widget per order.
    m_tiles = new OrderTileList(m_listStack);
    m_listStack->addWidget(m_tiles);
    left->addWidget(m_listStack, 1);
    // The tiles and the cards each have their own scroll bar. Both lead to onScroll(), which asks
    // list() for the one in use.
    connect(m_tiles->verticalScrollBar(), &QScrollBar::valueChanged, this, &OrderHistoryView::onScroll);
    connect(m_tiles, &OrderTileList::orderSelected, this, &OrderHistoryView::selectOrder);
    root->addWidget(m_left);

    m_divider = new QWidget(this);
    AppTheme::setSurface(m_divider, Surface::Divider);
    m_divider->setFixedWidth(1);
    root->addWidget(m_divider);
    m_right = new QStackedWidget(this);
    m_placeholder = historyNotice(m_right, u"detailPlaceholder"_s, 56, OrderHistoryTexts::selectTitle, OrderHistoryTexts::selectHint, 1);
    m_right->addWidget(m_placeholder);
    root->addWidget(m_right, 1);
    // Hidden until the first resize says the view is wide: a page the shell
    // has not shown yet is never resized, and a visible detail side would
    // make a narrow window wider than the screen.
    m_divider->hide();
    m_right->hide();

    // A provisional answer from the size before layout. The first resizeEvent() replaces it, and
    // renderList() draws no orders until then.
    m_wide = !Responsive::isMobile(this);
    container.watch(orderHistoryProvider, this, [this](const OrderHistoryState &state) { render(state); });
    // quickPay() later sets this provider back to empty, which calls the listener again; the check
    // keeps that reset from starting another payment.
    container.listen(quickPayOrderProvider, this, [this](const std::optional<OrderData> &, const std::optional<OrderData> &next) {
        if (next)
            quickPay(*next);
    });
    // Set once the widgets that render() touches exist, since a state change arriving earlier
    // would reach null pointers. The call below then draws the state render() may have skipped.
    // Without a size yet, it settles the header and leaves the list on its spinner.
    m_built = true;
    render(m_container.read(orderHistoryProvider));
}

// Built on first use and then kept. Until then m_empty is null, which listState() allows for.
QWidget *OrderHistoryView::emptyState()
{
    if (m_empty)
        return m_empty;
    m_empty = historyNotice(m_listStack, u"emptyState"_s, 64, OrderHistoryTexts::emptyTitle, OrderHistoryTexts::emptyHint, 2);
    m_listStack->addWidget(m_empty);
    return m_empty;
}

// Builds the narrow list on first use. Until then m_scroll, m_entries and m_moreSpinner are null,
// so the methods that read them test for that first.
QScrollArea *OrderHistoryView::cardList()
{
    if (m_scroll)
        return m_scroll;
    m_scroll = new QScrollArea(m_listStack);
    m_scroll->setObjectName(u"orderList"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_entries = new QWidget(m_scroll);
    m_entriesLayout = new QVBoxLayout(m_entries);
    m_entriesLayout->setContentsMargins(0, 0, 0, 12);
    m_entriesLayout->setSpacing(10);
    m_entriesLayout->addStretch(1);
    m_moreSpinner = new ProgressSpinner(20, m_entries);
    m_moreSpinner->setObjectName(u"loadingMore"_s);
    // Put in front of the stretch added above. renderList() inserts each card at its own position,
    // ahead of the spinner, so the order stays cards, spinner, stretch, and the stretch keeps a
    // short list at the top.
    m_entriesLayout->insertWidget(0, m_moreSpinner, 0, Qt::AlignHCenter);
    m_scroll->setWidget(m_entries);
    m_listStack->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &OrderHistoryView::onScroll);
    return m_scroll;
}

QString OrderHistoryView::listState() const
{
    const QWidget *shown = m_listStack->currentWidget();
    if (shown == m_loading)
        return u"loading"_s;
    if (m_empty && shown == m_empty)
        return u"empty"_s;
    // Covers the tiles and the cards alike; the name does not tell which of them is showing.
    return u"list"_s;
}

QList<OrderCard *> OrderHistoryView::cards() const
{
    if (!m_entries)
        return {};
    return m_entries->findChildren<OrderCard *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<OrderData> OrderHistoryView::tileOrders() const
{
    QList<OrderData> orders;
    // Reads the lines of each order, so one that cannot be read throws JsonError out to the
    // caller.
    for (const ListedOrder &order : m_tiles->tileModel()->orders())
        orders.append(order.whole());
    return orders;
}

QAbstractScrollArea *OrderHistoryView::list() const
{
    // Also gives the tiles on a narrow page whose card list has not been built yet, so the result
    // is not null.
    if (m_wide || !m_scroll)
        return m_tiles;
    return m_scroll;
}

OrderCard *OrderHistoryView::card(qint64 orderId) const
{
    if (!m_entries)
        return nullptr;
    return m_entries->findChild<OrderCard *>(u"orderCard_"_s + QString::number(orderId), Qt::FindDirectChildrenOnly);
}

OrderDetailPanel *OrderHistoryView::detailPanel() const
{
    return m_panel;
}

// Takes the full object name, such as "status_All" or "payment_All", and gives null when no chip
// has it.
ToneButton *OrderHistoryView::chip(const QString &name) const
{
    for (ToneButton *c : m_chips) {
        if (c->objectName() == name)
            return c;
    }
    return nullptr;
}

bool OrderHistoryView::isLoadingMoreShown() const
{
    if (m_wide || !m_moreSpinner)
        return m_tiles->isLoadingMoreShown();
    // Asks whether the spinner itself was hidden rather than whether it is visible, so the answer
    // holds even while the page is not on screen.
    return !m_moreSpinner->isHidden();
}

void OrderHistoryView::render(const OrderHistoryState &state)
{
    if (!m_built)
        return;
    renderHeader(state);
    renderList(state);
}

void OrderHistoryView::renderHeader(const OrderHistoryState &state)
{
    m_clear->setVisible(!m_search->text().isEmpty());
    // Shows the first day of the range, as in "Mar 05", with English month names whatever the
    // system language. Without a range just the calendar glyph remains.
    m_dateButton->setText(state.dateFrom ? QLocale::c().toString(state.dateFrom->date(), u"MMM dd"_s) : QString());
    for (ToneButton *c : std::as_const(m_chips)) {
        const QString name = c->objectName();
        bool selected = false;
        if (name.startsWith(u"status_")) {
            // Skips the 7 characters of "status_"; the other branch skips the 8 of "payment_". So
            // "status_All" becomes "All", which is selected when no status filter is set.
            const QString label = name.mid(7);
            selected = label == u"All" ? !state.statusFilter : state.statusFilter == label;
        } else {
            const QString label = name.mid(8);
            selected = label == u"All" ? !state.paymentStatusFilter : state.paymentStatusFilter == label;
        }
        // Every state change (each page, each loading flag) comes here: a chip
        // whose selection stayed keeps its look and font, and so its size.
        const ToneButton::Look look = selected ? ToneButton::Look::Filled : ToneButton::Look::Outlined;
        // The property marks a chip that has been styled once. A new chip already has the outlined
        // look, so comparing looks alone would skip it and it would never get its font.
        if (c->look() == look && c->property("chipStyled").toBool())
            continue;
        c->setProperty("chipStyled", true);
        c->setLook(look);
        c->setFont(AppTheme::font(13, selected ? QFont::Bold : QFont::Medium));
    }
}

void OrderHistoryView::renderList(const OrderHistoryState &state)
{
    // Until the page has its size, whether it shows cards or tiles is a
    // guess (a page built on its own is as wide as a new window): its first
    // resize builds the list for the width it has.
    if (!m_sized)
        return;
    // The spinner replaces the list when there is nothing to show yet; a reload with orders at
    // hand leaves them on screen. This return and the next keep existing cards and their ids, so
    // orders that come back unchanged reuse their cards.
    if (state.isLoading && state.orders.isEmpty()) {
        m_listStack->setCurrentWidget(m_loading);
        return;
    }
    if (state.orders.isEmpty()) {
        m_listStack->setCurrentWidget(emptyState());
        return;
    }
    const bool animate = !PerformanceUtils::shouldReduceAnimations();
    if (m_wide) {
        // Leaving the narrow layout drops its cards, from the end so that the remaining positions
        // do not shift. The ids are forgotten too, so the cards count as new and can fade in when
        // the page becomes narrow again.
        while (!m_shownEntries.isEmpty())
            dropEntry(m_shownEntries.size() - 1);
        m_shownIds.clear();
        m_listStack->setCurrentWidget(m_tiles);
        m_tiles->showOrders(state.orders, m_selectedOrderId, animate);
        m_tiles->setLoadingMore(state.isLoadingMore);
        return;
    }
    // The tiles are not in use on a narrow page, so they let go of their orders.
    m_tiles->tileModel()->clear();
    m_tiles->setLoadingMore(false);
    // cardList() may create the scroll area here, so this has to come before m_scroll is used
    // below.
    m_listStack->setCurrentWidget(cardList());
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int scrolled = bar->value();
    // A card is built again only when what it shows changed: a next page
    // adds its own cards, and the list's position never moves under the user.
    const OrderPermissions permissions = OrderPermissions::of(m_container.read(authStateProvider));
    // The permissions decide which buttons a card gets, and an unchanged order would not reveal
    // that they changed, so a difference rebuilds the cards.
    if (m_entryPermissions != permissions) {
        while (!m_shownEntries.isEmpty())
            dropEntry(m_shownEntries.size() - 1);
        m_entryPermissions = permissions;
    }
    // Cuts the surplus from the end first, so in the loop below an existing position has a
    // counterpart in the new list.
    while (m_shownEntries.size() > state.orders.size())
        dropEntry(m_shownEntries.size() - 1);
    QSet<qint64> shown;
    // Compares by position, not by id. With A, B shown and N, A, B arriving, position 0 swaps A
    // for N, position 1 swaps B for A, and position 2 adds B. An order inserted at the top thus
    // rebuilds the cards below it, while a page added at the end leaves the earlier ones alone.
    for (qsizetype position = 0; position < state.orders.size(); ++position) {
        const ListedOrder &order = state.orders[position];
        const qint64 id = order.heading().id;
        shown.insert(id);
        if (position < m_shownEntries.size()) {
            if (m_shownEntries[position].order == order)
                continue;
            dropEntry(position);
        }
        QWidget *widget = buildEntry(order, permissions);
        m_shownEntries.insert(position, ShownEntry{order, widget});
        m_entriesLayout->insertWidget(int(position), widget);
        // Tests against the ids of the previous drawing, so a card rebuilt because its order
        // changed or moved appears at once. In the example above just N fades in.
        if (animate && !m_shownIds.contains(id))
            historyFadeIn(widget, int(position));
    }
    // Replaced after the loop, since the loop still needs the previous set.
    m_shownIds = shown;
    m_moreSpinner->setVisible(state.isLoadingMore);
    bar->setValue(scrolled);
}

QWidget *OrderHistoryView::buildEntry(const ListedOrder &order, const OrderPermissions &permissions)
{
    auto *card = new OrderCard(order, cardActions(order.heading(), permissions), m_entries);
    connect(card, &OrderCard::opened, this, &OrderHistoryView::showOrderDetails);
    // A status change and a transfer name the order and its table only, so
    // they take its heading; the payment takes the order whole: its lines are
    // read when it is chosen.
    const ListedOrder o = order;
    connect(card, &OrderCard::statusRequested, this, [this, o](const QString &status) {
        runLogged(u"Update Order Status"_s, handleStatusChange(o.heading(), status));
    });
    connect(card, &OrderCard::payRequested, this, [this, o] {
        // When the lines do not read, the user has already been told and no payment sheet opens.
        if (const std::optional<OrderData> whole = historyWholeOrder(o, this))
            showPaymentSheet(*whole);
    });
    connect(card, &OrderCard::transferRequested, this, [this, o] {
        // The callback holds the container instead of the page, so the list can still be refreshed
        // if the page is gone when the transfer ends. The container has to outlive the callback.
        ProviderContainer *c = &m_container;
        runLogged(u"Transfer Order"_s, openTransferSheet(c, QPointer<QWidget>(this), o.heading(), [c] {
                      c->notifier(orderHistoryProvider)->refresh();
                  }, 420));
    });
    return card;
}

// The position must be valid. Removing a widget from the layout neither hides nor deletes it, so
// the card is hidden at once and deleted later from the event loop. The delay matters because the
// redraw may have been started by a signal of this very card.
void OrderHistoryView::dropEntry(qsizetype position)
{
    QWidget *widget = m_shownEntries.takeAt(position).widget;
    m_entriesLayout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// Shows the placeholder without a selection, keeps the panel if it already belongs to the selected
// order, and otherwise replaces it. Keeping it means that crossing between narrow and wide does
// not rebuild the detail.
void OrderHistoryView::renderDetail()
{
    if (!m_selectedOrderId) {
        m_right->setCurrentWidget(m_placeholder);
        return;
    }
    if (m_panel && m_panel->orderId() == *m_selectedOrderId) {
        m_right->setCurrentWidget(m_panel);
        return;
    }
    if (m_panel) {
        m_right->removeWidget(m_panel);
        // Deleted from the event loop rather than here, since the call may come from code still
        // running inside the old panel.
        m_panel->deleteLater();
    }
    QPointer<OrderHistoryView> self(this);
    // The panel calls this after a status change, possibly when the view is already gone, hence
    // the guarded pointer.
    m_panel = new OrderDetailPanel(m_container, *m_selectedOrderId, [self] {
        if (self)
            self->reloadList();
    }, m_right);
    m_right->addWidget(m_panel);
    m_right->setCurrentWidget(m_panel);
}

// Draws again from the state the provider holds now; it requests nothing itself, unlike refresh().
void OrderHistoryView::reloadList()
{
    render(m_container.read(orderHistoryProvider));
}

void OrderHistoryView::selectOrder(qint64 orderId)
{
    // Comes before renderDetail(), so that a newly built panel does not start from a detail kept
    // from an earlier visit.
    m_container.invalidate(orderDetailProvider(orderId));
    m_selectedOrderId = orderId;
    renderDetail();
    // The tiles show the selection; painted rows, so none is deleted under
    // the tap that came from it.
    reloadList();
}

void OrderHistoryView::onScroll()
{
    QScrollBar *bar = list()->verticalScrollBar();
    // With nothing to scroll, the test below would hold even at the top, since 0 is above 0 - 200,
    // and would keep asking for pages.
    if (bar->maximum() <= 0)
        return;
    if (bar->value() >= bar->maximum() - pagingMargin)
        runLogged(u"Fetch Orders"_s, m_container.notifier(orderHistoryProvider)->fetchOrders(false));
}

// Fetches with true, where scrolling passes false for the next page. The reload button and F5 both
// come here.
QCoro::Task<> OrderHistoryView::refresh()
{
    auto notifier = m_container.notifier(orderHistoryProvider);
    co_await notifier->fetchOrders(true);
}

void OrderHistoryView::showDateRangePicker()
{
    runLogged(u"Pick Order Dates"_s, pickDateRange());
}

QCoro::Task<> OrderHistoryView::pickDateRange()
{
    QPointer<OrderHistoryView> self(this);
    // A copy, so the preset range is taken from one consistent state.
    const OrderHistoryState state = m_container.notifier(orderHistoryProvider)->state();
    const QDate today = m_container.read(clockProvider)->now().date();
    // The range in force, else today for both ends.
    DayRange shown{today, today};
    // Both ends must be set; a range with one end falls back to today.
    if (state.dateFrom && state.dateTo)
        shown = DayRange{state.dateFrom->date(), state.dateTo->date()};
    QCoro::Task<std::optional<DayRange>> picking =
        pickDayRange(m_container.read(datePickerProvider), QPointer<QWidget>(this), shown, DayRange{QDate(2020, 1, 1), today});
    const std::optional<DayRange> picked = co_await std::move(picking);
    // The page may have been closed while the picker was open, so it is checked before use. A
    // dismissed picker gives no range and leaves the filter as it was.
    if (picked && self)
        applyDateRange(picked->first, picked->last);
}

// Hands over both days as their midnight: 3 to 5 March becomes 3 March 00:00 and 5 March 00:00.
// The header and the picker take just the date back out.
void OrderHistoryView::applyDateRange(QDate from, QDate to)
{
    m_container.notifier(orderHistoryProvider)->updateDateRange(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0)));
}

// The narrow counterpart of selectOrder(): the detail opens in a sheet over 85 percent of the
// height and the selection stays as it is.
void OrderHistoryView::showOrderDetails(qint64 orderId)
{
    m_container.invalidate(orderDetailProvider(orderId));
    auto *sheet = new OrderDetailSheet(m_container, orderId);
    BottomSheetOptions options;
    options.heightFraction = 0.85;
    BottomSheet *host = BottomSheet::open(this, sheet, options);
    declareFrame(host, FrameId("orders.details"));
    connect(sheet, &OrderDetailSheet::closeRequested, host, &BottomSheet::close);
}

void OrderHistoryView::showPaymentSheet(const OrderData &order)
{
    ProviderContainer *c = &m_container;
    // The callback captures the container, not the page, so a payment finished after the page has
    // closed still refreshes the list.
    openPaymentSheet(m_container, this, order, [c] { c->notifier(orderHistoryProvider)->refresh(); }, 540);
}

// Takes its arguments by value because a coroutine outlives the call that starts it: the heading
// and status passed by the signal handler could be gone when it resumes after the confirmation.
QCoro::Task<> OrderHistoryView::handleStatusChange(OrderData order, QString newStatus)
{
    QPointer<OrderHistoryView> self(this);
    ProviderContainer *container = &m_container;
    const bool applied = co_await changeStatusConfirmed(container, QPointer<QWidget>(this), order, newStatus);
    if (applied && self)
        container->notifier(orderHistoryProvider)->refresh();
}

void OrderHistoryView::quickPay(const OrderData &order)
{
    // After the frame: the orders page is on screen first.
    QPointer<OrderHistoryView> self(this);
    ProviderContainer *container = &m_container;
    // The timer belongs to the container, not the page, so the request is reset below even if the
    // page closes before it fires. The order is captured by value for the same reason.
    QTimer::singleShot(0, container, [self, container, order] {
        if (self) {
            self->m_selectedOrderId = order.id;
            self->renderDetail();
            self->reloadList();
            self->showPaymentSheet(order);
        }
        // Emptied once handled, so a page opened later does not find the old request and the same
        // order can be sent again.
        container->set(quickPayOrderProvider, std::optional<OrderData>());
    });
}

void OrderHistoryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = !Responsive::isMobile(this);
    m_divider->setVisible(wide);
    m_right->setVisible(wide);
    // The list gets 38 percent of the window's width, not of this page's: in a window 1000 wide it
    // is 380 wide.
    if (wide)
        m_left->setFixedWidth(int(window()->width() * 0.38));
    else {
        // setFixedWidth() pinned both the minimum and the maximum, so both must be released or the
        // narrow list would keep its split width.
        m_left->setMinimumWidth(0);
        m_left->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Rebuilds on the first size and when the width crosses between narrow and wide; other resizes
    // just move widgets. Both fields are set before reloadList(), because renderList() returns
    // early without m_sized and picks cards or tiles by m_wide.
    if (!m_sized || wide != m_wide) {
        m_sized = true;
        m_wide = wide;
        renderDetail();
        reloadList();
    }
}

void OrderHistoryView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        runLogged(u"Fetch Orders"_s, refresh());
        return;
    }
    // Other keys go to the base class, so that parent widgets can still handle them.
    QWidget::keyPressEvent(event);
}

} // namespace brivanta

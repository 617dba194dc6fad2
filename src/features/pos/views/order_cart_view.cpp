/*
 * Draws the current order and turns the cashier's taps and swipes into changes of shared provider
 * state. The panel holds little order data itself: handlers write to the container, the watches
 * set up in its constructor notice the change, and the render methods read the providers again and
 * refresh the widgets. Each cart line becomes a card built from a copy of that line, and a changed
 * cart replaces the cards instead of updating them. Amounts come from the pricing quote when there
 * is one, otherwise from a local fallback. Placing or updating an order runs as a coroutine that
 * may outlive the panel, so it checks that the panel still exists before touching it again.
 */
#include "features/pos/views/order_cart_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/haptics.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_actions.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "features/pos/views/pos_glyphs.h"
#include "features/pos/views/table_selection_view.h"

namespace brivanta {

namespace {

// Empties a layout at any depth. The recursion matters for the footer: its labels are children of
// the panel, not of their row layout, so deleting the row alone would leave them on screen.
void clearCartLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden and detached at once, but deleted later: a click on a card's own button
            // changes the cart and can lead here while that button is still handling its signal.
            // Deleting it on the spot would pull it away under its own handler.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
            }
        else if (QLayout *l = item->layout()) {
            clearCartLayout(l); // deleted below: the item is the layout
        }
        // takeAt() hands the item over to the caller, so it has to be deleted here. Stretches have
        // neither widget nor layout and need only this step.
        delete item;
    }
}

// Picks the message style for an order's outcome. A missing table shares the offline style, so it
// does not look like a failed order. Failure leaves the switch and meets the final return, which
// also answers for a value outside the enum.
SnackKind snackKindOf(OrderOutcomeKind kind)
{
    switch (kind) {
    case OrderOutcomeKind::Success:
        return SnackKind::Success;
    case OrderOutcomeKind::Offline:
    case OrderOutcomeKind::NeedsTable:
        return SnackKind::Offline;
    case OrderOutcomeKind::Updated:
        return SnackKind::Info;
    case OrderOutcomeKind::Failure:
        break;
    }
    return SnackKind::Failure;
}

// Puts the sign in front of the formatted amount and formats the absolute value, so a minus cannot
// appear twice: -12.5 gives "-" followed by formatRupees(12.5). Zero counts as positive and gets a
// "+".
QString signedAmount(double amount)
{
    return (amount >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + formatRupees(std::abs(amount));
}

} // namespace

// Chooses the amounts for the footer, and the order of the checks is the rule. An error wins over
// a quote that is still held, and shows the fallback worked out from the cart's subtotal without a
// calculating hint. A held quote is shown even while a newer one loads, so the amounts do not jump
// back to the fallback. With neither, the fallback stands and the hint follows the loading flag.
CartFooterAmounts footerAmountsFor(const AsyncValue<PricingQuote> &quote, const QList<CartItem> &lines)
{
    const PricingQuote fallback = PricingQuote::fallback(cartSubtotal(lines));
    if (quote.hasError())
        return {fallback, false};
    if (quote.data)
        return {*quote.data, false};
    return {fallback, quote.loading};
}

// ---------------------------------------------------------------- line card

CartLineCard::CartLineCard(ProviderContainer &container, const CartItem &line, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_line(line)
{
    // The line id in the object name makes each card findable by its line.
    setObjectName(QStringLiteral("cartLine_") + line.lineId);
    // The content sits in a child widget placed by hand, not by a layout of the card, so that a
    // swipe can slide it sideways over the card's own painting.
    m_content = new QWidget(this);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(4, 10, 4, 10);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    auto *name = new QLabel(line.displayName(), m_content);
    name->setObjectName(QStringLiteral("lineName"));
    name->setFont(AppTheme::font(14, QFont::Bold));
    name->setWordWrap(true);
    left->addWidget(name);
    if (!line.addons.isEmpty()) {
        QStringList parts;
        for (const CartAddon &addon : line.addons)
            parts.append(QStringLiteral("+ %1 ×%2").arg(addon.name).arg(addon.quantity));
        auto *addons = new QLabel(parts.join(QStringLiteral("  ")), m_content);
        addons->setObjectName(QStringLiteral("lineAddons"));
        addons->setProperty("role", QStringLiteral("caption"));
        addons->setWordWrap(true);
        left->addWidget(addons);
    }
    // Shows the unit price and the line's total, so 3 units at 120 show the amounts 120 and 360.
    auto *price = new ToneLabel(formatRupees(line.unitPrice) + QStringLiteral(" / unit  •  ") + formatRupees(line.unitPrice * line.quantity),
                                StatusTone::Accent, m_content);
    price->setObjectName(QStringLiteral("linePrice"));
    price->setFont(AppTheme::font(12, QFont::DemiBold));
    left->addWidget(price);
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    // The chips are independent of each other: a line can carry its round and the locked mark
    // together. A line without an order item id does not come from a stored order item yet and is
    // marked as new.
    if (line.sourceRound)
        chipRow->addWidget(new ToneChip(CartTexts::roundPrefix + QString::number(*line.sourceRound), line.isLocked ? StatusTone::Warning : StatusTone::Accent, m_content));
    if (line.isLocked)
        chipRow->addWidget(new ToneChip(CartTexts::locked, StatusTone::Danger, m_content));
    if (!line.sourceOrderItemId)
        chipRow->addWidget(new ToneChip(CartTexts::newLine, StatusTone::Success, m_content));
    chipRow->addStretch(1);
    left->addLayout(chipRow);
    row->addLayout(left, 1);

    // The id is copied for the click handlers. They must not capture the line parameter, a
    // reference that may be gone by the time a button is clicked.
    const QString lineId = line.lineId;
    auto *minus = new ToneButton(QString(), line.isLocked ? StatusTone::Muted : StatusTone::Accent, ToneButton::Look::Tinted, m_content);
    minus->setObjectName(QStringLiteral("lineMinus"));
    minus->setGlyph(PosGlyphs::remove);
    minus->setFixedSize(36, 34);
    // A locked line cannot change its quantity; swipeBy() refuses it as well, so neither way of
    // editing gets around the lock.
    minus->setEnabled(!line.isLocked);
    auto *quantity = new QLabel(QString::number(line.quantity), m_content);
    quantity->setObjectName(QStringLiteral("lineQuantity"));
    quantity->setAlignment(Qt::AlignCenter);
    quantity->setMinimumWidth(26);
    quantity->setFont(AppTheme::font(15, QFont::Bold));
    auto *plus = new ToneButton(QString(), line.isLocked ? StatusTone::Muted : StatusTone::Accent, ToneButton::Look::Tinted, m_content);
    plus->setObjectName(QStringLiteral("linePlus"));
    plus->setGlyph(PosGlyphs::add);
    plus->setFixedSize(36, 34);
    plus->setEnabled(!line.isLocked);
    // The handlers hold the container's address by value and use no member of the card. With the
    // card as context object, the connections end when it is destroyed.
    ProviderContainer *c = &container;
    connect(minus, &QPushButton::clicked, this, [c, lineId] {
        c->read(hapticsProvider)->selectionClick();
        // The new quantity is not written to the label here. The changed cart reaches the panel
        // through its watch, and renderLines() builds a new card.
        c->notifier(cartProvider)->updateQuantity(lineId, -1);
    });
    connect(plus, &QPushButton::clicked, this, [c, lineId] {
        c->read(hapticsProvider)->selectionClick();
        c->notifier(cartProvider)->updateQuantity(lineId, +1);
    });
    row->addWidget(minus, 0, Qt::AlignVCenter);
    row->addWidget(quantity, 0, Qt::AlignVCenter);
    row->addWidget(plus, 0, Qt::AlignVCenter);
    // The card has no layout of its own to report a height, so without this minimum the list could
    // squeeze it below its content.
    setMinimumHeight(m_content->sizeHint().height());
}

// Reads the texts back from the chip widgets, in the order the constructor made them: round,
// locked, new.
QStringList CartLineCard::chips() const
{
    QStringList out;
    for (auto *chip : m_content->findChildren<ToneChip *>())
        out.append(chip->text());
    return out;
}

// Keeps the current offset, so a resize in the middle of a swipe does not throw the content back
// to its resting place.
void CartLineCard::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(m_offset, 0, width(), height());
}

// Paints the delete background, and only while the content is pushed to the left. At rest the
// offset is 0 and nothing is drawn. The icon ends 16 px before the right edge, the side that the
// swipe uncovers first.
void CartLineCard::paintEvent(QPaintEvent *)
{
    if (m_offset >= 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), toneColor(StatusTone::Danger));
    p.setPen(AppTheme::onFill());
    p.setFont(AppTheme::iconFont(22));
    p.drawText(rect().adjusted(0, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter, QString(PosGlyphs::deleteIcon));
}

// Moves the content by one step of a drag. The offset never goes above 0, so the card slides only
// to the left: at -30, a step of +50 ends at 0 and not at +20.
void CartLineCard::swipeBy(int dx)
{
    if (m_line.isLocked)
        return;
    m_offset = std::min(0, m_offset + dx);
    m_content->move(m_offset, 0);
    update();
}

// Decides at the end of a drag: beyond a third of the width the line is removed, otherwise the
// content springs back. On a card 300 px wide the limit is -100, so -101 removes the line and
// exactly -100 does not. A locked line stays at offset 0 and so cannot pass the limit.
void CartLineCard::finishSwipe()
{
    if (m_offset < -width() / 3) {
        // Id and container are taken into locals before the removal, because the changed cart can
        // make the panel discard this very card. Nothing after removeItem() reads a member.
        const QString lineId = m_line.lineId;
        ProviderContainer &c = m_container;
        c.notifier(cartProvider)->removeItem(lineId);
        c.read(hapticsProvider)->lightImpact();
        return;
    }
    m_offset = 0;
    m_content->move(0, 0);
    update();
}

// Remembers where the drag starts, measured on the card. The card itself stays in place while its
// content slides, so later positions remain comparable.
void CartLineCard::mousePressEvent(QMouseEvent *event)
{
    m_pressX = static_cast<int>(event->position().x());
}

void CartLineCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressX)
        return;
    const int x = static_cast<int>(event->position().x());
    swipeBy(x - *m_pressX);
    // swipeBy() adds up steps, so the reference point has to move along. Pressed at 200 and moved
    // to 180 and then 150, the steps are -20 and -30 and the offset is -50; measured from the
    // press each time it would come to -70.
    m_pressX = x;
}

// Ends the drag before judging it, so moves that come without a new press are ignored.
void CartLineCard::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_pressX)
        return;
    m_pressX.reset();
    finishSwipe();
}

// ---------------------------------------------------------------- panel

OrderCartView::OrderCartView(ProviderContainer &container, bool embedded, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_embedded(embedded)
{
    setObjectName(QStringLiteral("orderCartView"));
    setMinimumWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, embedded ? 16 : 4, 16, 16);
    column->setSpacing(10);

    m_pendingBanner = new CardFrame(this, 12);
    m_pendingBanner->setObjectName(QStringLiteral("pendingSyncBanner"));
    m_pendingBanner->setFill([] { return toneTint(StatusTone::Warning); });
    m_pendingBanner->setBorder([] { return withOpacity(toneColor(StatusTone::Warning), 0.4); });
    auto *pendingRow = new QHBoxLayout(m_pendingBanner);
    pendingRow->setContentsMargins(12, 8, 8, 8);
    pendingRow->addWidget(new GlyphLabel(PosGlyphs::cloud, 20, StatusTone::Warning, m_pendingBanner));
    m_pendingText = new QLabel(m_pendingBanner);
    m_pendingText->setObjectName(QStringLiteral("pendingSyncText"));
    m_pendingText->setFont(AppTheme::font(13, QFont::Bold));
    m_pendingText->setWordWrap(true);
    pendingRow->addWidget(m_pendingText, 1);
    auto *syncNow = new ToneButton(CartTexts::syncNow, StatusTone::Warning, ToneButton::Look::Tinted, m_pendingBanner);
    syncNow->setObjectName(QStringLiteral("syncNowButton"));
    ProviderContainer *c = &container;
    // The task is handed to runLogged() and the button does not wait for it. The banner changes
    // when the pending count's watch fires.
    connect(syncNow, &QPushButton::clicked, this, [c] {
        runLogged(QStringLiteral("Sync Pending Orders"), c->read(offlineOrderSyncServiceProvider)->syncPendingOrders());
    });
    pendingRow->addWidget(syncNow);
    column->addWidget(m_pendingBanner);

    m_editBanner = new CardFrame(this, 12);
    m_editBanner->setObjectName(QStringLiteral("editingBanner"));
    m_editBanner->setFill([] { return toneTint(StatusTone::Accent); });
    m_editBanner->setBorder([] { return withOpacity(toneColor(StatusTone::Accent), 0.4); });
    auto *editRow = new QHBoxLayout(m_editBanner);
    editRow->setContentsMargins(12, 8, 8, 8);
    editRow->addWidget(new GlyphLabel(PosGlyphs::edit, 20, StatusTone::Accent, m_editBanner));
    auto *editTexts = new QVBoxLayout;
    m_editTitle = new QLabel(m_editBanner);
    m_editTitle->setObjectName(QStringLiteral("editingTitle"));
    m_editTitle->setFont(AppTheme::font(14, QFont::Bold));
    editTexts->addWidget(m_editTitle);
    auto *editHint = new QLabel(CartTexts::editingHint, m_editBanner);
    editHint->setProperty("role", QStringLiteral("caption"));
    editTexts->addWidget(editHint);
    editRow->addLayout(editTexts, 1);
    auto *cancelEditButton = new ToneButton(QString(), StatusTone::Danger, ToneButton::Look::Tinted, m_editBanner);
    cancelEditButton->setObjectName(QStringLiteral("cancelEditButton"));
    cancelEditButton->setGlyph(PosGlyphs::close);
    cancelEditButton->setFixedSize(36, 36);
    connect(cancelEditButton, &QPushButton::clicked, this, &OrderCartView::cancelEdit);
    editRow->addWidget(cancelEditButton);
    column->addWidget(m_editBanner);

    auto *toggle = new QHBoxLayout;
    m_dineIn = new ToneButton(OrderTypes::dineIn, StatusTone::Accent, ToneButton::Look::Filled, this);
    m_dineIn->setObjectName(QStringLiteral("dineInToggle"));
    m_takeaway = new ToneButton(OrderTypes::takeaway, StatusTone::Muted, ToneButton::Look::Outlined, this);
    m_takeaway->setObjectName(QStringLiteral("takeawayToggle"));
    toggle->addWidget(m_dineIn, 1);
    toggle->addWidget(m_takeaway, 1);
    connect(m_dineIn, &QPushButton::clicked, this, [c] { c->set(orderTypeProvider, OrderTypes::dineIn); });
    // Takeaway has no table, so the selection is dropped too. The order type is set first, so that
    // no render in between shows a dine-in order without its table. The buttons' looks are left to
    // render().
    connect(m_takeaway, &QPushButton::clicked, this, [c] {
        c->set(orderTypeProvider, OrderTypes::takeaway);
        c->set(selectedTableProvider, std::optional<RestaurantTable>());
    });
    column->addLayout(toggle);

    auto *header = new QHBoxLayout;
    auto *headerLeft = new QVBoxLayout;
    headerLeft->setSpacing(2);
    auto *title = new QLabel(CartTexts::currentOrder, this);
    title->setFont(AppTheme::font(17, QFont::Bold));
    headerLeft->addWidget(title);
    auto *tableRow = new QHBoxLayout;
    tableRow->setSpacing(6);
    m_tableLabel = new ToneLabel(QString(), StatusTone::Muted, this);
    m_tableLabel->setObjectName(QStringLiteral("tableLine"));
    m_tableLabel->setFont(AppTheme::font(13, QFont::DemiBold));
    tableRow->addWidget(m_tableLabel);
    m_tableLink = new ToneButton(CartTexts::assign, StatusTone::Accent, ToneButton::Look::Tinted, this);
    m_tableLink->setObjectName(QStringLiteral("tableLink"));
    m_tableLink->setMinimumHeight(28);
    m_tableLink->setFixedHeight(28);
    m_tableLink->setRadius(8);
    QFont linkFont = AppTheme::font(12, QFont::DemiBold);
    linkFont.setUnderline(true);
    m_tableLink->setFont(linkFont);
    connect(m_tableLink, &QPushButton::clicked, this, &OrderCartView::openTableSheet);
    tableRow->addWidget(m_tableLink);
    tableRow->addStretch(1);
    headerLeft->addLayout(tableRow);
    m_zonePill = new ToneChip(QString(), StatusTone::Warning, this);
    m_zonePill->setObjectName(QStringLiteral("zonePill"));
    headerLeft->addWidget(m_zonePill, 0, Qt::AlignLeft);
    header->addLayout(headerLeft, 1);
    m_lineCount = new QLabel(this);
    m_lineCount->setObjectName(QStringLiteral("lineCount"));
    m_lineCount->setProperty("role", QStringLiteral("secondary"));
    header->addWidget(m_lineCount, 0, Qt::AlignTop);
    column->addLayout(header);

    m_linesScroll = new QScrollArea(this);
    // The list follows the width of the scroll area. With no horizontal bar, long dish names have
    // to wrap instead.
    m_linesScroll->setWidgetResizable(true);
    m_linesScroll->setFrameShape(QFrame::NoFrame);
    m_linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *linesHost = new QWidget(m_linesScroll);
    m_linesLayout = new QVBoxLayout(linesHost);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    m_linesScroll->setWidget(linesHost);
    column->addWidget(m_linesScroll, 1);
    // Takes the same stretch as the scroll area. renderLines() shows exactly one of the two, so
    // the totals below keep their place.
    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("cartEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new GlyphLabel(PosGlyphs::cart, 40, StatusTone::Muted, m_emptyState), 0, Qt::AlignCenter);
    auto *emptyText = new QLabel(CartTexts::empty, m_emptyState);
    emptyText->setProperty("role", QStringLiteral("secondary"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    column->addWidget(m_emptyState, 1);

    // The amounts, read before the order button is pressed: a message shown
    // meanwhile (the last order's) stands above them, as above the button.
    auto *totals = new QWidget(this);
    totals->setObjectName(QStringLiteral("cartTotals"));
    auto *totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(0, 0, 0, 0);
    // The amounts sit in a widget of their own, so the panel's spacing is copied to keep the gaps
    // between all rows equal.
    totalsColumn->setSpacing(column->spacing());
    m_footerRows = new QVBoxLayout;
    m_footerRows->setSpacing(4);
    totalsColumn->addLayout(m_footerRows);
    m_calculating = new QWidget(totals);
    m_calculating->setObjectName(QStringLiteral("calculatingPricing"));
    auto *calcRow = new QHBoxLayout(m_calculating);
    calcRow->setContentsMargins(0, 0, 0, 0);
    calcRow->addWidget(new ProgressSpinner(12, m_calculating));
    auto *calcText = new QLabel(CartTexts::calculating, m_calculating);
    calcText->setProperty("role", QStringLiteral("caption"));
    calcRow->addWidget(calcText, 1);
    totalsColumn->addWidget(m_calculating);
    auto *divider = new QFrame(totals);
    divider->setFrameShape(QFrame::HLine);
    totalsColumn->addWidget(divider);
    auto *totalRow = new QHBoxLayout;
    auto *totalLabel = new QLabel(CartTexts::totalAmount, totals);
    totalLabel->setFont(AppTheme::font(15, QFont::Bold));
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    m_total = new ToneLabel(QString(), StatusTone::Accent, totals);
    m_total->setObjectName(QStringLiteral("totalAmount"));
    m_total->setFont(AppTheme::font(22, QFont::ExtraBold));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setMinimumWidth(120);
    totalRow->addWidget(m_total);
    totalsColumn->addLayout(totalRow);
    column->addWidget(totals);
    SnackBar::keepClearOf(totals);
    m_orderButton = new ToneButton(CartTexts::placeOrder, StatusTone::Accent, ToneButton::Look::Filled, this);
    m_orderButton->setObjectName(QStringLiteral("orderButton"));
    m_orderButton->setGlyph(PosGlyphs::send);
    m_orderButton->setFixedHeight(58);
    m_orderButton->setFont(AppTheme::font(16, QFont::Bold));
    // A child of the button outside any layout; renderOrderButton() places it whenever it is
    // shown.
    m_buttonSpinner = new ProgressSpinner(18, m_orderButton, AppTheme::onFill());
    m_buttonSpinner->hide();
    connect(m_orderButton, &QPushButton::clicked, this, &OrderCartView::handleOrderAction);
    // The next order is placed while the last one's message still shows.
    SnackBar::keepClearOf(m_orderButton);
    column->addWidget(m_orderButton);
    column->addSpacing(16);

    // Most changes redraw the whole panel, since table, order type and zone touch several parts at
    // once. A new quote concerns only the footer, and the in-flight flag only the order button.
    container.watch(cartProvider, this, [this](const QList<CartItem> &) { render(); });
    container.watch(selectedTableProvider, this, [this](const std::optional<RestaurantTable> &) { render(); });
    container.watch(orderTypeProvider, this, [this](const QString &) { render(); });
    container.watch(editingOrderProvider, this, [this](const std::optional<OrderData> &) { render(); });
    container.watch(cartZoneAdjustmentAmountProvider, this, [this](const std::optional<double> &) { render(); });
    container.watch(cartZoneAdjustmentPercentProvider, this, [this](const std::optional<double> &) { render(); });
    container.watch(pricingQuoteProvider, this, [this](const AsyncValue<PricingQuote> &) { renderFooter(); });
    container.watch(offlinePendingOrderCountProvider, this, [this](const AsyncValue<int> &) { render(); });
    // The flag lives in the container and not in the panel, so a side panel and a cart sheet on
    // the same container are blocked together while one order is being sent.
    container.watch(orderActionInFlightProvider, this, [this](bool busy) {
        m_processing = busy;
        renderOrderButton();
    });
}

// Collects the cards from the layout, which also holds dividers and a closing stretch. Two lines
// make four items (card, divider, card, stretch) and give two cards.
QList<CartLineCard *> OrderCartView::lineCards() const
{
    QList<CartLineCard *> out;
    for (int i = 0; i < m_linesLayout->count(); ++i) {
        if (auto *card = qobject_cast<CartLineCard *>(m_linesLayout->itemAt(i)->widget()))
            out.append(card);
    }
    return out;
}

// Reads the rows back by position: label at 0, stretch at 1, value at 2. This has to match the way
// addRow in renderFooter() builds a row. The total is added last, since its label lives outside
// these rows.
QList<QPair<QString, QString>> OrderCartView::footerRows() const
{
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < m_footerRows->count(); ++i) {
        QLayout *row = m_footerRows->itemAt(i)->layout();
        if (!row || row->count() < 3)
            continue;
        auto *label = qobject_cast<QLabel *>(row->itemAt(0)->widget());
        auto *value = qobject_cast<QLabel *>(row->itemAt(2)->widget());
        if (label && value)
            rows.append({label->text(), value->text()});
    }
    rows.append({CartTexts::totalAmount, m_total->text()});
    return rows;
}

bool OrderCartView::isCalculatingShown() const
{
    // Asks for the explicit hidden state rather than isVisible(), which would also be false
    // whenever the panel itself is not on screen.
    return !m_calculating->isHidden();
}

// Brings every part of the panel in line with the providers. It reads all values anew and needs no
// hint about what changed, so any watch may call it, in any order.
void OrderCartView::render()
{
    const AsyncValue<int> pending = m_container.read(offlinePendingOrderCountProvider);
    // The banner needs a known count of at least one. It is hidden on an error and during a
    // reload, when a held count may be out of date; loading without the reloading mark leaves it
    // up.
    const bool showPending = pending.data && *pending.data >= 1 && !pending.hasError() && !(pending.loading && pending.reloading);
    m_pendingBanner->setVisible(showPending);
    if (showPending)
        m_pendingText->setText(*pending.data == 1 ? CartTexts::oneWaiting : QString::number(*pending.data) + CartTexts::manyWaitingSuffix);

    const std::optional<OrderData> editing = m_container.read(editingOrderProvider);
    m_editBanner->setVisible(editing.has_value());
    if (editing)
        m_editTitle->setText(CartTexts::editingPrefix + editing->displayId());

    const QString orderType = m_container.read(orderTypeProvider);
    // Both flags are compared separately, so an unknown order type highlights neither button and
    // is treated like dine-in for the table line below.
    const bool dineIn = orderType == OrderTypes::dineIn;
    const bool takeaway = orderType == OrderTypes::takeaway;
    m_dineIn->setTone(dineIn ? StatusTone::Accent : StatusTone::Muted);
    m_dineIn->setLook(dineIn ? ToneButton::Look::Filled : ToneButton::Look::Outlined);
    m_takeaway->setTone(takeaway ? StatusTone::Accent : StatusTone::Muted);
    m_takeaway->setLook(takeaway ? ToneButton::Look::Filled : ToneButton::Look::Outlined);

    const std::optional<RestaurantTable> table = m_container.read(selectedTableProvider);
    const std::optional<double> zoneAmount = m_container.read(cartZoneAdjustmentAmountProvider);
    if (takeaway) {
        m_tableLabel->setText(CartTexts::noTableForTakeaway);
        m_tableLabel->setTone(StatusTone::Muted);
        m_tableLink->hide();
        m_zonePill->hide();
    } else {
        m_tableLabel->setText(table ? QStringLiteral("Table ") + table->tableNumber : CartTexts::noTable);
        m_tableLabel->setTone(table ? StatusTone::Accent : StatusTone::Danger);
        m_tableLink->setText(table ? CartTexts::change : CartTexts::assign);
        m_tableLink->show();
        // Adjustments under 0.01 count as none: 0.004 hides the pill, -0.01 shows it. The table is
        // part of the condition because its zone is read below.
        const bool showZone = table && zoneAmount && std::abs(*zoneAmount) >= 0.01;
        m_zonePill->setVisible(showZone);
        if (showZone) {
            m_zonePill->setText(table->zone.value_or(QStringLiteral("Zone")) + QLatin1Char(' ') + signedAmount(*zoneAmount));
            m_zonePill->adjustSize();
        }
    }
    // Exactly the text's width: the link follows right after it, also once a
    // longer text (the takeaway one) has been shown there.
    m_tableLabel->setFixedWidth(QFontMetrics(m_tableLabel->font()).horizontalAdvance(m_tableLabel->text()) + 4);

    const QList<CartItem> lines = m_container.read(cartProvider);
    m_lineCount->setText(QString::number(lines.size()) + (lines.size() == 1 ? QStringLiteral(" line") : CartTexts::linesSuffix));
    renderLines(lines);
    renderFooter();
    renderOrderButton();
}

// Rebuilds the cards, but only when the lines differ from those shown. render() also runs for
// table, type and count changes, and a rebuild there would break off a swipe in progress for
// nothing.
void OrderCartView::renderLines(const QList<CartItem> &lines)
{
    // The flag covers the first call: an empty cart equals the still empty m_renderedLines, and
    // without it the choice between list and empty state would be skipped.
    if (m_linesRendered && lines == m_renderedLines)
        return;
    m_linesRendered = true;
    m_renderedLines = lines;
    clearCartLayout(m_linesLayout);
    for (int i = 0; i < lines.size(); ++i) {
        // Dividers go between cards only, so three lines get two.
        if (i > 0) {
            auto *divider = new QFrame(m_linesLayout->parentWidget());
            divider->setFrameShape(QFrame::HLine);
            m_linesLayout->addWidget(divider);
        }
        m_linesLayout->addWidget(new CartLineCard(m_container, lines.at(i), m_linesLayout->parentWidget()));
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading over the
    // list.
    m_linesLayout->addStretch(1);
    m_linesScroll->setVisible(!lines.isEmpty());
    m_emptyState->setVisible(lines.isEmpty());
}

// Builds the amount rows from scratch on each call, because which rows appear depends on the
// amounts. The subtotal is always there; discount, tax and zone pricing come only when they count.
void OrderCartView::renderFooter()
{
    const QList<CartItem> lines = m_container.read(cartProvider);
    const CartFooterAmounts amounts = footerAmountsFor(m_container.read(pricingQuoteProvider), lines);
    clearCartLayout(m_footerRows);
    auto addRow = [this](const QString &label, const QString &value, StatusTone tone) {
        auto *row = new QHBoxLayout;
        auto *l = new QLabel(label, this);
        l->setProperty("role", QStringLiteral("secondary"));
        l->setFont(AppTheme::font(13, QFont::DemiBold));
        row->addWidget(l);
        row->addStretch(1);
        auto *v = new ToneLabel(value, tone, this);
        v->setFont(AppTheme::font(13, QFont::Bold));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Reserves the width of the amount itself, so a long label cannot cut it off.
        v->setMinimumWidth(QFontMetrics(v->font()).horizontalAdvance(value) + 4);
        row->addWidget(v);
        m_footerRows->addLayout(row);
    };
    addRow(CartTexts::subtotal, formatRupees(amounts.amounts.subtotal), StatusTone::Text);
    if (amounts.amounts.discountTotal > 0)
        addRow(CartTexts::discount, QStringLiteral("-") + formatRupees(amounts.amounts.discountTotal), StatusTone::Success);
    if (amounts.amounts.taxAmount > 0)
        addRow(CartTexts::tax, formatRupees(amounts.amounts.taxAmount), StatusTone::Text);
    const std::optional<double> percent = m_container.read(cartZoneAdjustmentPercentProvider);
    if (percent && std::abs(*percent) >= 0.01) {
        const std::optional<RestaurantTable> table = m_container.read(selectedTableProvider);
        // A table without a zone, or with one made only of spaces, gives the plain label without
        // empty brackets.
        const QString zone = table && table->zone ? table->zone->trimmed() : QString();
        const QString label = zone.isEmpty() ? CartTexts::zonePricing : CartTexts::zonePricing + QStringLiteral(" (") + zone + QLatin1Char(')');
        // Only the plus is added by hand, since a negative number brings its own minus: 5 becomes
        // "+5.0%" and -2.5 becomes "-2.5%". The amount follows in brackets when it is known.
        QString value = (*percent >= 0 ? QStringLiteral("+") : QString()) + QString::number(*percent, 'f', 1) + QLatin1Char('%');
        if (const std::optional<double> amount = m_container.read(cartZoneAdjustmentAmountProvider))
            value += QStringLiteral("  (") + signedAmount(*amount) + QLatin1Char(')');
        addRow(label, value, *percent >= 0 ? StatusTone::Warning : StatusTone::Success);
    }
    m_calculating->setVisible(amounts.isLoadingPricing);
    m_total->setText(formatRupees(amounts.amounts.total));
}

// Sets the button's text, glyph and state. While an order is being sent, the spinner replaces the
// glyph; the button stays disabled then, and also for an empty cart.
void OrderCartView::renderOrderButton()
{
    const bool editing = m_container.read(editingOrderProvider).has_value();
    const bool empty = m_container.read(cartProvider).isEmpty();
    if (m_processing) {
        m_orderButton->setText(CartTexts::processing);
        m_orderButton->setGlyph(QChar());
        m_buttonSpinner->show();
        // 58 is the fixed button height set in the constructor, and the two must change together.
        // A spinner 18 px high lands at (58 - 18) / 2 = 20.
        m_buttonSpinner->move(16, (58 - m_buttonSpinner->sizeHint().height()) / 2);
    } else {
        m_orderButton->setText(editing ? CartTexts::updateOrder : CartTexts::placeOrder);
        m_orderButton->setGlyph(editing ? PosGlyphs::edit : PosGlyphs::send);
        m_buttonSpinner->hide();
    }
    m_orderButton->setEnabled(!empty && !m_processing);
}

// Checks the same conditions as the button's enabled state, so that a call arriving by another way
// cannot start a second order or an empty one.
void OrderCartView::handleOrderAction()
{
    if (m_processing || m_container.read(cartProvider).isEmpty())
        return;
    runLogged(QStringLiteral("Order Action"), runOrderAction());
}

// Sends the order and reports the outcome. Whether it updates or places is settled by the state at
// the start, so a change during the wait does not switch the path.
QCoro::Task<> OrderCartView::runOrderAction()
{
    // The panel may be destroyed while the task waits. The container's address is taken up front,
    // and the panel is used afterwards only through this guarded pointer.
    QPointer<OrderCartView> self(this);
    ProviderContainer *container = &m_container;
    const std::optional<OrderData> editing = container->read(editingOrderProvider);
    OrderActionOutcome outcome;
    if (editing) {
        const qint64 orderId = editing->id;
        outcome = co_await updateEditedOrder(container, orderId);
    } else {
        outcome = co_await placeCartOrder(container);
    }
    // An outcome without a message ends here quietly, and a cart sheet then stays open too.
    if (!self || outcome.message.isEmpty())
        co_return;
    // Fetched before the sheet closes, because the message is shown on the window and the panel
    // should not be needed after that.
    QWidget *window = self->window();
    // Only a success closes the sheet; otherwise the cart stays open for another try. An embedded
    // side panel has no sheet to close.
    if (outcome.success && !self->m_embedded) {
        if (BottomSheet *sheet = BottomSheet::of(self))
            sheet->close();
    }
    SnackBar::show(window, outcome.message, snackKindOf(outcome.kind));
}

// Opens the table choice in a sheet, with the table list taking the height left under the title.
// No result comes back here: the panel's header follows selectedTableProvider through its watch.
void OrderCartView::openTableSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("selectTableSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 8);
    auto *title = new QLabel(CartTexts::selectTable, content);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    column->addWidget(new TableSelectionView(m_container, true, content), 1);
    BottomSheetOptions options;
    options.maxWidth = 540;
    options.heightFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.95;
    declareFrame(BottomSheet::open(this, content, options), FrameId("pos.selectTable"));
}

// Gives up editing and leaves an empty cart with no table. The table's draft has to go first,
// since its key is the id of the selected table, which is cleared at the end. Without a selected
// table there is no draft to drop.
void OrderCartView::cancelEdit()
{
    if (const std::optional<RestaurantTable> table = m_container.read(selectedTableProvider)) {
        // The drafts are changed in a local value and then set as a whole, so the change goes
        // through the provider like any other.
        TableCartDrafts drafts = m_container.read(tableCartDraftsProvider);
        drafts.remove(table->id);
        m_container.set(tableCartDraftsProvider, drafts);
        // A failed save is only logged. The draft is already gone from the provider, and an
        // exception must not stop the steps below, or the panel would remain in edit mode.
        try {
            persistTableDrafts(m_container, drafts);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Operation Error: %1").arg(currentExceptionText());
        }
    }
    m_container.set(editingOrderProvider, std::optional<OrderData>());
    m_container.notifier(cartProvider)->clearCart();
    m_container.set(selectedTableProvider, std::optional<RestaurantTable>());
}

} // namespace brivanta

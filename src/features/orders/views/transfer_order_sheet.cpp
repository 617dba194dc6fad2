/*
 * Lets the user pick another table for an order and moves the order there through the order
 * service. A change in the tables provider, a pick and the start of a transfer lead to render(),
 * which rebuilds the view from the provider's tables, the picked table and a flag for a running
 * transfer. A stack shows a spinner, a message or the grid of tiles. An occupied table can be
 * picked too; a notice and a different button text then announce that the orders will be combined.
 * After a successful transfer the table lists are reloaded, the opener's callback runs and the
 * sheet asks to be closed.
 */
#include "features/orders/views/transfer_order_sheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"

namespace brivanta {

namespace {

// Both the grid layout and fitTiles() use these two values. The computed tile width matches the
// real columns only while they share them.
constexpr int columns = 4;
constexpr int gap = 10;

// The status is compared exactly, case included; any other text gets the muted tone.
StatusTone transferStatusTone(const QString &status)
{
    if (status == u"Available")
        return StatusTone::Success;
    if (status == u"Occupied")
        return StatusTone::Warning;
    if (status == u"Reserved")
        return StatusTone::Info;
    return StatusTone::Muted;
}

//! One destination: number, status pill, the open total of an occupied table.
class DestinationTile : public QPushButton
{
public:
    DestinationTile(const RestaurantTable &table, bool picked, QWidget *parent)
        : QPushButton(parent)
        , m_table(table)
        , m_picked(picked)
    {
        setObjectName(QStringLiteral("destination_") + table.tableNumber);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only a starting size: the grid's column stretch decides the width, and fitTiles() fixes the
    // height.
    QSize sizeHint() const override { return {80, 94}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The border is 2 wide and centred on the outline, so drawing one pixel further in keeps
        // its outer half from being cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QColor tone = toneColor(transferStatusTone(m_table.status));
        const QColor accent = toneColor(StatusTone::Accent);
        p.setBrush(m_picked ? accent : AppTheme::cardColor());
        p.setPen(QPen(m_picked ? accent : withOpacity(tone, 0.3), 2));
        p.drawRoundedRect(r, 12, 12);
        p.setPen(m_picked ? AppTheme::onFill() : AppTheme::textPrimary());
        p.setFont(AppTheme::font(18, QFont::Bold));
        p.drawText(QRectF(r.left(), r.top() + 8, r.width(), 26), Qt::AlignCenter, m_table.tableNumber);
        p.setFont(AppTheme::font(9, QFont::DemiBold));
        // The pill is 10 wider than its text but stays 8 narrower than the tile. In a tile 80
        // wide, `r` is 78: a text of 50 gives 60, while a text of 80 is held at 70 instead of 90.
        const int w = std::min(int(r.width()) - 8, QFontMetrics(p.font()).horizontalAdvance(m_table.status) + 10);
        const QRectF pill(r.center().x() - w / 2.0, r.top() + 38, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(m_picked ? withOpacity(AppTheme::onFill(), 0.25) : withOpacity(tone, 0.15));
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(m_picked ? AppTheme::onFill() : tone);
        p.drawText(pill, Qt::AlignCenter, m_table.status);
        // The amount is optional, so it is tested before it is read; an occupied table without one
        // shows just its number and status.
        if (m_table.status == u"Occupied" && m_table.activeOrderTotal) {
            p.setFont(AppTheme::font(11, QFont::Bold));
            p.setPen(m_picked ? AppTheme::onFill() : AppTheme::textSecondary());
            p.drawText(QRectF(r.left(), pill.bottom() + 2, r.width(), 18), Qt::AlignCenter,
                       formatRupees(*m_table.activeOrderTotal, RupeeDecimals::None));
        }
    }

private:
    // A copy, because render() clears and refills the sheet's list while a tile may still have to
    // paint. A tile is not updated: new data or a new pick brings a new tile.
    RestaurantTable m_table;
    bool m_picked;
};

//! The scroll area of the destinations. Their tiles are 0.85 as wide as tall,
//! and their height comes from the width the grid has beside a shown scroll
//! bar, whether the bar shows or not: a height that followed the grid's own
//! width would change as the bar comes and goes, and with it whether the bar is
//! needed, and the area would resize its grid back and forth without end.
class DestinationScroll : public QScrollArea
{
public:
    explicit DestinationScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // Gives the tiles one common height, worked out from the area's width. It runs on each resize
    // and again after render() has put in new tiles.
    void fitTiles()
    {
        // A resize can arrive before setWidget() has been called.
        if (!widget())
            return;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        // Four columns have three gaps between them. At a width of 400 with a bar of 16 this is
        // (400 - 16 - 30) / 4, cut to 88, which makes a tile 103 high. The lower limit of 1 covers
        // an area too narrow for the bar and the gaps.
        const int cell = std::max(1, (width() - bar - (columns - 1) * gap) / columns);
        // At least 72 high, which takes effect on narrow cells: 60 / 0.85 gives 70 and is raised
        // to 72.
        const int height = std::max(72, static_cast<int>(cell / 0.85));
        // The tile class has no meta object of its own, so the search goes by QPushButton. The
        // grid's host must therefore hold no other push buttons as direct children.
        for (DestinationTile *tile : widget()->findChildren<DestinationTile *>(Qt::FindDirectChildrenOnly))
            tile->setFixedHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fitTiles();
    }
};

} // namespace

// `container` is kept by reference and must outlive the sheet. The current table supplies the
// number in the heading and the id to leave out of the destinations; `onTransferred` may be empty.
TransferOrderSheet::TransferOrderSheet(ProviderContainer &container, qint64 orderId, RestaurantTable currentTable,
                                       std::function<void()> onTransferred, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_orderId(orderId)
    , m_currentTable(std::move(currentTable))
    , m_onTransferred(std::move(onTransferred))
{
    setObjectName(QStringLiteral("transferOrderSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *badge = new ToneChip(QString(QChar(0xE8D4)), StatusTone::Accent, this, true);
    // The chip's text is a single glyph code, which needs the icon font to be drawn as an icon.
    badge->setFont(AppTheme::iconFont(22));
    badge->setMinimumSize(44, 44);
    header->addWidget(badge);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(TransferTexts::title, this);
    title->setProperty("role", QStringLiteral("title"));
    titles->addWidget(title);
    auto *from = new QLabel(TransferTexts::fromTablePrefix + m_currentTable.tableNumber, this);
    from->setObjectName(QStringLiteral("transferFrom"));
    from->setProperty("role", QStringLiteral("secondary"));
    titles->addWidget(from);
    header->addLayout(titles, 1);
    column->addLayout(header);
    auto *hint = new QLabel(TransferTexts::hint, this);
    hint->setProperty("role", QStringLiteral("secondary"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The order in which pages are added sets the numbers used by render() and stateText(): 0 for
    // loading, 1 for the message, 2 for the grid. A page put in between would shift them, and the
    // cast of page 2 in render() would then meet the wrong type.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressSpinner(30, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_message = new QLabel(m_body);
    m_message->setObjectName(QStringLiteral("transferMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_body->addWidget(m_message);
    auto *scroll = new DestinationScroll(m_body);
    m_gridHost = new QWidget(scroll);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(gap);
    scroll->setWidget(m_gridHost);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    m_mergeNotice = new CardFrame(this, 12);
    m_mergeNotice->setObjectName(QStringLiteral("mergeNotice"));
    m_mergeNotice->setFill([] { return toneTint(StatusTone::Amber); });
    m_mergeNotice->setBorder([] { return withOpacity(toneColor(StatusTone::Amber), 0.5); });
    auto *noticeRow = new QHBoxLayout(m_mergeNotice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    noticeRow->addWidget(new GlyphLabel(QChar(0xE002), 22, StatusTone::Amber, m_mergeNotice), 0, Qt::AlignTop);
    auto *noticeTexts = new QVBoxLayout;
    auto *noticeTitle = new ToneLabel(TransferTexts::mergeTitle, StatusTone::Amber, m_mergeNotice);
    noticeTitle->setFont(AppTheme::font(14, QFont::Bold));
    noticeTexts->addWidget(noticeTitle);
    m_mergeText = new QLabel(m_mergeNotice);
    m_mergeText->setObjectName(QStringLiteral("mergeText"));
    m_mergeText->setWordWrap(true);
    m_mergeText->setProperty("role", QStringLiteral("caption"));
    noticeTexts->addWidget(m_mergeText);
    noticeRow->addLayout(noticeTexts, 1);
    column->addWidget(m_mergeNotice);

    auto *buttons = new QHBoxLayout;
    m_cancel = new ToneButton(TransferTexts::cancel, StatusTone::Muted, ToneButton::Look::Outlined, this);
    m_cancel->setObjectName(QStringLiteral("transferCancel"));
    m_cancel->setFixedHeight(50);
    m_confirm = new ToneButton(TransferTexts::transfer, StatusTone::Accent, ToneButton::Look::Filled, this);
    m_confirm->setObjectName(QStringLiteral("transferConfirm"));
    m_confirm->setFixedHeight(50);
    // Belongs to no layout; render() centres it on the button.
    m_spinner = new ProgressSpinner(18, m_confirm, AppTheme::onFill());
    m_spinner->hide();
    // The stretch factors share the width one to two, so confirming gets the larger button.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 2);
    column->addLayout(buttons);
    // Connected signal to signal: the sheet only asks to be closed and leaves the closing to
    // whoever listens.
    connect(m_cancel, &QPushButton::clicked, this, &TransferOrderSheet::closeRequested);
    connect(m_confirm, &QPushButton::clicked, this, [this] { runLogged(QStringLiteral("Transfer Order"), handleTransfer()); });

    // Set up last, because the callback runs render(), which needs the widgets created above.
    container.watch(tablesProvider, this, [this](const AsyncValue<QList<RestaurantTable>> &) { render(); });
}

// Only tables in the current list of destinations can be picked, so the order's own table, a
// reserved one or an unknown id changes nothing. m_target holds a copy and so outlasts the
// rebuilding of that list.
void TransferOrderSheet::pickTable(qint64 tableId)
{
    for (const RestaurantTable &table : std::as_const(m_destinations)) {
        if (table.id == tableId) {
            m_target = table;
            // render() clears the list this loop is walking through and leaves `table` dangling,
            // so the return has to follow at once.
            render();
            return;
        }
    }
}

bool TransferOrderSheet::isMergeNoticeShown() const
{
    return !m_mergeNotice->isHidden();
}

// The message page serves both a load error and a list without destinations; on the other pages
// the answer is empty.
QString TransferOrderSheet::stateText() const
{
    return m_body->currentIndex() == 1 ? m_message->text() : QString();
}

// Reads the tables from the provider itself, not from the watcher's argument, because picks and
// transfers call it too.
void TransferOrderSheet::render()
{
    const AsyncValue<QList<RestaurantTable>> value = m_container.read(tablesProvider);
    m_destinations.clear();
    // This can run inside the clicked signal of one of these tiles, through pickTable(), so the
    // tile must not be deleted on the spot. Taking away its parent at once keeps fitTiles() from
    // finding it before the deferred deletion happens.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
            }
        // takeAt() hands the item over to the caller, and the item does not own its widget, so the
        // two are deleted separately.
        delete item;
    }
    // The spinner and the error appear only while there are no tables at all. During a reload with
    // tables at hand the grid stays up.
    if (!value.data && value.loading) {
        m_body->setCurrentIndex(0);
    } else if (!value.data) {
        m_message->setText(TransferTexts::errorPrefix + value.error);
        m_body->setCurrentIndex(1);
    } else {
        for (const RestaurantTable &table : *value.data) {
            // Occupied tables are kept as destinations, because moving there combines the two
            // orders.
            if (table.id != m_currentTable.id && !table.isReserved())
                m_destinations.append(table);
        }
        if (m_destinations.isEmpty()) {
            m_message->setText(TransferTexts::noDestinations);
            m_body->setCurrentIndex(1);
        } else {
            for (int i = 0; i < m_destinations.size(); ++i) {
                const RestaurantTable &table = m_destinations.at(i);
                // Compared by id, since m_target is a copy and not an element of this list.
                auto *tile = new DestinationTile(table, m_target && m_target->id == table.id, m_gridHost);
                // The click comes later, when `table` may refer to a list already cleared, so the
                // lambda captures the id by value.
                const qint64 id = table.id;
                connect(tile, &QPushButton::clicked, this, [this, id] { pickTable(id); });
                // Fills row by row: index 5 lands in row 1, column 1.
                m_grid->addWidget(tile, i / columns, i % columns);
            }
            // Empty columns get the same stretch, so two tiles take a quarter of the width each
            // and not half of it.
            for (int c = 0; c < columns; ++c)
                m_grid->setColumnStretch(c, 1);
            // Rounds up to the first row without tiles and lets it take the spare height, which
            // keeps the tiles at the top. With 9 tables, (9 + 3) / 4 is 3, the row after rows 0 to
            // 2.
            m_grid->setRowStretch(static_cast<int>((m_destinations.size() + columns - 1) / columns), 1);
            // New tiles have no fixed height yet, and no resize has to follow that would set it.
            static_cast<DestinationScroll *>(m_body->widget(2))->fitTiles();
            m_body->setCurrentIndex(2);
        }
    }
    // The same test as in handleTransfer(), so the notice and the button text agree with the
    // message shown at the end.
    const bool merge = m_target && m_target->status == u"Occupied";
    m_mergeNotice->setVisible(merge);
    if (merge)
        m_mergeText->setText(QStringLiteral("Table ") + m_target->tableNumber +
                             QStringLiteral(" has an active order. Both orders will be combined. You can split the bill afterwards."));
    // Both buttons are off during a transfer, so it can be neither started twice nor cancelled
    // from here.
    m_cancel->setEnabled(!m_transferring);
    m_confirm->setEnabled(m_target.has_value() && !m_transferring);
    m_confirm->setText(m_transferring ? QString() : (merge ? TransferTexts::transferAndMerge : TransferTexts::transfer));
    m_spinner->setVisible(m_transferring);
    if (m_transferring)
        m_spinner->move((m_confirm->width() - m_spinner->sizeHint().width()) / 2, (m_confirm->height() - m_spinner->sizeHint().height()) / 2);
}

// Marks the transfer as running, waits for the service, then either closes the sheet or gives the
// buttons back. The sheet can disappear during the wait and again during the callback, so `self`
// is checked after both.
QCoro::Task<> TransferOrderSheet::handleTransfer()
{
    if (!m_target || m_transferring)
        co_return;
    QPointer<TransferOrderSheet> self(this);
    // A tile can still be clicked during the wait and change m_target. Working from a copy, the
    // closing message names the table the order was sent to.
    const RestaurantTable target = *m_target;
    const bool merge = target.status == u"Occupied";
    m_transferring = true;
    render();
    auto service = m_container.read(orderServiceProvider);
    const qint64 orderId = m_orderId;
    const qint64 targetId = target.id;
    const QString targetNumber = target.tableNumber;
    OrderWriteResult result;
    // An exception counts as a failed result, so m_transferring is reset below in that case as
    // well.
    try {
        result = co_await service->transferOrder(orderId, targetId, targetNumber);
    } catch (...) {
        result.success = false;
        result.message = currentExceptionText();
    }
    if (!self)
        co_return;
    m_transferring = false;
    if (result.success) {
        // The message goes over the window, because the sheet itself is about to close.
        QWidget *window = this->window();
        SnackBar::show(window, (merge ? TransferTexts::mergedPrefix : TransferTexts::transferredPrefix) + targetNumber, SnackKind::Success);
        // Sent or queued, the kept tables show the move.
        reloadTableLists(m_container);
        if (m_onTransferred)
            m_onTransferred();
        // The callback may have had the sheet deleted, so the signal is sent only if it still
        // exists.
        if (self)
            Q_EMIT self->closeRequested();
        co_return;
    }
    // Enables the buttons again; the picked table is kept, so the transfer can be tried once more.
    render();
    SnackBar::show(this, result.message.isEmpty() ? TransferTexts::failed : result.message, SnackKind::Failure);
}

} // namespace brivanta

/*
 * Draws the restaurant floor as zones of table cards, with a side inspector in wide layouts, and
 * lets a tap either pick a table for the cart or inspect it. Provider changes and the view's own
 * state changes lead to render, which chooses one of four stack pages, rebuilds the cards when
 * there are tables, and then rebuilds the inspector. What must survive a rebuild therefore lives
 * in the providers and in the view's members, not in the widgets. The actions are coroutines
 * started through runLogged, and after a wait they check that the view still exists before using
 * it.
 */
#include "features/pos/views/table_selection_view.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/printer/printer_service.h"
#include "core/services/app_registries.h"
#include "core/services/shell_navigator.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_provider.h"
#include "features/pos/models/order_receipt.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "features/pos/providers/table_switching.h"
#include "features/pos/views/pos_glyphs.h"
#include "features/pos/views/transfer_sheet_opener.h"

namespace brivanta {

namespace {

constexpr int cardMaxWidth = 108;
constexpr int cardHeight = 88;
constexpr int cardGap = 12;
constexpr int inspectorWidth = 380;
constexpr int longPressMs = 500;

// Maps a table status to its colour tone by exact text comparison with the FloorTexts constants; a
// status that matches none of the three becomes Muted.
StatusTone floorStatusTone(const QString &status)
{
    if (status == FloorTexts::available)
        return StatusTone::Success;
    if (status == FloorTexts::occupied)
        return StatusTone::Danger;
    if (status == FloorTexts::reserved)
        return StatusTone::Warning;
    return StatusTone::Muted;
}

// Empties a layout for a rebuild, going down into nested layouts. Spacer items have neither widget
// nor layout and are simply deleted.
void clearFloorLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The widget is detached at once, so cards() and lookups by object name stop finding
            // it, but its deletion waits for the event loop. A rebuild can start inside a signal
            // of one of these widgets, such as a click on the inspector's close button, and
            // deleting the sender there would crash.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
            }
        else if (QLayout *l = item->layout()) {
            clearFloorLayout(l); // deleted below: the item is the layout
        }
        delete item;
    }
}

//! Cards in as many columns as fit at most 108 px wide, 88 px tall.
class TableGrid : public QWidget
{
public:
    // The height depends on how many columns fit the width, so the size policy announces
    // height-for-width and the floor layout asks heightForWidth for the space to reserve.
    explicit TableGrid(QWidget *parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes ownership of the card; the order of calls decides its place in the grid. No layout
    // pass is started here, so cards are added before the grid goes into the floor layout and gets
    // its size.
    void addCard(TableCard *card)
    {
        card->setParent(this);
        m_cards.append(card);
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounds the row count up and adds a gap between rows but not after the last. Seven cards at
    // width 400 give 4 columns and (7 + 3) / 4 = 2 rows, so 2 * 88 + 12 = 188 px. Without cards
    // the row count is 0 and so is the height.
    int heightForWidth(int width) const override
    {
        const int columns = columnsFor(width);
        const int rows = (static_cast<int>(m_cards.size()) + columns - 1) / columns;
        return rows == 0 ? 0 : rows * cardHeight + (rows - 1) * cardGap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    // Shares the width equally among the columns and places card i at column i % columns and row i
    // / columns. At width 400 there are 4 columns of (400 - 36) / 4 = 91 px, so card 5 sits at x =
    // 103, y = 100. The integer division can leave a few unused pixels at the right edge.
    void resizeEvent(QResizeEvent *) override
    {
        const int columns = columnsFor(width());
        const int cardWidth = (width() - (columns - 1) * cardGap) / columns;
        for (int i = 0; i < m_cards.size(); ++i)
            m_cards.at(i)->setGeometry((i % columns) * (cardWidth + cardGap), (i / columns) * (cardHeight + cardGap), cardWidth, cardHeight);
    }

private:
    // Works out as the width divided by 120 (card plus gap), rounded up: 400 gives 519 / 120 = 4.
    // The lower bound of 1 keeps the divisions by the column count valid while the widget has no
    // width yet. heightForWidth and resizeEvent must both use this function, or the reserved
    // height would not match the rows placed.
    static int columnsFor(int width) { return std::max(1, (width + cardGap + cardMaxWidth - 1) / (cardMaxWidth + cardGap)); }
    QList<TableCard *> m_cards;
};

QLabel *caption(const QString &text, QWidget *parent, const QString &role = QStringLiteral("secondary"))
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", role);
    return label;
}

} // namespace

// ---------------------------------------------------------------- card

TableCard::TableCard(RestaurantTable table, bool highlighted, QWidget *parent)
    : QWidget(parent)
    , m_table(std::move(table))
    , m_highlighted(highlighted)
{
    setObjectName(QStringLiteral("tableCard_") + m_table.tableNumber);
    setCursor(Qt::PointingHandCursor);
    m_pressTimer = new QTimer(this);
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(longPressMs);
    // Set before the signal goes out, so that the release which ends a long press is not taken for
    // a tap as well.
    connect(m_pressTimer, &QTimer::timeout, this, [this] {
        m_longPressFired = true;
        Q_EMIT longPressed();
    });
}

// Gives the card's bottom line: the running total in whole rupees for an occupied table with a
// total above zero, otherwise the number of seats. An occupied table with a missing or zero total
// thus shows its seats.
QString TableCard::subtitle() const
{
    if (m_table.isOccupied() && m_table.activeOrderTotal && *m_table.activeOrderTotal > 0)
        return formatRupees(*m_table.activeOrderTotal, RupeeDecimals::None);
    return QString::number(m_table.capacity) + FloorTexts::seatsSuffix;
}

// Paints the whole card by hand: frame, status dot, number badge and bottom line. The highlight
// swaps the card fill to the accent colour, so each later element chooses its colour again to stay
// readable on it.
void TableCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen is centred on the outline, so the rectangle is inset by 1 px to keep the border
    // from being cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor status = toneColor(floorStatusTone(m_table.status));
    const QColor accent = toneColor(StatusTone::Accent);
    p.setBrush(m_highlighted ? accent : AppTheme::cardColor());
    p.setPen(QPen(m_highlighted ? accent : withOpacity(status, 0.3), 2));
    p.drawRoundedRect(r, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(m_highlighted ? AppTheme::onFill() : status);
    p.drawEllipse(QRectF(r.right() - 16, r.top() + 8, 8, 8));

    const QRectF badge(r.center().x() - 15, r.top() + 14, 30, 30);
    p.setBrush(m_highlighted ? withOpacity(AppTheme::onFill(), 0.25) : toneTint(StatusTone::Accent));
    p.drawEllipse(badge);
    p.setPen(m_highlighted ? AppTheme::onFill() : accent);
    // Numbers longer than three characters get the smaller font to fit the 30 px badge: "T12" is
    // drawn at 12, "T123" at 9.
    QFont numberFont = AppTheme::font(m_table.tableNumber.size() > 3 ? 9 : 12, QFont::Bold);
    p.setFont(numberFont);
    p.drawText(badge, Qt::AlignCenter, m_table.tableNumber);

    const QString line = subtitle();
    // Recognises an amount by its leading rupee sign, so this test depends on the text that
    // subtitle() takes from formatRupees. Amounts get a tinted pill, seat counts plain text.
    const bool money = line.startsWith(QStringLiteral("₹"));
    p.setFont(AppTheme::font(11, money ? QFont::Bold : QFont::Medium));
    const QRectF lineRect(r.left() + 6, badge.bottom() + 8, r.width() - 12, 18);
    if (money) {
        // The pill is as wide as the text plus 6 px on either side and is centred on the card; its
        // font must be set before this measurement.
        const int w = QFontMetrics(p.font()).horizontalAdvance(line) + 12;
        const QRectF pill(r.center().x() - w / 2.0, lineRect.top(), w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(m_highlighted ? withOpacity(AppTheme::onFill(), 0.25) : toneTint(StatusTone::Success));
        p.drawRoundedRect(pill, 9, 9);
        p.setPen(m_highlighted ? AppTheme::onFill() : toneColor(StatusTone::Success));
        p.drawText(pill, Qt::AlignCenter, line);
    } else {
        p.setPen(m_highlighted ? AppTheme::onFill() : AppTheme::textSecondary());
        p.drawText(lineRect, Qt::AlignCenter, line);
    }
}

// Starts the long-press countdown for the left button and clears the mark of the previous press,
// without which a card would ignore taps after its first long press.
void TableCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_longPressFired = false;
        m_pressTimer->start();
    }
}

// Stops the countdown, then reports a tap only if the long press has not fired and the pointer is
// still over the card. Dragging off the card before letting go cancels the tap.
void TableCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressTimer->stop();
    if (!m_longPressFired && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

// A context menu request, such as a right click, has the same effect as a long press. Accepting
// the event keeps it from going on to the parent widgets.
void TableCard::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT longPressed();
}

// ---------------------------------------------------------------- floor

TableSelectionView::TableSelectionView(ProviderContainer &container, bool selectionMode, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_selectionMode(selectionMode)
{
    // Builds the fixed frame once: legend, floor stack, divider and inspector. Later renders
    // refill only m_floorLayout and m_inspectorLayout and switch visibility.
    setObjectName(QStringLiteral("tableSelectionView"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget(this);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(selectionMode ? 0 : 16, 12, selectionMode ? 0 : 16, 0);
    column->setSpacing(8);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(16);
    for (const QString &status : {FloorTexts::available, FloorTexts::occupied, FloorTexts::reserved}) {
        auto *entry = new QHBoxLayout;
        entry->setSpacing(6);
        entry->addWidget(new GlyphLabel(QChar(0xE061), 12, floorStatusTone(status), left));
        entry->addWidget(caption(status, left));
        legend->addLayout(entry);
    }
    legend->addStretch(1);
    // In selection mode there is no refresh button, though F5 still works through keyPressEvent.
    if (!selectionMode) {
        auto *refreshButton = new QToolButton(left);
        refreshButton->setObjectName(QStringLiteral("floorRefresh"));
        refreshButton->setProperty("iconButton", true);
        refreshButton->setFont(AppTheme::iconFont(22));
        refreshButton->setText(QString(PosGlyphs::refresh));
        refreshButton->setToolTip(QStringLiteral("Refresh (F5)"));
        connect(refreshButton, &QToolButton::clicked, this, &TableSelectionView::refresh);
        legend->addWidget(refreshButton);
    }
    column->addLayout(legend);

    // The order in which pages are added is a contract: 0 loading, 1 error, 2 empty, 3 floor.
    // render() sets these indexes and floorState() translates them, so a new page must be matched
    // in both.
    m_floorStack = new QStackedWidget(left);
    auto *loading = new QWidget(m_floorStack);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressSpinner(36, loading), 0, Qt::AlignCenter);
    m_floorStack->addWidget(loading);
    m_error = new QLabel(m_floorStack);
    m_error->setObjectName(QStringLiteral("floorError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_floorStack->addWidget(m_error);
    auto *empty = new QWidget(m_floorStack);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new GlyphLabel(PosGlyphs::tableBar, 48, StatusTone::Muted, empty), 0, Qt::AlignCenter);
    auto *emptyText = caption(FloorTexts::noTables, empty, QStringLiteral("subtitle"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    m_floorStack->addWidget(empty);
    auto *scroll = new QScrollArea(m_floorStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_floorHost = new QWidget(scroll);
    m_floorLayout = new QVBoxLayout(m_floorHost);
    m_floorLayout->setContentsMargins(0, 8, 0, 8);
    m_floorLayout->setSpacing(10);
    scroll->setWidget(m_floorHost);
    m_floorStack->addWidget(scroll);
    column->addWidget(m_floorStack, 1);
    row->addWidget(left, 1);

    m_inspector = new QWidget(this);
    m_inspector->setObjectName(QStringLiteral("tableInspector"));
    m_inspector->setFixedWidth(inspectorWidth);
    m_inspectorLayout = new QVBoxLayout(m_inspector);
    m_inspectorLayout->setContentsMargins(16, 16, 16, 16);
    m_inspectorLayout->setSpacing(10);
    m_inspector->hide();
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("inspectorDivider"));
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    row->addWidget(m_inspector);
    divider->setVisible(false);

    // The callbacks ignore the value they receive, because render() reads the current state from
    // the container itself. The selected table is watched since it decides the highlighted card in
    // narrow and selection layouts.
    container.watch(tablesProvider, this, [this](const AsyncValue<QList<RestaurantTable>> &) { render(); });
    container.watch(selectedTableProvider, this, [this](const std::optional<RestaurantTable> &) { render(); });
    // Starting point for resizeEvent, which renders again only when the layout kind differs from
    // this one.
    m_wasWide = isWideLayout();
}

// Decides between inspecting and picking: selection mode counts as narrow whatever the window
// size, so it never shows the inspector.
bool TableSelectionView::isWideLayout() const
{
    return !m_selectionMode && !Responsive::isMobile(this);
}

// Finds the inspected table by id in the current list, so that status and total follow a refresh.
// When the list has no data or no longer holds the table, the copy stored at the tap is returned
// instead.
std::optional<RestaurantTable> TableSelectionView::resolvedInspectedTable() const
{
    if (!m_inspectedTable)
        return std::nullopt;
    const AsyncValue<QList<RestaurantTable>> tables = m_container.read(tablesProvider);
    for (const RestaurantTable &table : tables.data.value_or(QList<RestaurantTable>{})) {
        if (table.id == m_inspectedTable->id)
            return table;
    }
    return m_inspectedTable;
}

// Collects the cards from the grids in the floor layout; zone headers have no cards as direct
// children, and the closing stretch has no widget. It reads the layout, not the visible page, so
// the cards of the last floor are still returned while another stack page is shown.
QList<TableCard *> TableSelectionView::cards() const
{
    QList<TableCard *> out;
    for (int i = 0; i < m_floorLayout->count(); ++i) {
        if (QWidget *w = m_floorLayout->itemAt(i)->widget()) {
            for (auto *card : w->findChildren<TableCard *>(QString(), Qt::FindDirectChildrenOnly))
                out.append(card);
        }
    }
    return out;
}

// Returns the first card with this number in floor order, or null when there is none.
TableCard *TableSelectionView::card(const QString &tableNumber) const
{
    for (TableCard *c : cards()) {
        if (c->table().tableNumber == tableNumber)
            return c;
    }
    return nullptr;
}

// Describes each zone header as name and count joined by a bar, for example "Patio|3 tables",
// taken from the properties that renderFloor sets on the header.
QStringList TableSelectionView::zoneHeaders() const
{
    QStringList out;
    for (int i = 0; i < m_floorLayout->count(); ++i) {
        QWidget *w = m_floorLayout->itemAt(i)->widget();
        if (w && w->property("zoneHeader").toBool())
            out.append(w->property("zoneName").toString() + QLatin1Char('|') + w->property("zoneCount").toString());
    }
    return out;
}

// Names the current stack page; the list must keep the order in which the constructor added the
// pages. An index outside it gives an empty string.
QString TableSelectionView::floorState() const
{
    static const QStringList names{QStringLiteral("loading"), QStringLiteral("error"), QStringLiteral("empty"), QStringLiteral("floor")};
    return names.value(m_floorStack->currentIndex());
}

void TableSelectionView::render()
{
    // Existing data is tested before loading and error, so a reload that keeps the old list leaves
    // the floor on screen instead of flashing the spinner. The error page appears only when there
    // is no data and nothing is loading.
    const AsyncValue<QList<RestaurantTable>> value = m_container.read(tablesProvider);
    if (!value.data && value.loading) {
        m_floorStack->setCurrentIndex(0);
    } else if (!value.data) {
        m_error->setText(FloorTexts::errorPrefix + value.error);
        m_floorStack->setCurrentIndex(1);
    } else if (value.data->isEmpty()) {
        m_floorStack->setCurrentIndex(2);
    } else {
        renderFloor(*value.data);
        m_floorStack->setCurrentIndex(3);
    }
    // Runs for every floor state, because the inspector also depends on the layout width and on
    // the table data just read.
    renderInspector();
}

// Rebuilds all zones from the given list: a header followed by a grid for each group. The old
// widgets are dropped first, so pointers to cards must not be kept across a render.
void TableSelectionView::renderFloor(const QList<RestaurantTable> &tables)
{
    clearFloorLayout(m_floorLayout);
    const bool wide = isWideLayout();
    // A wide layout marks the table open in the inspector; otherwise the mark goes to the table
    // selected for the cart. Nothing is marked when the one that applies is not set.
    std::optional<qint64> highlighted;
    if (wide) {
        if (m_inspectedTable)
            highlighted = m_inspectedTable->id;
    } else if (const std::optional<RestaurantTable> selected = m_container.read(selectedTableProvider)) {
        highlighted = selected->id;
    }
    for (const TableZoneGroup &group : groupTablesByPricingZone(tables)) {
        auto *header = new CardFrame(m_floorHost, 10);
        header->setProperty("zoneHeader", true);
        header->setProperty("zoneName", group.name);
        const QString count = QString::number(group.tables.size()) + (group.tables.size() == 1 ? QStringLiteral(" table") : QStringLiteral(" tables"));
        header->setProperty("zoneCount", count);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(12, 6, 12, 6);
        headerRow->addWidget(new GlyphLabel(QChar(0xE061), 10, StatusTone::Accent, header));
        auto *name = new QLabel(group.name, header);
        name->setFont(AppTheme::font(14, QFont::Bold));
        headerRow->addWidget(name, 1);
        headerRow->addWidget(new ToneChip(count, StatusTone::Accent, header));
        m_floorLayout->addWidget(header);
        auto *grid = new TableGrid(m_floorHost);
        for (const RestaurantTable &table : group.tables) {
            auto *card = new TableCard(table, highlighted && *highlighted == table.id, grid);
            grid->addCard(card);
            QPointer<TableSelectionView> self(this);
            // The lambdas hold their own copy of the table, so an action works with the data shown
            // when the card was built, even if a render replaces the card meanwhile.
            connect(card, &TableCard::tapped, this, [this, table] { runLogged(QStringLiteral("Table Tap"), handleCardTap(table)); });
            connect(card, &TableCard::longPressed, this, [this, table] { showTableActions(table); });
        }
        m_floorLayout->addWidget(grid);
    }
    m_floorLayout->addStretch(1);
}

// Sends a tap to the cart in selection mode and on mobile widths, and to the inspector otherwise.
// The table is passed by value throughout these coroutines, because a reference could dangle once
// the card that started them is rebuilt.
QCoro::Task<> TableSelectionView::handleCardTap(RestaurantTable table)
{
    if (m_selectionMode || Responsive::isMobile(this))
        co_await handleTableTap(table);
    else
        co_await inspectTable(table);
}

// Puts the table into the cart through pickTableForCart. Only a pick that is not ok shows a
// message; the container pointer is taken before the wait and the view is checked after it.
QCoro::Task<> TableSelectionView::handleTableTap(RestaurantTable table)
{
    QPointer<TableSelectionView> self(this);
    ProviderContainer *container = &m_container;
    const TablePickResult result = co_await pickTableForCart(container, table);
    if (self && !result.ok)
        SnackBar::show(self, result.message, SnackKind::Failure);
}

// Opens the inspector on a table and loads its order if it is occupied. The first render moves the
// highlight and shows the spinner; once the order is settled, only the inspector needs drawing
// again.
QCoro::Task<> TableSelectionView::inspectTable(RestaurantTable table)
{
    QPointer<TableSelectionView> self(this);
    m_inspectedTable = table;
    // The order and message of the previously inspected table are cleared before rendering, or
    // they would appear under the new table's title.
    m_inspectedOrder.reset();
    m_inspectorMessage.reset();
    m_inspectorLoading = table.status == FloorTexts::occupied;
    render();
    if (!m_inspectorLoading)
        co_return;
    // A cached order is shown straight away and no fetch is made.
    if (std::optional<OrderData> cached = cachedActiveOrder(m_container, table)) {
        m_inspectedOrder = cached;
        m_inspectorLoading = false;
        renderInspector();
        co_return;
    }
    std::optional<OrderData> order;
    bool failed = false;
    try {
        order = co_await fetchActiveOrder(&m_container, table);
    } catch (...) {
        failed = true;
    }
    // The wait may outlast the view, the open inspector or the choice of table. If table A is
    // tapped and then B, the reply for A finds B's id here and is dropped, so it can neither show
    // A's order nor end B's spinner.
    if (!self || !m_inspectedTable || m_inspectedTable->id != table.id)
        co_return;
    m_inspectorLoading = false;
    // Three outcomes are kept apart: a failed fetch and a missing order each set their own
    // message, while a found order is stored and listed.
    if (failed) {
        m_inspectedOrder.reset();
        m_inspectorMessage = FloorTexts::unableToLoad;
    } else if (order) {
        m_inspectedOrder = order;
    } else {
        m_inspectorMessage = FloorTexts::noActiveOrderForTable;
    }
    renderInspector();
}

// Clears all inspector state together, then renders the whole view rather than the panel alone,
// because the card's highlight has to go too.
void TableSelectionView::closeInspector()
{
    m_inspectedTable.reset();
    m_inspectedOrder.reset();
    m_inspectorMessage.reset();
    m_inspectorLoading = false;
    render();
}

void TableSelectionView::renderInspector()
{
    // Narrowing the window hides the panel but keeps m_inspectedTable, so the same table returns
    // when the window is wide again.
    const bool show = isWideLayout() && m_inspectedTable.has_value();
    m_inspector->setVisible(show);
    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("inspectorDivider")))
        divider->setVisible(show);
    // Cleared even when the panel is about to stay hidden, so no old buttons or lines remain in
    // it.
    clearFloorLayout(m_inspectorLayout);
    if (!show)
        return;
    // The dereference relies on the check above: with m_inspectedTable set,
    // resolvedInspectedTable() always returns a table.
    const RestaurantTable table = *resolvedInspectedTable();
    const bool occupied = table.status == FloorTexts::occupied;
    const StatusTone tone = floorStatusTone(table.status);

    auto *header = new QHBoxLayout;
    auto *badge = new ToneChip(table.tableNumber, tone, m_inspector, true);
    badge->setFont(AppTheme::font(15, QFont::Bold));
    badge->setMinimumSize(44, 44);
    header->addWidget(badge);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Table ") + table.tableNumber, m_inspector);
    title->setObjectName(QStringLiteral("inspectorTitle"));
    title->setFont(AppTheme::font(17, QFont::Bold));
    titles->addWidget(title);
    auto *subtitle = caption(table.status + QStringLiteral(" · ") + QString::number(table.capacity) + FloorTexts::seatsSuffix, m_inspector);
    subtitle->setObjectName(QStringLiteral("inspectorSubtitle"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto *close = new QToolButton(m_inspector);
    close->setObjectName(QStringLiteral("inspectorClose"));
    close->setProperty("iconButton", true);
    close->setFont(AppTheme::iconFont(22));
    close->setText(QString(PosGlyphs::close));
    connect(close, &QToolButton::clicked, this, &TableSelectionView::closeInspector);
    header->addWidget(close, 0, Qt::AlignTop);
    m_inspectorLayout->addLayout(header);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(new ToneChip(QString::number(table.capacity) + FloorTexts::seatsSuffix, StatusTone::Muted, m_inspector));
    chips->addWidget(new ToneChip(table.status, tone, m_inspector));
    // Zone and total chips are optional: a blank zone and a missing or zero total add none.
    if (table.zone && !table.zone->trimmed().isEmpty())
        chips->addWidget(new ToneChip(*table.zone, StatusTone::Accent, m_inspector));
    if (table.activeOrderTotal && *table.activeOrderTotal > 0)
        chips->addWidget(new ToneChip(formatRupees(*table.activeOrderTotal, RupeeDecimals::None), StatusTone::Success, m_inspector));
    chips->addStretch(1);
    m_inspectorLayout->addLayout(chips);

    auto *actions = new QGridLayout;
    actions->setSpacing(8);
    auto *primary = new ToneButton(occupied ? FloorTexts::updateOrder : FloorTexts::newOrder, StatusTone::Accent, ToneButton::Look::Filled, m_inspector);
    primary->setObjectName(QStringLiteral("inspectorPrimary"));
    primary->setFixedWidth(160);
    connect(primary, &QPushButton::clicked, this, [this, table] { runLogged(QStringLiteral("Table Tap"), handleTableTap(table)); });
    actions->addWidget(primary, 0, 0);
    if (occupied) {
        struct Action
        {
            QString label;
            StatusTone tone;
            QString name;
        };
        const QList<Action> list{{FloorTexts::quickPay, StatusTone::Success, QStringLiteral("inspectorQuickPay")},
                                 {FloorTexts::printBill, StatusTone::Info, QStringLiteral("inspectorPrintBill")},
                                 {FloorTexts::transfer, StatusTone::Purple, QStringLiteral("inspectorTransfer")}};
        for (int i = 0; i < list.size(); ++i) {
            auto *button = new ToneButton(list.at(i).label, list.at(i).tone, ToneButton::Look::Tinted, m_inspector);
            button->setObjectName(list.at(i).name);
            button->setFixedWidth(160);
            // Fills a two-column grid after the primary button at row 0, column 0: i = 0 goes to
            // row 0, column 1; i = 1 to row 1, column 0; i = 2 to row 1, column 1.
            actions->addWidget(button, (i + 1) / 2, (i + 1) % 2);
            // The branches follow the position in the list above, so reordering or inserting
            // entries there means changing them here as well.
            connect(button, &QPushButton::clicked, this, [this, table, i] {
                if (i == 0)
                    runLogged(QStringLiteral("Quick Pay"), quickPay(table));
                else if (i == 1)
                    runLogged(QStringLiteral("Print Bill"), printBill(table));
                else
                    runLogged(QStringLiteral("Transfer"), transferOrder(table));
            });
        }
    }
    m_inspectorLayout->addLayout(actions);

    auto *itemsHeader = new QHBoxLayout;
    auto *itemsTitle = new QLabel(FloorTexts::currentItems, m_inspector);
    itemsTitle->setFont(AppTheme::font(15, QFont::Bold));
    itemsHeader->addWidget(itemsTitle, 1);
    // The loaded order stays in m_inspectedOrder when a refresh reports the table as no longer
    // occupied, so the current status is checked along with it.
    if (occupied && m_inspectedOrder) {
        auto *count = caption(QString::number(m_inspectedOrder->items.size()) + (m_inspectedOrder->items.size() == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")), m_inspector);
        count->setObjectName(QStringLiteral("inspectorLineCount"));
        itemsHeader->addWidget(count);
    }
    m_inspectorLayout->addLayout(itemsHeader);

    // While the order loads, the spinner takes the rest of the panel and neither lines nor message
    // are added.
    if (m_inspectorLoading) {
        auto *spinner = new ProgressSpinner(28, m_inspector);
        spinner->setObjectName(QStringLiteral("inspectorSpinner"));
        m_inspectorLayout->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    if (occupied && m_inspectedOrder && !m_inspectedOrder->items.isEmpty()) {
        auto *scroll = new QScrollArea(m_inspector);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        list->setObjectName(QStringLiteral("inspectorLines"));
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < m_inspectedOrder->items.size(); ++i) {
            const OrderItemData &item = m_inspectedOrder->items.at(i);
            if (i > 0) {
                auto *line = new QFrame(list);
                line->setFrameShape(QFrame::HLine);
                listLayout->addWidget(line);
            }
            auto *tile = new QWidget(list);
            tile->setObjectName(QStringLiteral("inspectorLine"));
            auto *tileRow = new QHBoxLayout(tile);
            tileRow->setContentsMargins(0, 6, 0, 6);
            tileRow->addWidget(new ToneChip(QString::number(item.quantity) + QStringLiteral("x"), StatusTone::Accent, tile), 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            auto *name = new QLabel(item.name, tile);
            name->setFont(AppTheme::font(13, QFont::DemiBold));
            texts->addWidget(name);
            if (item.variationName && !item.variationName->isEmpty())
                texts->addWidget(caption(*item.variationName, tile, QStringLiteral("caption")));
            QStringList addonNames;
            for (const JsonMap &addon : item.addons) {
                // Add-ons without a name are skipped, which avoids stray commas in the joined
                // text.
                const QString addonName = addon.value(QStringLiteral("name")).toString();
                if (!addonName.isEmpty())
                    addonNames.append(addonName);
            }
            if (!addonNames.isEmpty()) {
                auto *addons = caption(addonNames.join(QStringLiteral(", ")), tile, QStringLiteral("caption"));
                addons->setWordWrap(true);
                // Limits the wrapped add-ons to about two lines: with a line spacing of 15 px the
                // cap is 32 px, and the rest is cut off.
                addons->setMaximumHeight(QFontMetrics(addons->font()).lineSpacing() * 2 + 2);
                texts->addWidget(addons);
            }
            tileRow->addLayout(texts, 1);
            auto *amount = new QLabel(formatRupees(item.lineSubtotal, RupeeDecimals::None), tile);
            amount->setFont(AppTheme::font(13, QFont::Bold));
            tileRow->addWidget(amount, 0, Qt::AlignTop);
            listLayout->addWidget(tile);
        }
        listLayout->addStretch(1);
        scroll->setWidget(list);
        m_inspectorLayout->addWidget(scroll, 1);
        return;
    }
    auto *box = new CardFrame(m_inspector, 12);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(new GlyphLabel(PosGlyphs::receipt, 32, StatusTone::Muted, box), 0, Qt::AlignCenter);
    // Reached when there are no lines to list. A message stored by inspectTable comes first;
    // without one, the text depends on whether the table is occupied.
    auto *message = caption(m_inspectorMessage.value_or(occupied ? FloorTexts::noLoadedItems : FloorTexts::noCurrentItems), box);
    message->setObjectName(QStringLiteral("inspectorMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    boxLayout->addWidget(message);
    m_inspectorLayout->addWidget(box);
    m_inspectorLayout->addStretch(1);
}

// Builds the action sheet for a long press or context menu and returns it open. A table that is
// not occupied gets only the New Order entry; an occupied one gets the actions on its order too.
BottomSheet *TableSelectionView::showTableActions(const RestaurantTable &table)
{
    const bool occupied = table.status == FloorTexts::occupied;
    // Read once while the sheet is built, so a printer that connects later does not add the Print
    // Bill entry to an open sheet.
    const bool printerConnected = m_container.read(printerServiceProvider).isConnected;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("tableActionSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    auto *badge = new ToneChip(table.tableNumber, floorStatusTone(table.status), content, true);
    badge->setMinimumSize(44, 44);
    header->addWidget(badge);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Table ") + table.tableNumber, content);
    title->setFont(AppTheme::font(17, QFont::Bold));
    titles->addWidget(title);
    titles->addWidget(caption(table.status + QStringLiteral(" · ") + QString::number(table.capacity) + FloorTexts::seatsSuffix, content));
    header->addLayout(titles, 1);
    if (occupied && table.activeOrderTotal && *table.activeOrderTotal > 0)
        header->addWidget(new ToneChip(formatRupees(*table.activeOrderTotal, RupeeDecimals::None), StatusTone::Success, content));
    column->addLayout(header);

    BottomSheetOptions options;
    options.maxWidth = 400;
    BottomSheet *sheet = nullptr;
    // Captures by reference and may therefore be called only inside this function. The click
    // handler outlives it and so captures content and run by value.
    auto addEntry = [&](const QString &label, StatusTone tone, QChar glyph, const QString &name, std::function<void()> run) {
        auto *entry = new ToneButton(label, tone, ToneButton::Look::Tinted, content);
        entry->setObjectName(name);
        entry->setGlyph(glyph);
        entry->setFixedHeight(52);
        QObject::connect(entry, &QPushButton::clicked, content, [content, run] {
            // The sheet is closed before the action runs, since an action such as Transfer may
            // open a sheet of its own.
            if (BottomSheet *owner = BottomSheet::of(content))
                owner->close();
            run();
        });
        column->addWidget(entry);
    };
    // The click connections are tied to the sheet's content, not to this view, so each action
    // first checks that the view still exists.
    QPointer<TableSelectionView> self(this);
    addEntry(occupied ? FloorTexts::updateOrder : FloorTexts::newOrder, StatusTone::Accent, PosGlyphs::addShoppingCart, QStringLiteral("actionPrimary"), [self, table] {
        if (self)
            runLogged(QStringLiteral("Table Tap"), self->handleTableTap(table));
    });
    if (occupied) {
        addEntry(FloorTexts::quickPay, StatusTone::Success, PosGlyphs::payments, QStringLiteral("actionQuickPay"), [self, table] {
            if (self)
                runLogged(QStringLiteral("Quick Pay"), self->quickPay(table));
        });
        if (printerConnected) {
            addEntry(FloorTexts::printBill, StatusTone::Info, PosGlyphs::print, QStringLiteral("actionPrintBill"), [self, table] {
                if (self)
                    runLogged(QStringLiteral("Print Bill"), self->printBill(table));
            });
        }
        addEntry(FloorTexts::transferOrder, StatusTone::Purple, PosGlyphs::swap, QStringLiteral("actionTransfer"), [self, table] {
            if (self)
                runLogged(QStringLiteral("Transfer"), self->transferOrder(table));
        });
    }
    sheet = BottomSheet::open(this, content, options);
    declareFrame(sheet, FrameId("pos.tableActions"));
    return sheet;
}

// Gets the order that an action needs, from the cache if possible, otherwise by fetching. An empty
// result means either no active order or a failed fetch; only the latter sets *failed. The caller
// must pass a valid pointer to a flag initialised to false and keep it alive until the coroutine
// ends.
QCoro::Task<std::optional<OrderData>> TableSelectionView::findOrderForAction(RestaurantTable table, bool reportFailure, bool *failed)
{
    QPointer<TableSelectionView> self(this);
    ProviderContainer *container = &m_container;
    if (std::optional<OrderData> cached = cachedActiveOrder(*container, table))
        co_return cached;
    std::optional<OrderData> order;
    try {
        order = co_await fetchActiveOrder(container, table);
    } catch (...) {
        *failed = true;
        // With reportFailure false no message is shown and the caller learns of the failure only
        // through the flag.
        if (self && reportFailure)
            SnackBar::show(self, FloorTexts::fetchFailed, SnackKind::Failure);
        co_return std::nullopt;
    }
    // A missing order is an ordinary answer, so it gets a plain message, whatever reportFailure
    // says.
    if (!order && self)
        SnackBar::show(self, FloorTexts::noActiveOrder, SnackKind::Plain);
    co_return order;
}

// Loads the table's order and hands it to the orders screen. When there is none,
// findOrderForAction has already dealt with messages and the action just ends.
QCoro::Task<> TableSelectionView::quickPay(RestaurantTable table)
{
    QPointer<TableSelectionView> self(this);
    bool failed = false;
    const std::optional<OrderData> order = co_await findOrderForAction(table, true, &failed);
    if (!order || !self)
        co_return;
    // The order is stored before navigating, so it is already in the provider when the orders
    // screen comes up.
    m_container.set(quickPayOrderProvider, order);
    m_container.read(shellNavigatorProvider)->goToOrders(m_container);
}

QCoro::Task<> TableSelectionView::printBill(RestaurantTable table)
{
    QPointer<TableSelectionView> self(this);
    bool failed = false;
    const std::optional<OrderData> order = co_await findOrderForAction(table, false, &failed);
    if (!order || !self)
        co_return;
    // Handed to the print queue without waiting: whether and when it reaches
    // the printer is the queue's business.
    const std::shared_ptr<const Branch> branch = m_container.read(currentBranchProvider);
    // Without a current branch the bill is requested with no branch name instead of being held
    // back.
    const std::optional<QString> branchName = branch ? std::optional<QString>(branch->name) : std::nullopt;
    auto printer = m_container.notifier(printerServiceProvider);
    runLogged(QStringLiteral("Print Bill"), printer->printBill(toReceiptOrder(*order), branchName));
    SnackBar::show(self, FloorTexts::billSent, SnackKind::Plain);
}

QCoro::Task<> TableSelectionView::transferOrder(RestaurantTable table)
{
    QPointer<TableSelectionView> self(this);
    bool failed = false;
    const std::optional<OrderData> order = co_await findOrderForAction(table, true, &failed);
    if (!order || !self)
        co_return;
    // The transfer sheet comes from an extension in the app registries, so this view does not
    // depend on the code that builds it. With none registered the action ends here; with several,
    // the first is used.
    const std::vector<TransferSheetOpener> openers = m_container.read(appRegistriesProvider)->extensions<TransferSheetOpener>();
    if (openers.empty())
        co_return;
    // The completion callback captures the container, the order id and the table, but not the
    // view, so the cart can be settled even if the view has gone by then. The container must
    // outlive the sheet.
    ProviderContainer *container = &m_container;
    const qint64 orderId = order->id;
    openers.front().open(this, m_container, orderId, table, [container, orderId, table] { settleCartAfterTransfer(*container, orderId, table); });
}

// Invalidates the table list; the watch set up in the constructor then renders the result. An open
// inspector picks up the new table data but keeps the order it has loaded.
void TableSelectionView::refresh()
{
    m_container.invalidate(tablesProvider);
}

// Renders only when the width crosses between wide and narrow, because a render recreates every
// card. Within one layout kind the grids move their cards themselves.
void TableSelectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = isWideLayout();
    if (wide != m_wasWide) {
        m_wasWide = wide;
        render();
    }
}

void TableSelectionView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

} // namespace brivanta

#include "features/orders/views/order_tile_list.h"

#include <algorithm>
#include <cmath>

#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QtMath>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTextLayout>
#include <QTimerEvent>

#include "core/theme/app_theme.h"
#include "core/utils/money.h"
#include "core/widgets/banded_scroll_bar.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/views/order_view_widgets.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr int padX = 10;
constexpr int padY = 8;
constexpr int circleSize = 40;
constexpr int columnGap = 6;
constexpr int lineGap = 2;
constexpr int pillGap = 4;
constexpr int radius = 14;

struct TileFonts
{
    QFont title = AppTheme::font(16);
    QFont pill = AppTheme::font(10, QFont::ExtraBold);
    QFont caption = AppTheme::font(12);
    QFont total = AppTheme::font(16);
    QFont tableNumber = AppTheme::font(circleSize / 3, QFont::Bold);
    QFont takeaway = AppTheme::iconFont(circleSize / 2);
    QFont splitMark = AppTheme::iconFont(14);
    //! The chip fonts as the keys of the chips' kept drawings name them.
    QString pillKey = pill.key();
    QString tableNumberKey = tableNumber.key();
    QString takeawayKey = takeaway.key();
    int firstLine = 0;
    int secondLine = 0;
    int tileHeight = 0;

    TileFonts()
    {
        const QFontMetrics pillMetrics(pill);
        firstLine = std::max(QFontMetrics(title).height(), pillMetrics.height() + 6);
        secondLine = std::max(QFontMetrics(caption).height(), QFontMetrics(total).height());
        tileHeight = padY + std::max(circleSize, firstLine + lineGap + secondLine) + padY;
    }
};

const TileFonts &fonts()
{
    static const TileFonts f;
    return f;
}

} // namespace

// ---------------------------------------------------------------- model

int OrderTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OrderTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Tile &t = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return t.title;
    case SelectedRole:
        return isSelected(index.row());
    default:
        return {};
    }
}

QList<ListedOrder> OrderTileModel::orders() const
{
    QList<ListedOrder> orders;
    orders.reserve(m_rows.size());
    for (const Tile &t : m_rows)
        orders.append(t.order);
    return orders;
}

OrderTileModel::Tile OrderTileModel::makeTile(const ListedOrder &listed, qsizetype position, bool animate) const
{
    Tile t;
    t.order = listed;
    const OrderData &order = listed.heading();
    t.takeaway = !order.tableNumber || order.tableNumber->isEmpty();
    t.circleText = t.takeaway ? QString(OrderGlyphs::takeaway) : *order.tableNumber;
    t.title = OrderScreenTexts::orderPrefix + order.displayId();
    t.subtitle = order.createdAt.toString(u"MMM dd, hh:mm AP"_s) + u" · "_s + QString::number(listed.lineCount()) + OrderScreenTexts::items;
    t.total = formatRupees(order.totalPrice, RupeeDecimals::None);
    for (const OrderPillLook &look : orderPillLooks(order))
        t.pills.append({look.text, look.tone});
    if (animate)
        t.appearsAtMs = m_clock.elapsed() + (position % 10) * OrderEntrance::stepMs;
    return t;
}

void OrderTileModel::changedRows(int first, int last)
{
    Q_EMIT dataChanged(index(first), index(last));
}

void OrderTileModel::setOrders(const QList<ListedOrder> &orders, std::optional<qint64> selectedId, bool animate)
{
    if (!m_clock.isValid())
        m_clock.start();
    if (orders.isSharedWith(m_source) && orders.size() == m_rows.size() && selectedId == m_selectedId)
        return;
    m_source = orders;
    QSet<qint64> shown;
    for (const Tile &t : std::as_const(m_rows))
        shown.insert(t.order.heading().id);
    const std::optional<qint64> wasSelected = m_selectedId;
    m_selectedId = selectedId;

    // Rows kept in place are redrawn only when their order or their
    // selection changed.
    const qsizetype kept = std::min(m_rows.size(), orders.size());
    for (qsizetype row = 0; row < kept; ++row) {
        Tile &t = m_rows[row];
        const ListedOrder &order = orders.at(row);
        const qint64 id = order.heading().id;
        if (t.order == order) {
            if (wasSelected != m_selectedId && (id == wasSelected || id == m_selectedId))
                changedRows(int(row), int(row));
            continue;
        }
        // An order that changed in place keeps its entrance where it was.
        const bool sameOrder = t.order.heading().id == id;
        const qint64 appearsAt = t.appearsAtMs;
        t = makeTile(order, row, animate && !shown.contains(id));
        if (sameOrder)
            t.appearsAtMs = appearsAt;
        changedRows(int(row), int(row));
    }
    if (orders.size() < m_rows.size()) {
        beginRemoveRows(QModelIndex(), int(orders.size()), int(m_rows.size() - 1));
        m_rows.resize(orders.size());
        endRemoveRows();
    } else if (orders.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(orders.size() - 1));
        for (qsizetype row = m_rows.size(); row < orders.size(); ++row)
            m_rows.append(makeTile(orders.at(row), row, animate && !shown.contains(orders.at(row).heading().id)));
        endInsertRows();
    }
}

void OrderTileModel::clear()
{
    m_source = {};
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

double OrderTileModel::entrance(int row) const
{
    const qint64 appearsAt = m_rows.at(row).appearsAtMs;
    if (appearsAt < 0)
        return 1.0;
    return std::clamp(double(m_clock.elapsed() - appearsAt) / OrderEntrance::durationMs, 0.0, 1.0);
}

bool OrderTileModel::isEntranceRunning() const
{
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [now](const Tile &t) { return t.appearsAtMs >= 0 && now < t.appearsAtMs + OrderEntrance::durationMs; });
}

// ---------------------------------------------------------------- delegate

int OrderTileDelegate::tileHeight()
{
    return fonts().tileHeight;
}

QSize OrderTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {std::max(option.rect.width(), 1), tileHeight() + gap};
}

namespace {

//! One line of a tile's text, shaped once when the tile's texts are worked
//! out: its width places it, and drawing it draws the same glyphs, where
//! measuring the text and then drawing it would shape it twice.
struct OrderTileTextLine
{
    QTextLayout layout;
    int width = 0; //!< rounded as QFontMetrics::horizontalAdvance rounds

    void setText(const QString &text, const QFont &font)
    {
        layout.clearLayout();
        layout.setText(text);
        layout.setFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        // The glyphs are kept for drawing; without the cache the layout
        // drops them once laid out and shapes the text again to draw it.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        width = line.isValid() ? qRound(line.naturalTextWidth()) : 0;
    }

    //! The text whole, or cut with an ellipsis to `room` as QFontMetrics::elidedText cuts it.
    void setFitted(const QString &text, const QFont &font, int room)
    {
        setText(text, font);
        if (width > room)
            setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, room)), font);
    }

    //! Draws the line in the painter's pen, its baseline at `baseline`.
    void draw(QPainter &painter, qreal x, qreal baseline) const
    {
        if (layout.lineCount() == 0)
            return;
        layout.draw(&painter, QPointF(x, baseline - layout.lineAt(0).ascent()));
    }
};

} // namespace

struct OrderTileDelegate::Texts
{
    int width = -1;
    QString circleSource;
    QString titleSource;
    QString subtitleSource;
    QString totalSource;
    QStringList pillSources;

    //! What the tile draws: the title and subtitle whole, or cut with an
    //! ellipsis to their room, and the total, each laid out once.
    OrderTileTextLine title;
    OrderTileTextLine subtitle;
    OrderTileTextLine total;
    QList<QSize> pillSizes;

    qreal ratio = 0;
    //! The tile as drawn, unselected and selected, for the theme's page
    //! background they were drawn under (a theme switch changes it): a
    //! repaint of rows already on show, or a selection moving between them,
    //! is then a copy.
    QPixmap shots[2];
    QRgb shotsBackground = 0;

    bool matches(const OrderTileModel::Tile &t, int w, qreal r) const
    {
        if (w != width || r != ratio || t.circleText != circleSource || t.title != titleSource || t.subtitle != subtitleSource || t.total != totalSource
            || t.pills.size() != pillSources.size())
            return false;
        for (qsizetype i = 0; i < t.pills.size(); ++i) {
            if (t.pills[i].first != pillSources[i])
                return false;
        }
        return true;
    }
};

struct OrderTileDelegate::TextCache
{
    //! Costed in KiB: the texts count as one, each of the two shots as its
    //! pixels.
    QCache<qint64, Texts> texts{8192};

    //! A tile painted without its shot: the shot is drawn once the list is.
    struct PendingShot
    {
        OrderTileModel::Tile tile;
        bool selected = false;
        int width = 0;
        qreal ratio = 1.0;
        QPointer<const QWidget> host;
    };
    std::vector<PendingShot> pending;
    //! Whether tiles without a shot are drawn straight onto the list.
    bool straight = false;
    //! The width of each pill text: the same few texts recur on every tile.
    QHash<QString, int> pillWidths;
};

OrderTileDelegate::OrderTileDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_texts(std::make_unique<TextCache>())
{
}

OrderTileDelegate::~OrderTileDelegate() = default;

namespace {

//! The baseline of a line of text centred in a chip: the line counts as its
//! height rounded up to whole pixels, as a laid-out line does.
qreal chipBaseline(const QRect &chip, const QFontMetricsF &metrics)
{
    return chip.top() + (chip.height() - std::ceil(metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
}

//! The baseline of a line of text of the given font centred in a line of the
//! tile, its top on a whole pixel.
qreal lineBaseline(int top, int lineHeight, const QFont &font)
{
    return top + (lineHeight - QFontMetrics(font).height()) / 2 + QFontMetricsF(font).ascent();
}

} // namespace

OrderTileDelegate::Texts &OrderTileDelegate::textsFor(const OrderTileModel::Tile &t, int width, qreal ratio) const
{
    if (Texts *cached = m_texts->texts.object(t.order.heading().id); cached && cached->matches(t, width, ratio))
        return *cached;
    const TileFonts &f = fonts();
    auto *texts = new Texts;
    texts->width = width;
    texts->ratio = ratio;
    texts->circleSource = t.circleText;
    texts->titleSource = t.title;
    texts->subtitleSource = t.subtitle;
    texts->totalSource = t.total;
    texts->total.setText(t.total, f.total);

    // The room each text has, as the tile lays it out (see drawTile()).
    const int left = padX + circleSize + columnGap;
    int right = width - 1 - padX;
    const QFontMetrics pillMetrics(f.pill);
    // A chip is its text's width and height and the padding toneChipSize adds.
    const QSize chipPadding = toneChipSize(pillMetrics, QString());
    for (const auto &[text, tone] : t.pills) {
        texts->pillSources << text;
        texts->pillSizes << QSize(pillTextWidth(text) + chipPadding.width(), chipPadding.height());
        right -= texts->pillSizes.last().width() + pillGap;
    }
    const bool split = !t.order.heading().billSplits.isEmpty();
    const int splitWidth = split ? QFontMetrics(f.splitMark).horizontalAdvance(OrderGlyphs::split) + pillGap : 0;
    texts->title.setFitted(t.title, f.title, right + 1 - left - splitWidth);
    const int end = width - 1 - padX;
    texts->subtitle.setFitted(t.subtitle, f.caption, end - texts->total.width - columnGap - left);
    const qint64 shotBytes = qint64(qCeil(width * ratio)) * qCeil(f.tileHeight * ratio) * 4;
    m_texts->texts.insert(t.order.heading().id, texts, 1 + int(2 * shotBytes / 1024));
    return *texts;
}

int OrderTileDelegate::pillTextWidth(const QString &text) const
{
    QHash<QString, int> &widths = m_texts->pillWidths;
    if (const auto found = widths.constFind(text); found != widths.constEnd())
        return *found;
    // Pill texts are the statuses, the payment states and their amounts: a
    // handful at a time, but not a fixed set.
    if (widths.size() >= 256)
        widths.clear();
    return *widths.insert(text, QFontMetrics(fonts().pill).horizontalAdvance(text));
}

void OrderTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const OrderTileModel *>(index.model());
    if (!model)
        return;
    const int row = index.row();
    const double shown = model->entrance(row);
    if (shown <= 0)
        return;
    const OrderTileModel::Tile &t = model->tile(row);
    const bool selected = model->isSelected(row);
    const QRect card(option.rect.left(), option.rect.top(), option.rect.width(), tileHeight());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    Texts &texts = textsFor(t, card.width(), ratio);
    const QRgb page = AppTheme::backgroundColor().rgba();
    if (texts.shotsBackground != page) {
        texts.shots[0] = texts.shots[1] = QPixmap();
        texts.shotsBackground = page;
    }
    QPixmap &shot = texts.shots[selected];
    if (shot.isNull() && shown >= 1.0 && m_texts->straight) {
        painter->save();
        drawTile(*painter, card, t, texts, selected, option.widget);
        painter->restore();
        queueShot(t, selected, card.width(), ratio, option.widget);
        return;
    }
    if (shot.isNull())
        makeShot(texts, t, selected, card.size(), ratio, option.widget);
    painter->save();
    painter->setOpacity(shown);
    painter->drawPixmap(card.topLeft(), shot);
    painter->restore();
}

void OrderTileDelegate::makeShot(Texts &texts, const OrderTileModel::Tile &t, bool selected, QSize size, qreal ratio, const QWidget *host) const
{
    QPixmap &shot = texts.shots[selected];
    shot = QPixmap(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    shot.setDevicePixelRatio(ratio);
    // On what the list shows between the tiles, so that the shot is
    // opaque and drawing it is a copy.
    shot.fill(host ? AppTheme::backgroundBehind(host) : AppTheme::backgroundColor());
    QPainter p(&shot);
    drawTile(p, QRect(QPoint(0, 0), size), t, texts, selected, host);
}

void OrderTileDelegate::queueShot(const OrderTileModel::Tile &t, bool selected, int width, qreal ratio, const QWidget *host) const
{
    std::vector<TextCache::PendingShot> &pending = m_texts->pending;
    if (pending.empty()) {
        QTimer::singleShot(0, this, [this] { drawPendingShots(); });
    }
    pending.push_back(TextCache::PendingShot{t, selected, width, ratio, host});
}

void OrderTileDelegate::drawStraightAtFirstPaint()
{
    m_texts->straight = true;
}

void OrderTileDelegate::drawPendingShots() const
{
    m_texts->straight = false;
    std::vector<TextCache::PendingShot> pending;
    pending.swap(m_texts->pending);
    const QRgb page = AppTheme::backgroundColor().rgba();
    for (const TextCache::PendingShot &p : pending) {
        // Only for the tile as it still is, under the theme it was painted in.
        Texts *texts = m_texts->texts.object(p.tile.order.heading().id);
        if (!p.host || !texts || !texts->matches(p.tile, p.width, p.ratio) || texts->shotsBackground != page || !texts->shots[p.selected].isNull())
            continue;
        makeShot(*texts, p.tile, p.selected, QSize(p.width, tileHeight()), p.ratio, p.host);
    }
}

QPixmap OrderTileDelegate::chipDrawing(const QString &text, const QFont &font, const QString &fontKey, StatusTone tone, QSize size,
                                       qreal ratio)
{
    const QColor tint = toneTint(tone);
    const QColor ink = toneColor(tone);
    const QString key = DrawingKey(u"brivanta-tile-chip")
                            .add(fontKey)
                            .add(text)
                            .add(qint64(size.width()))
                            .add(qint64(size.height()))
                            .add(qint64(tint.rgba()))
                            .add(qint64(ink.rgba()))
                            .add(double(ratio))
                            .text();
    return keptDrawing(key, size, ratio, [&](QPainter &painter) {
        const QRect chip(QPoint(0, 0), size);
        paintRoundedRect(painter, chip, (chip.height() - 1) / 2.0, tint);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPointF((chip.width() - QFontMetrics(font).horizontalAdvance(text)) / 2.0, chipBaseline(chip, QFontMetricsF(font))),
                         text);
    });
}

void OrderTileDelegate::drawTile(QPainter &painter, const QRect &card, const OrderTileModel::Tile &t, const Texts &texts, bool selected,
                                 const QWidget *host) const
{
    const TileFonts &f = fonts();
    const QColor fill = selected ? withOpacity(toneColor(StatusTone::Accent), 0.08) : AppTheme::cardColor();
    paintRoundedRect(painter, card, radius, fill, selected ? toneColor(StatusTone::Accent) : AppTheme::borderOverlay(), selected ? 1.5 : 1.0);
    // A card colour hides what lies behind it; the selection's wash does not.
    const QColor behind = fill.alpha() == 255 ? fill : AppTheme::over(fill, host ? AppTheme::backgroundBehind(host) : AppTheme::backgroundColor());
    const QColor secondary = AppTheme::legible(AppTheme::toneColor(Tone::Secondary), behind);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    // The chips (the table circle, the pills) recur from tile to tile: each
    // look is drawn once and copied.
    const QRect circle(card.left() + padX, card.top() + (card.height() - circleSize) / 2, circleSize, circleSize);
    painter.drawPixmap(circle.topLeft(), t.takeaway ? chipDrawing(t.circleText, f.takeaway, f.takeawayKey, StatusTone::Muted, circle.size(), ratio)
                                                    : chipDrawing(t.circleText, f.tableNumber, f.tableNumberKey, StatusTone::Accent, circle.size(), ratio));

    const int left = circle.right() + 1 + columnGap;
    int right = card.right() - padX;
    const int top = card.top() + (card.height() - (f.firstLine + lineGap + f.secondLine)) / 2;

    // First line: the pills at the right end, the title (cut with an
    // ellipsis) and its split mark in what is left.
    for (qsizetype i = t.pills.size() - 1; i >= 0; --i) {
        const QSize size = texts.pillSizes[i];
        const QRect pill(right - size.width() + 1, top + (f.firstLine - size.height()) / 2, size.width(), size.height());
        painter.drawPixmap(pill.topLeft(), chipDrawing(t.pills[i].first, f.pill, f.pillKey, t.pills[i].second, size, ratio));
        right = pill.left() - pillGap;
    }
    painter.setPen(secondary);
    texts.title.draw(painter, left, lineBaseline(top, f.firstLine, f.title));
    if (!t.order.heading().billSplits.isEmpty()) {
        painter.setFont(f.splitMark);
        painter.setPen(toneColor(StatusTone::Warning));
        painter.drawText(QRect(left + texts.title.width + pillGap, top, circleSize, f.firstLine), Qt::AlignLeft | Qt::AlignVCenter,
                         QString(OrderGlyphs::split));
        painter.setPen(secondary);
    }

    // Second line: time and line count on the left, the total on the right.
    const int second = top + f.firstLine + lineGap;
    const int end = card.right() - padX;
    texts.total.draw(painter, end + 1 - texts.total.width, lineBaseline(second, f.secondLine, f.total));
    texts.subtitle.draw(painter, left, lineBaseline(second, f.secondLine, f.caption));
}

// ---------------------------------------------------------------- list

OrderTileList::OrderTileList(QWidget *parent)
    : QListView(parent)
    , m_model(new OrderTileModel(this))
    , m_delegate(new OrderTileDelegate(this))
    , m_spinner(new ProgressSpinner(20, this))
{
    // Over the foot of the list rather than below it: the list keeps its
    // size, so a page coming in is not a relayout of every row on show.
    m_spinner->setObjectName(u"loadingMore"_s);
    m_spinner->hide();
    setObjectName(u"orderTiles"_s);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, this));
    verticalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // The page's own background shows between the tiles, as in the card list.
    viewport()->setBackgroundRole(QPalette::NoRole);
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT orderSelected(m_model->order(index.row()).id);
    });
}

void OrderTileList::showOrders(const QList<ListedOrder> &orders, std::optional<qint64> selectedId, bool animate)
{
    const bool filled = m_model->rowCount() == 0;
    m_model->setOrders(orders, selectedId, animate);
    // A list just filled (the page's first orders, or the split view just
    // shown) is painted whole: its first paint does not wait for the shots.
    if (filled && m_model->rowCount() > 0)
        m_delegate->drawStraightAtFirstPaint();
    if (m_model->isEntranceRunning() && !m_fadeTimer)
        m_fadeTimer = startTimer(16);
}

void OrderTileList::setLoadingMore(bool loading)
{
    if (loading == !m_spinner->isHidden())
        return;
    if (loading) {
        placeSpinner();
        m_spinner->raise();
    }
    m_spinner->setVisible(loading);
}

bool OrderTileList::isLoadingMoreShown() const
{
    return !m_spinner->isHidden();
}

void OrderTileList::placeSpinner()
{
    const QSize size = m_spinner->sizeHint();
    const QRect area = viewport()->geometry();
    m_spinner->setGeometry(area.left() + (area.width() - size.width()) / 2, area.bottom() - size.height() - 4, size.width(), size.height());
}

void OrderTileList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeSpinner();
}

void OrderTileList::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_fadeTimer) {
        QListView::timerEvent(event);
        return;
    }
    viewport()->update();
    if (!m_model->isEntranceRunning()) {
        killTimer(m_fadeTimer);
        m_fadeTimer = 0;
    }
}

} // namespace brivanta

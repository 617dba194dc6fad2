/*
 * Builds the widgets that order screens share (status pills, item lists, totals, split cards, icon
 * buttons) and runs the actions started from them: changing a status, loading an order into the
 * cart, printing, and opening the payment, split and transfer sheets. The item list is one painted
 * widget that measures its text at construction, caches a layout per width and paints from that
 * layout. Actions take the provider container and look up state and services through it. The
 * status, payment, split and transfer actions check the signed-in user's permissions before they
 * show anything else. Coroutines take the order by value and hold widgets through QPointer,
 * because either may be gone when an await resumes.
 */
#include "features/orders/views/order_view_widgets.h"

#include <algorithm>
#include <chrono>

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/printer/printer_service.h"
#include "core/services/shell_navigator.h"
#include "core/theme/app_theme.h"
#include "core/widgets/flow_layout.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/banded_scroll_bar.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/views/bill_split_sheet.h"
#include "features/orders/views/payment_sheet.h"
#include "features/orders/views/transfer_order_sheet.h"
#include "features/pos/models/order_receipt.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "shared/widgets/modal_form.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace brivanta {

// Other leaves the switch and ends at Muted, as does a value outside the enum. With no default
// label, a compiler that checks switches can point out a newly added kind that has no tone.
StatusTone statusTone(OrderStatusKind kind)
{
    switch (kind) {
    case OrderStatusKind::Pending:
        return StatusTone::Amber;
    case OrderStatusKind::Preparing:
        return StatusTone::Info;
    case OrderStatusKind::Served:
        return StatusTone::Success;
    case OrderStatusKind::Completed:
        return StatusTone::Accent;
    case OrderStatusKind::Cancelled:
        return StatusTone::Danger;
    case OrderStatusKind::Other:
        break;
    }
    return StatusTone::Muted;
}

// Works like statusTone: Other falls out of the switch to the last return. A new kind needs a case
// in both functions, or its colour and glyph no longer belong together.
QChar statusGlyph(OrderStatusKind kind)
{
    switch (kind) {
    case OrderStatusKind::Pending:
        return OrderGlyphs::pending;
    case OrderStatusKind::Preparing:
        return OrderGlyphs::preparing;
    case OrderStatusKind::Served:
        return OrderGlyphs::served;
    case OrderStatusKind::Completed:
        return OrderGlyphs::completed;
    case OrderStatusKind::Cancelled:
        return OrderGlyphs::cancelled;
    case OrderStatusKind::Other:
        break;
    }
    return OrderGlyphs::other;
}

namespace {
ToneChip *pill(const QString &text, StatusTone tone, const QString &name, QWidget *parent)
{
    auto *chip = new ToneChip(text, tone, parent);
    chip->setObjectName(name);
    chip->setFont(AppTheme::font(10, QFont::ExtraBold));
    return chip;
}
} // namespace

// Keeps the order that orderHeaderPills gives, so the pills appear in that sequence. Each look is
// plain data; makePillRow turns it into a chip and uses the third field as the chip's object name.
QList<OrderPillLook> orderPillLooks(const OrderData &order)
{
    QList<OrderPillLook> looks;
    for (OrderPill p : orderHeaderPills(order)) {
        switch (p) {
        case OrderPill::Offline:
            looks.append({u"OFFLINE"_s, StatusTone::Amber, u"offlinePill"_s});
            break;
        case OrderPill::Payment:
            // A partly paid order gets the Warning tone; whatever else brings up a payment pill
            // gets Danger.
            looks.append({paymentStatusLabel(order), isPartialPayment(order) ? StatusTone::Warning : StatusTone::Danger, u"paymentPill"_s});
            break;
        case OrderPill::Status:
            // The text is the raw status in upper case and only the tone goes through the kind, so
            // a status that maps to Other still shows its own wording, in Muted.
            looks.append({order.status.toUpper(), statusTone(statusKindOf(order.status)), u"statusPill"_s});
            break;
        }
    }
    return looks;
}

QWidget *makePillRow(const OrderData &order, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"pillRow"_s);
    // The pills wrap where the row is narrow: an order taken offline carries
    // three, wider than a phone's card leaves beside its table and title.
    auto *layout = new FlowLayout(row, 4, 4);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const OrderPillLook &look : orderPillLooks(order))
        layout->addWidget(pill(look.text, look.tone, look.name, row));
    return row;
}

QLabel *roleLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    return label;
}

// The content is resized to the viewport's width and there is no horizontal bar, so what is put
// inside must wrap or elide. OrderItemsView does so by answering heightForWidth.
QScrollArea *makeOrderScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, scroll));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// The glyph stands in place of text, so a caller that needs words adds a tooltip, as addSplitCards
// does. The height is fixed here while the width may stretch; a caller can still pin the width
// afterwards.
ToneButton *iconButton(QChar glyph, StatusTone tone, bool filled, const QString &name, QWidget *parent, int height)
{
    auto *button = new ToneButton(QString(), tone, filled ? ToneButton::Look::Filled : ToneButton::Look::Outlined, parent);
    button->setGlyph(glyph);
    button->setObjectName(name);
    button->setFixedHeight(height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A bar of them shares what its pane has: beside the docked drawer the
    // detail pane is narrower than eight buttons of their natural width, and
    // a bar that insisted on it would push the pane over the order list.
    button->setMinimumWidth(28);
    return button;
}

namespace {
constexpr int LineMargin = 4;  //!< above and below a line
constexpr int LineSpacing = 2; //!< between a line's rows
constexpr int TotalGap = 12;   //!< between a name and its total
// Both size hints measure their height at this width, whatever width the view really has.
constexpr int HintWidth = 320;
constexpr int RoundGap = 8;    //!< more between rounds
constexpr int BandPadX = 10;
constexpr int BandPadY = 4;
constexpr int BandRadius = 8;
constexpr int PillSpacing = 6;
// Shared by measuring and painting. If the two used different flags, names could wrap into more
// rows than the height reserved for them.
constexpr int WrapFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
// Upper limit of the layout cache; a fifth distinct width pushes out the one used longest ago.
constexpr int KeptGeometries = 4;
} // namespace

// One painted block, either a round's header or an item line. The header flag decides which group
// of fields is filled; the other group keeps its defaults. Text sizes are stored because they
// don't depend on the widget's width.
struct OrderItemsView::Entry
{
    bool header = false;
    bool startsRound = false; //!< a later round's first entry: RoundGap more above
    // A round's header.
    QString title;
    QSize titleSize;
    bool latest = false;
    // A line.
    QString name;
    QString unit;
    QString total;
    QStringList addons;
    int totalWidth = 0;
    QSize unwrapped; //!< the name on one line
};

// The layout of all entries for one width. The three lists run parallel to m_entries, so each gets
// exactly one value per entry; a header adds 0 to nameHeights to keep the indices in step.
struct OrderItemsView::Geometry
{
    int width = 0;
    int height = 0;
    QList<int> tops;        //!< per entry
    QList<int> heights;     //!< per entry
    QList<int> nameHeights; //!< per entry, lines only
};

// Flattens the grouped items into m_entries, in painting order, with texts already formatted and
// widths measured. The items themselves aren't kept, so a changed order needs a new view.
OrderItemsView::OrderItemsView(const QList<OrderItemData> &items, int addonIndent, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_addonIndent(addonIndent)
    , m_spacing(spacing)
    , m_nameFont(AppTheme::font(16))
    , m_unitFont(AppTheme::font(12))
    , m_addonFont(AppTheme::font(11, QFont::DemiBold))
    , m_titleFont(AppTheme::font(11, QFont::ExtraBold))
    , m_pillFont(AppTheme::font(11, QFont::DemiBold))
{
    setObjectName(u"orderItems"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag, layouts would not ask heightForWidth, and wrapped names would not get the
    // extra height they need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    const QFontMetrics name(m_nameFont);
    const QFontMetrics title(m_titleFont);
    const QList<OrderRoundGroup> groups = groupOrderItemsByRound(items);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // True from the second group on. The first entry made for the group takes the flag and
        // clears it, so the extra gap is added once per round, not once per line.
        bool first = g > 0;
        // Headers appear only when there is more than one round; a single round is shown as a
        // plain list, and then roundTitles is empty and latestRound is -1.
        if (groups.size() > 1) {
            Entry header;
            header.header = true;
            header.startsRound = first;
            header.title = OrderScreenTexts::roundPrefix + QString::number(groups[g].round);
            header.titleSize = title.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, header.title).size();
            header.latest = groups[g].isLatest;
            m_entries.append(header);
            first = false;
        }
        for (const OrderItemData &item : groups[g].items) {
            Entry line;
            line.startsRound = first;
            first = false;
            line.name = itemDisplayName(item);
            line.unit = QString::number(item.quantity) + u" x "_s + formatRupees(item.price);
            line.total = formatRupees(item.lineSubtotal);
            for (const JsonMap &addon : item.addons)
                line.addons << addonDisplayText(addon);
            line.totalWidth = name.horizontalAdvance(line.total);
            // The huge rectangle gives word wrap no cause to break, so this is the name's natural
            // size. geometry() compares its width with the room available and can often skip
            // wrapping.
            line.unwrapped = name.boundingRect(QRect(0, 0, 100000, 100000), WrapFlags, line.name).size();
            m_entries.append(line);
        }
    }
}

// Defined here, where Entry and Geometry are complete types; destroying the lists that hold them
// needs their full definitions.
OrderItemsView::~OrderItemsView() = default;

QStringList OrderItemsView::roundTitles() const
{
    QStringList titles;
    for (const Entry &entry : m_entries) {
        if (entry.header)
            titles << entry.title;
    }
    return titles;
}

// Counts headers only, so the result is an index into roundTitles(), not into m_entries. It is -1
// when no header is marked latest, which includes a list without headers.
int OrderItemsView::latestRound() const
{
    int index = 0;
    for (const Entry &entry : m_entries) {
        if (!entry.header)
            continue;
        if (entry.latest)
            return index;
        ++index;
    }
    return -1;
}

QString OrderItemsView::latestPillText() const
{
    return latestRound() >= 0 ? OrderScreenTexts::latestUpdate : QString();
}

// Rebuilds the rectangles that paintEvent draws names into, for lines only, so the result's
// indices don't match m_entries once there are headers. The width formula must stay the same as in
// geometry() and paintEvent().
QList<QRect> OrderItemsView::nameRects() const
{
    const Geometry &g = geometry(width());
    QList<QRect> rects;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        if (!entry.header)
            rects << QRect(0, g.tops[i] + LineMargin, std::max(40, g.width - entry.totalWidth - TotalGap), g.nameHeights[i]);
    }
    return rects;
}

// Returns the layout for a width, from the cache or newly computed. The reference points into
// m_geometries, and a call with another width may reorder or evict entries, so use it before
// asking for the next. Width alone is the key because entries and fonts are set in the
// constructor; code that changed them later would have to clear the cache.
const OrderItemsView::Geometry &OrderItemsView::geometry(int width) const
{
    for (qsizetype i = 0; i < m_geometries.size(); ++i) {
        if (m_geometries[i].width == width) {
            // A hit moves to the front, which keeps the list in order of last use and makes the
            // tail the right one to drop.
            if (i > 0)
                m_geometries.move(i, 0);
            return m_geometries.first();
        }
    }
    // Layouts ask the height for a few widths over and over while the panel
    // settles: each is worked out once. Names that fit on one line (most)
    // need no wrapping at all.
    const QFontMetrics name(m_nameFont);
    const QFontMetrics unit(m_unitFont);
    const QFontMetrics addon(m_addonFont);
    const int pillHeight = toneChipSize(QFontMetrics(m_pillFont), OrderScreenTexts::latestUpdate).height();
    Geometry g;
    g.width = width;
    int y = 0;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        // Spacing goes between entries, not above the first. With a spacing of 6, a line starts 6
        // below the one before it, and a later round's header 6 + 8 = 14 below.
        if (i > 0)
            y += m_spacing + (entry.startsRound ? RoundGap : 0);
        int height = 0;
        int nameHeight = 0;
        if (entry.header) {
            // Only the latest round's header carries the pill, so only that one grows when the
            // pill is taller than the title.
            height = 2 * BandPadY + std::max(entry.titleSize.height(), entry.latest ? pillHeight : 0);
        } else {
            // The total's column is taken off first, then the name gets the rest but at least 40.
            // At width 320 with a total 60 wide, that is 320 - 60 - 12 = 248; at width 100 the 28
            // left over is raised to 40.
            const int room = std::max(40, width - entry.totalWidth - TotalGap);
            nameHeight = entry.unwrapped.width() <= room ? entry.unwrapped.height()
                                                         : name.boundingRect(QRect(0, 0, room, 100000), WrapFlags, entry.name).height();
            // Keeps at least one full text row, since the total is drawn beside the name in a row
            // of name.height() even if the name is empty.
            nameHeight = std::max(nameHeight, name.height());
            // Adds up the rows that paintEvent steps through, so the two must change together.
            // With a name 20 high, a unit row of 15 and two add-ons of 14, it is 4 + 20 + 2 + 15 +
            // 2 * (2 + 14) + 4 = 77.
            height = LineMargin + nameHeight + LineSpacing + unit.height() + int(entry.addons.size()) * (LineSpacing + addon.height()) + LineMargin;
        }
        g.tops << y;
        g.heights << height;
        g.nameHeights << nameHeight;
        y += height;
    }
    g.height = y;
    // The new layout goes in front before the tail is trimmed, so the entry returned below is
    // never the one removed.
    m_geometries.prepend(std::move(g));
    if (m_geometries.size() > KeptGeometries)
        m_geometries.removeLast();
    return m_geometries.first();
}

int OrderItemsView::heightForWidth(int width) const
{
    return geometry(width).height;
}

QSize OrderItemsView::sizeHint() const
{
    return {HintWidth, heightForWidth(HintWidth)};
}

// The width is that of the widest entry that can't wrap: a header with its padding and pill, or a
// line's total plus 40 for the name. The height is taken at HintWidth, not at this width;
// heightForWidth answers for the real one.
QSize OrderItemsView::minimumSizeHint() const
{
    const QFontMetrics pill(m_pillFont);
    int width = 0;
    for (const Entry &entry : m_entries) {
        if (entry.header)
            width = std::max(width, 2 * BandPadX + entry.titleSize.width()
                                        + (entry.latest ? PillSpacing + toneChipSize(pill, OrderScreenTexts::latestUpdate).width() : 0));
        else
            width = std::max(width, entry.totalWidth + 40);
    }
    return {width, heightForWidth(HintWidth)};
}

// Draws from the cached layout and measures no wrapping itself. Text positions are derived again
// from each entry's top with the same constants as in geometry(), so a change to one has to be
// made in the other.
void OrderItemsView::paintEvent(QPaintEvent *event)
{
    const Geometry &g = geometry(width());
    const QRect dirty = event->rect();
    QPainter painter(this);
    // Colours are worked out on each paint against what lies behind the view, so a repaint picks
    // up whatever theme is in force.
    const QColor behind = AppTheme::backgroundBehind(this);
    const QColor secondary = AppTheme::legible(AppTheme::toneColor(Tone::Secondary), behind);
    const QColor addonColour = AppTheme::legible(toneColor(StatusTone::Accent), behind);
    const QFontMetrics name(m_nameFont);
    const QFontMetrics unit(m_unitFont);
    const QFontMetrics addon(m_addonFont);
    const QFontMetrics title(m_titleFont);
    const QFontMetrics pill(m_pillFont);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        const int top = g.tops[i];
        // Skips entries outside the area to repaint. QRect::bottom() is the last row inside, while
        // top + height is the first row below, hence > in one test and <= in the other: an entry
        // at 100 with height 50 covers 100 to 149 and is skipped when the area starts at 150.
        if (top > dirty.bottom() || top + g.heights[i] <= dirty.top())
            continue;
        if (entry.header) {
            const QRect band(0, top, g.width, g.heights[i]);
            const StatusTone tone = entry.latest ? StatusTone::Accent : StatusTone::Muted;
            paintRoundedRect(painter, band, BandRadius, toneTint(tone));
            const QRect inner = band.adjusted(BandPadX, BandPadY, -BandPadX, -BandPadY);
            int titleRoom = inner.width();
            if (entry.latest) {
                const QSize size = toneChipSize(pill, OrderScreenTexts::latestUpdate);
                // The + 1 makes up for QRect::right() being the last column inside. In a band 300
                // wide, inner runs from 10 to 289, so a chip 80 wide starts at 289 + 1 - 80 = 210
                // and ends flush at 289. Vertically it is centred.
                const QRect chip(inner.right() + 1 - size.width(), inner.top() + (inner.height() - size.height()) / 2, size.width(), size.height());
                painter.setFont(m_pillFont);
                paintToneChip(painter, chip, OrderScreenTexts::latestUpdate, StatusTone::Accent);
                titleRoom -= size.width() + PillSpacing;
            }
            // The title gets what the chip left over. On a band narrower than the chip that would
            // be negative, so it is held at 0; a title too long for its room is elided, not drawn
            // under the chip.
            const QRect text(inner.left(), inner.top(), std::min(entry.titleSize.width(), std::max(0, titleRoom)), inner.height());
            painter.setPen(toneColor(tone));
            painter.setFont(m_titleFont);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title.elidedText(entry.title, Qt::ElideRight, text.width()));
            continue;
        }
        const int room = std::max(40, g.width - entry.totalWidth - TotalGap);
        const QRect nameRect(0, top + LineMargin, room, g.nameHeights[i]);
        painter.setPen(secondary);
        painter.setFont(m_nameFont);
        painter.drawText(nameRect, WrapFlags, entry.name);
        // Spans the full width and aligns right, level with the name's first row. The two stay
        // apart because room already leaves out totalWidth and TotalGap.
        painter.drawText(QRect(0, top + LineMargin, g.width, name.height()), Qt::AlignRight | Qt::AlignTop, entry.total);
        painter.setFont(m_unitFont);
        // From here y follows the sum in geometry(): a gap, the unit row, then a gap before each
        // add-on.
        int y = nameRect.bottom() + 1 + LineSpacing;
        painter.drawText(QRect(0, y, room, unit.height()), Qt::AlignLeft | Qt::AlignTop, entry.unit);
        y += unit.height();
        painter.setPen(addonColour);
        painter.setFont(m_addonFont);
        for (const QString &text : entry.addons) {
            y += LineSpacing;
            // Add-ons never wrap, since geometry() counts one row for each; a long one is elided
            // at the view's right edge.
            painter.drawText(QRect(m_addonIndent, y, g.width - m_addonIndent, addon.height()), Qt::AlignLeft | Qt::AlignTop,
                             addon.elidedText(text, Qt::ElideRight, g.width - m_addonIndent));
            y += addon.height();
        }
    }
}

// Adds one OrderItemsView for the whole list, or nothing when it is empty. The view spaces its
// entries as the layout spaces its widgets; the clamp is there because a layout may report a
// negative spacing.
void addOrderItemSections(QVBoxLayout *layout, const QList<OrderItemData> &items, int addonIndent, QWidget *parent)
{
    if (items.isEmpty())
        return;
    layout->addWidget(new OrderItemsView(items, addonIndent, std::max(0, layout->spacing()), parent));
}

// The row's object name is built from the label and the value's is fixed, so a value can be found
// through its row. An emphasised row uses the accent colour and a larger font for the value.
QWidget *makeSummaryRow(const QString &label, const QString &value, QWidget *parent, bool emphasised)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"summary_"_s + label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *left = roleLabel(label, emphasised ? u"title"_s : u"secondary"_s, row);
    layout->addWidget(left);
    layout->addStretch(1);
    QLabel *right = emphasised ? new ToneLabel(value, StatusTone::Accent, row) : roleLabel(value, u"subtitle"_s, row);
    if (emphasised)
        right->setFont(AppTheme::font(18, QFont::ExtraBold));
    right->setObjectName(u"value"_s);
    layout->addWidget(right);
    return row;
}

void addOrderSummary(QVBoxLayout *layout, const OrderData &order, QWidget *parent)
{
    layout->addWidget(makeSummaryRow(OrderScreenTexts::subtotal, formatRupees(order.subtotal), parent));
    layout->addWidget(makeSummaryRow(OrderScreenTexts::tax, formatRupees(order.taxAmount), parent));
    // The minus sign is added as text, so discountTotal is expected as a positive amount; zero
    // leaves the row out.
    if (order.discountTotal > 0)
        layout->addWidget(makeSummaryRow(OrderScreenTexts::discount, u"-"_s + formatRupees(order.discountTotal), parent));
    layout->addWidget(makeSummaryRow(OrderScreenTexts::total, formatRupees(order.totalPrice), parent, true));
}

// Adds a heading and one card per split, or nothing when the order has none. printSplit receives
// the split's position in billSplits, counted from 0; an empty callback leaves out the print
// buttons, and unpaid splits get none in any case.
void addSplitCards(QVBoxLayout *layout, const OrderData &order, QWidget *parent, std::function<void(int)> printSplit)
{
    if (order.billSplits.isEmpty())
        return;
    layout->addWidget(roleLabel(OrderScreenTexts::splitDetails, u"heading"_s, parent));
    for (int i = 0; i < order.billSplits.size(); ++i) {
        const BillSplitData &split = order.billSplits.at(i);
        auto *card = new CardFrame(parent, 12);
        card->setObjectName(u"splitCard"_s);
        const bool paid = split.paid;
        // Captures the flag by value, as the split reference doesn't outlive the loop step.
        // Passing a function lets the colour be looked up again later instead of being fixed now.
        card->setBorder([paid] { return paid ? toneColor(StatusTone::Success) : AppTheme::borderOverlay(); });
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(12, 8, 12, 8);
        auto *row = new QHBoxLayout;
        row->addWidget(new GlyphLabel(paid ? OrderGlyphs::completed : OrderGlyphs::pending, 18, paid ? StatusTone::Success : StatusTone::Muted, card));
        auto *label = roleLabel(split.label, u"subtitle"_s, card);
        row->addWidget(label, 1);
        auto *amount = new ToneLabel(formatRupees(split.amount), paid ? StatusTone::Success : StatusTone::Text, card);
        amount->setFont(AppTheme::font(14, QFont::ExtraBold));
        row->addWidget(amount);
        if (paid && printSplit) {
            auto *print = iconButton(OrderGlyphs::print, StatusTone::Muted, false, u"printSplit"_s, card, 30);
            print->setFixedWidth(36);
            print->setToolTip(OrderActionTips::printSplit);
            // The card is the context object, so the connection ends with it. The lambda owns
            // copies of the callback and the index and doesn't touch the order, which may be gone
            // by the time of a click.
            QObject::connect(print, &QPushButton::clicked, card, [printSplit, i] { printSplit(i); });
            row->addWidget(print);
        }
        column->addLayout(row);
        if (paid && !split.paymentMethod().isEmpty()) {
            auto *via = new ToneLabel(OrderScreenTexts::paidViaPrefix + split.paymentMethod(), StatusTone::Success, card);
            via->setContentsMargins(26, 0, 0, 0);
            column->addWidget(via);
        }
        if (split.splitType == u"by_items") {
            for (const BillSplitItemData &item : split.items) {
                // A split item holds only the id of its order line, so the name is searched for in
                // the order; "Item" remains when no line has that id.
                QString name = u"Item"_s;
                for (const OrderItemData &line : order.items) {
                    if (line.id == item.orderItemId) {
                        name = line.name;
                        break;
                    }
                }
                auto *text = roleLabel(formatSplitQuantity(item.quantity) + u"x "_s + name + u"  "_s + formatRupees(item.amount),
                                       u"caption"_s, card);
                text->setObjectName(u"splitItemLine"_s);
                text->setContentsMargins(26, 0, 0, 0);
                column->addWidget(text);
            }
        }
        layout->addWidget(card);
    }
}

// Builds a table from what the order itself knows, with id 0 and an empty number if the order has
// none. resolveOrderTable uses it whenever no real table can be found, so its callers get a table
// either way.
RestaurantTable fallbackOrderTable(const OrderData &order)
{
    RestaurantTable table;
    table.id = 0;
    table.tableNumber = order.tableNumber.value_or(QString());
    table.capacity = 0;
    table.status = u"Occupied"_s;
    table.positionX = 0;
    table.positionY = 0;
    table.width = 80;
    table.height = 80;
    table.shape = u"rectangle"_s;
    return table;
}

// Uses tables that are already loaded and waits for the provider only when there are none. The
// container is a raw pointer and must outlive the coroutine.
QCoro::Task<RestaurantTable> resolveOrderTable(ProviderContainer *container, OrderData order)
{
    if (!hasTable(order))
        co_return fallbackOrderTable(order);
    QList<RestaurantTable> tables = container->read(tablesProvider).data.value_or(QList<RestaurantTable>());
    if (tables.isEmpty()) {
        try {
            tables = co_await container->future(tablesProvider);
        } catch (...) {
            // A failed load is treated as an empty list, so the search below finds nothing and the
            // fallback is returned instead of an exception reaching the caller.
            tables.clear();
        }
    }
    for (const RestaurantTable &table : std::as_const(tables)) {
        // Compares by table number, the link the order carries, and the first match wins. The
        // dereference relies on the hasTable() check at the top.
        if (table.tableNumber == *order.tableNumber)
            co_return table;
    }
    co_return fallbackOrderTable(order);
}

// Checks permissions, asks the user, then sends the change and reports it in a snack bar. Returns
// true only when the service applied the change and the anchor still exists; false also covers a
// refusal, a "no" and an anchor destroyed on the way.
QCoro::Task<bool> changeStatusConfirmed(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order, QString newStatus)
{
    const OrderPermissions permissions = OrderPermissions::of(container->read(authStateProvider));
    const bool cancel = newStatus == OrderStatusTexts::cancelled;
    if (!permissions.updateStatus) {
        SnackBar::show(anchor, OrderPermissionTexts::noStatus, SnackKind::Failure);
        co_return false;
    }
    // Cancelling needs both rights: the general one to update a status, checked above, and this
    // one.
    if (cancel && !permissions.cancel) {
        SnackBar::show(anchor, OrderPermissionTexts::noCancel, SnackKind::Failure);
        co_return false;
    }
    ConfirmRequest request;
    request.title = cancel ? OrderScreenTexts::cancelTitle : OrderScreenTexts::updateTitle;
    request.message = cancel ? OrderScreenTexts::cancelMessagePrefix + order.displayId() + u'?'
                             : OrderScreenTexts::markPrefix + order.displayId() + u" as "_s + newStatus + u'?';
    request.confirmLabel = OrderScreenTexts::yes;
    request.cancelLabel = OrderScreenTexts::no;
    request.destructive = cancel;
    if (!anchor)
        co_return false;
    const QChar glyph = cancel ? OrderGlyphs::cancelled : statusGlyph(statusKindOf(newStatus));
    request.frameId = cancel ? FrameId("orders.cancel") : FrameId("orders.updateStatus");
    auto asked = askConfirmation(anchor, request, glyph);
    const bool confirmed = co_await std::move(asked) == FormAnswer::Confirmed;
    // Go on from the event loop, not from inside the dialog's closing click.
    auto hop = QCoro::sleepFor(0ms);
    co_await std::move(hop);
    // The anchor is tested again after each wait, as its screen may have closed meanwhile. At this
    // point nothing has been sent, so leaving changes nothing.
    if (!confirmed || !anchor)
        co_return false;
    auto service = container->read(orderServiceProvider);
    bool applied = false;
    try {
        applied = co_await service->updateOrderStatus(order.id, newStatus);
    } catch (...) {
        applied = false;
    }
    if (!anchor)
        co_return false;
    // A successful cancellation is shown in the Failure style too; the wording, not the colour,
    // tells it from an error.
    if (applied)
        SnackBar::show(anchor, OrderScreenTexts::orderPrefix + order.displayId() + OrderScreenTexts::markedAs + newStatus,
                       cancel ? SnackKind::Failure : SnackKind::Accent);
    else
        SnackBar::show(anchor, OrderScreenTexts::statusFailed, SnackKind::Failure);
    co_return applied;
}

// The cart is filled before the first wait, and navigation comes last, so the order's table is
// already selected when the point of sale opens.
QCoro::Task<> loadOrderIntoCart(ProviderContainer *container, OrderData order)
{
    container->set(editingOrderProvider, std::optional<OrderData>(order));
    container->notifier(cartProvider)->loadOrderIntoCart(order);
    if (hasTable(order)) {
        const RestaurantTable table = co_await resolveOrderTable(container, order);
        container->set(selectedTableProvider, std::optional<RestaurantTable>(table));
    }
    container->read(shellNavigatorProvider)->goToPos(*container);
}

namespace {
// Gives nullopt when there is no current branch, so the bill is still printed, just without a
// branch name.
std::optional<QString> branchName(ProviderContainer &container)
{
    const std::shared_ptr<const Branch> branch = container.read(currentBranchProvider);
    return branch ? std::optional<QString>(branch->name) : std::nullopt;
}
} // namespace

// Hands the print task to runLogged with a label and returns nothing, so the caller doesn't learn
// how the job ended. The two functions below work the same way.
void printOrderBill(ProviderContainer &container, const OrderData &order)
{
    runLogged(u"Print Bill"_s, container.notifier(printerServiceProvider)->printBill(toReceiptOrder(order), branchName(container)));
}

void printOrderKitchenTicket(ProviderContainer &container, const OrderData &order)
{
    runLogged(u"Print KOT"_s, container.notifier(printerServiceProvider)->printKOT(toReceiptOrder(order)));
}

void printGuestShare(ProviderContainer &container, const OrderData &order, const BillSplitData &split, int guestNumber, int guestCount)
{
    runLogged(u"Print Split Bill"_s, container.notifier(printerServiceProvider)
                                          ->printSplitBill(guestNumber, toReceiptOrder(order), toReceiptSplit(split), guestCount));
}

// Returns false, with no message of its own, when nobody is signed in or the user has none of the
// three roles; the caller decides what to tell them.
bool openPrinterSettings(ProviderContainer &container)
{
    const std::optional<User> user = container.read(authStateProvider);
    if (!user || !(user->hasRole(u"manager"_s) || user->hasRole(u"admin"_s) || user->hasRole(u"super_admin"_s)))
        return false;
    container.read(shellNavigatorProvider)->goToPrinterSettings(container);
    return true;
}

// The permission check comes before the sheet is created, so a refusal leaves no widget behind.
// The sheet can't close itself: its closeRequested signal is wired to the host that
// BottomSheet::open returns.
void openPaymentSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onPaid,
                      std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container.read(authStateProvider)).takePayment) {
        SnackBar::show(anchor, OrderPermissionTexts::noPayment, SnackKind::Failure);
        return;
    }
    auto *sheet = new PaymentSheet(container, order, std::move(onPaid));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    declareFrame(host, FrameId("orders.payment"));
    QObject::connect(sheet, &PaymentSheet::closeRequested, host, &BottomSheet::close);
}

// Follows openPaymentSheet and asks for the same takePayment right, since settling a split is also
// taking payment.
void openSplitSheet(ProviderContainer &container, QWidget *anchor, const OrderData &order, std::function<void()> onAllPaid,
                    std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container.read(authStateProvider)).takePayment) {
        SnackBar::show(anchor, OrderPermissionTexts::noPayment, SnackKind::Failure);
        return;
    }
    auto *sheet = new BillSplitSheet(container, order, std::move(onAllPaid));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    options.heightFraction = 0.85;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    declareFrame(host, FrameId("orders.split"));
    QObject::connect(sheet, &BillSplitSheet::closeRequested, host, &BottomSheet::close);
}

// Finding the table may take a while, so the anchor is tested again before the sheet opens on it.
// An order without a table still gets a sheet, based on the fallback table with id 0.
QCoro::Task<> openTransferSheet(ProviderContainer *container, QPointer<QWidget> anchor, OrderData order,
                                std::function<void()> onTransferred, std::optional<int> maxWidth)
{
    if (!OrderPermissions::of(container->read(authStateProvider)).transfer) {
        SnackBar::show(anchor, OrderPermissionTexts::noTransfer, SnackKind::Failure);
        co_return;
    }
    const RestaurantTable table = co_await resolveOrderTable(container, order);
    if (!anchor)
        co_return;
    showTransferSheet(*container, anchor, order.id, table, std::move(onTransferred), maxWidth);
}

// For callers that already have the table at hand. It checks no permission; openTransferSheet has
// done so before it gets here.
void showTransferSheet(ProviderContainer &container, QWidget *anchor, qint64 orderId, const RestaurantTable &table,
                       std::function<void()> onTransferred, std::optional<int> maxWidth)
{
    auto *sheet = new TransferOrderSheet(container, orderId, table, std::move(onTransferred));
    BottomSheetOptions options;
    options.maxWidth = maxWidth;
    options.heightFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.9;
    BottomSheet *host = BottomSheet::open(anchor, sheet, options);
    declareFrame(host, FrameId("orders.transfer"));
    QObject::connect(sheet, &TransferOrderSheet::closeRequested, host, &BottomSheet::close);
}

} // namespace brivanta

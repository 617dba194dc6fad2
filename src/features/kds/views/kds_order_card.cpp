/*
 * Draws one kitchen order as a card and keeps it current from its order map alone. The constructor
 * builds the fixed parts once, then rebuild fills them; setOrder returns to rebuild for a changed
 * map, while a one-second timer runs refreshClock. Both paths end in applyClock and, when needed,
 * applyLook, so the elapsed and expected times must be stored before either runs. Item rows are
 * reused while their arrangement stays the same. Button presses leave through the two callbacks;
 * the status shown changes only when a new map arrives.
 */
#include "features/kds/views/kds_order_card.h"

#include <algorithm>
#include <map>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/date_time_utils.h"
#include "core/widgets/tone.h"
#include "features/kds/services/active_order_fields.h"
#include "features/kds/views/kitchen_style.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

using ActiveOrderFields::mapEntries;
using ActiveOrderFields::plainText;

const QString NewItemsLabel = u"🆕 New Items"_s;

QString textOr(const JsonValue &value, const QString &fallback)
{
    return Json::isAbsentOrNull(value) ? fallback : plainText(value);
}

// A line without a quantity counts as one, in step with the "1×" that itemRowTexts shows for it.
// So a line of 2 and a line without a quantity add up to "3 items" in the header.
qint64 quantityOf(const JsonMap &item)
{
    const JsonValue value = item.value(u"quantity"_s);
    return Json::isAbsentOrNull(value) ? 1 : AppParser::toInt(value);
}

JsonMap menuItemOf(const JsonMap &item)
{
    return Json::asStringKeyedMap(item.value(u"menu_item"_s));
}

// Takes the longest preparation time among the items, not their sum, and starts from the default
// so that short items cannot lower it: 8 and 12 minutes give 15, 8 and 25 give 25.
int expectedMinutesOf(const QList<JsonMap> &items)
{
    int minutes = KDSOrderCard::defaultExpectedMinutes;
    for (const JsonMap &item : items) {
        const JsonValue prep = menuItemOf(item).value(u"prep_time_minutes"_s);
        if (!Json::isAbsentOrNull(prep))
            minutes = std::max<qint64>(minutes, AppParser::toInt(prep));
    }
    return minutes;
}

// Joins the add-ons into one line of text. With the name Cheese, no quantity_per_unit and a
// quantity of 2, the part reads "+ Cheese (x2)"; with neither quantity it ends in "(x1)". An empty
// result tells itemRow and buildItems that the line needs no add-on label.
QString addonsText(const JsonMap &item)
{
    QStringList parts;
    for (const JsonMap &addon : mapEntries(item.value(u"addons"_s))) {
        JsonValue perUnit = addon.value(u"quantity_per_unit"_s);
        if (Json::isAbsentOrNull(perUnit))
            perUnit = addon.value(u"quantity"_s);
        // Both values go into one arg() call, which fills the places in a single pass; chained
        // calls would also replace a "%2" that happens to stand in an add-on's name.
        parts.append(u"+ %1 (x%2)"_s.arg(textOr(addon.value(u"name"_s), QString()), textOr(perUnit, u"1"_s)));
    }
    return parts.join(u", "_s);
}

//! What one line of the card shows.
struct ItemRowTexts
{
    QString quantity;
    QString name;
    QString addons; //!< empty: no add-on line
    QString category;
};

// Turns an item map into finished texts, with fallbacks for what is missing, so building and
// updating a row work from the same strings. A quantity of 2, the name Burger and a variation
// named Large give "2×" and "Burger (Large)".
ItemRowTexts itemRowTexts(const JsonMap &item)
{
    ItemRowTexts texts;
    texts.quantity = textOr(item.value(u"quantity"_s), u"1"_s) + u"×"_s;
    const JsonMap menuItem = menuItemOf(item);
    texts.name = textOr(menuItem.value(u"name"_s), u"Unknown"_s);
    const JsonValue variation = item.value(u"variation"_s);
    if (variation.isMap()) {
        const JsonValue variationName = Json::asStringKeyedMap(variation).value(u"name"_s);
        if (!Json::isAbsentOrNull(variationName))
            texts.name += u" (%1)"_s.arg(plainText(variationName));
    }
    texts.addons = addonsText(item);
    texts.category = textOr(Json::asStringKeyedMap(menuItem.value(u"category"_s)).value(u"name"_s), u"Kitchen"_s);
    return texts;
}

} // namespace

//! The labels of one line of the card, kept so a new version of the order
//! with the same lines in the same rounds only changes texts.
struct KDSOrderCard::ItemRowLabels
{
    QLabel *quantity = nullptr;
    QLabel *name = nullptr;
    QLabel *addons = nullptr;
    QLabel *category = nullptr;

    // The add-ons label is null on a row built without add-ons. buildItems calls this on existing
    // rows only if each line's add-on flag is unchanged, so no add-on text is lost to the null
    // check.
    void setTexts(const ItemRowTexts &texts) const
    {
        quantity->setText(texts.quantity);
        name->setText(texts.name);
        if (addons)
            addons->setText(texts.addons);
        category->setText(texts.category);
    }
};

namespace {

//! One line of the card: quantity (in the card's accent), name, variation,
//! add-ons and kitchen section.
QWidget *itemRow(const ItemRowTexts &texts, const QColor &accent, QWidget *parent, KDSOrderCard::ItemRowLabels &labels)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"kdsItemRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    labels.quantity = new QLabel(row);
    labels.quantity->setObjectName(u"kdsQuantity"_s);
    labels.quantity->setAlignment(Qt::AlignCenter);
    labels.quantity->setMinimumSize(30, 28);
    labels.quantity->setFont(AppTheme::font(14, QFont::ExtraBold));
    labels.quantity->setProperty("radius", 6);
    labels.quantity->setProperty("borderless", true);
    labels.quantity->setProperty("wash", static_cast<int>(Wash::Medium));
    // The accent is set at creation because applyLook returns early when the card's look has not
    // changed, and would then not reach rows that a new order version added.
    labels.quantity->setProperty("tint", accent);
    AppTheme::setSurface(labels.quantity, Surface::Tinted);
    AppTheme::setToneColor(labels.quantity, accent);
    layout->addWidget(labels.quantity, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    labels.name = new QLabel(row);
    labels.name->setObjectName(u"kdsItemName"_s);
    labels.name->setWordWrap(true);
    KitchenStyle::setText(labels.name, 14, QFont::Bold, Tone::Primary);
    text->addWidget(labels.name);
    if (!texts.addons.isEmpty()) {
        labels.addons = new QLabel(row);
        labels.addons->setObjectName(u"kdsItemAddons"_s);
        labels.addons->setWordWrap(true);
        KitchenStyle::setText(labels.addons, 12, QFont::Normal, Tone::Secondary);
        text->addWidget(labels.addons);
    }
    labels.category = new QLabel(row);
    labels.category->setObjectName(u"kdsItemCategory"_s);
    KitchenStyle::setText(labels.category, 12, QFont::Normal, Tone::Secondary);
    text->addWidget(labels.category);
    layout->addLayout(text, 1);
    labels.setTexts(texts);
    return row;
}

} // namespace

KDSOrderCard::KDSOrderCard(JsonMap order, StatusCallback onStatusChange, PrintCallback onPrintKOT, bool canUpdateStatus,
                           std::shared_ptr<Clock> clock, QWidget *parent)
    : QFrame(parent)
    , m_order(std::move(order))
    , m_onStatusChange(std::move(onStatusChange))
    , m_onPrintKOT(std::move(onPrintKOT))
    , m_canUpdateStatus(canUpdateStatus)
    , m_clock(clock ? std::move(clock) : std::make_shared<Clock>())
{
    setObjectName(u"kdsOrderCard"_s);
    setProperty("radius", 14);
    AppTheme::setSurface(this, Surface::Card);
    m_start = startOf(m_order, m_clock->now());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band: table tile, number and count, clock with its bar.
    m_header = new QFrame(this);
    m_header->setObjectName(u"kdsCardHeader"_s);
    // A faint band of the card's accent across its rounded top.
    m_header->setProperty("topRounded", true);
    m_header->setProperty("borderless", true);
    m_header->setProperty("wash", static_cast<int>(Wash::Faint));
    AppTheme::setSurface(m_header, Surface::Tinted);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(14, 12, 14, 12);
    header->setSpacing(12);
    m_tableTile = new QLabel(m_header);
    m_tableTile->setObjectName(u"kdsTableTile"_s);
    m_tableTile->setFixedSize(40, 40);
    m_tableTile->setAlignment(Qt::AlignCenter);
    m_tableTile->setFont(AppTheme::font(15, QFont::ExtraBold));
    m_tableTile->setProperty("radius", 10);
    AppTheme::setSurface(m_tableTile, Surface::Solid);
    header->addWidget(m_tableTile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_orderLabel = new QLabel(m_header);
    m_orderLabel->setObjectName(u"kdsOrderNumber"_s);
    KitchenStyle::setText(m_orderLabel, 15, QFont::ExtraBold, Tone::Primary);
    m_countLabel = new QLabel(m_header);
    m_countLabel->setObjectName(u"kdsItemCount"_s);
    KitchenStyle::setText(m_countLabel, 12, QFont::Normal, Tone::Secondary);
    titles->addWidget(m_orderLabel);
    titles->addWidget(m_countLabel);
    header->addLayout(titles, 1);
    auto *clockColumn = new QVBoxLayout;
    clockColumn->setSpacing(6);
    m_timeChip = new QFrame(m_header);
    m_timeChip->setObjectName(u"kdsTimeChip"_s);
    m_timeChip->setProperty("radius", 8);
    auto *chip = new QHBoxLayout(m_timeChip);
    chip->setContentsMargins(8, 4, 10, 4);
    chip->setSpacing(4);
    m_timeIcon = KitchenStyle::iconLabel(KitchenIcons::timer, 14, m_timeChip);
    m_timeIcon->setObjectName(u"kdsTimeIcon"_s);
    m_clockLabel = new QLabel(m_timeChip);
    m_clockLabel->setObjectName(u"kdsClock"_s);
    QFont mono(u"JetBrains Mono"_s);
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    mono.setBold(true);
    m_clockLabel->setFont(mono);
    chip->addWidget(m_timeIcon);
    chip->addWidget(m_clockLabel);
    clockColumn->addWidget(m_timeChip, 0, Qt::AlignRight);
    m_progress = new ThinProgressBar(QSize(60, 3), m_header);
    clockColumn->addWidget(m_progress, 0, Qt::AlignRight);
    header->addLayout(clockColumn);
    column->addWidget(m_header);

    m_items = new QWidget(this);
    m_itemsLayout = new QVBoxLayout(m_items);
    m_itemsLayout->setContentsMargins(14, 8, 14, 8);
    m_itemsLayout->setSpacing(2);
    column->addWidget(m_items);

    m_overdueStrip = new QFrame(this);
    m_overdueStrip->setObjectName(u"kdsOverdueStrip"_s);
    m_overdueStrip->setProperty("tint", QColor::fromRgba(ThemeColors::red));
    m_overdueStrip->setProperty("radius", 0);
    m_overdueStrip->setProperty("borderless", true);
    m_overdueStrip->setProperty("wash", static_cast<int>(Wash::Medium));
    AppTheme::setSurface(m_overdueStrip, Surface::Tinted);
    auto *strip = new QHBoxLayout(m_overdueStrip);
    strip->setContentsMargins(14, 8, 14, 8);
    strip->setSpacing(6);
    auto *warning = KitchenStyle::iconLabel(KitchenIcons::warning, 16, m_overdueStrip);
    warning->setObjectName(u"kdsOverdueIcon"_s);
    AppTheme::setTone(warning, Tone::Danger);
    m_overdueLabel = new QLabel(m_overdueStrip);
    m_overdueLabel->setObjectName(u"kdsOverdueText"_s);
    KitchenStyle::setText(m_overdueLabel, 12, QFont::Bold, Tone::Danger);
    strip->addWidget(warning);
    strip->addWidget(m_overdueLabel, 1);
    column->addWidget(m_overdueStrip);

    m_buttons = new QWidget(this);
    m_buttons->setObjectName(u"kdsButtonRow"_s);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(14, 8, 14, 14);
    buttons->setSpacing(8);
    // Without the permission no button is created, which is why the other methods check
    // m_statusButton for null.
    if (m_canUpdateStatus) {
        m_statusButton = new BusyButton(u"kdsStatusButton"_s, KitchenIcons::play, 40, QFont::ExtraBold, m_buttons);
        buttons->addWidget(m_statusButton, 1);
        // The next status is chosen at the moment of the click: a pending order goes to Preparing,
        // one in another state to Served.
        connect(m_statusButton, &QPushButton::clicked, this, [this] {
            runLogged(u"KDS Status Change"_s, updateStatus(isPending() ? Preparing : Served));
        });
    }
    column->addWidget(m_buttons);
    // The callback is moved out of the member into a by-value parameter and stored again inside.
    // The call comes after the status button, because it decides the visibility of the row from
    // both buttons.
    setPrintAction(std::move(m_onPrintKOT));

    rebuild();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &KDSOrderCard::refreshClock);
    m_timer.start();
}

// Brings the KOT button in line with the action: it is created when an action arrives, deleted
// when the action goes, and kept when one action replaces another, since its click handler reads
// the member.
void KDSOrderCard::setPrintAction(PrintCallback onPrintKOT)
{
    m_onPrintKOT = std::move(onPrintKOT);
    if (m_onPrintKOT && !m_kotButton) {
        m_kotButton = new QPushButton(u"KOT"_s, m_buttons);
        m_kotButton->setObjectName(u"kdsKotButton"_s);
        m_kotButton->setMinimumHeight(40);
        m_kotButton->setCursor(Qt::PointingHandCursor);
        m_kotButton->setProperty("radius", 10);
        AppTheme::setSurface(m_kotButton, Surface::Outlined);
        KitchenStyle::setText(m_kotButton, 14, QFont::Bold, Tone::Primary);
        static_cast<QBoxLayout *>(m_buttons->layout())->insertWidget(0, m_kotButton);
        connect(m_kotButton, &QPushButton::clicked, this, [this] {
            if (m_onPrintKOT)
                runLogged(u"Print KOT"_s, m_onPrintKOT(m_order));
        });
    } else if (!m_onPrintKOT && m_kotButton) {
        delete std::exchange(m_kotButton, nullptr);
    }
    m_buttons->setVisible(m_kotButton || m_statusButton);
}

// Defined here because the list of ItemRowLabels can only be destroyed where that struct is
// complete; the header merely declares it.
KDSOrderCard::~KDSOrderCard() = default;

QDateTime KDSOrderCard::startOf(const JsonMap &order, const QDateTime &now)
{
    const JsonValue created = order.value(u"created_at"_s);
    if (created.isString()) {
        if (const auto parsed = DateTimeUtils::parseIso8601(created.toString()))
            return *parsed;
    }
    return now;
}

void KDSOrderCard::setOrder(JsonMap order)
{
    if (order == m_order)
        return;
    // The start is worked out again only when created_at itself differs. For an order without a
    // usable time startOf returns the current time, so doing it on each update would set the clock
    // back to 0:00.
    const bool sameStart = order.value(u"created_at"_s) == m_order.value(u"created_at"_s);
    m_order = std::move(order);
    if (!sameStart)
        m_start = startOf(m_order, m_clock->now());
    rebuild();
}

// A missing or null status counts as pending; a status of another type does not.
bool KDSOrderCard::isPending() const
{
    const JsonValue status = m_order.value(u"status"_s);
    return Json::isAbsentOrNull(status) || (status.isString() && status.toString() == Pending);
}

// The limit itself is still on time: with 15 minutes expected, 900 seconds are not overdue and 901
// are.
bool KDSOrderCard::isOverdue() const
{
    return m_elapsedSeconds > qint64(m_expectedMinutes) * 60;
}

QString KDSOrderCard::formatTime(qint64 elapsedSeconds)
{
    const qint64 minutes = elapsedSeconds / 60;
    // In C++ the remainder of a negative number is negative or zero; adding 60 and reducing again
    // keeps the seconds between 0 and 59 if the start lies ahead of the clock. For 905 seconds the
    // text is "15:05".
    const qint64 seconds = ((elapsedSeconds % 60) + 60) % 60;
    return u"%1:%2"_s.arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void KDSOrderCard::refreshClock()
{
    // From the creation time every time: right after a sleep or a hidden window.
    const qint64 elapsed = m_start.secsTo(m_clock->now());
    if (elapsed == m_elapsedSeconds && !m_clockLabel->text().isEmpty())
        return;
    // Taken before m_elapsedSeconds changes, because isOverdue reads that field. The colours are
    // redone only on the tick that crosses the limit.
    const bool wasOverdue = isOverdue();
    m_elapsedSeconds = elapsed;
    applyClock();
    if (wasOverdue != isOverdue())
        applyLook();
}

// Fills the card from m_order in a fixed order: the expected minutes first, since the overdue
// text, isOverdue and the bar use them; the rows before applyLook, since it colours their quantity
// labels.
void KDSOrderCard::rebuild()
{
    const QList<JsonMap> items = mapEntries(m_order.value(u"items"_s));
    m_expectedMinutes = expectedMinutesOf(items);
    qint64 count = 0;
    for (const JsonMap &item : items)
        count += quantityOf(item);
    m_tableTile->setText(textOr(m_order.value(u"table_number"_s), u"?"_s));
    m_orderLabel->setText(u"Order #"_s + textOr(m_order.value(u"id"_s), QString()));
    m_countLabel->setText(u"%1 items"_s.arg(count));
    m_overdueLabel->setText(u"Order overdue (Exceeded %1m)"_s.arg(m_expectedMinutes));
    if (m_statusButton) {
        m_statusButton->setLabel(isPending() ? u"Start Cooking"_s : u"Mark Ready"_s);
        m_statusButton->setGlyph(isPending() ? KitchenIcons::play : KitchenIcons::check);
    }
    buildItems();
    // Set here without going through refreshClock, because a new expected time or status can
    // change bar and colours even when the second is the same.
    m_elapsedSeconds = m_start.secsTo(m_clock->now());
    applyClock();
    applyLook();
}

// Sorts the lines into rounds and shows the lowest round plain and each later one in a marked
// group. Existing rows are updated in place if the arrangement matches; otherwise all groups are
// built again.
void KDSOrderCard::buildItems()
{
    // The map keeps the rounds in ascending order whatever the order of the items; within a round
    // the lines stay as they came. A line without a round belongs to round 1.
    std::map<qint64, QList<JsonMap>> rounds;
    for (const JsonMap &item : mapEntries(m_order.value(u"items"_s))) {
        const JsonValue round = item.value(u"round"_s);
        rounds[Json::isAbsentOrNull(round) ? 1 : AppParser::toInt(round)].append(item);
    }
    // The rounds, their line counts and which lines have add-ons: while these
    // stay the same, the rows stay and only their texts change.
    QList<qint64> layout;
    QList<ItemRowTexts> rows;
    for (const auto &[round, lines] : rounds) {
        // Two lines in round 1, the second with add-ons, and one plain line in round 2 give 1, 2,
        // 0, 1, 2, 1, 0.
        layout.append(round);
        layout.append(lines.size());
        for (const JsonMap &line : lines) {
            rows.append(itemRowTexts(line));
            layout.append(rows.constLast().addons.isEmpty() ? 0 : 1);
        }
    }
    if (layout == m_itemLayout && rows.size() == m_itemRows.size()) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_itemRows.at(i).setTexts(rows.at(i));
        return;
    }

    while (QLayoutItem *child = m_itemsLayout->takeAt(0)) {
        if (QWidget *w = child->widget())
            w->deleteLater();
        delete child;
    }
    m_itemLayout = layout;
    // The labels go with their groups; a kept pointer would be used by setTexts or applyLook after
    // its widget is gone.
    m_itemRows.clear();
    bool first = true;
    qsizetype next = 0;
    for (const auto &[round, lines] : rounds) {
        QWidget *group = new QWidget(m_items);
        auto *groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(first ? 0 : 8, first ? 0 : 4, first ? 0 : 8, first ? 0 : 4);
        groupLayout->setSpacing(0);
        if (!first) {
            // Lines added in later rounds stand out for the kitchen.
            group->setObjectName(u"kdsNewRound"_s);
            const QColor green = QColor::fromRgba(ThemeColors::green);
            group->setProperty("tint", green);
            group->setProperty("radius", 8);
            group->setProperty("borderless", true);
            group->setProperty("wash", static_cast<int>(Wash::Faint));
            AppTheme::setSurface(group, Surface::Tinted);
            auto *line = new QWidget(group);
            line->setFixedHeight(1);
            line->setProperty("tint", withOpacity(green, 0.5));
            AppTheme::setSurface(line, Surface::Divider);
            groupLayout->addWidget(line);
            auto *divider = new QLabel(NewItemsLabel, group);
            divider->setObjectName(u"kdsNewItemsLabel"_s);
            divider->setContentsMargins(0, 4, 0, 0);
            divider->setFont(AppTheme::font(12, QFont::ExtraBold));
            AppTheme::setToneColor(divider, green);
            groupLayout->addWidget(divider);
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            ItemRowLabels labels;
            groupLayout->addWidget(itemRow(rows.at(next++), accentColour(), group, labels));
            m_itemRows.append(labels);
        }
        m_itemsLayout->addWidget(group);
        first = false;
    }
}

// Shows elapsed time, bar and overdue strip. With 15 minutes expected the bar reaches 0.8 at 720
// seconds, turns orange from 721 and red from 901. On a pending card the accent is orange already,
// so only the change to red shows.
void KDSOrderCard::applyClock()
{
    m_clockLabel->setText(formatTime(m_elapsedSeconds));
    // The clamp keeps a start ahead of the clock at 0 and an overdue order at a full bar. The
    // divisor cannot be zero, as the expected minutes do not fall below the default.
    const double progress = std::clamp(double(m_elapsedSeconds) / (double(m_expectedMinutes) * 60.0), 0.0, 1.0);
    const QRgb accent = isPending() ? ThemeColors::orange : ThemeColors::blue;
    QRgb bar = accent;
    if (isOverdue())
        bar = ThemeColors::red;
    else if (progress > 0.8)
        bar = ThemeColors::orange;
    m_progress->setValue(progress, QColor::fromRgba(bar));
    m_overdueStrip->setVisible(isOverdue());
}

QColor KDSOrderCard::accentColour() const
{
    return QColor::fromRgba(isPending() ? ThemeColors::orange : ThemeColors::blue);
}

void KDSOrderCard::applyLook()
{
    // Only which colours of meaning the card wears is decided here, and only
    // when that changes (a new version of the order mostly keeps them); the
    // theme turns them into the current mode's fills and legible text.
    const bool overdue = isOverdue();
    // Two bits hold the look: 0 is neither overdue nor pending, 1 overdue, 2 pending, 3 both. The
    // initial -1 matches none of them, so the first call runs through.
    const int look = (overdue ? 1 : 0) | (isPending() ? 2 : 0);
    if (look == m_look)
        return;
    m_look = look;
    const QColor accent = accentColour();
    const QColor red = QColor::fromRgba(ThemeColors::red);
    const int border = overdue ? 2 : 1;
    setProperty("tint", overdue ? red : QColor());
    setProperty("borderWidth", border);
    // The parts lie inside the border, the header's corners inside the card's.
    layout()->setContentsMargins(border, border, border, border);
    m_header->setProperty("radius", 14 - border);
    m_header->setProperty("tint", accent);
    m_tableTile->setProperty("tint", accent);
    m_timeChip->setProperty("tint", red);
    AppTheme::setSurface(m_timeChip, overdue ? Surface::Solid : Surface::Subtle);
    for (QLabel *onChip : {m_timeIcon, m_clockLabel})
        AppTheme::setTone(onChip, overdue ? Tone::OnAccent : Tone::Primary);
    for (const ItemRowLabels &row : std::as_const(m_itemRows)) {
        row.quantity->setProperty("tint", accent);
        AppTheme::setToneColor(row.quantity, accent);
    }
    if (m_statusButton)
        m_statusButton->setFill(QColor::fromRgba(isPending() ? ThemeColors::orange : ThemeColors::green));
    AppTheme::restyleTree(this);
}

// Runs one status change at a time and holds the button busy meanwhile. The card does not set the
// new status itself; that comes with the next order map.
QCoro::Task<> KDSOrderCard::updateStatus(QString status)
{
    if (m_isUpdating || !m_canUpdateStatus)
        co_return;
    // The card may be deleted while the callback is awaited, for example when a new list no longer
    // holds its order, so after the wait members may be touched only once self has been checked.
    QPointer<KDSOrderCard> self(this);
    m_isUpdating = true;
    if (m_statusButton) {
        m_statusButton->setEnabled(false);
        m_statusButton->setBusy(true);
    }
    // Without a whole-number id nothing is sent, and the code below frees the button at once.
    const std::optional<qint64> id = ActiveOrderFields::wholeNumber(m_order.value(u"id"_s));
    if (id && m_onStatusChange) {
        try {
            QCoro::Task<> change = m_onStatusChange(*id, status);
            co_await std::move(change);
        } catch (...) {
            // The screen reports what it wants to; the button becomes usable again.
        }
    }
    if (!self)
        co_return;
    m_isUpdating = false;
    if (m_statusButton) {
        m_statusButton->setEnabled(true);
        m_statusButton->setBusy(false);
    }
}

} // namespace brivanta

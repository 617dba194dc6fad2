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

qint64 quantityOf(const JsonMap &item)
{
    const JsonValue value = item.value(u"quantity"_s);
    return Json::isAbsentOrNull(value) ? 1 : AppParser::toInt(value);
}

JsonMap menuItemOf(const JsonMap &item)
{
    return Json::asStringKeyedMap(item.value(u"menu_item"_s));
}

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

QString addonsText(const JsonMap &item)
{
    QStringList parts;
    for (const JsonMap &addon : mapEntries(item.value(u"addons"_s))) {
        JsonValue perUnit = addon.value(u"quantity_per_unit"_s);
        if (Json::isAbsentOrNull(perUnit))
            perUnit = addon.value(u"quantity"_s);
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

//! One line of the card: quantity, name, variation, add-ons and kitchen section.
QWidget *itemRow(const ItemRowTexts &texts, QWidget *parent, KDSOrderCard::ItemRowLabels &labels)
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
    layout->addWidget(labels.quantity, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    labels.name = new QLabel(row);
    labels.name->setObjectName(u"kdsItemName"_s);
    labels.name->setWordWrap(true);
    text->addWidget(labels.name);
    if (!texts.addons.isEmpty()) {
        labels.addons = new QLabel(row);
        labels.addons->setObjectName(u"kdsItemAddons"_s);
        labels.addons->setWordWrap(true);
        text->addWidget(labels.addons);
    }
    labels.category = new QLabel(row);
    labels.category->setObjectName(u"kdsItemCategory"_s);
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
    setAttribute(Qt::WA_StyledBackground, true);
    m_start = startOf(m_order, m_clock->now());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band: table tile, number and count, clock with its bar.
    m_header = new QFrame(this);
    m_header->setObjectName(u"kdsCardHeader"_s);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(14, 12, 14, 12);
    header->setSpacing(12);
    m_tableTile = new QLabel(m_header);
    m_tableTile->setObjectName(u"kdsTableTile"_s);
    m_tableTile->setFixedSize(40, 40);
    m_tableTile->setAlignment(Qt::AlignCenter);
    header->addWidget(m_tableTile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_orderLabel = new QLabel(m_header);
    m_orderLabel->setObjectName(u"kdsOrderNumber"_s);
    m_countLabel = new QLabel(m_header);
    m_countLabel->setObjectName(u"kdsItemCount"_s);
    titles->addWidget(m_orderLabel);
    titles->addWidget(m_countLabel);
    header->addLayout(titles, 1);
    auto *clockColumn = new QVBoxLayout;
    clockColumn->setSpacing(6);
    m_timeChip = new QFrame(m_header);
    m_timeChip->setObjectName(u"kdsTimeChip"_s);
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
    auto *strip = new QHBoxLayout(m_overdueStrip);
    strip->setContentsMargins(14, 8, 14, 8);
    strip->setSpacing(6);
    auto *warning = KitchenStyle::iconLabel(KitchenIcons::warning, 16, m_overdueStrip);
    warning->setObjectName(u"kdsOverdueIcon"_s);
    m_overdueLabel = new QLabel(m_overdueStrip);
    m_overdueLabel->setObjectName(u"kdsOverdueText"_s);
    strip->addWidget(warning);
    strip->addWidget(m_overdueLabel, 1);
    column->addWidget(m_overdueStrip);

    m_buttons = new QWidget(this);
    m_buttons->setObjectName(u"kdsButtonRow"_s);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(14, 8, 14, 14);
    buttons->setSpacing(8);
    if (m_onPrintKOT) {
        m_kotButton = new QPushButton(u"KOT"_s, m_buttons);
        m_kotButton->setObjectName(u"kdsKotButton"_s);
        m_kotButton->setMinimumHeight(40);
        m_kotButton->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(m_kotButton);
        connect(m_kotButton, &QPushButton::clicked, this, [this] {
            if (m_onPrintKOT)
                runLogged(u"Print KOT"_s, m_onPrintKOT(m_order));
        });
    }
    if (m_canUpdateStatus) {
        m_statusButton = new BusyButton(u"kdsStatusButton"_s, KitchenIcons::play, 40, m_buttons);
        buttons->addWidget(m_statusButton, 1);
        connect(m_statusButton, &QPushButton::clicked, this, [this] {
            runLogged(u"KDS Status Change"_s, updateStatus(isPending() ? Preparing : Served));
        });
    }
    column->addWidget(m_buttons);
    m_buttons->setVisible(m_kotButton || m_statusButton);

    new ThemeFollower(this, [this] { applyTheme(); });
    rebuild();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &KDSOrderCard::refreshClock);
    m_timer.start();
}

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
    const bool sameStart = order.value(u"created_at"_s) == m_order.value(u"created_at"_s);
    m_order = std::move(order);
    if (!sameStart)
        m_start = startOf(m_order, m_clock->now());
    rebuild();
}

bool KDSOrderCard::isPending() const
{
    const JsonValue status = m_order.value(u"status"_s);
    return Json::isAbsentOrNull(status) || (status.isString() && status.toString() == Pending);
}

bool KDSOrderCard::isOverdue() const
{
    return m_elapsedSeconds > qint64(m_expectedMinutes) * 60;
}

QString KDSOrderCard::formatTime(qint64 elapsedSeconds)
{
    const qint64 minutes = elapsedSeconds / 60;
    const qint64 seconds = ((elapsedSeconds % 60) + 60) % 60;
    return u"%1:%2"_s.arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void KDSOrderCard::refreshClock()
{
    // From the creation time every time: right after a sleep or a hidden window.
    const qint64 elapsed = m_start.secsTo(m_clock->now());
    if (elapsed == m_elapsedSeconds && !m_clockLabel->text().isEmpty())
        return;
    const bool wasOverdue = isOverdue();
    m_elapsedSeconds = elapsed;
    applyClock();
    if (wasOverdue != isOverdue())
        applyTheme();
}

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
    m_elapsedSeconds = m_start.secsTo(m_clock->now());
    applyClock();
    applyTheme();
}

void KDSOrderCard::buildItems()
{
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
            group->setAttribute(Qt::WA_StyledBackground, true);
            auto *divider = new QLabel(NewItemsLabel, group);
            divider->setObjectName(u"kdsNewItemsLabel"_s);
            groupLayout->addWidget(divider);
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            ItemRowLabels labels;
            groupLayout->addWidget(itemRow(rows.at(next++), group, labels));
            m_itemRows.append(labels);
        }
        m_itemsLayout->addWidget(group);
        first = false;
    }
}

void KDSOrderCard::applyClock()
{
    m_clockLabel->setText(formatTime(m_elapsedSeconds));
    const double progress = std::clamp(double(m_elapsedSeconds) / (double(m_expectedMinutes) * 60.0), 0.0, 1.0);
    const QRgb accent = isPending() ? KitchenColors::orange : KitchenColors::blue;
    QRgb bar = accent;
    if (isOverdue())
        bar = KitchenColors::red;
    else if (progress > 0.8)
        bar = KitchenColors::orange;
    m_progress->setValue(progress, QColor::fromRgba(bar));
    m_overdueStrip->setVisible(isOverdue());
}

void KDSOrderCard::applyTheme()
{
    using namespace KitchenStyle;
    const bool dark = AppTheme::isDarkMode();
    const bool overdue = isOverdue();
    const QColor accent = QColor::fromRgba(isPending() ? KitchenColors::orange : KitchenColors::blue);
    const QString primary = AppTheme::textPrimary().name();
    const QString secondary = AppTheme::textSecondary().name();
    const QString red = hex(KitchenColors::red);
    const QString cardFill = overdue ? rgba(KitchenColors::red, dark ? 0.16 : 0.07) : AppTheme::cardColor().name();
    const QString border = overdue ? red : AppTheme::borderOverlay().name();
    const QString neutralFill = dark ? rgba(0xFFFFFFFF, 0.08) : rgba(0xFF0F172A, 0.05);
    QString s;
    s += u"#kdsOrderCard { background-color: %1; border: %2px solid %3; border-radius: 14px; }"_s.arg(cardFill).arg(overdue ? 2 : 1).arg(border);
    s += u"#kdsCardHeader { background-color: %1; border: none; border-top-left-radius: 13px; border-top-right-radius: 13px; }"_s.arg(rgba(accent, dark ? 0.16 : 0.08));
    s += u"#kdsTableTile { background-color: %1; color: white; border-radius: 10px; font-size: 15px; font-weight: 800; }"_s.arg(accent.name());
    s += u"#kdsOrderNumber { color: %1; font-size: 15px; font-weight: 800; }"_s.arg(primary);
    s += u"#kdsItemCount, #kdsItemCategory { color: %1; font-size: 12px; }"_s.arg(secondary);
    s += u"#kdsTimeChip { background-color: %1; border-radius: 8px; }"_s.arg(overdue ? red : neutralFill);
    s += u"#kdsClock, #kdsTimeIcon { color: %1; }"_s.arg(overdue ? u"white"_s : primary);
    s += u"#kdsQuantity { background-color: %1; color: %2; border-radius: 6px; font-weight: 800; }"_s.arg(rgba(accent, dark ? 0.22 : 0.12), accent.name());
    s += u"#kdsItemName { color: %1; font-size: 14px; font-weight: 700; }"_s.arg(primary);
    s += u"#kdsItemAddons { color: %1; font-size: 12px; }"_s.arg(secondary);
    s += u"#kdsNewRound { background-color: %1; border-radius: 8px; }"_s.arg(rgba(KitchenColors::green, dark ? 0.14 : 0.08));
    s += u"#kdsNewItemsLabel { color: %1; font-size: 12px; font-weight: 800; border-top: 1px solid %2; padding-top: 4px; }"_s
             .arg(hex(KitchenColors::green), rgba(KitchenColors::green, 0.5));
    s += u"#kdsOverdueStrip { background-color: %1; border: none; }"_s.arg(rgba(KitchenColors::red, dark ? 0.24 : 0.12));
    s += u"#kdsOverdueText, #kdsOverdueIcon { color: %1; font-size: 12px; font-weight: 700; }"_s.arg(red);
    s += u"#kdsKotButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 10px; padding: 0 14px; font-weight: 700; }"_s
             .arg(primary, AppTheme::borderOverlay().name());
    const QString statusFill = hex(isPending() ? KitchenColors::orange : KitchenColors::green);
    s += u"#kdsStatusButton { background-color: %1; border: none; border-radius: 10px; }"_s.arg(statusFill);
    s += u"#kdsStatusButton:disabled { background-color: %1; }"_s.arg(rgba(QColor(statusFill), 0.6));
    s += u"#kdsStatusButtonText, #kdsStatusButtonIcon { color: white; font-weight: 800; font-size: 14px; }"_s;
    if (s != styleSheet())
        setStyleSheet(s);
}

QCoro::Task<> KDSOrderCard::updateStatus(QString status)
{
    if (m_isUpdating || !m_canUpdateStatus)
        co_return;
    QPointer<KDSOrderCard> self(this);
    m_isUpdating = true;
    if (m_statusButton) {
        m_statusButton->setEnabled(false);
        m_statusButton->setBusy(true);
    }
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

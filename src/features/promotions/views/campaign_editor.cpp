/*
 * Builds the form that creates or edits an offer campaign, with its tick-list picker and switch
 * row. The constructor copies an existing campaign's ids and days into ordered sets; from then on
 * the pickers and day chips write into those sets through callbacks, while texts and switches are
 * read from the widgets on saving. request() turns both into the request map or a refusal message,
 * and check() wraps that map in a save through DiscountsService. The type in m_type decides which
 * fields show and which keys are sent.
 */
#include "features/promotions/views/campaign_editor.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QStyleOptionButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/snack_bar.h"
#include "core/network/api_error_message.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/views/promotion_widgets.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/toggle_switch.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar EditorCampaignGlyph{0xE8D1}; // campaign (store)
constexpr QChar CampaignEditGlyph{0xE3C9};

// The order fills the day grid, four to a row: mon to thu, then fri to sun. The keys are also what
// the request sends, so they are not display text.
const QStringList DayKeys{u"mon"_s, u"tue"_s, u"wed"_s, u"thu"_s, u"fri"_s, u"sat"_s, u"sun"_s};
// Custom roles start above Qt::UserRole to stay clear of Qt's own. IdRole leads from a row back to
// its menu item, and PriceRole feeds the delegate's second text line.
constexpr int IdRole = Qt::UserRole + 1;
constexpr int PriceRole = Qt::UserRole + 2;

//! A row of the picker: the tick box, the name in bold and the price under it.
class PickerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Two text lines plus 14 px of space. With a font height of 16 the row is 46 px: paint() puts
    // the name at 6 to 21 and the price at 23 to 38, which leaves 7 px down to the row's edge. A
    // change to either method's offsets needs the other to follow.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), 2 * option.fontMetrics.height() + 14};
    }

    // Draws the whole row without calling the base class, so a selected or hovered row looks like
    // the others and the tick is the one visible state. The painter is shared with the other rows,
    // hence the save and restore around the font and pen changes.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect box(option.rect.left() + 8, option.rect.center().y() - 9, 18, 18);
        QStyleOptionButton check;
        check.rect = box;
        check.state = QStyle::State_Enabled
                      | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, widget);
        const int left = box.right() + 12;
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(option.palette.color(QPalette::Text));
        const int line = option.fontMetrics.height();
        // The box ends 25 px from the row's left edge and the text starts 12 px further on, at 37.
        // With 8 px kept free at the right, a 300 px row leaves 254 px for the name.
        const QRect nameRect(left, option.rect.top() + 6, option.rect.right() - left - 8, line);
        // The name is measured with the bold font it is drawn in; the regular font's metrics could
        // judge a long name to fit when its bold form does not.
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        painter->setFont(option.font);
        painter->setPen(AppTheme::textSecondary());
        painter->drawText(QRect(left, nameRect.bottom() + 2, nameRect.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          formatRupees(index.data(PriceRole).toDouble()));
        painter->setPen(AppTheme::borderOverlay());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    // A release anywhere in the row flips the tick, since the position is not compared with the
    // box. Other events return false and are left to the view. Writing through the model raises
    // itemChanged, which is how a click reaches the picker's callback.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &, const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

QString trimmed(const QLineEdit *field)
{
    return field->text().trimmed();
}

// Sorts a copy, so the set keeps the order in which items were ticked while the request does not
// depend on it: 7, 3, 5 is sent as 3, 5, 7.
JsonList sortedIds(const QList<qint64> &ids)
{
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    JsonList list;
    for (qint64 id : sorted)
        list.append(id);
    return list;
}

} // namespace

// The label also serves as the accessible name and, after "switch:", as the object name, so
// rewording it renames the widget for code that looks it up. The caller keeps the returned box to
// read its state later.
QCheckBox *addSwitchRow(QVBoxLayout *column, const QString &label, bool on, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addWidget(themedLabel(label, u"body"_s, parent), 1);
    auto *toggle = new ToggleSwitch(parent);
    toggle->setObjectName(u"switch:"_s + label);
    toggle->setAccessibleName(label);
    toggle->setChecked(on);
    row->addWidget(toggle);
    column->addLayout(row);
    return toggle;
}

// ---------------------------------------------------------------- picker

CampaignItemPicker::CampaignItemPicker(const QString &title, const QString &hint, const QList<MenuItem> &menu, const QSet<qint64> &selected,
                                       std::function<void(qint64, bool)> changed, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(themedLabel(title, u"fieldLabel"_s, this));
    column->addWidget(themedLabel(hint, u"caption"_s, this));
    auto *box = new CardFrame(this, 12);
    box->setMaximumHeight(180);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(1, 1, 1, 1);
    // An empty menu creates neither model nor list: list() then returns null and setTicked() does
    // nothing.
    if (menu.isEmpty()) {
        auto *none = themedLabel(u"No menu items available"_s, u"secondary"_s, box);
        none->setObjectName(u"noMenuItems"_s);
        boxColumn->setContentsMargins(12, 12, 12, 12);
        boxColumn->addWidget(none);
    } else {
        m_model = new QStandardItemModel(this);
        m_model->setColumnCount(1);
        QList<QStandardItem *> rows;
        rows.reserve(menu.size());
        for (const MenuItem &item : menu) {
            auto *row = new QStandardItem(item.name);
            row->setData(item.id, IdRole);
            row->setData(item.price, PriceRole);
            row->setEditable(false);
            row->setCheckable(true);
            // The selection is looked up per menu item, so a selected id without an item is passed
            // over here and stays with the owner of the picker.
            row->setData(selected.contains(item.id) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            rows.append(row);
        }
        // The rows go in as one insertion, before the view is attached, instead of one model
        // change per item.
        m_model->invisibleRootItem()->appendRows(rows);
        m_list = new QListView(box);
        m_list->setObjectName(u"pickerList"_s);
        // The delegate gives all rows the same height, so the view may measure one and reuse the
        // result. A delegate with varying heights would need this turned off.
        m_list->setUniformItemSizes(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setItemDelegate(new PickerRowDelegate(m_list));
        m_list->setModel(m_model);
        m_list->setMinimumHeight(120);
        boxColumn->addWidget(m_list);
        // Connected after the rows are filled, so the starting ticks are not reported as changes.
        // A row's id and price stay as they were set, which leaves the tick as the thing that
        // changes.
        connect(m_model, &QStandardItemModel::itemChanged, this, [changed](QStandardItem *row) {
            changed(row->data(IdRole).toLongLong(), row->checkState() == Qt::Checked);
        });
    }
    column->addWidget(box);
}

// Goes through the model as a click does, so the owner's set is updated by the same callback and
// needs no separate call. The loop does not stop at the first match: if the menu lists an id
// twice, both rows are set.
void CampaignItemPicker::setTicked(qint64 id, bool ticked)
{
    if (!m_model)
        return;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        QStandardItem *row = m_model->item(i);
        if (row->data(IdRole).toLongLong() == id)
            row->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// ---------------------------------------------------------------- editor

CampaignEditor::CampaignEditor(ProviderContainer &container, std::optional<OfferCampaign> existing, QList<MenuItem> menu, QWidget *parent)
    : PromotionEditor(u"campaignEditor"_s, existing ? CampaignEditGlyph : EditorCampaignGlyph, existing ? u"Edit Campaign"_s : u"New Campaign"_s, parent)
    , m_container(container)
    , m_existing(std::move(existing))
    , m_menu(std::move(menu))
    , m_type(m_existing ? m_existing->type : u"buy_x_get_y"_s)
{
    // The base class picks its title and glyph from the parameter before that is moved into
    // m_existing, and m_type is then read from m_existing. This depends on the order in which the
    // members are declared, so keep m_existing ahead of m_type.
    const bool editing = m_existing.has_value();
    const OfferCampaign c = m_existing.value_or(OfferCampaign{});
    // The sets must be filled before the chips and pickers are built from them. An id whose item
    // has left the menu gets no row, so no callback can remove it and it is sent again on saving.
    if (editing) {
        for (qint64 id : c.eligibleItemIds)
            m_eligible.insert(id);
        for (qint64 id : c.rewardItemIds)
            m_rewards.insert(id);
        for (const QString &day : c.daysOfWeek)
            m_days.insert(day);
    }
    QVBoxLayout *column = this->column();
    QWidget *content = column->parentWidget();
    const auto optionalText = [](const std::optional<QString> &text) { return text.value_or(QString()); };
    m_name = addLabeledField(column, u"Name"_s, editing ? c.name : QString(), false, content);
    m_code = addLabeledField(column, u"Code (Optional)"_s, optionalText(c.code), false, content, FilledField::CodeCap);

    column->addWidget(themedLabel(u"Campaign Type"_s, u"fieldLabel"_s, content));
    auto *types = new QHBoxLayout;
    // Choosing a type changes m_type and what is visible, nothing else. Text typed into the fields
    // that become hidden is kept and is there again when the user switches back.
    m_typeChips = addChoiceChips(types, {{u"Buy X Get Y"_s, u"buy_x_get_y"_s}, {u"Combo Fixed Price"_s, u"combo_fixed_price"_s}}, content,
                                 [this](const QString &value) {
                                     m_type = value;
                                     rebuildTypeFields();
                                 });
    column->addLayout(types);

    // Creates two fields of equal width and stores them in the members through the pointers, so
    // those members are unset until this has run. The holder becomes the fields' parent, which
    // lets a whole pair be hidden with it.
    const auto pair = [&](const QString &left, const QString &leftText, const QString &right, const QString &rightText, bool number,
                          QLineEdit **leftField, QLineEdit **rightField, QWidget *holder) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // A pair nested in the column would take the column's spacing, but
        // one in a holder of its own (the quantities, hidden for combos) the
        // style's: set here, every pair keeps its two columns in line.
        row->setSpacing(column->spacing());
        auto *a = new QVBoxLayout;
        auto *b = new QVBoxLayout;
        *leftField = addLabeledField(a, left, leftText, number, holder);
        *rightField = addLabeledField(b, right, rightText, number, holder);
        row->addLayout(a, 1);
        row->addLayout(b, 1);
        return row;
    };
    column->addLayout(pair(u"Priority"_s, editing ? QString::number(c.priority) : u"100"_s, u"Usage Limit"_s,
                           c.usageLimit ? QString::number(*c.usageLimit) : QString(), true, &m_priority, &m_usageLimit, content));
    // The quantities sit in a widget of their own so that rebuildTypeFields() can hide both with
    // one call. A missing quantity starts at 1, the same value request() takes for a blank field.
    m_quantities = new QWidget(content);
    m_quantities->setLayout(pair(u"Buy Quantity"_s, QString::number(c.buyQuantity.value_or(1)), u"Get Quantity"_s,
                                 QString::number(c.getQuantity.value_or(1)), true, &m_buy, &m_get, m_quantities));
    m_quantities->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_quantities);
    m_comboBox = new QWidget(content);
    auto *comboColumn = new QVBoxLayout(m_comboBox);
    comboColumn->setContentsMargins(0, 0, 0, 0);
    m_combo = addLabeledField(comboColumn, u"Combo Price"_s, c.comboPrice ? PromotionText::shortestDecimal(*c.comboPrice) : QString(), true,
                              m_comboBox);
    column->addWidget(m_comboBox);
    column->addLayout(pair(u"Valid From"_s, optionalText(c.validFrom), u"Valid Until"_s, optionalText(c.validUntil), false, &m_validFrom,
                           &m_validUntil, content));
    column->addLayout(pair(u"Start Time"_s, optionalText(c.startTime), u"End Time"_s, optionalText(c.endTime), false, &m_startTime,
                           &m_endTime, content));

    column->addWidget(themedLabel(u"Days of Week"_s, u"fieldLabel"_s, content));
    auto *days = new QGridLayout;
    days->setSpacing(8);
    for (int i = 0; i < DayKeys.size(); ++i) {
        const QString key = DayKeys.at(i);
        auto *chip = new QPushButton(PromotionText::weekdayLabel(key), content);
        chip->setObjectName(u"day:"_s + key);
        chip->setCheckable(true);
        chip->setChecked(m_days.contains(key));
        chip->setMinimumHeight(34);
        // The columns share the form's width: a button's own minimum (80 px
        // with any text) would make four of them wider than a phone's form.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        AppTheme::setSurface(chip, Surface::Outlined);
        const auto paintChip = [chip] {
            // The mark is removed before it is added again, so the text never collects a second
            // one however often the chip is toggled.
            chip->setText((chip->isChecked() ? u"✓ "_s : QString()) + chip->text().remove(u"✓ "_s));
            chip->setProperty("tint", chip->isChecked() ? AppTheme::accent() : QColor());
            AppTheme::setTone(chip, chip->isChecked() ? Tone::Accent : Tone::Secondary);
            // The tint is a dynamic property, and changing one does not make Qt apply the style
            // again by itself, so the chip is restyled after the text, tint and tone are set.
            AppTheme::restyle(chip);
        };
        paintChip();
        // The key is captured by value because the loop variable is gone by the time the chip is
        // clicked. m_days is what request() reads; the chip's checked state serves the display.
        connect(chip, &QPushButton::toggled, this, [this, key, paintChip](bool on) {
            if (on)
                m_days.insert(key);
            else
                m_days.remove(key);
            paintChip();
        });
        // Index 4, fri, lands in row 1, column 0; sun, index 6, in row 1, column 2.
        days->addWidget(chip, i / 4, i % 4);
    }
    column->addLayout(days);

    // These copies only give the pickers their starting ticks. Later changes arrive through the
    // callbacks and go into m_eligible and m_rewards, which request() reads.
    QSet<qint64> eligible(m_eligible.values().cbegin(), m_eligible.values().cend());
    QSet<qint64> rewards(m_rewards.values().cbegin(), m_rewards.values().cend());
    m_eligiblePicker = new CampaignItemPicker(u"Eligible Items *"_s, u"Select at least one menu item"_s, m_menu, eligible,
                                              [this](qint64 id, bool on) { on ? m_eligible.insert(id) : m_eligible.remove(id); }, content);
    m_eligiblePicker->setObjectName(u"eligiblePicker"_s);
    column->addWidget(m_eligiblePicker);
    m_rewardPicker = new CampaignItemPicker(u"Reward Items (Optional)"_s, u"Leave empty if the same items should be used"_s, m_menu, rewards,
                                            [this](qint64 id, bool on) { on ? m_rewards.insert(id) : m_rewards.remove(id); }, content);
    m_rewardPicker->setObjectName(u"rewardPicker"_s);
    column->addWidget(m_rewardPicker);
    m_description = addLabeledField(column, u"Description (Optional)"_s, optionalText(c.description), false, content, FilledField::NotesCap);
    // Testing for editing, rather than reading the default-made campaign, fixes the starting state
    // of a new one here: applied automatically and active, but not stackable.
    m_autoApply = addSwitchRow(column, u"Auto Apply"_s, editing ? c.autoApply : true, content);
    m_stackable = addSwitchRow(column, u"Stackable"_s, editing ? c.stackable : false, content);
    m_active = addSwitchRow(column, u"Active"_s, editing ? c.isActive : true, content);
    addButtons(editing ? u"Update"_s : u"Create"_s);
    // Has to come after the last field is added, since findChildren() returns what exists at that
    // moment. The name is "field:" followed by the accessible name.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setObjectName(u"field:"_s + field->accessibleName());
    // Left to the end because it touches the chips and both type-dependent widgets, which must
    // exist by then.
    rebuildTypeFields();
}

// Creates nothing, despite the name: it marks the chip of the current type and swaps which fields
// are visible. Any type other than buy_x_get_y shows the combo price.
void CampaignEditor::rebuildTypeFields()
{
    for (ChoiceChip *chip : std::as_const(m_typeChips))
        chip->showSelected(m_type);
    m_quantities->setVisible(m_type == u"buy_x_get_y");
    m_comboBox->setVisible(m_type != u"buy_x_get_y");
}

// Reads and parses the whole form first, then tests the rules, then fills the map, so a refusal
// never leaves a half-built map behind. It changes no widget or member and can be called at any
// time.
std::variant<JsonMap, QString> CampaignEditor::request() const
{
    const QString name = trimmed(m_name);
    const QString code = trimmed(m_code);
    const QString validFrom = trimmed(m_validFrom);
    const QString validUntil = trimmed(m_validUntil);
    const QString startTime = trimmed(m_startTime);
    const QString endTime = trimmed(m_endTime);
    const QString description = trimmed(m_description);
    // A priority that is blank or does not parse becomes 100, the value a new form starts with;
    // the quantities fall back to 1 in the same way. A typed 0 does parse, so it is kept and meets
    // the quantity rule below.
    const qint64 priority = PromotionText::parseWhole(m_priority->text()).value_or(100);
    const qint64 buy = PromotionText::parseWhole(m_buy->text()).value_or(1);
    const qint64 get = PromotionText::parseWhole(m_get->text()).value_or(1);
    // Blank and unparsable prices both end up as no value, which the combo rule below turns into a
    // message.
    const std::optional<double> combo = trimmed(m_combo).isEmpty() ? std::nullopt : PromotionText::parseDecimal(m_combo->text());
    const std::optional<qint64> usageLimit = PromotionText::parseWhole(m_usageLimit->text());

    if (name.isEmpty())
        return u"Campaign name is required"_s;
    if (m_eligible.isEmpty())
        return u"Select at least one eligible item"_s;
    // Tested for this type alone, so a 0 left in the hidden quantity fields does not block a combo
    // campaign.
    if (m_type == u"buy_x_get_y" && (buy <= 0 || get <= 0))
        return u"Buy and get quantities must be greater than zero"_s;
    if (m_type == u"combo_fixed_price" && !combo)
        return u"Enter a valid combo price"_s;

    // When editing, an optional field that held a value and was emptied is sent
    // empty, so the backend clears it; on a new campaign it is left out.
    const OfferCampaign was = m_existing.value_or(OfferCampaign{});
    JsonMap body;
    // If a saved campaign had a code and the field is now blank, the map holds code with null; if
    // it never had one, the key is absent. Text that was typed is sent whether or not it changed.
    const auto optionalText = [&body](const QString &key, const QString &text, bool held) {
        if (!text.isEmpty())
            body.insert(key, text);
        else if (held)
            body.insert(key, JsonValue(nullptr));
    };
    body.insert(u"name"_s, name);
    optionalText(u"code"_s, code, was.code.has_value());
    body.insert(u"type"_s, m_type);
    body.insert(u"auto_apply"_s, m_autoApply->isChecked());
    body.insert(u"priority"_s, priority);
    // Only the chosen type's own values are sent; what remains in the hidden fields stays in the
    // form.
    if (m_type == u"buy_x_get_y") {
        body.insert(u"buy_quantity"_s, buy);
        body.insert(u"get_quantity"_s, get);
    }
    // The price can be read without a test because the combo rule above has already returned when
    // it is missing.
    if (m_type == u"combo_fixed_price")
        body.insert(u"combo_price"_s, *combo);
    body.insert(u"eligible_item_ids"_s, sortedIds(m_eligible.values()));
    // Lists are cleared with an empty list, not with null. A campaign that had rewards 4 and 9 and
    // lost both ticks sends []; one that had none sends no key.
    if (!m_rewards.isEmpty())
        body.insert(u"reward_item_ids"_s, sortedIds(m_rewards.values()));
    else if (!was.rewardItemIds.isEmpty())
        body.insert(u"reward_item_ids"_s, JsonList());
    optionalText(u"valid_from"_s, validFrom, was.validFrom.has_value());
    optionalText(u"valid_until"_s, validUntil, was.validUntil.has_value());
    optionalText(u"start_time"_s, startTime, was.startTime.has_value());
    optionalText(u"end_time"_s, endTime, was.endTime.has_value());
    // Sorted by key as text, not by weekday, so the clicking order does not show: mon, wed, fri is
    // sent as fri, mon, wed. Unticking all saved days sends an empty list.
    if (!m_days.isEmpty()) {
        QStringList days = m_days.values();
        days.sort();
        JsonList list;
        for (const QString &day : days)
            list.append(day);
        body.insert(u"days_of_week"_s, list);
    } else if (!was.daysOfWeek.isEmpty()) {
        body.insert(u"days_of_week"_s, JsonList());
    }
    // Null goes out only when the field is really blank and the campaign had a limit, so text that
    // does not parse is not taken as a wish to remove the limit.
    if (usageLimit)
        body.insert(u"usage_limit"_s, *usageLimit);
    else if (trimmed(m_usageLimit).isEmpty() && was.usageLimit)
        body.insert(u"usage_limit"_s, JsonValue(nullptr));
    body.insert(u"stackable"_s, m_stackable->isChecked());
    body.insert(u"is_active"_s, m_active->isChecked());
    optionalText(u"description"_s, description, was.description.has_value());
    return body;
}

// Builds the request once and uses that result both for the refusal and for the save, so what is
// sent is exactly what passed the rules.
EditorCheck CampaignEditor::check()
{
    const std::variant<JsonMap, QString> built = request();
    if (const QString *message = std::get_if<QString>(&built))
        return refuse(*message);
    const JsonMap body = std::get<JsonMap>(built);
    auto service = m_container.read(discountsServiceProvider);
    const std::optional<qint64> editing = m_existing ? std::optional<qint64>(m_existing->id) : std::nullopt;
    // The lambda owns copies of the service handle, the id and the map and does not capture the
    // editor, so edits made after the check cannot alter the request. An id means update, none
    // means create.
    return EditorCheck::saveWith([service, editing, body] {
        return editing ? service->updateCampaign(*editing, body) : service->createCampaign(body);
    });
}

} // namespace brivanta

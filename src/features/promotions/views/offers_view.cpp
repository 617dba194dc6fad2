/*
 * Shows the offers page with a tab of discount cards and a tab of campaign cards, and runs the
 * dialogs behind them. Two provider watches bring the lists in; each value is kept in a member and
 * turned into cards, so a change of layout can draw them again without a new read. A card's menu
 * starts a coroutine that shows details, edits or deletes. After an edit or delete that reports
 * success the list's provider is invalidated, and the new list arrives through the same watch. The
 * discount editor gathers its fields into a JSON map and hands back the call that saves it.
 */
#include "features/promotions/views/offers_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/network/api_error_message.h"
#include "features/pos/providers/menu_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/views/campaign_editor.h"
#include "features/promotions/views/promotion_widgets.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/page_tabs.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar DiscountGlyph{0xE892}; // local_offer
constexpr QChar CampaignGlyph{0xE8D1}; // store
constexpr QChar EditGlyph{0xE3C9};

// Refusals for amounts whose text PromotionText::parseDecimal cannot read.
const QString InvalidValue = u"Enter a valid value."_s;
const QString InvalidMinimum = u"Enter a valid minimum order."_s;
const QString InvalidMaximum = u"Enter a valid maximum discount."_s;

// The limit is tested for presence, not size: 3 uses of 10 give "3/10 uses", 3 without a limit
// give "3/Unlimited uses", and a limit of 0 still prints as "3/0 uses".
QString usageText(qint64 count, std::optional<qint64> limit)
{
    return u"%1/%2 uses"_s.arg(count).arg(limit ? QString::number(*limit) : u"Unlimited"_s);
}

// The prefix is put in first and the later arg() calls scan the result again, so it must hold no
// place markers such as "%2". With the prefix "Eligible: ", a count of 1 gives "Eligible: 1 item"
// and 3 gives "Eligible: 3 items".
QString countLine(const QString &prefix, qsizetype count)
{
    return u"%1%2 item%3"_s.arg(prefix).arg(count).arg(count == 1 ? QString() : u"s"_s);
}

//! The body of a details dialog: a scrolling column with the glyph on an
//! accent circle, the name, the code pill when there is one, then the rows
//! filled by `rows`, and "Close" (named "closeButton").
QWidget *detailsBody(QChar glyph, const QString &name, const std::optional<QString> &code,
                     const std::function<void(QVBoxLayout *, QWidget *)> &rows)
{
    // Made without a parent; the caller passes it on to showDetails.
    auto *body = new QWidget;
    body->setObjectName(u"detailsDialog"_s);
    body->setWindowTitle(name);
    QVBoxLayout *column = scrollingColumn(body, QMargins(24, 24, 24, 16), 4);
    // The rows belong to the widget inside the scroll area, not to body, so this is the parent for
    // what goes into the column.
    QWidget *content = column->parentWidget();
    column->addWidget(accentBadge(glyph, 52, content));
    column->addSpacing(8);
    auto *title = themedLabel(name, u"title"_s, content);
    title->setObjectName(u"detailsName"_s);
    title->setWordWrap(true);
    column->addWidget(title);
    if (code && !code->isEmpty()) {
        auto *pill = new ToneChip(*code, StatusTone::Accent, content);
        pill->setObjectName(u"codePill"_s);
        column->addWidget(pill, 0, Qt::AlignLeft);
    }
    column->addSpacing(12);
    // Runs before this function returns, so the rows land between the heading and the stretch that
    // pushes them to the top.
    rows(column, content);
    column->addStretch(1);
    auto *close = new ToneButton(u"Close"_s, StatusTone::Accent, ToneButton::Look::Tinted, body);
    // showDetails finds the button by this name, so the two must change together.
    close->setObjectName(u"closeButton"_s);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 16);
    buttons->addStretch(1);
    buttons->addWidget(close);
    // The button row goes into the outer layout, where it stays in view while the rows scroll.
    // This needs body's own layout to be a QVBoxLayout, as the cast gives null for another kind.
    qobject_cast<QVBoxLayout *>(body->layout())->addLayout(buttons);
    return body;
}

// Finds the close button inside body by its object name and completes when the read-only form is
// done. The body must therefore come from detailsBody or carry a button of the same name.
QCoro::Task<> showDetails(QWidget *page, QWidget *body, int maxWidth, FrameId frameId)
{
    QCoro::Task<> showing = showReadOnlyForm(page, body, body->findChild<QAbstractButton *>(u"closeButton"_s), maxWidth, frameId);
    co_await std::move(showing);
}

// The text is also part of the object name, so "Active" is found as "tag:Active"; a new wording
// changes the name too.
QWidget *tag(const QString &text, StatusTone tone, QWidget *parent)
{
    auto *chip = new ToneChip(text, tone, parent);
    chip->setObjectName(u"tag:"_s + text);
    return chip;
}

//! The frame of a discount or campaign card: the glyph in a rounded square
//! of the tone, the name, the lines `fill` adds under it, and the menu with
//! "Details", "Edit" and "Delete".
QWidget *offerCard(const QString &objectName, QChar glyph, StatusTone tone, const QString &name,
                   const std::function<void(QVBoxLayout *, QWidget *)> &fill, std::function<void(const QString &)> chosen, FrameId menuId)
{
    // Has no parent yet; it is returned to the list that lays the cards out.
    auto *card = new CardFrame(nullptr, 16);
    card->setObjectName(objectName);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    auto *icon = new GlyphLabel(glyph, 22, tone, card);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(icon, Surface::Tinted);
    icon->setProperty("tint", toneColor(tone));
    icon->setProperty("radius", 12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLabel = new ElidedLabel(name, card);
    nameLabel->setObjectName(u"name"_s);
    AppTheme::setTextRole(nameLabel, u"heading"_s);
    texts->addWidget(nameLabel);
    // Called at once, while the card is being built, so its lines come under the name and above
    // the stretch.
    fill(texts, card);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // The second text of each pair is the key that cardActions compares with, so a key changed
    // here must be changed there as well.
    row->addWidget(cardMenu({{u"Details"_s, u"details"_s}, {u"Edit"_s, u"edit"_s}, {u"Delete"_s, u"delete"_s}}, true, std::move(chosen), card, menuId), 0,
                   Qt::AlignTop);
    return card;
}

//! A grey one-line text of a card.
void addCardLine(QVBoxLayout *texts, const QString &name, const QString &text, QWidget *card)
{
    auto *line = new ElidedLabel(text, card);
    line->setObjectName(name);
    AppTheme::setTextRole(line, u"secondary"_s);
    texts->addWidget(line);
}

//! The discount editor.
class DiscountEditor : public PromotionEditor
{
public:
    // The order of initialisation matters. The base class is built first and looks at `existing`
    // while it is still whole; then it is moved into m_existing, and m_type reads it from there.
    // That works because m_existing is declared before m_type.
    DiscountEditor(ProviderContainer &container, std::optional<Discount> existing)
        : PromotionEditor(u"discountEditor"_s, existing ? EditGlyph : DiscountGlyph, existing ? u"Edit Discount"_s : u"New Discount"_s)
        , m_container(container)
        , m_existing(std::move(existing))
        , m_type(m_existing ? m_existing->type : u"percentage"_s)
    {
        const bool editing = m_existing.has_value();
        // A new discount starts from a default Discount, so the optional fields can be filled the
        // same way in both cases. Name and value have no "absent" state, hence their own test of
        // `editing`, which keeps a default number out of a blank form.
        const Discount d = m_existing.value_or(Discount{});
        const auto decimal = [](std::optional<double> value) { return value ? PromotionText::shortestDecimal(*value) : QString(); };
        QVBoxLayout *column = this->column();
        QWidget *content = column->parentWidget();
        m_name = addLabeledField(column, u"Name"_s, editing ? d.name : QString(), false, content);
        m_code = addLabeledField(column, u"Code (Optional)"_s, d.code.value_or(QString()), false, content, FilledField::CodeCap);
        column->addWidget(themedLabel(u"Type"_s, u"fieldLabel"_s, content));
        auto *types = new QHBoxLayout;
        // The callback records the key of the chosen chip and redraws. It uses m_chips and
        // m_valueLabel, which are both set by the time a user can click.
        m_chips = addChoiceChips(types, {{u"Percentage"_s, u"percentage"_s}, {u"Fixed"_s, u"fixed"_s}}, content, [this](const QString &value) {
            m_type = value;
            refresh();
        });
        column->addLayout(types);
        m_value = addLabeledField(column, u"Value (%)"_s, editing ? PromotionText::shortestDecimal(d.value) : QString(), true, content);
        // Fetches the caption that addLabeledField has just added, because its text changes with
        // the type. It takes the first widget of the column's last layout, so nothing may be added
        // to the column between the two lines.
        m_valueLabel = qobject_cast<QLabel *>(column->itemAt(column->count() - 1)->layout()->itemAt(0)->widget());
        auto *limits = new QHBoxLayout;
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        m_minimum = addLabeledField(left, u"Min Order"_s, decimal(d.minOrderValue), true, content);
        m_maximum = addLabeledField(right, u"Max Discount"_s, decimal(d.maxDiscount), true, content);
        limits->addLayout(left, 1);
        limits->addLayout(right, 1);
        column->addLayout(limits);
        m_description = addLabeledField(column, u"Description (Optional)"_s, d.description.value_or(QString()), false, content, FilledField::NotesCap);
        m_active = addSwitchRow(column, u"Active"_s, d.isActive, content);
        addButtons(editing ? u"Update"_s : u"Create"_s);
        // Comes after the last field so that none is missed. The names are set once: switching the
        // type later changes the caption of the value field but not its object name.
        for (QLineEdit *field : findChildren<QLineEdit *>())
            field->setObjectName(u"field:"_s + field->accessibleName());
        // Brings the chips and the value caption in line with the starting type, which matters
        // when an existing fixed discount is opened. It must follow the creation of both.
        refresh();
    }

    // Reads the fields from top to bottom and stops at the first refusal, so one problem is
    // reported at a time. When all pass, it answers with a function that does the saving; nothing
    // is sent from here.
    EditorCheck check() override
    {
        const QString name = m_name->text().trimmed();
        if (name.isEmpty())
            return refuse(QString());
        const std::optional<double> value = PromotionText::parseDecimal(m_value->text());
        if (!value)
            return refuse(InvalidValue);
        // What the discount held before the edit. It decides whether a field now blank must be
        // sent as null or can be left out.
        const Discount was = m_existing.value_or(Discount{});
        JsonMap body;
        body.insert(u"name"_s, name);
        // Three cases: a typed code is sent trimmed; a code that was there and has been emptied is
        // sent as null; a code that never existed is left out. Opening a discount with "SAVE10"
        // and clearing the field thus puts "code": null in the body, while a new discount without
        // a code has no such key.
        const QString code = m_code->text().trimmed();
        if (!code.isEmpty())
            body.insert(u"code"_s, code);
        else if (was.code)
            body.insert(u"code"_s, JsonValue(nullptr));
        body.insert(u"type"_s, m_type);
        body.insert(u"value"_s, *value);
        // The answer is the refusal, so an empty optional means the amount was accepted or was
        // blank.
        if (const std::optional<QString> refused = putAmount(body, u"min_order_value"_s, m_minimum, was.minOrderValue.has_value(), InvalidMinimum))
            return refuse(*refused);
        if (const std::optional<QString> refused = putAmount(body, u"max_discount"_s, m_maximum, was.maxDiscount.has_value(), InvalidMaximum))
            return refuse(*refused);
        // Follows the same three cases as the code: text, null when emptied, no key when there was
        // none.
        const QString description = m_description->text().trimmed();
        if (!description.isEmpty())
            body.insert(u"description"_s, description);
        else if (was.description)
            body.insert(u"description"_s, JsonValue(nullptr));
        body.insert(u"is_active"_s, m_active->isChecked());

        // The function below copies the service, the id and the finished body. It does not touch
        // the editor, so typing after the check cannot change what is saved.
        auto service = m_container.read(discountsServiceProvider);
        // The id alone selects the call: present means an update of that discount, absent means a
        // new one.
        const std::optional<qint64> editing = m_existing ? std::optional<qint64>(m_existing->id) : std::nullopt;
        return EditorCheck::saveWith([service, editing, body] {
            return editing ? service->updateDiscount(*editing, body) : service->createDiscount(body);
        });
    }

private:
    // Changes only how the type is shown. A number already typed stays as it is, so 10 entered
    // under "Value (%)" becomes 10 under "Value (₹)" after a switch to "Fixed".
    void refresh()
    {
        for (ChoiceChip *chip : std::as_const(m_chips))
            chip->showSelected(m_type);
        m_valueLabel->setText(m_type == u"percentage" ? u"Value (%)"_s : u"Value (₹)"_s);
    }

    //! An amount field: absent when blank on a new discount, null when emptied
    //! while editing one that had it. Answers the refusal when the text is no
    //! number.
    static std::optional<QString> putAmount(JsonMap &body, const QString &key, const QLineEdit *field, bool held, const QString &refusal)
    {
        // Blank is settled before parsing, so an amount that is simply not set is not refused as a
        // bad number. If the old minimum was 500 and the field is now empty, null is inserted; if
        // there was no minimum, the body is left untouched.
        if (field->text().trimmed().isEmpty()) {
            if (held)
                body.insert(key, JsonValue(nullptr));
            return std::nullopt;
        }
        const std::optional<double> value = PromotionText::parseDecimal(field->text());
        if (!value)
            return refusal;
        body.insert(key, *value);
        return std::nullopt;
    }

    ProviderContainer &m_container;
    // Empty for a new discount. It keeps the values from before the edit, which check() compares
    // with the fields.
    std::optional<Discount> m_existing;
    // The key sent as "type". The chips set it to "percentage" or "fixed"; an existing discount
    // brings its own.
    QString m_type;
    QLineEdit *m_name, *m_code, *m_value, *m_minimum, *m_maximum, *m_description;
    QLabel *m_valueLabel;
    QCheckBox *m_active;
    QList<ChoiceChip *> m_chips;
};

} // namespace

namespace OfferText {

// Keeps the order of the ids and falls back to the number for an id the menu lacks. With ids 3 and
// 9 and a menu that knows only 3 as "Tea", the result is "Tea, #9". No ids at all means "Any", so
// a caller for whom an empty list means something else must test for it first.
QString menuItemNames(const QList<qint64> &ids, const QList<MenuItem> &menu)
{
    if (ids.isEmpty())
        return u"Any"_s;
    QHash<qint64, QString> names;
    for (const MenuItem &item : menu)
        names.insert(item.id, item.name);
    QStringList out;
    for (qint64 id : ids)
        out << names.value(id, u"#"_s + QString::number(id));
    return out.join(u", "_s);
}

// Returns the text unchanged, without shortening or trimming it; a missing or blank time becomes
// "Any".
QString shortTime(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return u"Any"_s;
    return *text;
}

// Tests for one type only, so any other value is labelled as a combo.
QString campaignTypeLabel(const QString &type)
{
    return type == u"buy_x_get_y" ? u"Buy X Get Y"_s : u"Combo Fixed Price"_s;
}

} // namespace OfferText

OffersView::OffersView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"offersView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PageHeader(u"Offers & Discounts"_s, QString(), this);
    // Starts with the text and glyph of the first tab, because handleTabChanged is not connected
    // until later and does not run for the initial tab.
    m_add = new ToneButton(u"Add Discount"_s, StatusTone::Accent, ToneButton::Look::Filled, header);
    m_add->setObjectName(u"addButton"_s);
    m_add->setGlyph(DiscountGlyph);
    header->addAction(m_add);
    column->addWidget(header);
    // One "Refresh" (and F5) for the page, under the header so a phone-wide
    // title keeps its room: it reads the shown tab's list again.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    bar->addStretch(1);
    bar->addWidget(makeRefreshButton(this, [this] { refreshShownTab(); }));
    column->addLayout(bar);
    m_tabs = new PageTabs(this);
    m_tabs->setObjectName(u"offerTabs"_s);
    m_discountList = promotionListFrame(DiscountGlyph, u"No discounts yet"_s, [this] { m_container.invalidate(discountsProvider); }, m_tabs);
    m_discountList->setObjectName(u"discountsList"_s);
    m_campaignList = promotionListFrame(CampaignGlyph, u"No campaigns yet"_s, [this] { m_container.invalidate(campaignsProvider); }, m_tabs);
    m_campaignList->setObjectName(u"campaignsList"_s);
    // The order of the tabs is relied on elsewhere: index 0 stands for discounts in the add
    // button's handler, handleTabChanged and refreshShownTab.
    m_tabs->addTab(m_discountList, u"Discounts"_s);
    m_tabs->addTab(m_campaignList, u"Campaigns"_s);
    column->addWidget(m_tabs, 1);
    // Connected after the tabs are added, since adding the first one to an empty QTabWidget
    // already emits currentChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, &OffersView::handleTabChanged);
    // One button serves both tabs, so the tab is looked up at the click. Calling a dialog without
    // an argument opens it for a new entry.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_tabs->currentIndex() == 0)
            runLogged(u"New Discount"_s, showDiscountDialog());
        else
            runLogged(u"New Campaign"_s, showCampaignDialog());
    });
    // The watches come last because their callbacks draw into the list frames made above. Each
    // value is stored before drawing, as the render methods read the member and resizeEvent calls
    // them again without a new value.
    container.watch(discountsProvider, this, [this](const AsyncValue<QList<Discount>> &value) {
        m_discounts = value;
        renderDiscounts();
    });
    container.watch(campaignsProvider, this, [this](const AsyncValue<QList<OfferCampaign>> &value) {
        m_campaigns = value;
        renderCampaigns();
    });
}

// Keeps the add button's label and glyph in step with what a click on it will create.
void OffersView::handleTabChanged()
{
    const bool discounts = m_tabs->currentIndex() == 0;
    m_add->setText(discounts ? u"Add Discount"_s : u"Add Campaign"_s);
    m_add->setGlyph(discounts ? DiscountGlyph : CampaignGlyph);
}

void OffersView::refreshShownTab()
{
    if (m_tabs->currentIndex() == 0)
        m_container.invalidate(discountsProvider);
    else
        m_container.invalidate(campaignsProvider);
}

namespace {

template<class T>
void renderOffersList(ListPageFrame *frame, const AsyncValue<QList<T>> &value, const std::function<QWidget *(const T &)> &card, bool mobile,
                      int cellHeight)
{
    // The data is tested before isEmpty(), so a value without data is not dereferenced. The card
    // builder does dereference it and holds `value` and `card` by reference, so it may run only
    // when there is data and only before this function returns.
    showPromotionList(frame, listStateOf(value, value.data && value.data->isEmpty()), [&value, &card] {
        QList<QWidget *> cards;
        for (const T &row : std::as_const(*value.data))
            cards.append(card(row));
        return cards;
    }, mobile, cellHeight);
}

} // namespace

void OffersView::renderDiscounts()
{
    // Noted at each drawing, so that resizeEvent can tell whether the cards on screen still suit
    // the width.
    m_mobile = Responsive::isMobile(this);
    renderOffersList<Discount>(m_discountList, m_discounts, [this](const Discount &d) { return discountCard(d); }, m_mobile, 150);
}

void OffersView::renderCampaigns()
{
    m_mobile = Responsive::isMobile(this);
    // Campaign cards get taller cells than discount cards, 170 against 150, as they hold a row of
    // tags and up to three text lines under the name.
    renderOffersList<OfferCampaign>(m_campaignList, m_campaigns, [this](const OfferCampaign &c) { return campaignCard(c); }, m_mobile, 170);
}

//! What a card's menu entry does, on the page as long as it is there.
template<class T>
std::function<void(const QString &)> OffersView::cardActions(T row, QCoro::Task<> (OffersView::*details)(T),
                                                             QCoro::Task<> (OffersView::*edit)(std::optional<T>),
                                                             QCoro::Task<> (OffersView::*remove)(T))
{
    QPointer<OffersView> self(this);
    // The row is copied into the function, so the menu keeps working on the entry its card was
    // drawn from even when the stored list has been replaced since.
    return [self, row, details, edit, remove](const QString &action) {
        if (!self)
            return;
        // The last branch takes whatever is neither "details" nor "edit", so a new menu entry
        // needs its own branch ahead of it or it would start a delete.
        if (action == u"details")
            runLogged(u"Offer Details"_s, (self->*details)(row));
        else if (action == u"edit")
            runLogged(u"Edit Offer"_s, (self->*edit)(row));
        else
            runLogged(u"Delete Offer"_s, (self->*remove)(row));
    };
}

QWidget *OffersView::discountCard(const Discount &discount)
{
    const auto lines = [discount](QVBoxLayout *texts, QWidget *card) {
        // The percentage is shown without decimals, so 12.4 reads "12% off". Any type other than
        // "percentage" is shown as an amount in rupees.
        const QString value = discount.type == u"percentage" ? QString::number(discount.value, 'f', 0) + u"% off"_s
                                                              : formatRupees(discount.value, RupeeDecimals::None) + u" off"_s;
        auto *valueLine = themedLabel(value, u"body"_s, card);
        valueLine->setObjectName(u"valueLine"_s);
        texts->addWidget(valueLine);
        if (discount.code) {
            auto *code = new ElidedLabel(u"Code: "_s + *discount.code, card);
            code->setObjectName(u"codeLine"_s);
            AppTheme::setTone(code, Tone::Accent);
            texts->addWidget(code);
        }
    };
    // The tone of the glyph is the card's only sign of whether the discount is active; unlike a
    // campaign card it has no tag for it.
    return offerCard(u"discountCard:"_s + QString::number(discount.id), DiscountGlyph, discount.isActive ? StatusTone::Success : StatusTone::Muted,
                     discount.name, lines,
                     cardActions<Discount>(discount, &OffersView::showDiscountDetailsDialog, &OffersView::showDiscountDialog,
                                           &OffersView::deleteDiscount),
                     FrameId("offers.discountMenu"));
}

QWidget *OffersView::campaignCard(const OfferCampaign &campaign)
{
    const auto lines = [campaign](QVBoxLayout *texts, QWidget *card) {
        // A missing quantity or price counts as 0. With a buy quantity of 2 and a get quantity of
        // 1 the line is "Buy 2 Get 1".
        const QString mechanic = campaign.type == u"buy_x_get_y"
                                     ? u"Buy %1 Get %2"_s.arg(campaign.buyQuantity.value_or(0)).arg(campaign.getQuantity.value_or(0))
                                     : u"Combo "_s + formatRupees(campaign.comboPrice.value_or(0.0), RupeeDecimals::None);
        addCardLine(texts, u"mechanicLine"_s, mechanic, card);
        auto *tags = new QHBoxLayout;
        tags->setSpacing(6);
        // This tag is there in both states, while "Auto" and "Stackable" appear only when they
        // apply.
        tags->addWidget(campaign.isActive ? tag(u"Active"_s, StatusTone::Success, card) : tag(u"Inactive"_s, StatusTone::Muted, card));
        if (campaign.autoApply)
            tags->addWidget(tag(u"Auto"_s, StatusTone::Info, card));
        if (campaign.stackable)
            tags->addWidget(tag(u"Stackable"_s, StatusTone::Teal, card));
        tags->addStretch(1);
        texts->addLayout(tags);
        // An empty list of eligible items means no restriction and is said in words; an empty list
        // of rewards gets no line.
        addCardLine(texts, u"eligibleLine"_s,
                    campaign.eligibleItemIds.isEmpty() ? u"Eligible: Any item"_s : countLine(u"Eligible: "_s, campaign.eligibleItemIds.size()), card);
        if (!campaign.rewardItemIds.isEmpty())
            addCardLine(texts, u"rewardsLine"_s, countLine(u"Rewards: "_s, campaign.rewardItemIds.size()), card);
    };
    return offerCard(u"campaignCard:"_s + QString::number(campaign.id), CampaignGlyph, campaign.isActive ? StatusTone::Purple : StatusTone::Muted,
                     campaign.name, lines,
                     cardActions<OfferCampaign>(campaign, &OffersView::showCampaignDetailsDialog, &OffersView::showCampaignDialog,
                                                &OffersView::deleteCampaign),
                     FrameId("offers.campaignMenu"));
}

QCoro::Task<> OffersView::showDiscountDialog(std::optional<Discount> existing)
{
    // Taken before the wait, because the page may be gone when the editor closes. After co_await
    // only this reference is used, not a member.
    ProviderContainer &container = m_container;
    // At most 560 wide, 16 from the window's sides: only a window narrower
    // than the dialog brings the sides in, and such a window is never wide.
    const FrameId frame = existing ? FrameId("offers.editDiscount") : FrameId("offers.newDiscount");
    // `existing` is moved away here, so the frame id has to be chosen before this line. The result
    // is true when the list needs to be read again.
    QCoro::Task<bool> editing = PromotionEditor::run(this, new DiscountEditor(container, std::move(existing)), 560, frame);
    if (co_await std::move(editing))
        container.invalidate(discountsProvider);
}

// Takes the discount by value, so the coroutine has its own copy while the dialog is open and the
// list may change.
QCoro::Task<> OffersView::showDiscountDetailsDialog(Discount d)
{
    QWidget *body = detailsBody(DiscountGlyph, d.name, d.code, [d](QVBoxLayout *column, QWidget *content) {
        const bool percentage = d.type == u"percentage";
        addDetailRow(column, u"Type"_s, percentage ? u"Percentage discount"_s : u"Fixed amount discount"_s, content);
        addDetailRow(column, u"Value"_s, percentage ? QString::number(d.value, 'f', 0) + u'%' : formatRupees(d.value), content);
        addDetailRow(column, u"Status"_s, d.isActive ? u"Active"_s : u"Inactive"_s, content);
        addDetailRow(column, u"Usage"_s, usageText(d.usageCount, d.usageLimit), content);
        // A missing limit is put into words here and in the next row; a limit of 0 is present and
        // therefore printed as an amount.
        addDetailRow(column, u"Min order"_s, d.minOrderValue ? formatRupees(*d.minOrderValue) : u"Any order value"_s, content);
        addDetailRow(column, u"Max discount"_s, d.maxDiscount ? formatRupees(*d.maxDiscount) : u"No limit"_s, content);
        addDetailRow(column, u"Valid from"_s, PromotionText::shortDate(d.validFrom), content);
        addDetailRow(column, u"Valid until"_s, PromotionText::shortDate(d.validUntil), content);
        // Trimmed before the test, so a description of mere spaces gets no row.
        const QString description = d.description.value_or(QString()).trimmed();
        if (!description.isEmpty())
            addDetailRow(column, u"Description"_s, description, content);
    });
    QCoro::Task<> showing = showDetails(this, body, 520, FrameId("offers.discountDetails"));
    co_await std::move(showing);
}

// Any failure to load the menu ends as an empty list instead of an exception, so the campaign
// dialogs still open. In the details the items then appear by number, such as "#9".
QCoro::Task<QList<MenuItem>> OffersView::readMenu()
{
    try {
        QCoro::Task<QList<MenuItem>> reading = m_container.future(allMenuItemsProvider);
        QList<MenuItem> menu = co_await std::move(reading);
        co_return menu;
    } catch (...) {
        co_return QList<MenuItem>();
    }
}

QCoro::Task<> OffersView::showCampaignDialog(std::optional<OfferCampaign> existing)
{
    // Two waits need two precautions. The page is the parent of the dialog, so it must still exist
    // once the menu has been read, which this pointer tells; the container reference serves the
    // step after the editor closes, when the page is no longer needed.
    QPointer<OffersView> self(this);
    ProviderContainer &container = m_container;
    QCoro::Task<QList<MenuItem>> reading = readMenu();
    QList<MenuItem> menu = co_await std::move(reading);
    if (!self)
        co_return;
    const FrameId frame = existing ? FrameId("offers.editCampaign") : FrameId("offers.newCampaign");
    QCoro::Task<bool> editing = PromotionEditor::run(this, new CampaignEditor(container, std::move(existing), std::move(menu)), 760, frame);
    if (co_await std::move(editing))
        container.invalidate(campaignsProvider);
}

// Reads the menu before building the body, because the campaign holds item ids and the rows show
// names.
QCoro::Task<> OffersView::showCampaignDetailsDialog(OfferCampaign c)
{
    QPointer<OffersView> self(this);
    QCoro::Task<QList<MenuItem>> reading = readMenu();
    const QList<MenuItem> menu = co_await std::move(reading);
    if (!self)
        co_return;
    QWidget *body = detailsBody(CampaignGlyph, c.name, c.code, [c, menu](QVBoxLayout *column, QWidget *content) {
        QStringList days;
        for (const QString &day : c.daysOfWeek)
            days << PromotionText::weekdayLabel(day);
        const QString mechanic = c.type == u"buy_x_get_y"
                                     ? u"Buy %1 Get %2"_s.arg(c.buyQuantity.value_or(0)).arg(c.getQuantity.value_or(0))
                                     : u"Combo price "_s + formatRupees(c.comboPrice.value_or(0.0));
        addDetailRow(column, u"Type"_s, OfferText::campaignTypeLabel(c.type), content);
        addDetailRow(column, u"Auto apply"_s, c.autoApply ? u"Yes"_s : u"No"_s, content);
        addDetailRow(column, u"Priority"_s, QString::number(c.priority), content);
        addDetailRow(column, u"Status"_s, c.isActive ? u"Active"_s : u"Inactive"_s, content);
        addDetailRow(column, u"Stackable"_s, c.stackable ? u"Yes"_s : u"No"_s, content);
        addDetailRow(column, u"Mechanic"_s, mechanic, content);
        addDetailRow(column, u"Eligible items"_s, OfferText::menuItemNames(c.eligibleItemIds, menu), content);
        // Emptiness is tested here because menuItemNames would answer "Any", which is right for
        // eligible items but not for rewards.
        addDetailRow(column, u"Reward items"_s, c.rewardItemIds.isEmpty() ? u"None"_s : OfferText::menuItemNames(c.rewardItemIds, menu), content);
        addDetailRow(column, u"Validity"_s, PromotionText::shortDate(c.validFrom) + u" - "_s + PromotionText::shortDate(c.validUntil), content);
        addDetailRow(column, u"Days of week"_s, days.isEmpty() ? u"Any day"_s : days.join(u", "_s), content);
        // "Any time" needs both ends to be missing. With only a start of "10:00" the row reads
        // "10:00 - Any".
        addDetailRow(column, u"Time window"_s,
                     !c.startTime && !c.endTime ? u"Any time"_s : OfferText::shortTime(c.startTime) + u" - "_s + OfferText::shortTime(c.endTime),
                     content);
        addDetailRow(column, u"Usage"_s, usageText(c.usageCount, c.usageLimit), content);
        const QString description = c.description.value_or(QString()).trimmed();
        if (!description.isEmpty())
            addDetailRow(column, u"Description"_s, description, content);
    });
    QCoro::Task<> showing = showDetails(this, body, 560, FrameId("offers.campaignDetails"));
    co_await std::move(showing);
}

// The delete call sits in a function handed to confirmThenDelete, so it is not started here. The
// function owns a copy of the service and the discount and does not need the page.
QCoro::Task<> OffersView::deleteDiscount(Discount discount)
{
    // A local reference, so that the line after the wait does not go through a page that may have
    // been closed.
    ProviderContainer &container = m_container;
    auto service = container.read(discountsServiceProvider);
    QCoro::Task<bool> asking = confirmThenDelete(this, u"Delete Discount"_s, discount.name, [service, discount] { return service->deleteDiscount(discount.id); },
                                                 FrameId("offers.deleteDiscount"));
    if (co_await std::move(asking))
        container.invalidate(discountsProvider);
}

QCoro::Task<> OffersView::deleteCampaign(OfferCampaign campaign)
{
    ProviderContainer &container = m_container;
    // The discounts service handles campaigns too; what differs from deleteDiscount is the call
    // made and the list read again.
    auto service = container.read(discountsServiceProvider);
    QCoro::Task<bool> asking = confirmThenDelete(this, u"Delete Campaign"_s, campaign.name, [service, campaign] { return service->deleteCampaign(campaign.id); },
                                                 FrameId("offers.deleteCampaign"));
    if (co_await std::move(asking))
        container.invalidate(campaignsProvider);
}

void OffersView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Redraws only when the width crosses the mobile boundary, not at each step of a drag. Both
    // lists are drawn again, the hidden one too, because they share m_mobile: the first call
    // already updates it, so a list skipped here would keep its old layout unnoticed.
    if (Responsive::isMobile(this) != m_mobile) {
        renderDiscounts();
        renderCampaigns();
    }
}

} // namespace brivanta

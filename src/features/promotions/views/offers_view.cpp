#include "features/promotions/views/offers_view.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "features/manager/providers/failure_text.h"
#include "features/pos/providers/menu_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/views/campaign_editor.h"
#include "features/promotions/views/promotion_widgets.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar DiscountGlyph{0xE892}; // local_offer
constexpr QChar CampaignGlyph{0xE8D1}; // store
constexpr QChar EditGlyph{0xE3C9};

const QString InvalidValue = u"Enter a valid value."_s;
const QString InvalidMinimum = u"Enter a valid minimum order."_s;
const QString InvalidMaximum = u"Enter a valid maximum discount."_s;

QString money(double value, int decimals)
{
    return u"₹"_s + QString::number(value, 'f', decimals);
}

QString usageText(qint64 count, std::optional<qint64> limit)
{
    return u"%1/%2 uses"_s.arg(count).arg(limit ? QString::number(*limit) : u"Unlimited"_s);
}

QString countLine(const QString &prefix, qsizetype count)
{
    return u"%1%2 item%3"_s.arg(prefix).arg(count).arg(count == 1 ? QString() : u"s"_s);
}

//! The frame of a details dialog: a scrolling column with the glyph on an
//! accent circle, the name, the code pill when there is one, then the rows
//! filled by `rows`, and "Close".
QDialog *detailsDialog(QWidget *parent, int maxWidth, QChar glyph, const QString &name, const std::optional<QString> &code,
                       const std::function<void(QVBoxLayout *, QWidget *)> &rows)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"detailsDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMaximumWidth(maxWidth);
    dialog->resize(std::min(maxWidth, parent->window()->width() - 32), std::min(640, parent->window()->height() - 48));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(4);
    auto *badge = new GlyphLabel(glyph, 24, StatusTone::Accent, content);
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(badge, Surface::Tinted);
    badge->setProperty("tint", AppTheme::accent());
    column->addWidget(badge);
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
    rows(column, content);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *close = new ToneButton(u"Close"_s, StatusTone::Accent, ToneButton::Look::Tinted, dialog);
    close->setObjectName(u"closeButton"_s);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 16);
    buttons->addStretch(1);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

QWidget *tag(const QString &text, StatusTone tone, QWidget *parent)
{
    auto *chip = new ToneChip(text, tone, parent);
    chip->setObjectName(u"tag:"_s + text);
    return chip;
}

//! The discount editor.
class DiscountEditor : public QDialog
{
public:
    DiscountEditor(ProviderContainer &container, std::optional<Discount> existing, bool wide, QWidget *parent)
        : QDialog(parent)
        , m_container(container)
        , m_existing(std::move(existing))
        , m_type(m_existing ? m_existing->type : u"percentage"_s)
    {
        setObjectName(u"discountEditor"_s);
        const bool editing = m_existing.has_value();
        const Discount d = m_existing.value_or(Discount{});
        const auto decimal = [](std::optional<double> value) { return value ? PromotionText::shortestDecimal(*value) : QString(); };
        QVBoxLayout *column = editorColumn(this, editing ? EditGlyph : DiscountGlyph, editing ? u"Edit Discount"_s : u"New Discount"_s, 560);
        QWidget *content = column->parentWidget();
        if (QWidget *window = parent->window())
            resize(std::min(560, window->width() - 2 * (wide ? 24 : 16)), height());
        m_name = addLabeledField(column, u"Name"_s, editing ? d.name : QString(), false, content);
        m_code = addLabeledField(column, u"Code (Optional)"_s, d.code.value_or(QString()), false, content);
        column->addWidget(themedLabel(u"Type"_s, u"fieldLabel"_s, content));
        auto *types = new QHBoxLayout;
        for (const auto &[label, value] : {std::pair{u"Percentage"_s, u"percentage"_s}, std::pair{u"Fixed"_s, u"fixed"_s}}) {
            auto *chip = new ChoiceChip(label, value, content);
            chip->setObjectName(u"chip:"_s + value);
            connect(chip, &QPushButton::clicked, this, [this, value] {
                m_type = value;
                refresh();
            });
            types->addWidget(chip, 1);
            m_chips.append(chip);
        }
        column->addLayout(types);
        m_value = addLabeledField(column, u"Value (%)"_s, editing ? PromotionText::shortestDecimal(d.value) : QString(), true, content);
        m_valueLabel = qobject_cast<QLabel *>(column->itemAt(column->count() - 1)->layout()->itemAt(0)->widget());
        auto *limits = new QHBoxLayout;
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        m_minimum = addLabeledField(left, u"Min Order"_s, decimal(d.minOrderValue), true, content);
        m_maximum = addLabeledField(right, u"Max Discount"_s, decimal(d.maxDiscount), true, content);
        limits->addLayout(left, 1);
        limits->addLayout(right, 1);
        column->addLayout(limits);
        m_description = addLabeledField(column, u"Description (Optional)"_s, d.description.value_or(QString()), false, content);
        m_active = addSwitchRow(column, u"Active"_s, d.isActive, content);
        auto *buttons = new QHBoxLayout;
        auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, content);
        cancel->setObjectName(u"cancelButton"_s);
        m_save = new SpinnerButton(editing ? u"Update"_s : u"Create"_s, content);
        m_save->setObjectName(u"saveButton"_s);
        buttons->addWidget(cancel, 1);
        buttons->addWidget(m_save, 1);
        column->addLayout(buttons);
        column->addStretch(1);
        for (QLineEdit *field : findChildren<QLineEdit *>())
            field->setObjectName(u"field:"_s + field->accessibleName());
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_save, &QPushButton::clicked, this, [this] { runLogged(u"Save Discount"_s, save()); });
        refresh();
    }

private:
    void refresh()
    {
        for (ChoiceChip *chip : std::as_const(m_chips))
            chip->showSelected(m_type);
        m_valueLabel->setText(m_type == u"percentage" ? u"Value (%)"_s : u"Value (₹)"_s);
    }

    //! An amount field: absent when blank on a new discount, null when emptied
    //! while editing one that had it; a text that is no number is refused.
    bool putAmount(JsonMap &body, const QString &key, const QLineEdit *field, bool held, const QString &refusal)
    {
        if (field->text().trimmed().isEmpty()) {
            if (held)
                body.insert(key, JsonValue(nullptr));
            return true;
        }
        const std::optional<double> value = PromotionText::parseDecimal(field->text());
        if (!value) {
            SnackBar::show(this, refusal, SnackKind::Plain);
            return false;
        }
        body.insert(key, *value);
        return true;
    }

    QCoro::Task<> save()
    {
        const QString name = m_name->text().trimmed();
        if (name.isEmpty())
            co_return;
        const std::optional<double> value = PromotionText::parseDecimal(m_value->text());
        if (!value) {
            SnackBar::show(this, InvalidValue, SnackKind::Plain);
            co_return;
        }
        const Discount was = m_existing.value_or(Discount{});
        JsonMap body;
        body.insert(u"name"_s, name);
        const QString code = m_code->text().trimmed();
        if (!code.isEmpty())
            body.insert(u"code"_s, code);
        else if (was.code)
            body.insert(u"code"_s, JsonValue(nullptr));
        body.insert(u"type"_s, m_type);
        body.insert(u"value"_s, *value);
        if (!putAmount(body, u"min_order_value"_s, m_minimum, was.minOrderValue.has_value(), InvalidMinimum)
            || !putAmount(body, u"max_discount"_s, m_maximum, was.maxDiscount.has_value(), InvalidMaximum))
            co_return;
        const QString description = m_description->text().trimmed();
        if (!description.isEmpty())
            body.insert(u"description"_s, description);
        else if (was.description)
            body.insert(u"description"_s, JsonValue(nullptr));
        body.insert(u"is_active"_s, m_active->isChecked());

        auto service = m_container.read(discountsServiceProvider);
        const std::optional<qint64> editing = m_existing ? std::optional<qint64>(m_existing->id) : std::nullopt;
        QCoro::Task<> saving = saveAndClose(this, m_save, [service, editing, body] {
            return editing ? service->updateDiscount(*editing, body) : service->createDiscount(body);
        });
        co_await std::move(saving);
    }

    ProviderContainer &m_container;
    std::optional<Discount> m_existing;
    QString m_type;
    QLineEdit *m_name, *m_code, *m_value, *m_minimum, *m_maximum, *m_description;
    QLabel *m_valueLabel;
    QCheckBox *m_active;
    QList<ChoiceChip *> m_chips;
    SpinnerButton *m_save;
};

} // namespace

namespace OfferText {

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

QString shortTime(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return u"Any"_s;
    return *text;
}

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
    m_add = new ToneButton(u"Add Discount"_s, StatusTone::Accent, ToneButton::Look::Filled, header);
    m_add->setObjectName(u"addButton"_s);
    m_add->setGlyph(DiscountGlyph);
    header->addAction(m_add);
    column->addWidget(header);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"offerTabs"_s);
    m_tabs->setDocumentMode(true);
    m_discountStates = new ListStates(DiscountGlyph, u"No discounts yet"_s, m_tabs);
    m_discountStates->setObjectName(u"discountsList"_s);
    m_campaignStates = new ListStates(CampaignGlyph, u"No campaigns yet"_s, m_tabs);
    m_campaignStates->setObjectName(u"campaignsList"_s);
    m_tabs->addTab(m_discountStates, u"Discounts"_s);
    m_tabs->addTab(m_campaignStates, u"Campaigns"_s);
    column->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::currentChanged, this, &OffersView::handleTabChanged);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_tabs->currentIndex() == 0)
            runLogged(u"New Discount"_s, showDiscountDialog());
        else
            runLogged(u"New Campaign"_s, showCampaignDialog());
    });
    connect(m_discountStates, &ListStates::retryRequested, this, [this] { m_container.invalidate(discountsProvider); });
    connect(m_campaignStates, &ListStates::retryRequested, this, [this] { m_container.invalidate(campaignsProvider); });
    container.watch(discountsProvider, this, [this](const AsyncValue<QList<Discount>> &value) {
        m_discounts = value;
        renderDiscounts();
    });
    container.watch(campaignsProvider, this, [this](const AsyncValue<QList<OfferCampaign>> &value) {
        m_campaigns = value;
        renderCampaigns();
    });
}

void OffersView::handleTabChanged()
{
    const bool discounts = m_tabs->currentIndex() == 0;
    m_add->setText(discounts ? u"Add Discount"_s : u"Add Campaign"_s);
    m_add->setGlyph(discounts ? DiscountGlyph : CampaignGlyph);
}

namespace {

template<class T>
void renderList(ListStates *states, const AsyncValue<QList<T>> &value, const std::function<QWidget *(const T &)> &card, bool mobile,
                int cellHeight)
{
    if (value.showsLoading()) {
        states->showLoading();
    } else if (value.hasError() && !value.loading) {
        states->showFailed();
    } else if (!value.data || value.data->isEmpty()) {
        states->showEmpty();
    } else {
        QList<QWidget *> cards;
        for (const T &row : std::as_const(*value.data))
            cards.append(card(row));
        states->showContent(cardCollection(cards, mobile, cellHeight, states));
    }
}

} // namespace

void OffersView::renderDiscounts()
{
    m_mobile = Responsive::isMobile(this);
    renderList<Discount>(m_discountStates, m_discounts, [this](const Discount &d) { return discountCard(d); }, m_mobile, 150);
}

void OffersView::renderCampaigns()
{
    m_mobile = Responsive::isMobile(this);
    renderList<OfferCampaign>(m_campaignStates, m_campaigns, [this](const OfferCampaign &c) { return campaignCard(c); }, m_mobile, 170);
}

QWidget *OffersView::discountCard(const Discount &discount)
{
    auto *card = new CardFrame(nullptr, 16);
    card->setObjectName(u"discountCard:"_s + QString::number(discount.id));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    const StatusTone tone = discount.isActive ? StatusTone::Success : StatusTone::Muted;
    auto *icon = new GlyphLabel(DiscountGlyph, 22, tone, card);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(icon, Surface::Tinted);
    icon->setProperty("tint", toneColor(tone));
    icon->setProperty("radius", 12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new ElidedLabel(discount.name, card);
    name->setObjectName(u"name"_s);
    AppTheme::setTextRole(name, u"heading"_s);
    texts->addWidget(name);
    const QString value = discount.type == u"percentage" ? QString::number(discount.value, 'f', 0) + u"% off"_s
                                                          : money(discount.value, 0) + u" off"_s;
    auto *valueLine = themedLabel(value, u"body"_s, card);
    valueLine->setObjectName(u"valueLine"_s);
    texts->addWidget(valueLine);
    if (discount.code) {
        auto *code = new ElidedLabel(u"Code: "_s + *discount.code, card);
        code->setObjectName(u"codeLine"_s);
        AppTheme::setTone(code, Tone::Accent);
        texts->addWidget(code);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    QPointer<OffersView> self(this);
    row->addWidget(cardMenu({{u"Details"_s, u"details"_s}, {u"Edit"_s, u"edit"_s}, {u"Delete"_s, u"delete"_s}}, true,
                            [self, discount](const QString &action) {
                                if (!self)
                                    return;
                                if (action == u"details")
                                    runLogged(u"Discount Details"_s, self->showDiscountDetailsDialog(discount));
                                else if (action == u"edit")
                                    runLogged(u"Edit Discount"_s, self->showDiscountDialog(discount));
                                else
                                    runLogged(u"Delete Discount"_s, self->deleteDiscount(discount));
                            },
                            card),
                   0, Qt::AlignTop);
    return card;
}

QWidget *OffersView::campaignCard(const OfferCampaign &campaign)
{
    auto *card = new CardFrame(nullptr, 16);
    card->setObjectName(u"campaignCard:"_s + QString::number(campaign.id));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    const StatusTone tone = campaign.isActive ? StatusTone::Purple : StatusTone::Muted;
    auto *icon = new GlyphLabel(CampaignGlyph, 22, tone, card);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(icon, Surface::Tinted);
    icon->setProperty("tint", toneColor(tone));
    icon->setProperty("radius", 12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new ElidedLabel(campaign.name, card);
    name->setObjectName(u"name"_s);
    AppTheme::setTextRole(name, u"heading"_s);
    texts->addWidget(name);
    const QString mechanic = campaign.type == u"buy_x_get_y"
                                 ? u"Buy %1 Get %2"_s.arg(campaign.buyQuantity.value_or(0)).arg(campaign.getQuantity.value_or(0))
                                 : u"Combo "_s + (campaign.comboPrice ? money(*campaign.comboPrice, 0) : u"₹0"_s);
    auto *mechanicLine = new ElidedLabel(mechanic, card);
    mechanicLine->setObjectName(u"mechanicLine"_s);
    AppTheme::setTextRole(mechanicLine, u"secondary"_s);
    texts->addWidget(mechanicLine);
    auto *tags = new QHBoxLayout;
    tags->setSpacing(6);
    tags->addWidget(campaign.isActive ? tag(u"Active"_s, StatusTone::Success, card) : tag(u"Inactive"_s, StatusTone::Muted, card));
    if (campaign.autoApply)
        tags->addWidget(tag(u"Auto"_s, StatusTone::Info, card));
    if (campaign.stackable)
        tags->addWidget(tag(u"Stackable"_s, StatusTone::Success, card));
    tags->addStretch(1);
    texts->addLayout(tags);
    auto *eligible = new ElidedLabel(campaign.eligibleItemIds.isEmpty() ? u"Eligible: Any item"_s
                                                                        : countLine(u"Eligible: "_s, campaign.eligibleItemIds.size()),
                                     card);
    eligible->setObjectName(u"eligibleLine"_s);
    AppTheme::setTextRole(eligible, u"secondary"_s);
    texts->addWidget(eligible);
    if (!campaign.rewardItemIds.isEmpty()) {
        auto *rewards = new ElidedLabel(countLine(u"Rewards: "_s, campaign.rewardItemIds.size()), card);
        rewards->setObjectName(u"rewardsLine"_s);
        AppTheme::setTextRole(rewards, u"secondary"_s);
        texts->addWidget(rewards);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    QPointer<OffersView> self(this);
    row->addWidget(cardMenu({{u"Details"_s, u"details"_s}, {u"Edit"_s, u"edit"_s}, {u"Delete"_s, u"delete"_s}}, true,
                            [self, campaign](const QString &action) {
                                if (!self)
                                    return;
                                if (action == u"details")
                                    runLogged(u"Campaign Details"_s, self->showCampaignDetailsDialog(campaign));
                                else if (action == u"edit")
                                    runLogged(u"Edit Campaign"_s, self->showCampaignDialog(campaign));
                                else
                                    runLogged(u"Delete Campaign"_s, self->deleteCampaign(campaign));
                            },
                            card),
                   0, Qt::AlignTop);
    return card;
}

QCoro::Task<> OffersView::showDiscountDialog(std::optional<Discount> existing)
{
    QPointer<OffersView> self(this);
    ProviderContainer &container = m_container;
    auto *dialog = new DiscountEditor(m_container, std::move(existing), !Responsive::isMobile(this), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await openDialog(dialog);
    if (self && result == 1)
        container.invalidate(discountsProvider);
}

QCoro::Task<> OffersView::showDiscountDetailsDialog(Discount d)
{
    QDialog *dialog = detailsDialog(this, 520, DiscountGlyph, d.name, d.code, [d](QVBoxLayout *column, QWidget *content) {
        const bool percentage = d.type == u"percentage";
        addDetailRow(column, u"Type"_s, percentage ? u"Percentage discount"_s : u"Fixed amount discount"_s, content);
        addDetailRow(column, u"Value"_s, percentage ? QString::number(d.value, 'f', 0) + u'%' : money(d.value, 2), content);
        addDetailRow(column, u"Status"_s, d.isActive ? u"Active"_s : u"Inactive"_s, content);
        addDetailRow(column, u"Usage"_s, usageText(d.usageCount, d.usageLimit), content);
        addDetailRow(column, u"Min order"_s, d.minOrderValue ? money(*d.minOrderValue, 2) : u"Any order value"_s, content);
        addDetailRow(column, u"Max discount"_s, d.maxDiscount ? money(*d.maxDiscount, 2) : u"No limit"_s, content);
        addDetailRow(column, u"Valid from"_s, PromotionText::shortDate(d.validFrom), content);
        addDetailRow(column, u"Valid until"_s, PromotionText::shortDate(d.validUntil), content);
        const QString description = d.description.value_or(QString()).trimmed();
        if (!description.isEmpty())
            addDetailRow(column, u"Description"_s, description, content);
    });
    co_await openDialog(dialog);
}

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
    QPointer<OffersView> self(this);
    ProviderContainer &container = m_container;
    QCoro::Task<QList<MenuItem>> reading = readMenu();
    QList<MenuItem> menu = co_await std::move(reading);
    if (!self)
        co_return;
    auto *dialog = new CampaignEditor(container, std::move(existing), std::move(menu), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await openDialog(dialog);
    if (self && result == 1)
        container.invalidate(campaignsProvider);
}

QCoro::Task<> OffersView::showCampaignDetailsDialog(OfferCampaign c)
{
    QPointer<OffersView> self(this);
    QCoro::Task<QList<MenuItem>> reading = readMenu();
    const QList<MenuItem> menu = co_await std::move(reading);
    if (!self)
        co_return;
    QDialog *dialog = detailsDialog(this, 560, CampaignGlyph, c.name, c.code, [c, menu](QVBoxLayout *column, QWidget *content) {
        QStringList days;
        for (const QString &day : c.daysOfWeek)
            days << PromotionText::weekdayLabel(day);
        const QString mechanic = c.type == u"buy_x_get_y"
                                     ? u"Buy %1 Get %2"_s.arg(c.buyQuantity.value_or(0)).arg(c.getQuantity.value_or(0))
                                     : u"Combo price "_s + (c.comboPrice ? money(*c.comboPrice, 2) : u"₹0.00"_s);
        addDetailRow(column, u"Type"_s, OfferText::campaignTypeLabel(c.type), content);
        addDetailRow(column, u"Auto apply"_s, c.autoApply ? u"Yes"_s : u"No"_s, content);
        addDetailRow(column, u"Priority"_s, QString::number(c.priority), content);
        addDetailRow(column, u"Status"_s, c.isActive ? u"Active"_s : u"Inactive"_s, content);
        addDetailRow(column, u"Stackable"_s, c.stackable ? u"Yes"_s : u"No"_s, content);
        addDetailRow(column, u"Mechanic"_s, mechanic, content);
        addDetailRow(column, u"Eligible items"_s, OfferText::menuItemNames(c.eligibleItemIds, menu), content);
        addDetailRow(column, u"Reward items"_s, c.rewardItemIds.isEmpty() ? u"None"_s : OfferText::menuItemNames(c.rewardItemIds, menu), content);
        addDetailRow(column, u"Validity"_s, PromotionText::shortDate(c.validFrom) + u" - "_s + PromotionText::shortDate(c.validUntil), content);
        addDetailRow(column, u"Days of week"_s, days.isEmpty() ? u"Any day"_s : days.join(u", "_s), content);
        addDetailRow(column, u"Time window"_s,
                     !c.startTime && !c.endTime ? u"Any time"_s : OfferText::shortTime(c.startTime) + u" - "_s + OfferText::shortTime(c.endTime),
                     content);
        addDetailRow(column, u"Usage"_s, usageText(c.usageCount, c.usageLimit), content);
        const QString description = c.description.value_or(QString()).trimmed();
        if (!description.isEmpty())
            addDetailRow(column, u"Description"_s, description, content);
    });
    co_await openDialog(dialog);
}

QCoro::Task<> OffersView::deleteDiscount(Discount discount)
{
    ProviderContainer &container = m_container;
    auto service = container.read(discountsServiceProvider);
    QCoro::Task<bool> asking = confirmThenDelete(this, u"Delete Discount"_s, discount.name, [service, discount] { return service->deleteDiscount(discount.id); });
    if (co_await std::move(asking))
        container.invalidate(discountsProvider);
}

QCoro::Task<> OffersView::deleteCampaign(OfferCampaign campaign)
{
    ProviderContainer &container = m_container;
    auto service = container.read(discountsServiceProvider);
    QCoro::Task<bool> asking = confirmThenDelete(this, u"Delete Campaign"_s, campaign.name, [service, campaign] { return service->deleteCampaign(campaign.id); });
    if (co_await std::move(asking))
        container.invalidate(campaignsProvider);
}

void OffersView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Responsive::isMobile(this) != m_mobile) {
        renderDiscounts();
        renderCampaigns();
    }
}

void OffersView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        if (m_tabs->currentIndex() == 0)
            m_container.invalidate(discountsProvider);
        else
            m_container.invalidate(campaignsProvider);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brivanta

/*
 * Shows the pricing zones as cards and runs the dialogs that create, edit and delete them. The
 * page watches pricingZonesProvider, keeps the last value in m_zones and has render() rebuild the
 * cards from it. A save or delete does not touch the cards: on success the provider is
 * invalidated, and the watch brings the new list. ZoneEditor turns its fields into a JSON body and
 * hands a save function to the shared editor runner. After a co_await the coroutines use only the
 * container, so they do not depend on the page still being there.
 */
#include "features/promotions/views/pricing_zones_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/network/api_error_message.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/views/promotion_widgets.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_page_frame.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar ZoneGlyph{0xE55B};    // map
constexpr QChar AddGlyph{0xE145};     // add
constexpr QChar ZoneEditGlyph{0xE3C9};    // edit
constexpr QChar NewZoneGlyph{0xE567}; // add_location

const QString InvalidAdjustment = u"Enter a valid adjustment."_s;

//! The zone dialog: its fields, the chosen markup type and the request.
class ZoneEditor : public PromotionEditor
{
public:
    // The base class is built first, so `existing` is still whole when the glyph and title are
    // chosen; only then is it moved into m_existing. From there on the code reads m_existing, not
    // the parameter.
    ZoneEditor(ProviderContainer &container, std::optional<PricingZone> existing)
        : PromotionEditor(u"zoneDialog"_s, existing ? ZoneEditGlyph : NewZoneGlyph, existing ? u"Edit Pricing Zone"_s : u"New Pricing Zone"_s)
        , m_container(container)
        , m_existing(std::move(existing))
        , m_type(m_existing ? m_existing->defaultAdjustmentType : u"none"_s)
    {
        QVBoxLayout *column = this->column();
        // The column lives in the widget inside the scroll area, not in the editor itself. That
        // inner widget is the parent for the fields, so they scroll with the form.
        QWidget *content = column->parentWidget();
        m_name = addLabeledField(column, u"Zone Name"_s, m_existing ? m_existing->name : QString(), false, content);
        m_name->setObjectName(u"zoneName"_s);
        m_description = addLabeledField(column, u"Description (Optional)"_s, m_existing ? m_existing->description.value_or(QString()) : QString(),
                                        false, content, FilledField::NotesCap);
        m_description->setObjectName(u"zoneDescription"_s);
        column->addWidget(themedLabel(u"Markup Type"_s, u"fieldLabel"_s, content));
        auto *chips = new QHBoxLayout;
        // The second text of each pair is what check() sends as the adjustment type; the first is
        // only the label.
        m_chips = addChoiceChips(chips, {{u"Standard"_s, u"none"_s}, {u"Percentage"_s, u"percentage"_s}, {u"Fixed"_s, u"fixed_amount"_s}}, content,
                                 [this](const QString &value) {
                                     m_type = value;
                                     refresh();
                                 });
        column->addLayout(chips);
        // The label and the field share one box, so refresh() hides or shows both with a single
        // call.
        m_adjustmentBox = new QWidget(content);
        auto *adjustmentColumn = new QVBoxLayout(m_adjustmentBox);
        adjustmentColumn->setContentsMargins(0, 0, 0, 0);
        m_adjustment = addLabeledField(adjustmentColumn, QString(), m_existing ? PromotionText::shortestDecimal(m_existing->defaultAdjustmentValue) : u"0"_s,
                                       true, m_adjustmentBox);
        m_adjustment->setObjectName(u"zoneAdjustment"_s);
        // addLabeledField() returns only the edit, so the label is looked up here. It is created
        // before the field and directly in the box, which makes it the first QLabel found.
        m_adjustmentLabel = m_adjustmentBox->findChild<QLabel *>();
        column->addWidget(m_adjustmentBox);
        addButtons(m_existing ? u"Update"_s : u"Create"_s);
        // Comes last because it writes to the chips, the box and the label made above.
        refresh();
    }

    EditorCheck check() override
    {
        const QString name = m_name->text().trimmed();
        // A missing name keeps the form open without any message, since refuse() shows no snack
        // bar for an empty text.
        if (name.isEmpty())
            return refuse(QString());
        // "none" keeps this 0.0 and skips the parsing, so unreadable text left in the hidden field
        // cannot block the save. With a markup chosen, "12,5" becomes 12.5.
        std::optional<double> value = 0.0;
        if (m_type != u"none") {
            value = PromotionText::parseDecimal(m_adjustment->text());
            if (!value)
                return refuse(InvalidAdjustment);
        }
        JsonMap body;
        body.insert(u"name"_s, name);
        // Three outcomes: a text is sent trimmed; a blank field sends null if the zone had a
        // description; otherwise the key is left out.
        const QString description = m_description->text().trimmed();
        if (!description.isEmpty())
            body.insert(u"description"_s, description);
        else if (m_existing && m_existing->description)
            body.insert(u"description"_s, JsonValue(nullptr)); // cleared: the backend forgets it
        body.insert(u"default_adjustment_type"_s, m_type);
        // A standard zone sends the whole number 0 whatever the hidden field holds. In the other
        // branch `value` is set, because a failed parse has already returned.
        if (m_type == u"none")
            body.insert(u"default_adjustment_value"_s, qint64(0));
        else
            body.insert(u"default_adjustment_value"_s, *value);
        auto service = m_container.read(pricingZonesServiceProvider);
        const std::optional<qint64> editing = m_existing ? std::optional<qint64>(m_existing->id) : std::nullopt;
        // Captures copies of the service, the id and the body and nothing of the editor, so the
        // request does not depend on the form while it runs. An id means update, none means
        // create.
        return EditorCheck::saveWith([service, editing, body] { return editing ? service->updateZone(*editing, body) : service->createZone(body); });
    }

private:
    // Brings the chips and the adjustment box in line with m_type; runs once at the start and
    // after each pick. The typed number is left alone, so going from Percentage to Standard to
    // Fixed shows the same number again.
    void refresh()
    {
        for (ChoiceChip *chip : std::as_const(m_chips))
            chip->showSelected(m_type);
        m_adjustmentBox->setVisible(m_type != u"none");
        m_adjustmentLabel->setText(m_type == u"percentage" ? u"Adjustment (%)"_s : u"Adjustment (₹)"_s);
    }

    ProviderContainer &m_container;
    // The zone as it was when the dialog opened, or empty for a new one. It must stay declared
    // before m_type, whose initialiser reads it, because members are initialised in declaration
    // order.
    std::optional<PricingZone> m_existing;
    QString m_type;
    QLineEdit *m_name;
    QLineEdit *m_description;
    QLineEdit *m_adjustment;
    QLabel *m_adjustmentLabel;
    QWidget *m_adjustmentBox;
    QList<ChoiceChip *> m_chips;
};

} // namespace

PricingZonesView::PricingZonesView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"pricingZonesView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PageHeader(u"Pricing Zones"_s, QString(), this);
    auto *add = new ToneButton(QString(), StatusTone::Accent, ToneButton::Look::Tinted, header);
    add->setObjectName(u"addZoneButton"_s);
    add->setGlyph(AddGlyph);
    add->setToolTip(u"New Pricing Zone"_s);
    // One function serves both the "Retry" of a failed read and the refresh action in the header.
    const auto refresh = [this] { m_container.invalidate(pricingZonesProvider); };
    m_list = promotionListFrame(ZoneGlyph, u"No pricing zones yet"_s, refresh, this);
    header->addAction(m_list->setRefresh(refresh, this));
    header->addAction(add);
    column->addWidget(header);
    column->addWidget(m_list, 1);
    connect(add, &QPushButton::clicked, this, [this] { runLogged(u"New Pricing Zone"_s, showZoneDialog()); });
    // Set up after m_list exists, because the callback renders into it.
    container.watch(pricingZonesProvider, this, [this](const AsyncValue<QList<PricingZone>> &zones) {
        m_zones = zones;
        render();
    });
}

void PricingZonesView::render()
{
    // Remembered so that resizeEvent() can tell when the layout has to change.
    m_mobile = Responsive::isMobile(this);
    // showPromotionList() calls the card maker only for ListState::Data, and the maker relies on
    // that when it dereferences m_zones.data.
    showPromotionList(m_list, listStateOf(m_zones, m_zones.data && m_zones.data->isEmpty()), [this] {
        QList<QWidget *> cards;
        for (const PricingZone &zone : std::as_const(*m_zones.data))
            cards.append(zoneCard(zone));
        return cards;
    }, m_mobile, 170);
}

QWidget *PricingZonesView::zoneCard(const PricingZone &zone)
{
    // Made without a parent; the layout in cardCollection() adopts the card.
    auto *card = new CardFrame(nullptr, 16);
    card->setObjectName(u"zoneCard:"_s + QString::number(zone.id));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    auto *icon = new GlyphLabel(ZoneGlyph, 22, StatusTone::Accent, card);
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(icon, Surface::IconTile);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *name = new ElidedLabel(zone.name, card);
    AppTheme::setTextRole(name, u"heading"_s);
    name->setObjectName(u"zoneName"_s);
    texts->addWidget(name);
    const QString description = zone.description.value_or(QString()).trimmed();
    if (!description.isEmpty()) {
        auto *line = themedLabel(description, u"caption"_s, card);
        line->setObjectName(u"zoneDescription"_s);
        line->setWordWrap(true);
        // Room for two lines of text: with a line spacing of 18 the limit is 38 pixels. A long
        // description therefore cannot push the markup label out of a grid cell of fixed height.
        line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
        // Ignores the text's own width, so a long word does not widen the card.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(line);
    }
    auto *pill = new ToneChip(zone.adjustmentLabel(), StatusTone::Accent, card);
    pill->setObjectName(u"zoneLabel"_s);
    texts->addWidget(pill, 0, Qt::AlignLeft);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // The menu reports a choice after it has closed, so the page is checked again by then. The
    // zone is captured as a copy and does not depend on m_zones, which a new read replaces.
    QPointer<PricingZonesView> self(this);
    row->addWidget(cardMenu({{u"Edit"_s, u"edit"_s}, {u"Delete"_s, u"delete"_s}}, true,
                            [self, zone](const QString &value) {
                                if (!self)
                                    return;
                                if (value == u"edit")
                                    runLogged(u"Edit Pricing Zone"_s, self->showZoneDialog(zone));
                                else
                                    runLogged(u"Delete Pricing Zone"_s, self->deleteZone(zone));
                            },
                            card, FrameId("zones.menu")),
                   0, Qt::AlignTop);
    return card;
}

QCoro::Task<> PricingZonesView::showZoneDialog(std::optional<PricingZone> existing)
{
    ProviderContainer &container = m_container;
    // Chosen before the next statement moves `existing` away.
    const FrameId frame = existing ? FrameId("zones.edit") : FrameId("zones.new");
    QCoro::Task<bool> editing = PromotionEditor::run(this, new ZoneEditor(container, std::move(existing)), 520, frame);
    if (co_await std::move(editing))
        container.invalidate(pricingZonesProvider);
}

QCoro::Task<> PricingZonesView::deleteZone(PricingZone zone)
{
    ProviderContainer &container = m_container;
    // The service and the zone are copied into the delete function, so it can run on without the
    // page.
    auto service = container.read(pricingZonesServiceProvider);
    QCoro::Task<bool> asking = confirmThenDelete(this, u"Delete Zone"_s, zone.name, [service, zone] { return service->deleteZone(zone.id); },
                                                 FrameId("zones.delete"));
    const bool deleted = co_await std::move(asking);
    if (deleted)
        container.invalidate(pricingZonesProvider);
}

void PricingZonesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds the cards only when the width crosses the mobile limit, not on each resize step.
    // render() then updates m_mobile; without data there are no cards to lay out.
    if (Responsive::isMobile(this) != m_mobile && m_zones.data)
        render();
}

} // namespace brivanta

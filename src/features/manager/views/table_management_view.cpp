/*
 * Shows the restaurant's tables as cards that can be searched by number and narrowed by status,
 * and lets the user add, edit and delete them. Rows come from managedTablesProvider; that provider
 * and the status filter are watched, and a change in either runs render(), which filters the rows
 * and rebuilds the cards. The search text lives in the page, while the chosen status lives in a
 * provider. The editor and the delete prompt are coroutines: they wait for the user, then
 * invalidate the table providers, and the watch brings the new rows back to render(). Code after a
 * wait must work without the page, which may have closed meanwhile.
 */
#include "features/manager/views/table_management_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/storage/row_deletion.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_input.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/views/catalogue_chips.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/field_combo_box.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace TableManagementGlyph {
// These code points lie in Unicode's Private Use Area, so they mean something only when drawn with
// the icon font; in a text font they come out as blanks or boxes.
constexpr QChar table{0xE9B0};
constexpr QChar people{0xE7FB};
constexpr QChar square{0xE3C1};   // crop_square
constexpr QChar round{0xEF4A};    // circle
constexpr QChar rectangle{0xEB54}; // rectangle
constexpr QChar edit{0xE3C9};
constexpr QChar remove{0xE872};
constexpr QChar add{0xE145};
constexpr QChar close{0xE5CD};
constexpr QChar search{0xE8B6};
} // namespace TableManagementGlyph

//! The status chosen last; outlives the page.
const StateProvider<std::optional<QString>> statusFilterProvider{"statusFilterProvider", [](Ref &) { return std::optional<QString>(); }};

// The order counts: chip n stands for entry n - 1, and the editor lists its choices in this order
// too. The texts are both the labels shown and the values compared with and written to a row, so
// changing one changes the data.
const QStringList statuses{u"Available"_s, u"Occupied"_s, u"Reserved"_s};

// Matches exactly, case included; a status outside the three gets the muted tone.
StatusTone tableStatusTone(const QString &status)
{
    if (status == u"Available"_s)
        return StatusTone::Success;
    if (status == u"Occupied"_s)
        return StatusTone::Warning;
    if (status == u"Reserved"_s)
        return StatusTone::Info;
    return StatusTone::Muted;
}

// An unknown shape draws as a square, the same shape the card and the editor assume for a row that
// has none.
QChar shapeGlyph(const QString &shape)
{
    if (shape == u"round"_s)
        return TableManagementGlyph::round;
    if (shape == u"rectangle"_s)
        return TableManagementGlyph::rectangle;
    return TableManagementGlyph::square;
}

// Serves both the real grid and its loading skeleton, so the placeholders break into the same
// columns as the cards that replace them.
int tableColumnsFor(double width)
{
    return Responsive::gridColumns(width, 5, 3, 4, 4);
}

// Text of a field that may hold a number or a string. Absent and null both give an empty string,
// so labels, form fields and the search never have to handle null themselves.
QString valueText(const JsonValue &value)
{
    return Json::isAbsentOrNull(value) ? QString() : Json::textOf(value);
}

} // namespace

TableManagementView::TableManagementView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"tableManagementView"_s);
    // The query is held in the page and no provider announces it, so the handler has to call
    // render() itself.
    m_search = addSearchBox(u"Search tables..."_s, u"tableSearch"_s, [this](const QString &text) {
        m_searchQuery = text;
        render();
    });
    // "All" goes in front of the statuses, which shifts every status chip by one against the
    // statuses list.
    QStringList labels{u"All"_s};
    labels += statuses;
    QList<ChipSpec> specs;
    for (const QString &label : labels)
        specs.append({label, label == u"All"_s ? StatusTone::Accent : tableStatusTone(label)});
    // Chip 0 ("All") clears the filter; chip 2 is statuses.at(1), "Occupied". The handler does not
    // render: setting the provider sets off the watch below, which does.
    m_chips = addChipRow(barLayout(), this, specs, [this](int index) {
        m_c.set(statusFilterProvider, index == 0 ? std::nullopt : std::optional<QString>(statuses.at(index - 1)));
    });
    // The chips and the list are set up before the watches, because render() uses both.
    setUpList(tableColumnsFor, 0.82, skeletonGrid(tableColumnsFor, 0.82, 9, {}),
              emptyState(TableManagementGlyph::table, u"No Tables Found"_s, u"Add tables for your restaurant layout."_s, u"emptyState"_s), u"Add Table"_s,
              [this] { runLogged(u"Table Dialog"_s, showTableDialog()); },
              [this] {
                  // The page draws from the first provider alone; the second is dropped with it so
                  // that its other readers do not keep the old tables. Saving and deleting
                  // invalidate the same pair.
                  m_c.invalidate(managedTablesProvider);
                  m_c.invalidate(tablesProvider);
              });
    m_c.watch(managedTablesProvider, this, [this](const AsyncValue<QList<JsonMap>> &) { render(); });
    m_c.watch(statusFilterProvider, this, [this](const std::optional<QString> &) { render(); });
    // The editor offers the zones known when it opens: keep them read while the page is shown.
    m_c.watch(pricingZonesProvider, this, [](const AsyncValue<QList<PricingZone>> &) {});
}

ToneButton *TableManagementView::chip(const QString &label) const
{
    // Looks a chip up by its exact label, "All" included; an unknown label gives null.
    for (ToneButton *chip : m_chips) {
        if (chip->text() == label)
            return chip;
    }
    return nullptr;
}

void TableManagementView::render()
{
    const std::optional<QString> filter = m_c.read(statusFilterProvider);
    // The chips are marked from the provider, not from the click, so a filter chosen on an earlier
    // visit shows as selected when the page opens again.
    for (ToneButton *chip : std::as_const(m_chips))
        setChipSelected(chip, filter ? chip->text() == *filter : chip->text() == u"All"_s);
    const AsyncValue<QList<JsonMap>> value = m_c.read(managedTablesProvider);
    QList<JsonMap> shown;
    // While no data has arrived the list is empty, and the state worked out below decides what is
    // shown instead.
    for (const JsonMap &row : value.data.value_or(QList<JsonMap>{})) {
        // Case is ignored and a match anywhere counts: "t1" finds "T1", "T12" and "VT10". An empty
        // query is contained in every text, so it lets all rows through.
        if (!valueText(row.value(u"table_number"_s)).toLower().contains(m_searchQuery.toLower()))
            continue;
        if (filter && row.value(u"status"_s).toString() != *filter)
            continue;
        shown.append(row);
    }
    // Emptiness is judged after filtering, so a search that matches nothing is reported the same
    // way as a branch without tables.
    const ListState state = listStateOf(value, shown.isEmpty());
    QList<QWidget *> built;
    // Cards are created without a parent, so they are built only when the list is going to take
    // them.
    if (state == ListState::Data) {
        for (const JsonMap &row : shown)
            built.append(buildTableCard(row));
    }
    showList(state, u"Error: "_s + value.error, built);
}

QWidget *TableManagementView::buildTableCard(const JsonMap &row)
{
    // A status that is missing or not text is shown as "Available"; the editor starts from the
    // same default.
    const QString status = row.value(u"status"_s).isString() ? row.value(u"status"_s).toString() : u"Available"_s;
    const StatusTone tone = tableStatusTone(status);
    auto *card = new ClickableCard;
    card->setObjectName(u"tableCard"_s);
    card->setProperty("rowId", CatalogueRows::id(row));
    // Passed as a function rather than a finished colour, so the card can work the colour out anew
    // when it needs it.
    card->setBorderColor([tone] { return withOpacity(toneColor(tone), 0.4); }, 2);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(8, 10, 8, 8);
    column->setSpacing(4);
    // Together with the stretch added last, this keeps the content centred vertically whatever
    // height the grid gives the card.
    column->addStretch(1);
    const JsonValue number = row.value(u"table_number"_s);
    auto *title = new QLabel(Json::isAbsentOrNull(number) ? u"?"_s : Json::textOf(number), card);
    title->setObjectName(u"tableNumber"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::font(22, QFont::Bold));
    column->addWidget(title);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(4);
    facts->addStretch(1);
    auto *people = new GlyphLabel(TableManagementGlyph::people, 14, StatusTone::Muted, card);
    facts->addWidget(people);
    auto *capacity = new QLabel(valueText(row.value(u"capacity"_s)), card);
    capacity->setObjectName(u"tableCapacity"_s);
    AppTheme::setTextRole(capacity, u"caption"_s);
    facts->addWidget(capacity);
    const QString shape = row.value(u"shape"_s).isString() ? row.value(u"shape"_s).toString() : u"square"_s;
    auto *shapeIcon = new GlyphLabel(shapeGlyph(shape), 14, StatusTone::Muted, card);
    shapeIcon->setObjectName(u"tableShape"_s);
    // Keeps the row's own shape text, even where the glyph has fallen back to the square.
    shapeIcon->setProperty("shape", shape);
    facts->addWidget(shapeIcon);
    facts->addStretch(1);
    column->addLayout(facts);
    const QString zone = row.value(u"zone"_s).isString() ? row.value(u"zone"_s).toString() : QString();
    // The zone label is optional; without one the line is left out instead of leaving a gap.
    if (!zone.isEmpty()) {
        auto *zoneLabel = new QLabel(zone, card);
        zoneLabel->setObjectName(u"tableZone"_s);
        zoneLabel->setAlignment(Qt::AlignCenter);
        AppTheme::setTextRole(zoneLabel, u"caption"_s);
        // Cut to 120 px, measured only after the text role has been applied, so the metrics are
        // those of the label as styled.
        zoneLabel->setText(zoneLabel->fontMetrics().elidedText(zone, Qt::ElideRight, 120));
        column->addWidget(zoneLabel);
    }
    auto *pill = new ToneChip(status.toUpper(), tone, card);
    pill->setObjectName(u"tableStatus"_s);
    column->addWidget(pill, 0, Qt::AlignHCenter);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *edit = glyphButton(TableManagementGlyph::edit, StatusTone::Accent, u"editButton"_s, card, 36, u"Edit Table"_s);
    auto *remove = glyphButton(TableManagementGlyph::remove, StatusTone::Danger, u"deleteButton"_s, card, 36, u"Delete Table"_s);
    actions->addWidget(edit);
    actions->addWidget(remove);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);
    const qint64 id = CatalogueRows::id(row);
    // The row refers into a list local to render(), which is gone by the time anyone clicks, so
    // the handlers hold copies.
    connect(card, &ClickableCard::clicked, this, [this, row] { runLogged(u"Table Dialog"_s, showTableDialog(row)); });
    connect(edit, &QToolButton::clicked, this, [this, row] { runLogged(u"Table Dialog"_s, showTableDialog(row)); });
    connect(remove, &QToolButton::clicked, this, [this, id] { runLogged(u"Delete Table"_s, deleteTable(id)); });
    return card;
}

// Builds the form, opens it as a sheet and suspends until saveFromEditor finishes. The row is
// taken by value because the coroutine outlives the call that started it.
QCoro::Task<> TableManagementView::showTableDialog(std::optional<JsonMap> existing)
{
    // Taken before the wait: afterwards the page may be destroyed, so the rest uses this guarded
    // pointer and the container reference, not members.
    QPointer<TableManagementView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();
    const JsonMap row = existing.value_or(JsonMap{});
    // The zones known now; the sheet does not wait for them.
    const QList<PricingZone> zones = c.read(pricingZonesProvider).data.value_or(QList<PricingZone>{});

    auto *body = new QWidget;
    body->setObjectName(u"tableEditor"_s);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 4, 12, 12);
    auto *headerIcon = new GlyphLabel(editing ? TableManagementGlyph::edit : TableManagementGlyph::add, 22, StatusTone::Accent, body);
    header->addWidget(headerIcon);
    header->addWidget(EditorForm::title(editing ? u"Edit Table"_s : u"Add Table"_s, body), 1);
    auto *closeButton = glyphButton(TableManagementGlyph::close, StatusTone::Muted, u"closeButton"_s, body, 36);
    header->addWidget(closeButton);
    outer->addLayout(header);
    auto *divider = new QFrame(body);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    outer->addWidget(divider);

    auto *scroll = EditorForm::scrollArea(body);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(14);
    auto *numberField = new FilledField(u"e.g., T1, T2, VIP1"_s, inner);
    numberField->edit()->setObjectName(u"tableNumberField"_s);
    numberField->setText(valueText(row.value(u"table_number"_s)));
    column->addWidget(captioned(u"Table Number *"_s, numberField, inner));

    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto *capacityField = new FilledField(u"4"_s, inner);
    capacityField->edit()->setObjectName(u"tableCapacityField"_s);
    capacityField->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    const JsonValue capacity = row.value(u"capacity"_s);
    // New tables, and rows without a capacity, start at 4 seats.
    capacityField->setText(Json::isAbsentOrNull(capacity) ? u"4"_s : Json::textOf(capacity));
    pair->addWidget(captioned(u"Capacity *"_s, capacityField, inner), 1);
    auto *shape = new FieldComboBox(inner);
    shape->setObjectName(u"tableShapeField"_s);
    shape->addItem(u"Square"_s, u"square"_s);
    shape->addItem(u"Round"_s, u"round"_s);
    shape->addItem(u"Rectangle"_s, u"rectangle"_s);
    const QString currentShape = row.value(u"shape"_s).isString() ? row.value(u"shape"_s).toString() : u"square"_s;
    // findData gives -1 for a shape not on offer; max turns that into index 0, Square.
    shape->setCurrentIndex(std::max(0, shape->findData(currentShape)));
    pair->addWidget(captioned(u"Shape"_s, shape, inner), 1);
    column->addLayout(pair);

    auto *pair2 = new QHBoxLayout;
    pair2->setSpacing(12);
    auto *status = new FieldComboBox(inner);
    status->setObjectName(u"tableStatusField"_s);
    for (const QString &label : statuses) {
        QPixmap dot(10, 10);
        dot.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(toneColor(tableStatusTone(label)));
            p.drawEllipse(0, 0, 10, 10);
        }
        status->addItem(QIcon(dot), label, label);
    }
    const QString currentStatus = row.value(u"status"_s).isString() ? row.value(u"status"_s).toString() : u"Available"_s;
    // A status outside the usual three is added as its own choice, so editing another field does
    // not change it. It also means the lookup below always finds an entry.
    if (status->findData(currentStatus) < 0)
        status->addItem(currentStatus, currentStatus);
    status->setCurrentIndex(status->findData(currentStatus));
    pair2->addWidget(captioned(u"Status"_s, status, inner), 1);
    auto *zone = new FieldComboBox(inner);
    zone->setObjectName(u"tablePricingZoneField"_s);
    // Id 0 stands for no pricing zone inside the form; a null id is read as 0 and 0 is written
    // back as null.
    zone->addItem(u"Standard Pricing"_s, qint64(0));
    for (const PricingZone &z : zones)
        zone->addItem(z.name, z.id);
    const JsonValue zoneId = row.value(u"pricing_zone_id"_s);
    const qint64 currentZone = Json::isAbsentOrNull(zoneId) ? 0 : AppParser::toInt(zoneId);
    // A zone not offered keeps its id unless another is chosen.
    zone->setCurrentIndex(std::max(0, zone->findData(currentZone)));
    // Holds the id that will be saved, apart from what the box displays. If the row has zone 7 but
    // only 1 and 2 are offered, the box falls back to Standard Pricing while this stays 7, and
    // saving writes 7.
    zone->setProperty("keptZone", currentZone);
    pair2->addWidget(captioned(u"Pricing Zone"_s, zone, inner), 1);
    column->addLayout(pair2);

    auto *displayZone = new FilledField(u"e.g., Patio, Indoor"_s, inner);
    displayZone->edit()->setObjectName(u"tableDisplayZoneField"_s);
    displayZone->setText(valueText(row.value(u"zone"_s)));
    column->addWidget(captioned(u"Display Zone (Label)"_s, displayZone, inner));
    auto *note = new QLabel(u"Use this for floor organization naming"_s, inner);
    QFont italic = AppTheme::font(12);
    italic.setItalic(true);
    note->setFont(italic);
    AppTheme::setTextRole(note, u"caption"_s);
    // Set once more after the text role, so the italic font is the one that stands last.
    note->setFont(italic);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 8, 24, 20);
    buttons->setSpacing(12);
    const auto [cancel, save] = EditorForm::buttons(editing ? u"Update"_s : u"Create"_s, body);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 2);
    outer->addLayout(buttons);

    // Held through a QPointer because the form can be destroyed while this coroutine is suspended.
    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Sheet, 640, 0.9);
    declareFrame(form->frame(), editing ? FrameId("tables.edit") : FrameId("tables.add"));
    form->setButtons(save, cancel);
    form->addDismissButton(closeButton);
    // activated fires for a choice by the user, even of the entry already shown, and not for
    // setCurrentIndex. So picking Standard Pricing while it is merely displayed for an unoffered
    // zone does replace the kept id with 0.
    connect(zone, &QComboBox::activated, zone, [zone] { zone->setProperty("keptZone", zone->currentData()); });
    // Having an id or not is what later decides between update and create.
    const std::optional<qint64> id = editing ? std::optional<qint64>(CatalogueRows::id(row)) : std::nullopt;
    // Turns the fields into a payload and a save. It reads the form's widgets directly, so it may
    // run only while the editor exists; it does not touch the page.
    auto check = [&c, numberField, capacityField, shape, status, zone, displayZone, id]() {
        const QString number = numberField->text().trimmed();
        if (number.isEmpty())
            return EditorCheck::close();
        const std::optional<qint64> seats = CatalogueInput::parseWholeNumber(capacityField->text());
        const bool capacityOk = seats && *seats >= 1;
        // Set on each pass, so the mark also goes away once the capacity has been corrected. Text
        // that gives no whole number, and anything below 1, is refused and the message shown.
        capacityField->setInvalid(!capacityOk);
        if (!capacityOk)
            return EditorCheck::refuse(CatalogueMessages::invalidCapacity);
        // Read from the property, not from the box, which may be displaying a fallback.
        const qint64 zoneId = zone->property("keptZone").toLongLong();
        const QString label = displayZone->text().trimmed();
        JsonMap payload;
        payload.insert(u"table_number"_s, number);
        payload.insert(u"capacity"_s, *seats);
        payload.insert(u"status"_s, status->currentData().toString());
        payload.insert(u"shape"_s, shape->currentData().toString());
        // A blank label is stored as null, not as empty text.
        payload.insert(u"zone"_s, label.isEmpty() ? JsonValue(nullptr) : JsonValue(label));
        payload.insert(u"pricing_zone_id"_s, zoneId == 0 ? JsonValue(nullptr) : JsonValue(zoneId));
        auto service = c.read(managedTablesServiceProvider);
        // Validation is handed over separately from the write. Both hold copies of the payload, so
        // the write does not depend on the form's widgets once it has started.
        return checkedSave([payload] { ManagedTablesService::validate(payload); },
                           [service, payload, id]() { return id ? service->updateTable(*id, payload) : service->createTable(payload); });
    };
    auto saving = saveFromEditor(self.data(), form, check);
    const bool saved = co_await saving;
    // Nothing was saved, so the lists are left alone and no message appears.
    if (!saved)
        co_return;
    // Goes through the local reference, since the page behind m_c may have closed during the save.
    c.invalidate(managedTablesProvider);
    c.invalidate(tablesProvider);
    PageMessages::saved(self, editing ? u"Table updated!"_s : u"Table created!"_s);
}

// Asks first and deletes only through confirmAndDelete, which reports how the row was removed.
QCoro::Task<> TableManagementView::deleteTable(qint64 id)
{
    QPointer<TableManagementView> self = this;
    ProviderContainer &c = m_c;
    ConfirmRequest request{u"Delete Table?"_s, u"Are you sure you want to delete this table? It will be removed permanently."_s, u"Delete"_s,
                           u"Cancel"_s, true};
    // Read before the wait and copied into the delete step, which therefore needs nothing from the
    // page.
    auto service = c.read(managedTablesServiceProvider);
    request.frameId = FrameId("tables.delete");
    auto deleting = confirmAndDelete(this, request, TableManagementGlyph::remove, [service, id] { return service->deleteTable(id); }, u"Error: "_s);
    const std::optional<RowDeletion> outcome = co_await deleting;
    // No outcome means there is no deletion to report, so neither the refresh nor the message
    // follows.
    if (!outcome)
        co_return;
    c.invalidate(managedTablesProvider);
    c.invalidate(tablesProvider);
    // The wording depends on the outcome, because a deletion can end in more than one way.
    PageMessages::deleted(self, deletedMessage(*outcome, u"Table deleted"_s, u"Table"_s));
}

} // namespace brivanta

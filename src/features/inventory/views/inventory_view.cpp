#include "features/inventory/views/inventory_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/tone_widgets.h"
#include "features/inventory/models/inventory_formats.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_widgets.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/stat_tile.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace InventoryGlyph {
constexpr QChar item{0xE1A1};
constexpr QChar warning{0xE002};
constexpr QChar add{0xE145};
constexpr QChar edit{0xE3C9};
constexpr QChar money{0xE227};
constexpr QChar more{0xE5D4};
constexpr QChar remove{0xE872};
} // namespace InventoryGlyph

const QStringList &inventoryUnits()
{
    static const QStringList units{u"pcs"_s, u"kg"_s, u"g"_s, u"l"_s, u"ml"_s, u"dozen"_s, u"box"_s};
    return units;
}

QLineEdit *inventoryField(const QString &name, const QString &text, QWidget *parent, bool number = false)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(name);
    if (number)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

//! "Cancel" and the save button of a dialog, in a row at its foot.
std::pair<QPushButton *, QPushButton *> inventoryDialogButtons(const QString &saveText, QVBoxLayout *column, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, parent);
    cancel->setObjectName(u"cancelButton"_s);
    auto *save = new ToneButton(saveText, StatusTone::Accent, ToneButton::Look::Filled, parent);
    save->setObjectName(u"saveButton"_s);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    return {cancel, save};
}

} // namespace

InventoryView::InventoryView(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
    setObjectName(u"inventoryView"_s);
    QPushButton *add = InventoryWidgets::actionButton(InventoryGlyph::add, u"Add Ingredient"_s, u"addIngredientButton"_s, this);
    QPushButton *refresh = setRefresh([this] { m_c.invalidate(ingredientsProvider); });
    barLayout()->addWidget(InventoryWidgets::header(u"Inventory"_s, {}, {refresh, add}, this));
    connect(add, &QPushButton::clicked, this, [this] { runLogged(u"Ingredient Dialog"_s, showIngredientDialog()); });
    m_rows = InventoryWidgets::scrollingColumn(this);
    m_c.watch(ingredientsProvider, this, [this](const AsyncValue<QList<Ingredient>> &) { render(); });
    render();
}

QString InventoryView::stockLine(const Ingredient &ingredient)
{
    QString line = InventoryFormats::quantity(ingredient.stockQuantity) + u' ' + ingredient.unit;
    if (InventoryFormats::isLow(ingredient))
        line += u" · LOW STOCK"_s;
    return line;
}

void InventoryView::render()
{
    const AsyncValue<QList<Ingredient>> value = m_c.read(ingredientsProvider);
    const ListState state = listStateOf(value, false);
    showList(state, u"Failed to load inventory"_s);
    if (state != ListState::Data)
        return;
    const QList<Ingredient> rows = value.data.value_or(QList<Ingredient>{});
    InventoryWidgets::clearColumn(m_rows);
    const int low = InventoryFormats::lowCount(rows);
    auto *total = new StatTile(u"Total Items"_s, QString::number(rows.size()), InventoryGlyph::item, QColor::fromRgba(ThemeColors::indigo));
    total->setObjectName(u"totalItemsTile"_s);
    auto *lowTile = new StatTile(u"Low Stock"_s, QString::number(low), InventoryGlyph::warning,
                                 QColor::fromRgba(low > 0 ? ThemeColors::red : ThemeColors::green));
    lowTile->setObjectName(u"lowStockTile"_s);
    lowTile->setProperty("low", low > 0);
    auto *valueTile = new StatTile(u"Inventory Value"_s, formatRupees(InventoryFormats::inventoryValue(rows), RupeeDecimals::None),
                                   InventoryGlyph::money, QColor::fromRgba(ThemeColors::green));
    valueTile->setObjectName(u"inventoryValueTile"_s);
    m_rows->addWidget(InventoryWidgets::tileRow({total, lowTile, valueTile}, nullptr));
    if (rows.isEmpty())
        m_rows->addWidget(InventoryWidgets::emptyCard(InventoryGlyph::item, u"No ingredients yet"_s, {}, u"emptyState"_s, nullptr));
    for (const Ingredient &ingredient : rows)
        m_rows->addWidget(ingredientCard(ingredient));
    m_rows->addStretch(1);
}

QWidget *InventoryView::ingredientCard(const Ingredient &ingredient)
{
    const bool low = InventoryFormats::isLow(ingredient);
    auto *card = new CardFrame(nullptr, 14);
    card->setObjectName(u"ingredientCard"_s);
    card->setProperty("ingredientId", ingredient.id);
    card->setProperty("low", low);
    if (low)
        card->setBorder([] { return withOpacity(toneColor(StatusTone::Danger), 0.45); });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(12);
    auto *chip = new GlyphLabel(low ? InventoryGlyph::warning : InventoryGlyph::item, 22, low ? StatusTone::Danger : StatusTone::Accent, card);
    chip->setFixedSize(40, 40);
    chip->setAlignment(Qt::AlignCenter);
    chip->setProperty("tint", toneColor(low ? StatusTone::Danger : StatusTone::Accent));
    chip->setProperty("radius", 10);
    AppTheme::setSurface(chip, Surface::Tinted);
    row->addWidget(chip);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(card);
    name->setObjectName(u"ingredientName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    name->setText(name->fontMetrics().elidedText(ingredient.name, Qt::ElideRight, 420));
    name->setToolTip(ingredient.name);
    texts->addWidget(name);
    auto *stock = new ToneLabel(stockLine(ingredient), low ? StatusTone::Danger : StatusTone::Muted, card);
    stock->setObjectName(u"ingredientStock"_s);
    texts->addWidget(stock);
    row->addLayout(texts, 1);
    auto *restock = InventoryWidgets::iconButton(InventoryGlyph::add, StatusTone::Success, u"Restock"_s, u"restockButton"_s, card);
    row->addWidget(restock);
    auto *menuButton = InventoryWidgets::iconButton(InventoryGlyph::more, StatusTone::Muted, u"More"_s, u"menuButton"_s, card);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Drawn as the theme's icon button: the glyph alone, no drop-down arrow.
    menuButton->setProperty("iconButton", true);
    auto *menu = new ActionMenu(menuButton);
    QAction *edit = menu->addAction(u"Edit"_s);
    edit->setData(u"edit"_s);
    QAction *remove = menu->addDangerAction(u"Delete"_s);
    remove->setData(u"delete"_s);
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    connect(restock, &QToolButton::clicked, this, [this, ingredient] { runLogged(u"Restock Dialog"_s, showRestockDialog(ingredient)); });
    connect(edit, &QAction::triggered, this, [this, ingredient] { runLogged(u"Ingredient Dialog"_s, showIngredientDialog(ingredient)); });
    connect(remove, &QAction::triggered, this, [this, ingredient] { runLogged(u"Delete Ingredient"_s, confirmDelete(ingredient)); });
    return card;
}

QCoro::Task<> InventoryView::showIngredientDialog(std::optional<Ingredient> existing)
{
    QPointer<InventoryView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();
    const Ingredient ingredient = existing.value_or(Ingredient{});

    auto *body = new QWidget;
    body->setObjectName(u"ingredientDialog"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(new GlyphLabel(editing ? InventoryGlyph::edit : InventoryGlyph::add, 28, StatusTone::Accent, body));
    column->addWidget(InventoryWidgets::dialogTitle(editing ? u"Edit Ingredient"_s : u"Add Ingredient"_s, body));
    auto *name = inventoryField(u"nameField"_s, ingredient.name, body);
    column->addWidget(InventoryWidgets::labelled(u"Name"_s, name, body));
    auto *sku = inventoryField(u"skuField"_s, ingredient.sku.value_or(QString()), body);
    column->addWidget(InventoryWidgets::labelled(u"SKU (Optional)"_s, sku, body));
    auto *unit = new QComboBox(body);
    unit->setObjectName(u"unitField"_s);
    unit->addItems(inventoryUnits());
    // A unit the list does not offer stays as it is until another is chosen.
    if (unit->findText(ingredient.unit) < 0)
        unit->addItem(ingredient.unit);
    unit->setCurrentText(editing ? ingredient.unit : u"pcs"_s);
    column->addWidget(InventoryWidgets::labelled(u"Unit"_s, unit, body));
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(12);
    auto *stock = inventoryField(u"stockField"_s, editing ? InventoryFormats::quantity(ingredient.stockQuantity) : QString(), body, true);
    auto *threshold =
        inventoryField(u"thresholdField"_s, editing ? InventoryFormats::quantity(ingredient.lowStockThreshold) : u"5"_s, body, true);
    numbers->addWidget(InventoryWidgets::labelled(u"Stock Qty"_s, stock, body));
    numbers->addWidget(InventoryWidgets::labelled(u"Low Threshold"_s, threshold, body));
    column->addLayout(numbers);
    auto *cost = inventoryField(u"costField"_s, editing && ingredient.costPerUnit ? InventoryFormats::quantity(*ingredient.costPerUnit) : QString(),
                                body, true);
    column->addWidget(InventoryWidgets::labelled(u"Cost per Unit (Optional)"_s, cost, body));
    const auto [cancel, save] = inventoryDialogButtons(editing ? u"Update"_s : u"Create"_s, column, body);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 480);
    form->setButtons(save, cancel);
    const qint64 id = ingredient.id;
    auto check = [&c, name, sku, unit, stock, threshold, cost, editing, id]() {
        const QString trimmed = name->text().trimmed();
        if (trimmed.isEmpty())
            return EditorCheck::refuse(QString());
        const std::optional<double> stockValue = InventoryFormats::numberField(stock->text(), 0.0);
        if (!stockValue)
            return EditorCheck::refuse(u"Enter the stock quantity as a number, such as 12.5."_s);
        JsonMap payload;
        payload.insert(u"name"_s, trimmed);
        if (!sku->text().trimmed().isEmpty())
            payload.insert(u"sku"_s, sku->text().trimmed());
        payload.insert(u"unit"_s, unit->currentText());
        payload.insert(u"stock_quantity"_s, *stockValue);
        payload.insert(u"low_stock_threshold"_s, InventoryFormats::numberField(threshold->text(), std::nullopt).value_or(5.0));
        if (!cost->text().trimmed().isEmpty()) {
            const std::optional<double> costValue = InventoryFormats::numberField(cost->text(), std::nullopt);
            payload.insert(u"cost_per_unit"_s, costValue ? JsonValue(*costValue) : Json::nullValue());
        }
        auto service = c.read(inventoryServiceProvider);
        return EditorCheck::saveWith(
            [service, payload, editing, id]() { return editing ? service->updateIngredient(id, payload) : service->createIngredient(payload); });
    };
    auto saving = saveWhileOpen(form, check, [self](std::exception_ptr failure) { InventoryWidgets::showFailure(self, failure); });
    if (co_await saving)
        c.invalidate(ingredientsProvider);
}

QCoro::Task<> InventoryView::showRestockDialog(Ingredient ingredient)
{
    QPointer<InventoryView> self = this;
    ProviderContainer &c = m_c;
    auto *body = new QWidget;
    body->setObjectName(u"restockDialog"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(InventoryWidgets::dialogTitle(u"Restock "_s + ingredient.name, body));
    auto *current = new QLabel(u"Current: "_s + InventoryFormats::quantity(ingredient.stockQuantity) + u' ' + ingredient.unit, body);
    current->setObjectName(u"currentStock"_s);
    AppTheme::setTextRole(current, u"secondary"_s);
    column->addWidget(current);
    auto *quantity = inventoryField(u"quantityField"_s, {}, body, true);
    column->addWidget(InventoryWidgets::labelled(u"Quantity to Add"_s, quantity, body));
    auto *unitCost = inventoryField(u"unitCostField"_s, {}, body, true);
    column->addWidget(InventoryWidgets::labelled(u"Unit Cost (Optional)"_s, unitCost, body));
    const auto [cancel, save] = inventoryDialogButtons(u"Restock"_s, column, body);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 400);
    form->setButtons(save, cancel);
    const qint64 id = ingredient.id;
    auto check = [&c, quantity, unitCost, id]() {
        const std::optional<double> amount = InventoryFormats::numberField(quantity->text(), std::nullopt);
        if (!amount || *amount <= 0)
            return EditorCheck::refuse(QString());
        const std::optional<double> cost = InventoryFormats::numberField(unitCost->text(), std::nullopt);
        auto service = c.read(inventoryServiceProvider);
        const double added = *amount;
        return EditorCheck::saveWith([service, id, added, cost]() { return service->restockIngredient(id, added, cost); });
    };
    auto saving = saveWhileOpen(form, check, [self](std::exception_ptr failure) { InventoryWidgets::showFailure(self, failure); });
    if (co_await saving)
        c.invalidate(ingredientsProvider);
}

QCoro::Task<> InventoryView::confirmDelete(Ingredient ingredient)
{
    ProviderContainer &c = m_c;
    auto service = c.read(inventoryServiceProvider);
    const qint64 id = ingredient.id;
    auto deleting = InventoryWidgets::confirmAndDelete(this, u"Delete Ingredient"_s, u"Remove \""_s + ingredient.name + u"\"?"_s,
                                                       InventoryGlyph::remove, [service, id] { return service->deleteIngredient(id); });
    if (co_await deleting)
        c.invalidate(ingredientsProvider);
}

} // namespace brivanta

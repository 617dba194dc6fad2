/*
 * Draws the ingredient list page and runs its add, edit, restock and delete dialogs. The page
 * keeps no rows of its own: it watches the ingredients provider and rebuilds its column from the
 * provider's value. Each dialog is a coroutine that checks its fields, sends the write through the
 * inventory service and, on success, invalidates the provider. That invalidation is what brings
 * the change onto the page, through the same watch. The view may be destroyed while a dialog is
 * awaited, so the coroutines take their arguments by value and do not touch the view's members
 * after the wait.
 */
#include "features/inventory/views/inventory_view.h"

#include <cmath>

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
#include "shared/widgets/elided_label.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/stat_tile.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace InventoryGlyph {
// These code points lie in Unicode's private use area, so they mean something only in a font that
// assigns them icons. In an ordinary text font they would show as blanks or boxes.
constexpr QChar item{0xE1A1};
constexpr QChar warning{0xE002};
constexpr QChar add{0xE145};
constexpr QChar edit{0xE3C9};
constexpr QChar money{0xE227};
constexpr QChar more{0xE5D4};
constexpr QChar remove{0xE872};
} // namespace InventoryGlyph

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// The dialog picks "pcs" for a new ingredient by its text, so that entry must keep its exact
// spelling.
const QStringList &inventoryUnits()
{
    static const QStringList units{u"pcs"_s, u"kg"_s, u"g"_s, u"l"_s, u"ml"_s, u"dozen"_s, u"box"_s};
    return units;
}

//! A number field of the ingredient dialog, read with `blank` for an empty
//! field. Refused (marked, with `typo` or `negative` as the form's line) when
//! it holds anything but a number of 0 or more.
struct IngredientNumber
{
    // Kept with the result so that the check can move the focus to the field it refuses.
    FilledField *field = nullptr;
    // Empty both for a blank field without a default and for a typo; only `refusal` tells the two
    // apart.
    std::optional<double> value;
    // The form's message; empty means the field was accepted.
    QString refusal;
};

// A blank field is never a typo, even when `blank` itself holds no value, which is how the
// optional cost passes. With a blank of 5, an empty field gives 5, "abc" gives no value and the
// typo text, and "-1" gives -1 with the negative text.
IngredientNumber readIngredientNumber(FilledField *field, std::optional<double> blank, const QString &typo, const QString &negative)
{
    const std::optional<double> value = InventoryFormats::numberField(field->text(), blank);
    const bool empty = field->text().trimmed().isEmpty();
    QString refusal;
    if (!empty && !value)
        refusal = typo;
    else if (value && *value < 0)
        refusal = negative;
    // Also clears the mark left by an earlier attempt once the field reads well.
    field->setInvalid(!refusal.isEmpty());
    return {field, value, refusal};
}

} // namespace

InventoryView::InventoryView(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
    setObjectName(u"inventoryView"_s);
    barLayout()->addWidget(InventoryWidgets::header(u"Inventory"_s, {}, {}, this));
    // Refreshing only invalidates the provider; the redraw follows from the watch set up below.
    addToBarEnd(setRefresh([this] { m_c.invalidate(ingredientsProvider); }));
    ToneButton *add = setAddButton(u"Add Ingredient"_s, [this] { runLogged(u"Ingredient Dialog"_s, showIngredientDialog()); });
    add->setObjectName(u"addIngredientButton"_s);
    m_rows = InventoryWidgets::scrollingColumn(this);
    // The delivered value is ignored because render() reads the provider itself, so updates and
    // the first draw take one path.
    m_c.watch(ingredientsProvider, this, [this](const AsyncValue<QList<Ingredient>> &) { render(); });
    // Draws whatever state the provider has now, without relying on the watch to report it first.
    render();
}

QString InventoryView::stockLine(const Ingredient &ingredient)
{
    QString line = InventoryFormats::quantity(ingredient.stockQuantity) + u' ' + ingredient.unit;
    if (InventoryFormats::isLow(ingredient))
        line += u" · LOW STOCK"_s;
    return line;
}

// Rebuilds the whole column from the provider's current value. In any state but Data it stops
// after showList, leaving the widgets of the last successful draw in the column untouched.
void InventoryView::render()
{
    const AsyncValue<QList<Ingredient>> value = m_c.read(ingredientsProvider);
    const ListState state = listStateOf(value, false);
    showList(state, u"Failed to load inventory"_s);
    if (state != ListState::Data)
        return;
    const QList<Ingredient> rows = value.data.value_or(QList<Ingredient>{});
    // Must come before anything is added, or the tiles, cards and closing stretch of the previous
    // draw would pile up.
    InventoryWidgets::clearColumn(m_rows);
    const int low = InventoryFormats::lowCount(rows);
    auto *total = new StatTile(u"Total Items"_s, QString::number(rows.size()), InventoryGlyph::item, QColor::fromRgba(ThemeColors::indigo));
    total->setObjectName(u"totalItemsTile"_s);
    auto *lowTile = new StatTile(u"Low Stock"_s, QString::number(low), InventoryGlyph::warning,
                                 QColor::fromRgba(low > 0 ? ThemeColors::red : ThemeColors::green));
    lowTile->setObjectName(u"lowStockTile"_s);
    lowTile->setProperty("low", low > 0);
    auto *valueTile = new StatTile(u"Inventory Value"_s, QString(), InventoryGlyph::money, QColor::fromRgba(ThemeColors::green));
    // Set as an amount, not as text, so that the tile formats it as money, here in whole rupees.
    valueTile->setAmount(InventoryFormats::inventoryValue(rows), RupeeDecimals::None);
    valueTile->setObjectName(u"inventoryValueTile"_s);
    // The tiles and cards are made without a parent; adding them to the column's layout gives them
    // one, and with it an owner.
    m_rows->addWidget(InventoryWidgets::tileRow({total, lowTile, valueTile}, nullptr));
    // The tiles stay above this card, so an empty inventory still shows its totals of zero.
    if (rows.isEmpty())
        m_rows->addWidget(InventoryWidgets::emptyCard(InventoryGlyph::item, u"No ingredients yet"_s, {}, u"emptyState"_s, nullptr));
    for (const Ingredient &ingredient : rows)
        m_rows->addWidget(ingredientCard(ingredient));
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    m_rows->addStretch(1);
}

// Builds one row's card. The low-stock test is made once here and drives the border, the icon and
// the stock line's colour together, so they cannot disagree within a card.
QWidget *InventoryView::ingredientCard(const Ingredient &ingredient)
{
    const bool low = InventoryFormats::isLow(ingredient);
    auto *card = new CardFrame(nullptr, 14);
    card->setObjectName(u"ingredientCard"_s);
    card->setProperty("ingredientId", ingredient.id);
    card->setProperty("low", low);
    // Given as a function, so the colour is worked out when the card asks for it and not fixed at
    // this point.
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
    // The name and the stock line are cut to the card's width, so a long
    // one never pushes the card's buttons off a phone-wide list.
    auto *name = new ElidedLabel(ingredient.name, card);
    name->setObjectName(u"ingredientName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    name->setToolTip(ingredient.name);
    texts->addWidget(name);
    auto *stock = new ToneLabel(stockLine(ingredient), low ? StatusTone::Danger : StatusTone::Muted, card);
    stock->setObjectName(u"ingredientStock"_s);
    // Ignoring the width hint keeps a long stock line from setting the card's minimum width.
    stock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(stock);
    row->addLayout(texts, 1);
    auto *restock = InventoryWidgets::iconButton(InventoryGlyph::add, StatusTone::Success, u"Restock"_s, u"restockButton"_s, card);
    row->addWidget(restock);
    auto *menuButton = InventoryWidgets::iconButton(InventoryGlyph::more, StatusTone::Muted, u"More"_s, u"menuButton"_s, card);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Drawn as the theme's icon button: the glyph alone, no drop-down arrow.
    menuButton->setProperty("iconButton", true);
    // A tool button does not take ownership of the menu set on it, so the menu is made as the
    // button's child and goes away with the card.
    auto *menu = new ActionMenu(menuButton);
    declareFrame(menu, FrameId("inventory.menu"));
    QAction *edit = menu->addAction(u"Edit"_s);
    edit->setData(u"edit"_s);
    QAction *remove = menu->addDangerAction(u"Delete"_s);
    remove->setData(u"delete"_s);
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    // The handlers copy the ingredient: the reference points into render()'s local list, which is
    // gone by the time anyone clicks. A dialog therefore works on the values shown when its card
    // was drawn.
    connect(restock, &QToolButton::clicked, this, [this, ingredient] { runLogged(u"Restock Dialog"_s, showRestockDialog(ingredient)); });
    connect(edit, &QAction::triggered, this, [this, ingredient] { runLogged(u"Ingredient Dialog"_s, showIngredientDialog(ingredient)); });
    connect(remove, &QAction::triggered, this, [this, ingredient] { runLogged(u"Delete Ingredient"_s, confirmDelete(ingredient)); });
    return card;
}

// Serves both adding and editing: without `existing` it creates, with it the write goes to that
// ingredient's id. The argument is taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<> InventoryView::showIngredientDialog(std::optional<Ingredient> existing)
{
    // Reads as null once the view is destroyed, which can happen while the save is awaited; the
    // failure handler uses it instead of `this`.
    QPointer<InventoryView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();
    const Ingredient ingredient = existing.value_or(Ingredient{});

    auto *body = new QWidget;
    body->setObjectName(u"ingredientDialog"_s);
    const QString title = editing ? u"Edit Ingredient"_s : u"Add Ingredient"_s;
    const InventoryWidgets::DialogFrame frame = InventoryWidgets::dialogFrame(body, title, editing ? u"Update"_s : u"Create"_s);
    QWidget *inner = frame.form;
    QVBoxLayout *column = frame.column;
    column->addWidget(new GlyphLabel(editing ? InventoryGlyph::edit : InventoryGlyph::add, 28, StatusTone::Accent, inner));
    column->addWidget(InventoryWidgets::dialogTitle(title, inner));
    FilledField *name = InventoryWidgets::textField(u"nameField"_s, ingredient.name, inner);
    column->addWidget(captioned(u"Name"_s, name, inner));
    FilledField *sku = InventoryWidgets::textField(u"skuField"_s, ingredient.sku.value_or(QString()), inner);
    column->addWidget(captioned(u"SKU (Optional)"_s, sku, inner));
    FieldComboBox *unit = InventoryWidgets::comboField(u"unitField"_s, inner);
    unit->addItems(inventoryUnits());
    // A unit the list does not offer stays as it is until another is chosen.
    if (unit->findText(ingredient.unit) < 0)
        unit->addItem(ingredient.unit);
    unit->setCurrentText(editing ? ingredient.unit : u"pcs"_s);
    column->addWidget(captioned(u"Unit"_s, unit, inner));
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(12);
    // Starts blank for a new ingredient, and a blank stock is read as 0. The threshold starts at 5
    // and is also read as 5 when emptied. Both defaults apply to an edit as well.
    FilledField *stock =
        InventoryWidgets::textField(u"stockField"_s, editing ? InventoryFormats::quantity(ingredient.stockQuantity) : QString(), inner);
    FilledField *threshold = InventoryWidgets::textField(
        u"thresholdField"_s, editing ? InventoryFormats::quantity(ingredient.lowStockThreshold) : u"5"_s, inner);
    numbers->addWidget(captioned(u"Stock Qty"_s, stock, inner), 1);
    numbers->addWidget(captioned(u"Low Threshold"_s, threshold, inner), 1);
    column->addLayout(numbers);
    FilledField *cost = InventoryWidgets::textField(
        u"costField"_s, editing && ingredient.costPerUnit ? InventoryFormats::quantity(*ingredient.costPerUnit) : QString(), inner);
    column->addWidget(captioned(u"Cost per Unit (Optional)"_s, cost, inner));
    // This hint only steers on-screen keyboards. Letters can still be typed or pasted, so the
    // check below has to parse the text.
    for (FilledField *number : {stock, threshold, cost})
        number->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 480);
    declareFrame(form->frame(), editing ? FrameId("inventory.edit") : FrameId("inventory.add"));
    form->setButtons(frame.save, frame.cancel);
    const qint64 id = ingredient.id;
    // The stored number, kept apart from the field's text so that the check can tell whether the
    // user changed it.
    const double shownStock = ingredient.stockQuantity;
    // Runs on a save attempt and either refuses or returns the write to run. It holds plain
    // pointers to the dialog's fields, so it may be called only while the dialog is open.
    auto check = [&c, name, sku, unit, stock, threshold, cost, editing, id, shownStock]() {
        const QString trimmed = name->text().trimmed();
        if (trimmed.isEmpty())
            return EditorCheck::refuse(QString());
        // A typo is refused rather than read as a default: "10 kg" is no
        // threshold of 5, and "40/kg" must not wipe a stored cost.
        IngredientNumber stockValue = readIngredientNumber(stock, 0.0, u"Enter the stock quantity as a number, such as 12.5."_s,
                                                           u"The stock quantity cannot be negative."_s);
        // Sales and wastage may have taken the stock below zero: an edit that
        // keeps it as shown (a rename, a new cost) is no new negative stock.
        if (editing && stockValue.value && std::abs(*stockValue.value - shownStock) < 0.0005) {
            stockValue.refusal.clear();
            stock->setInvalid(false);
        }
        const IngredientNumber thresholdValue = readIngredientNumber(
            threshold, 5.0, u"Enter the low stock threshold as a number, such as 5."_s, u"The low stock threshold cannot be negative."_s);
        const IngredientNumber costValue = readIngredientNumber(cost, std::nullopt, u"Enter the cost per unit as a number, such as 40."_s,
                                                                u"The cost per unit cannot be negative."_s);
        // All three fields have been read by now, so every bad one is marked after a single
        // attempt, while the message and focus go to the first in this order. The cast is needed
        // because a braced list must hold one type and stockValue, unlike the other two, is not
        // const.
        for (const IngredientNumber *number : {static_cast<const IngredientNumber *>(&stockValue), &thresholdValue, &costValue}) {
            if (!number->refusal.isEmpty()) {
                number->field->edit()->setFocus();
                return EditorCheck::refuse(number->refusal);
            }
        }
        JsonMap payload;
        payload.insert(u"name"_s, trimmed);
        if (!sku->text().trimmed().isEmpty())
            payload.insert(u"sku"_s, sku->text().trimmed());
        payload.insert(u"unit"_s, unit->currentText());
        // Stock and threshold always hold a value here: a blank has its default, and a typo, the
        // one case without a value, was refused above.
        payload.insert(u"stock_quantity"_s, *stockValue.value);
        payload.insert(u"low_stock_threshold"_s, *thresholdValue.value);
        if (costValue.value)
            payload.insert(u"cost_per_unit"_s, *costValue.value);
        auto service = c.read(inventoryServiceProvider);
        // The closure shares ownership of the service, so the service lives at least as long as
        // the closure. The payload and id are passed on by value, so the write does not depend on
        // the dialog's fields.
        return EditorCheck::saveWith(
            [service, payload, editing, id]() { return editing ? service->updateIngredient(id, payload) : service->createIngredient(payload); });
    };
    auto saving = saveWhileOpen(form, check, [self](std::exception_ptr failure) { InventoryWidgets::showFailure(self, failure); });
    // Only a completed save reloads the list. A write queued offline completes like a sent one, so
    // the reload then shows the patched cached copy.
    if (co_await saving)
        c.invalidate(ingredientsProvider);
}

// Adds to the stock instead of setting it: the service receives the quantity to add, not a new
// total. The current stock is shown for reference only and takes no part in the check.
QCoro::Task<> InventoryView::showRestockDialog(Ingredient ingredient)
{
    QPointer<InventoryView> self = this;
    ProviderContainer &c = m_c;
    auto *body = new QWidget;
    body->setObjectName(u"restockDialog"_s);
    const QString title = u"Restock "_s + ingredient.name;
    const InventoryWidgets::DialogFrame frame = InventoryWidgets::dialogFrame(body, title, u"Restock"_s);
    QWidget *inner = frame.form;
    QVBoxLayout *column = frame.column;
    column->addWidget(InventoryWidgets::dialogTitle(title, inner));
    auto *current = new QLabel(u"Current: "_s + InventoryFormats::quantity(ingredient.stockQuantity) + u' ' + ingredient.unit, inner);
    current->setObjectName(u"currentStock"_s);
    current->setWordWrap(true);
    AppTheme::setTextRole(current, u"secondary"_s);
    column->addWidget(current);
    FilledField *quantity = InventoryWidgets::textField(u"quantityField"_s, {}, inner);
    column->addWidget(captioned(u"Quantity to Add"_s, quantity, inner));
    FilledField *unitCost = InventoryWidgets::textField(u"unitCostField"_s, {}, inner);
    column->addWidget(captioned(u"Unit Cost (Optional)"_s, unitCost, inner));
    for (FilledField *number : {quantity, unitCost})
        number->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 400);
    declareFrame(form->frame(), FrameId("inventory.restock"));
    form->setButtons(frame.save, frame.cancel);
    const qint64 id = ingredient.id;
    auto check = [&c, quantity, unitCost, id]() {
        const std::optional<double> amount = InventoryFormats::numberField(quantity->text(), std::nullopt);
        // A blank, a typo, 0 and a negative number are all refused here, so a restock can only
        // raise the stock.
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

// Asks first, and hands the deletion over as a closure that holds the service and id by value. The
// list is reloaded only when the helper reports true, so a cancelled dialog leaves the provider
// alone.
QCoro::Task<> InventoryView::confirmDelete(Ingredient ingredient)
{
    ProviderContainer &c = m_c;
    auto service = c.read(inventoryServiceProvider);
    const qint64 id = ingredient.id;
    auto deleting = InventoryWidgets::confirmAndDelete(this, u"Delete Ingredient"_s, u"Remove \""_s + ingredient.name + u"\"?"_s,
                                                       InventoryGlyph::remove, [service, id] { return service->deleteIngredient(id); },
                                                       FrameId("inventory.delete"));
    if (co_await deleting)
        c.invalidate(ingredientsProvider);
}

} // namespace brivanta

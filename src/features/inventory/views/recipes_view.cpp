/*
 * Shows the recipes with three counts above them and runs the dialogs that create, edit and delete
 * one. The list is built again from recipesProvider when it changes, and a finished write
 * invalidates that provider, which brings the result to the page. The editor works on two shared
 * objects: one holds what the user entered, the other the widgets that exist now. Signal handlers
 * copy input into the first, so the form can be thrown away and rebuilt from it. Saving checks
 * that state, creates or updates the recipe, then sends its lines; a press after a failure does
 * not repeat a finished create.
 */
#include "features/inventory/views/recipes_view.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "features/inventory/models/inventory_formats.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_widgets.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/whole_form_scroll_area.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace RecipeGlyph {
constexpr QChar recipe{0xE561};
constexpr QChar add{0xE145};
constexpr QChar menu{0xE8EF};
constexpr QChar link{0xE157};
constexpr QChar more{0xE5D4};
constexpr QChar remove{0xE872};
constexpr QChar close{0xE5CD};
} // namespace RecipeGlyph

//! What the editor holds between presses of its save button.
struct RecipeEditorState
{
    std::optional<Recipe> recipe; //!< edit mode
    std::optional<qint64> menuItemId;
    QString name;
    QString description;
    // A row's handlers reach their line by its position here, so rows and lines must stay in the
    // same order.
    QList<InventoryFormats::RecipeDraftLine> lines;
    //! The recipe this editor created: a later press never creates another.
    std::optional<qint64> createdId;
    //! The body the recipe was last created or updated with.
    std::optional<JsonMap> savedBody;
};

//! Creates the recipe once, updates it when its fields changed since, then
//! sends its complete lines.
QCoro::Task<> saveRecipeSteps(ProviderContainer &c, std::shared_ptr<RecipeEditorState> state, JsonMap body, QList<JsonMap> lines)
{
    auto service = c.read(inventoryServiceProvider);
    qint64 id = 0;
    if (state->recipe) {
        id = state->recipe->id;
    } else if (state->createdId) {
        id = *state->createdId;
    } else {
        const Recipe created = co_await service->createRecipe(body);
        // Kept before anything else can fail: if sending the lines throws, the next press finds
        // this id and updates instead of creating a second recipe.
        state->createdId = created.id;
        state->savedBody = body;
        id = created.id;
        // The list is refreshed already here, since the new recipe exists even if sending its
        // lines fails below.
        c.invalidate(recipesProvider);
    }
    // Right after a create the two are equal and no update is sent. In edit mode savedBody starts
    // empty, so the first press does update. Example: a create named "Soup" succeeds but its lines
    // fail; an unchanged retry sends just the lines, while a retry as "Tomato Soup" updates first.
    if (state->savedBody != body) {
        co_await service->updateRecipe(id, body);
        // Noted only once the update went through; after a failed one the next press sends it
        // again.
        state->savedBody = body;
    }
    co_await service->syncRecipeIngredients(id, lines);
    c.invalidate(recipesProvider);
}

//! A menu item's name as text; none shows as empty.
QString recipeMenuItemName(const JsonMap &row)
{
    const JsonValue name = row.value(u"name"_s);
    return Json::isAbsentOrNull(name) ? QString() : Json::textOf(name);
}

QWidget *recipeSpinnerBox(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setMinimumHeight(160);
    auto *column = new QVBoxLayout(box);
    column->addWidget(new ProgressSpinner(32, box), 0, Qt::AlignCenter);
    return box;
}

QLabel *recipeInlineText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"inlineState"_s);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    return label;
}


//! The editor's widgets that live as long as it is open. The form inside
//! the scroll stays; what it holds is built again when a list arrives, and
//! only its lines when a line is added or removed, so the form keeps its
//! place.
struct RecipeEditorParts
{
    WholeFormScrollArea *scroll = nullptr;
    QWidget *form = nullptr;
    QVBoxLayout *column = nullptr; //!< a state line, or the fields
    QVBoxLayout *lines = nullptr;  //!< one row per ingredient line
    QList<Ingredient> ingredients; //!< what each line offers
};

//! The hint of a line's amount: the unit of its ingredient, or "Amount".
QString recipeAmountHint(const QList<Ingredient> &ingredients, std::optional<qint64> ingredientId)
{
    // An empty optional equals no id, so a line without a pick falls through to "Amount", as does
    // an ingredient whose unit is empty. With the unit "kg" the hint is "kg".
    for (const Ingredient &i : ingredients) {
        if (ingredientId == i.id && !i.unit.isEmpty())
            return i.unit;
    }
    return u"Amount"_s;
}

void buildRecipeLines(std::shared_ptr<RecipeEditorState> state, std::shared_ptr<RecipeEditorParts> parts)
{
    InventoryWidgets::clearColumn(parts->lines);
    for (int index = 0; index < state->lines.size(); ++index) {
        const InventoryFormats::RecipeDraftLine &line = state->lines.at(index);
        auto *row = new QWidget(parts->form);
        row->setObjectName(u"lineRow"_s);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        FieldComboBox *ingredient = InventoryWidgets::comboField(u"lineIngredient"_s, row);
        for (const Ingredient &i : std::as_const(parts->ingredients))
            ingredient->addItem(i.name + u" ("_s + i.unit + u')', i.id);
        // A combo box selects its first entry by itself when it is filled; -1 undoes that, so a
        // line without an ingredient, or with one the list lacks, does not look picked.
        ingredient->setCurrentIndex(line.ingredientId ? ingredient->findData(*line.ingredientId) : -1);
        FilledField *amount = InventoryWidgets::textField(u"lineAmount"_s, line.amount, row);
        // Only a number goes in as it is typed (blanks around it allowed).
        static const QRegularExpression decimal(u"\\s*\\d*(\\.\\d*)?\\s*"_s);
        // Each part of the pattern is optional: "1.5", ".5", "2." and an empty field go in, "-1"
        // and "1,5" do not. As a field may thus be blank, validRecipeLines decides at saving which
        // lines are sent.
        amount->edit()->setValidator(new QRegularExpressionValidator(decimal, amount->edit()));
        amount->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        amount->edit()->setPlaceholderText(recipeAmountHint(parts->ingredients, line.ingredientId));
        amount->setMaximumWidth(120);
        auto *remove = InventoryWidgets::iconButton(RecipeGlyph::remove, StatusTone::Danger, u"Remove"_s, u"removeLineButton"_s, row);
        // A lone row cannot be removed. Adding a second line rebuilds the rows, which switches the
        // button on again.
        remove->setEnabled(state->lines.size() != 1);
        layout->addWidget(ingredient, 1);
        layout->addWidget(amount);
        layout->addWidget(remove);
        parts->lines->addWidget(row);
        // Shown now rather than a turn later, so the form makes room for it at once.
        row->show();
        // A pick changes only its own line's hint: nothing is built again.
        QObject::connect(ingredient, &QComboBox::activated, row, [state, parts, index, ingredient, amount](int chosen) {
            // activated comes from the user's choice, not from setCurrentIndex above, so filling a
            // row does not write to the state.
            state->lines[index].ingredientId = ingredient->itemData(chosen).toLongLong();
            amount->edit()->setPlaceholderText(recipeAmountHint(parts->ingredients, state->lines.at(index).ingredientId));
        });
        QObject::connect(amount->edit(), &QLineEdit::textChanged, row, [state, index](const QString &text) { state->lines[index].amount = text; });
        QObject::connect(remove, &QToolButton::clicked, row, [state, parts, index] {
            // The later lines move down by one, so the rows are built again with their new
            // indexes. This button goes with them, but not before its handler has returned, since
            // clearColumn deletes widgets later.
            state->lines.removeAt(index);
            buildRecipeLines(state, parts);
        });
    }
}

//! The middle of the editor, after the menu items, then the ingredients.
void buildRecipeForm(ProviderContainer &c, std::shared_ptr<RecipeEditorState> state, std::shared_ptr<RecipeEditorParts> parts)
{
    // Throws away whatever the form held, state line or fields, and builds it from the two lists
    // and the state. This can happen while the user is typing; what was entered comes back from
    // the state.
    InventoryWidgets::clearColumn(parts->column);
    // clearColumn has just deleted this layout as a nested one; the early returns below would
    // otherwise leave the pointer dangling.
    parts->lines = nullptr;
    QWidget *form = parts->form;
    const AsyncValue<QList<JsonMap>> items = c.read(managedMenuItemsProvider);
    if (!items.hasData()) {
        parts->column->addWidget(items.hasError() ? static_cast<QWidget *>(recipeInlineText(u"Failed to load menu items"_s, form))
                                                  : recipeSpinnerBox(form));
        return;
    }
    const AsyncValue<QList<Ingredient>> ingredients = c.read(ingredientsProvider);
    if (!ingredients.hasData()) {
        parts->column->addWidget(ingredients.hasError() ? static_cast<QWidget *>(recipeInlineText(u"Failed to load ingredients"_s, form))
                                                        : recipeSpinnerBox(form));
        return;
    }
    parts->ingredients = *ingredients.data;
    FieldComboBox *menuItem = InventoryWidgets::comboField(u"menuItemField"_s, form);
    for (const JsonMap &row : *items.data)
        menuItem->addItem(recipeMenuItemName(row), AppParser::toInt(row.value(u"id"_s)));
    menuItem->setCurrentIndex(state->menuItemId ? menuItem->findData(*state->menuItemId) : -1);
    parts->column->addWidget(captioned(u"Menu Item"_s, menuItem, form));
    FilledField *name = InventoryWidgets::textField(u"recipeNameField"_s, state->name, form);
    parts->column->addWidget(captioned(u"Recipe Name"_s, name, form));
    auto *description = new QPlainTextEdit(state->description, form);
    description->setObjectName(u"descriptionField"_s);
    capText(description, FilledField::NotesCap);
    // Three lines of whichever font the application has.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3 + 16);
    parts->column->addWidget(captioned(u"Description"_s, description, form));
    // The fields were filled before these connections, so restoring them does not write back. Each
    // handler has its own widget as context and goes away with it at the next rebuild.
    QObject::connect(name->edit(), &QLineEdit::textChanged, name, [state](const QString &text) { state->name = text; });
    QObject::connect(description, &QPlainTextEdit::textChanged, description, [state, description] { state->description = description->toPlainText(); });
    QObject::connect(menuItem, &QComboBox::activated, menuItem, [state, menuItem, name](int index) {
        // Setting the name below also updates state->name, through the textChanged handler above.
        // Picking "Pancakes" with a blank name gives "Pancakes Recipe"; picking "Waffles"
        // afterwards leaves it, because the name is no longer blank.
        state->menuItemId = menuItem->itemData(index).toLongLong();
        // Only a new recipe is named after its dish, and never over a typed name.
        if (!state->recipe && !state->createdId && state->name.trimmed().isEmpty())
            name->setText(menuItem->itemText(index) + u" Recipe"_s);
    });
    auto *linesHead = new QHBoxLayout;
    auto *heading = new QLabel(u"Ingredients"_s, form);
    heading->setFont(AppTheme::font(14, QFont::Bold));
    linesHead->addWidget(heading, 1);
    auto *addLine = new ToneButton(u"Add Ingredient"_s, StatusTone::Accent, ToneButton::Look::Outlined, form);
    addLine->setObjectName(u"addLineButton"_s);
    addLine->setGlyph(RecipeGlyph::add);
    linesHead->addWidget(addLine);
    parts->column->addLayout(linesHead);
    parts->lines = new QVBoxLayout;
    parts->lines->setSpacing(12);
    parts->column->addLayout(parts->lines);
    QObject::connect(addLine, &QPushButton::clicked, addLine, [state, parts] {
        state->lines.append(InventoryFormats::RecipeDraftLine{});
        buildRecipeLines(state, parts);
        // The new line comes into sight, however long the list grew.
        if (QLayoutItem *last = parts->lines->itemAt(parts->lines->count() - 1))
            parts->scroll->reveal(last->widget());
    });
    buildRecipeLines(state, parts);
}
} // namespace

RecipesView::RecipesView(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
    setObjectName(u"recipesView"_s);
    barLayout()->addWidget(InventoryWidgets::header(u"Recipes"_s, u"Map menu items to ingredient usage for stock tracking."_s, {}, this));
    addToBarEnd(setRefresh([this] { m_c.invalidate(recipesProvider); }));
    ToneButton *add = setAddButton(u"New Recipe"_s, [this] { runLogged(u"Recipe Editor"_s, openRecipeEditor()); });
    add->setObjectName(u"newRecipeButton"_s);
    // Must come before the watch and the first render, as render fills this column.
    m_rows = InventoryWidgets::scrollingColumn(this);
    m_c.watch(recipesProvider, this, [this](const AsyncValue<QList<Recipe>> &) { render(); });
    // The provider may already hold recipes, so the page draws its present value without waiting
    // for a change.
    render();
}

QString RecipesView::lineChip(const RecipeIngredientLink &line)
{
    return line.name + u": "_s + InventoryFormats::quantity(line.amount) + u' ' + line.unit;
}

void RecipesView::render()
{
    const AsyncValue<QList<Recipe>> value = m_c.read(recipesProvider);
    const ListState state = listStateOf(value, false);
    showList(state, u"Failed to load recipes"_s);
    // Outside the data state the rows are left as they are; only data replaces them.
    if (state != ListState::Data)
        return;
    const QList<Recipe> recipes = value.data.value_or(QList<Recipe>{});
    InventoryWidgets::clearColumn(m_rows);
    auto *total = new StatTile(u"Total Recipes"_s, QString::number(recipes.size()), RecipeGlyph::recipe, QColor::fromRgba(ThemeColors::indigo));
    total->setObjectName(u"totalRecipesTile"_s);
    auto *assigned = new StatTile(u"Assigned to Menu"_s, QString::number(InventoryFormats::assignedCount(recipes)), RecipeGlyph::menu,
                                  QColor::fromRgba(ThemeColors::green));
    assigned->setObjectName(u"assignedTile"_s);
    auto *links = new StatTile(u"Ingredient Links"_s, QString::number(InventoryFormats::linkCount(recipes)), RecipeGlyph::link,
                               QColor::fromRgba(ThemeColors::amber));
    links->setObjectName(u"linksTile"_s);
    // No parent is given here or for the cards: adding a widget to the column puts it under the
    // widget the column lays out.
    m_rows->addWidget(InventoryWidgets::tileRow({total, assigned, links}, nullptr));
    if (recipes.isEmpty()) {
        m_rows->addWidget(InventoryWidgets::emptyCard(RecipeGlyph::recipe, u"No recipes created yet"_s,
                                                      u"Create recipes to connect menu items with their ingredient usage."_s, u"emptyState"_s, nullptr));
    }
    for (const Recipe &recipe : recipes)
        m_rows->addWidget(recipeCard(recipe));
    // Keeps a short list at the top. clearColumn takes the stretch out together with the rows, so
    // repeated renders do not pile them up.
    m_rows->addStretch(1);
}

QWidget *RecipesView::recipeCard(const Recipe &recipe)
{
    auto *card = new CardFrame(nullptr, 14);
    card->setObjectName(u"recipeCard"_s);
    card->setProperty("recipeId", recipe.id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 8, 12);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new GlyphLabel(RecipeGlyph::recipe, 22, StatusTone::Accent, card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(recipe.name, card);
    name->setObjectName(u"recipeName"_s);
    name->setWordWrap(true);
    name->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(name);
    auto *item = new ToneChip(recipe.menuItemName.value_or(u"Unassigned menu item"_s), StatusTone::Accent, card);
    item->setObjectName(u"menuItemChip"_s);
    texts->addWidget(item, 0, Qt::AlignLeft);
    if (recipe.description && !recipe.description->trimmed().isEmpty()) {
        auto *description = new QLabel(*recipe.description, card);
        description->setObjectName(u"recipeDescription"_s);
        description->setWordWrap(true);
        AppTheme::setTextRole(description, u"secondary"_s);
        texts->addWidget(description);
    }
    top->addLayout(texts, 1);
    auto *menuButton = InventoryWidgets::iconButton(RecipeGlyph::more, StatusTone::Muted, u"More"_s, u"menuButton"_s, card);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Drawn as the theme's icon button: the glyph alone, no drop-down arrow.
    menuButton->setProperty("iconButton", true);
    // setMenu does not take ownership, so the menu is made with the button as its parent and goes
    // with the card.
    auto *menu = new ActionMenu(menuButton);
    declareFrame(menu, FrameId("recipes.menu"));
    QAction *edit = menu->addAction(u"Edit"_s);
    QAction *remove = menu->addDangerAction(u"Delete"_s);
    menuButton->setMenu(menu);
    top->addWidget(menuButton, 0, Qt::AlignTop);
    column->addLayout(top);
    auto *heading = new QLabel(u"Ingredients (%1)"_s.arg(recipe.ingredients.size()), card);
    heading->setObjectName(u"ingredientsHeading"_s);
    heading->setFont(AppTheme::font(13, QFont::DemiBold));
    column->addWidget(heading);
    if (recipe.ingredients.isEmpty()) {
        auto *none = new QLabel(u"No ingredients linked yet."_s, card);
        none->setObjectName(u"noLines"_s);
        AppTheme::setTextRole(none, u"secondary"_s);
        column->addWidget(none);
    } else {
        auto *chips = new QWidget(card);
        auto *flow = new FlowLayout(chips, 6, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const RecipeIngredientLink &line : recipe.ingredients) {
            auto *chip = new ToneChip(lineChip(line), StatusTone::Muted, chips);
            chip->setObjectName(u"lineChip"_s);
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    // The recipe is captured by value: the list it came from can be replaced before the menu entry
    // is chosen.
    connect(edit, &QAction::triggered, this, [this, recipe] { runLogged(u"Recipe Editor"_s, openRecipeEditor(recipe)); });
    connect(remove, &QAction::triggered, this, [this, recipe] { runLogged(u"Delete Recipe"_s, confirmDelete(recipe)); });
    return card;
}

QCoro::Task<> RecipesView::confirmDelete(Recipe recipe)
{
    // Taken before the first co_await: the view may be destroyed while the question is open, and
    // m_c cannot be read through it after that. The container itself must outlive this coroutine.
    ProviderContainer &c = m_c;
    auto service = c.read(inventoryServiceProvider);
    const qint64 id = recipe.id;
    auto deleting = InventoryWidgets::confirmAndDelete(this, u"Delete Recipe"_s, u"Remove \""_s + recipe.name + u"\"?"_s, RecipeGlyph::remove,
                                                       [service, id] { return service->deleteRecipe(id); }, FrameId("recipes.delete"));
    // False for a declined question and a failed delete alike; the list then stays as it is.
    if (co_await deleting)
        c.invalidate(recipesProvider);
}

QCoro::Task<> RecipesView::openRecipeEditor(std::optional<Recipe> recipe)
{
    QPointer<RecipesView> self = this;
    ProviderContainer &c = m_c;
    auto state = std::make_shared<RecipeEditorState>();
    // Set only in edit mode; it makes saveRecipeSteps update rather than create.
    state->recipe = recipe;
    if (recipe) {
        state->menuItemId = recipe->menuItemId;
        state->name = recipe->name;
        state->description = recipe->description.value_or(QString());
        for (const RecipeIngredientLink &line : recipe->ingredients)
            state->lines.append(InventoryFormats::RecipeDraftLine{line.id, InventoryFormats::quantity(line.amount)});
    } else {
        // A new recipe starts with one blank line to fill in; an edited one without ingredients
        // starts with none.
        state->lines.append(InventoryFormats::RecipeDraftLine{});
    }
    // Fixed at opening: a recipe created by a press that then failed still counts as new in the
    // closing message.
    const bool creating = !recipe.has_value();

    auto *body = new QWidget;
    body->setObjectName(u"recipeEditor"_s);
    body->setMaximumHeight(760);
    const QString titleText = creating ? u"New Recipe"_s : u"Edit Recipe"_s;
    const InventoryWidgets::DialogFrame frame =
        InventoryWidgets::dialogFrame(body, titleText, creating ? u"Create Recipe"_s : u"Update Recipe"_s);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(24, 16, 16, 0);
    auto *title = InventoryWidgets::dialogTitle(titleText, body);
    head->addWidget(title, 1);
    auto *close = InventoryWidgets::iconButton(RecipeGlyph::close, StatusTone::Muted, u"Close"_s, u"closeButton"_s, body);
    head->addWidget(close);
    // Goes above the scroll, so the title and the close button stay in sight while the fields
    // move.
    frame.outer->insertLayout(0, head);
    ToneButton *cancel = frame.cancel;
    ToneButton *save = frame.save;

    auto parts = std::make_shared<RecipeEditorParts>();
    parts->scroll = frame.scroll;
    parts->form = frame.form;
    parts->column = frame.column;
    // The form needs both lists, so each watch rebuilds it. The form, column and scroll were put
    // into parts first because the callback draws into them.
    c.watch(managedMenuItemsProvider, body, [&c, state, parts](const AsyncValue<QList<JsonMap>> &) { buildRecipeForm(c, state, parts); });
    c.watch(ingredientsProvider, body, [&c, state, parts](const AsyncValue<QList<Ingredient>> &) { buildRecipeForm(c, state, parts); });

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 620);
    declareFrame(form->frame(), creating ? FrameId("recipes.new") : FrameId("recipes.edit"));
    form->setButtons(save, cancel);
    form->addDismissButton(close);
    // The dialog may close while a save is still running; these guards then read null when the
    // failure handler touches them.
    QPointer<QLabel> titleLabel = title;
    QPointer<QPushButton> saveButton = save;
    QPointer<QWidget> editor = body;
    auto check = [&c, self, state]() {
        const QList<JsonMap> lines = InventoryFormats::validRecipeLines(state->lines);
        // The menu item and name are checked before the lines, so a press with several gaps shows
        // one message, not two.
        if (!state->menuItemId || state->name.trimmed().isEmpty()) {
            PageMessages::plain(self, u"Select a menu item and enter a name."_s);
            return EditorCheck::refuse(QString());
        }
        if (lines.isEmpty()) {
            PageMessages::plain(self, u"Add at least one ingredient."_s);
            return EditorCheck::refuse(QString());
        }
        // Blanks around the texts are cut before saveRecipeSteps compares the body with the last
        // saved one, so "Soup " after "Soup" does not cause an update.
        JsonMap payload;
        payload.insert(u"menu_item_id"_s, *state->menuItemId);
        payload.insert(u"name"_s, state->name.trimmed());
        payload.insert(u"description"_s, state->description.trimmed());
        // Body and lines are copied as they stand at this press, so later typing cannot change
        // what is sent. The state is shared instead, because createdId and savedBody must last
        // until the next press.
        return EditorCheck::saveWith([&c, state, payload, lines]() { return saveRecipeSteps(c, state, payload, lines); });
    };
    // With createdId set, the create went through and a later step failed, so the dialog changes
    // over to editing. If the create itself failed, it stays a new recipe and just the message
    // shows.
    const auto failed = [self, state, titleLabel, saveButton, editor](std::exception_ptr failure) {
        // A recipe already created stays: the editor now edits it.
        if (state->createdId) {
            if (titleLabel)
                titleLabel->setText(u"Edit Recipe"_s);
            if (editor)
                editor->window()->setWindowTitle(u"Edit Recipe"_s);
            // After the form has put its button back from saving.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [saveButton] {
                    // The queued call belongs to the application, not to the dialog, so the button
                    // may be gone by the time it runs.
                    if (saveButton)
                        saveButton->setText(u"Update Recipe"_s);
                },
                Qt::QueuedConnection);
        }
        InventoryWidgets::showFailure(self, failure);
    };
    auto saving = saveWhileOpen(form, check, failed);
    if (!co_await saving)
        co_return;
    PageMessages::plain(self, creating ? u"Recipe created successfully."_s : u"Recipe updated successfully."_s);
}

} // namespace brivanta

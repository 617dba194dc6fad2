/*
 * Shows the category rows as cards and runs the dialogs that add, edit and delete them. The
 * provider drives the display: a change of managedCategoriesProvider calls render(), which builds
 * the cards anew. The dialogs never touch the cards; after a successful write they invalidate the
 * providers, and the new read brings the change to the screen. Both dialog coroutines can outlive
 * the page, so after their wait they work with a container reference and a QPointer instead of
 * members.
 */
#include "features/manager/views/category_management_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/storage/row_deletion.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/pos/providers/menu_service.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/action_menu.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace CategoryManagementGlyph {
// These code points lie in Unicode's private use area, so they show as pictures only in an icon
// font, such as the one buildCard() sets on its menu button.
constexpr QChar category{0xE574};
constexpr QChar more{0xE5D4};
constexpr QChar edit{0xE3C9};
constexpr QChar add{0xE145};
constexpr QChar warning{0xE002};
} // namespace CategoryManagementGlyph

int columnsFor(double width)
{
    return Responsive::gridColumns(width, 4, 2, 4, 4);
}

} // namespace

CategoryManagementView::CategoryManagementView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"categoryManagementView"_s);
    setUpList(columnsFor, 0, skeletonGrid(columnsFor, 0, 6, {44, 18, 12}),
              emptyState(CategoryManagementGlyph::category, u"No Categories Yet"_s, u"Create categories to organize your menu items\nand make ordering easier."_s, u"emptyState"_s),
              u"Add Category"_s, [this] { runLogged(u"Category Dialog"_s, showCategoryDialog()); }, [this] { invalidateLists(); });
    // The value handed to the callback is ignored, because render() reads the provider itself and
    // so draws from its current state.
    m_c.watch(managedCategoriesProvider, this, [this](const AsyncValue<QList<JsonMap>> &) { render(); });
}

// Drops the managed list together with the two lists that depend on it. A list added here has to
// be added to showCategoryDialog() and deleteCategory() too: they repeat these calls because the
// page may be gone when they get that far.
void CategoryManagementView::invalidateLists()
{
    m_c.invalidate(managedCategoriesProvider);
    m_c.invalidate(categoriesProvider);
    m_c.invalidate(allMenuItemsProvider);
}

void CategoryManagementView::render()
{
    const AsyncValue<QList<JsonMap>> value = m_c.read(managedCategoriesProvider);
    // Without data, while loading or after a failure, the rows count as empty; listStateOf() gets
    // the whole value as well, so it can tell these cases from a list that is really empty.
    const QList<JsonMap> rows = value.data.value_or(QList<JsonMap>{});
    const ListState state = listStateOf(value, rows.isEmpty());
    QList<QWidget *> built;
    // Cards are built for the data state alone. They have no parent until showList() gets them, so
    // building them in another state would leave widgets that nobody shows.
    if (state == ListState::Data) {
        for (const JsonMap &row : rows)
            built.append(buildCard(row));
    }
    showList(state, u"Error: "_s + value.error, built);
}

// Builds one card from a copy of its row. The card is not updated later: a changed row reaches the
// screen through a new card from render().
QWidget *CategoryManagementView::buildCard(const JsonMap &row)
{
    auto *card = new ClickableCard;
    card->setObjectName(u"categoryCard"_s);
    card->setProperty("rowId", CatalogueRows::id(row));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 10, 16);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *badge = new RoundBadge(CategoryManagementGlyph::category, StatusTone::Accent, 44, card);
    badge->setCornerRadius(12);
    top->addWidget(badge);
    top->addStretch(1);
    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(u"cardMenu"_s);
    menuButton->setProperty("iconButton", true);
    menuButton->setAutoRaise(true);
    menuButton->setFont(AppTheme::iconFont(20));
    menuButton->setText(QString(CategoryManagementGlyph::more));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The menu belongs to its button and the button to the card, so the menu and its actions go
    // when the card is deleted.
    auto *menu = new ActionMenu(menuButton);
    declareFrame(menu, FrameId("categories.menu"));
    QAction *edit = menu->addAction(u"Edit"_s);
    edit->setData(u"edit"_s);
    menu->addSeparator();
    QAction *remove = menu->addDangerAction(u"Delete"_s);
    remove->setData(u"delete"_s);
    menuButton->setMenu(menu);
    top->addWidget(menuButton, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *name = new ElidedLabel(CatalogueRows::text(row, u"name"_s), card);
    name->setObjectName(u"categoryName"_s);
    name->setFont(AppTheme::font(16, QFont::Bold));
    name->setLineLimit(2);
    column->addWidget(name);
    auto *slug = new ElidedLabel(u"/"_s + CatalogueRows::text(row, u"slug"_s), card);
    slug->setObjectName(u"categorySlug"_s);
    AppTheme::setTextRole(slug, u"caption"_s);
    column->addWidget(slug);
    column->addStretch(1);

    // The delete needs the id alone, while the edit handlers capture the whole row, because the
    // dialog fills its fields from it without reading the provider again.
    const qint64 id = CatalogueRows::id(row);
    connect(card, &ClickableCard::clicked, this, [this, row] { runLogged(u"Category Dialog"_s, showCategoryDialog(row)); });
    connect(edit, &QAction::triggered, this, [this, row] { runLogged(u"Category Dialog"_s, showCategoryDialog(row)); });
    connect(remove, &QAction::triggered, this, [this, id] { runLogged(u"Delete Category"_s, deleteCategory(id)); });
    return card;
}

// Adds a category when no row is given and edits the given one otherwise. The row is taken by
// value, so it lives in the coroutine's frame and not in the card that opened the dialog, which a
// reload may replace meanwhile.
QCoro::Task<> CategoryManagementView::showCategoryDialog(std::optional<JsonMap> existing)
{
    // The page can be destroyed while the dialog is awaited. The pointer turns null then, and the
    // container reference, taken now, spares the code after the wait from reaching for m_c through
    // a dead page.
    QPointer<CategoryManagementView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();

    auto *body = new QWidget;
    body->setObjectName(u"categoryEditor"_s);
    body->setWindowTitle(editing ? u"Edit Category"_s : u"Add New Category"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(new RoundBadge(editing ? CategoryManagementGlyph::edit : CategoryManagementGlyph::add, StatusTone::Accent, 56, body), 0, Qt::AlignHCenter);
    QLabel *title = EditorForm::title(body->windowTitle(), body);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *nameField = new FilledField(u"e.g., Starters, Main Course"_s, body, CategoryManagementGlyph::category);
    nameField->edit()->setObjectName(u"categoryNameField"_s);
    auto *slugField = new FilledField(u"e.g., starters"_s, body);
    slugField->edit()->setObjectName(u"categorySlugField"_s);
    if (existing) {
        nameField->setText(CatalogueRows::text(*existing, u"name"_s));
        slugField->setText(CatalogueRows::text(*existing, u"slug"_s));
    } else {
        // The follower makes itself a child of the name field, so nothing has to delete it. It is
        // left out for an edit, where a new name must not change a slug already in use.
        new SlugFollower(nameField->edit(), slugField->edit());
    }
    column->addWidget(captioned(u"Category Name *"_s, nameField, body));
    column->addWidget(captioned(u"URL Slug *"_s, slugField, body));
    auto *buttons = new QHBoxLayout;
    const auto [cancel, save] = EditorForm::buttons(editing ? u"Save Changes"_s : u"Create"_s, body);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 1);
    column->addLayout(buttons);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 480);
    declareFrame(form->frame(), editing ? FrameId("categories.edit") : FrameId("categories.add"));
    form->setButtons(save, cancel);
    // The id alone decides between update and create when the save runs: none creates, a value
    // updates that category.
    const std::optional<qint64> id = existing ? std::optional<qint64>(CatalogueRows::id(*existing)) : std::nullopt;
    // The fields are captured as plain pointers, as they belong to the dialog's body; the check
    // must therefore run only while the form is open. It reads them anew on each run, so a second
    // try after a failed save sends the corrected text.
    auto check = [&c, nameField, slugField, id]() {
        const QString name = nameField->text().trimmed();
        // A name of blanks alone is empty after trimming, and then the dialog closes without a
        // write.
        if (name.isEmpty())
            return EditorCheck::close();
        JsonMap payload;
        payload.insert(u"name"_s, name);
        payload.insert(u"slug"_s, slugField->text().trimmed());
        auto service = c.read(managedCategoriesServiceProvider);
        return EditorCheck::saveWith([service, payload, id]() { return id ? service->updateCategory(*id, payload) : service->createCategory(payload); });
    };
    auto saving = saveFromEditor(self.data(), form, check, u"Error saving category: "_s);
    const bool saved = co_await saving;
    // Nothing was written, so the lists are still right and no success message is due.
    if (!saved)
        co_return;
    // Called on the local reference and not through invalidateLists(), which would need the page
    // to be alive.
    c.invalidate(managedCategoriesProvider);
    c.invalidate(categoriesProvider);
    c.invalidate(allMenuItemsProvider);
    PageMessages::saved(self, editing ? u"Category updated successfully!"_s : u"Category created successfully!"_s);
}

// Leaves the question and the failure message to confirmAndDelete() and does only what follows a
// success: reloading the lists and telling what became of the row.
QCoro::Task<> CategoryManagementView::deleteCategory(qint64 id)
{
    QPointer<CategoryManagementView> self = this;
    ProviderContainer &c = m_c;
    ConfirmRequest request{u"Delete Category?"_s, u"Are you sure you want to delete this category? This will affect all associated menu items."_s,
                           u"Delete"_s, u"Cancel"_s, true};
    // Read before the question is asked, so the delete does not depend on the page still being
    // there when the answer comes.
    auto service = c.read(managedCategoriesServiceProvider);
    request.frameId = FrameId("categories.delete");
    auto deleting = confirmAndDelete(this, request, CategoryManagementGlyph::warning, [service, id] { return service->deleteCategory(id); }, u"Error deleting category: "_s);
    const std::optional<RowDeletion> outcome = co_await deleting;
    // None stands for both a declined question and a failed delete; the failure has already been
    // reported, so both end here.
    if (!outcome)
        co_return;
    c.invalidate(managedCategoriesProvider);
    c.invalidate(categoriesProvider);
    c.invalidate(allMenuItemsProvider);
    PageMessages::deleted(self, deletedMessage(*outcome, u"Category deleted"_s, u"Category"_s));
}

} // namespace brivanta

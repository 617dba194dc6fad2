/*
 * Shows the menu items as cards with a search and category chips, and runs the sheet and the
 * dialog that change them. The constructor watches the items, the categories and the chosen
 * filter; those changes, a new search text and a switch between mobile and wide all end in
 * render(), which picks the matching rows and hands the list a function that builds their cards.
 * Saving and deleting never touch the cards directly: they invalidate the item providers, and the
 * new list arrives through the same watch. Permission decides which buttons show and is asked
 * again before a dialog opens.
 */
#include "features/manager/views/menu_item_management_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/storage/row_deletion.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/tone_widgets.h"
#include "features/auth/models/user.h"
#include "features/auth/providers/auth_providers.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/views/catalogue_chips.h"
#include "features/manager/views/menu_item_editor.h"
#include "features/manager/views/menu_item_image.h"
#include "features/pos/providers/menu_service.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/elided_label.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace MenuItemManagementGlyph {
constexpr QChar menu{0xEA19};
constexpr QChar search{0xE8B6};
constexpr QChar edit{0xE3C9};
constexpr QChar remove{0xE872};
} // namespace MenuItemManagementGlyph

//! The category chosen last; outlives the page, the branch and the session.
const StateProvider<std::optional<qint64>> selectedCategoryFilterProvider{"selectedCategoryFilterProvider",
                                                                          [](Ref &) { return std::optional<qint64>(); }};

//! The lines a dish name may wrap onto on its card before it is cut.
constexpr int menuNameLines = 2;

// The single column belongs to the wide card of buildItemCard(), the others to
// buildGridItemCard(). The list and its loading skeleton both get this function, so they agree on
// the columns.
int menuColumnsFor(double width)
{
    return Responsive::isMobile(width) ? 1 : Responsive::gridColumns(width, 4, 2, 3);
}

QString priceText(const JsonMap &row)
{
    return formatRupees(AppParser::toDouble(row.value(u"price"_s)));
}

//! The names of the categories by id, looked up once per render rather than
//! by scanning the category list for every card.
QHash<qint64, QString> categoryNamesById(const QList<JsonMap> &categories)
{
    // If two categories share an id, the later name replaces the earlier one.
    QHash<qint64, QString> names;
    names.reserve(categories.size());
    for (const JsonMap &known : categories)
        names.insert(CatalogueRows::id(known), CatalogueRows::text(known, u"name"_s));
    return names;
}

// Tries the name inside the row's category object first, then its category_id in the given names,
// then a fixed text. A row with only category_id 7 reads "Drinks" if 7 is known by that name, and
// "Uncategorized" if it is not, as happens until the categories have loaded.
QString categoryLabel(const JsonMap &row, const QHash<qint64, QString> &categoryNames)
{
    const JsonValue category = row.value(u"category"_s);
    if (category.isMap()) {
        const JsonValue name = category.toMap().value(u"name"_s);
        if (name.isString())
            return name.toString();
    }
    // The POS stores this list in its own form, without the category object:
    // read back offline, a row names its category through the category list.
    const JsonValue categoryId = row.value(u"category_id"_s);
    if (categoryId.isInteger() || categoryId.isDouble()) {
        const auto known = categoryNames.constFind(AppParser::toInt(categoryId));
        if (known != categoryNames.cend())
            return *known;
    }
    return u"Uncategorized"_s;
}

ToneChip *badge(const QString &text, StatusTone tone, QWidget *parent)
{
    auto *chip = new ToneChip(text, tone, parent);
    chip->setObjectName(u"itemBadge"_s);
    chip->setFont(AppTheme::font(10, QFont::Black));
    return chip;
}

//! The bottom row of a grid card: the price and the edit and delete buttons
//! keep their room; the badges between them show while they fit, the last
//! ones giving way first, so a narrow card never squeezes its buttons.
class MenuCardFooter : public QWidget
{
public:
    // The price, badges and actions arrive as children of the card; adding them to this layout
    // moves them under the footer. The actions are null when the user may not manage items.
    MenuCardFooter(QWidget *price, const QList<ToneChip *> &badges, QWidget *actions, QWidget *parent)
        : QWidget(parent)
        , m_price(price)
        , m_badges(badges)
        , m_actions(actions)
    {
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(12, 0, 6, 0);
        m_row->setSpacing(4);
        m_row->addWidget(price);
        for (ToneChip *chip : badges)
            m_row->addWidget(chip);
        m_row->addStretch(1);
        if (actions)
            m_row->addWidget(actions);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QMargins margins = m_row->contentsMargins();
        // Starts with what must stay visible. With margins of 18, a price of 50 and actions of 74
        // plus a gap of 4, 146 is used before the first badge.
        int used = margins.left() + margins.right() + m_price->sizeHint().width();
        if (m_actions)
            used += m_row->spacing() + m_actions->sizeHint().width();
        bool fits = true;
        // Hidden badges still count, so once one does not fit, none after it shows. From 146 in a
        // width of 220, a badge of 40 gives 190 and shows; the next of 36 gives 230 and is hidden,
        // and so is a third, however small.
        for (ToneChip *chip : std::as_const(m_badges)) {
            used += m_row->spacing() + chip->sizeHint().width();
            fits = fits && used <= width();
            chip->setVisible(fits);
        }
    }

private:
    QHBoxLayout *m_row = nullptr;
    QWidget *m_price;
    QList<ToneChip *> m_badges;
    QWidget *m_actions;
};

//! The status labels of a card, in their order.
QList<ToneChip *> badges(const JsonMap &row, bool grid, QWidget *parent)
{
    // The order is also a ranking: in the grid footer the last badge is hidden first, so the
    // preparation time goes before the add-on label. The grid leaves out "Unavailable" because its
    // card shows that over the photo.
    QList<ToneChip *> out;
    if (!grid && !CatalogueRows::flag(row.value(u"is_available"_s)))
        out.append(badge(u"Unavailable"_s, StatusTone::Danger, parent));
    if (CatalogueRows::flag(row.value(u"is_addon"_s)))
        out.append(badge(u"Add-on"_s, StatusTone::Info, parent));
    if (CatalogueRows::flag(row.value(u"has_variations"_s)))
        out.append(badge(grid ? u"Var"_s : u"Variations"_s, StatusTone::Accent, parent));
    // Only a missing or null time is left out; a stored zero still gets its badge.
    const JsonValue prep = row.value(u"prep_time_minutes"_s);
    if (!Json::isAbsentOrNull(prep))
        out.append(badge(Json::textOf(prep) + u"m"_s, StatusTone::Warning, parent));
    return out;
}

} // namespace

MenuItemManagementView::MenuItemManagementView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"menuItemManagementView"_s);
    // The text is kept as typed; render() lowers its case when it compares.
    m_search = addSearchBox(u"Search menu items..."_s, u"menuItemSearch"_s, [this](const QString &text) {
        m_searchText = text;
        render(ListReach::FromTop);
    });
    m_chipHolder = new QWidget(this);
    m_chipHolder->setObjectName(u"categoryChips"_s);
    auto *holderLayout = new QVBoxLayout(m_chipHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    barLayout()->addWidget(m_chipHolder);
    // The list and the chip holder are set up before the watches below, whose callbacks draw into
    // them. The 0.78 is the card proportion of list and skeleton and has to match the one in
    // render().
    setUpList(menuColumnsFor, 0.78, skeletonGrid(menuColumnsFor, 0.78, 6, {90, 16, 12}),
              emptyState(MenuItemManagementGlyph::menu, u"No Menu Items Found"_s, u"Try adjusting your search or add a new item."_s, u"emptyState"_s), u"Add Item"_s,
              [this] { runLogged(u"Menu Item Dialog"_s, showMenuItemDialog()); }, [this] { m_c.invalidate(managedMenuItemsProvider); });
    // A list read again (after a save, a refresh) keeps the cards the user
    // had reached and the scroll; a new filter starts at the top.
    m_c.watch(managedMenuItemsProvider, this, [this](const AsyncValue<QList<JsonMap>> &) { render(ListReach::Kept); });
    // The categories feed both the chips and the category labels on the cards, so both are drawn
    // again.
    m_c.watch(managedCategoriesProvider, this, [this](const AsyncValue<QList<JsonMap>> &) {
        renderChips();
        render(ListReach::Kept);
    });
    // This is where a click on a chip takes effect: the click itself only sets the provider.
    m_c.watch(selectedCategoryFilterProvider, this, [this](const std::optional<qint64> &) {
        renderChips();
        render(ListReach::FromTop);
    });
}

// A null pointer passes through the cast as null, so callers have to check the result.
MenuItemEditor *MenuItemManagementView::editor() const
{
    return qobject_cast<MenuItemEditor *>(m_editor.data());
}

// Reads the session at each call instead of keeping the answer, so a user who has signed out is
// refused at the next check.
bool MenuItemManagementView::canManageMenuItems() const
{
    const std::optional<User> user = m_c.read(authStateProvider);
    return user && CatalogueAccess::allows(*user, CatalogueAccess::Area::MenuItems);
}

// isHidden() tells whether the holder itself was hidden by renderChips(), not whether the page is
// on screen, so the chips are also found on a page that is not shown yet.
QList<ToneButton *> MenuItemManagementView::chips() const
{
    return m_chipHolder->isHidden() ? QList<ToneButton *>() : m_chipHolder->findChildren<ToneButton *>(u"filterChip"_s);
}

// Builds the whole row anew, since the names, their number and the selected chip can all have
// changed.
void MenuItemManagementView::renderChips()
{
    for (QObject *old : m_chipHolder->children()) {
        if (old->isWidgetType())
            delete old;
    }
    const AsyncValue<QList<JsonMap>> value = m_c.read(managedCategoriesProvider);
    const QList<JsonMap> categories = value.data.value_or(QList<JsonMap>{});
    // While the categories load, after a failed read, or with none, no row.
    const bool shown = !value.showsLoading() && !value.hasError() && !categories.isEmpty();
    m_chipHolder->setVisible(shown);
    if (!shown)
        return;
    QList<ChipSpec> specs{{u"All"_s, StatusTone::Accent}};
    // Runs in step with the chip specs: with categories 7 and 9 it holds 0, 7, 9, and a click on
    // chip 2 sets the filter to 9. The 0 only fills the place of "All", which is told by its index
    // and clears the filter.
    QList<qint64> ids{0};
    for (const JsonMap &category : categories) {
        specs.append({CatalogueRows::text(category, u"name"_s), StatusTone::Accent});
        ids.append(CatalogueRows::id(category));
    }
    const std::optional<qint64> filter = m_c.read(selectedCategoryFilterProvider);
    // The cast holds because the constructor gave the holder a QVBoxLayout.
    const QList<ToneButton *> made = addChipRow(static_cast<QBoxLayout *>(m_chipHolder->layout()), m_chipHolder, specs, [this, ids](int index) {
        m_c.set(selectedCategoryFilterProvider, index == 0 ? std::nullopt : std::optional<qint64>(ids.at(index)));
    });
    // An unset filter equals no id, so then "All" alone is marked.
    for (int i = 0; i < made.size(); ++i)
        setChipSelected(made.at(i), i == 0 ? !filter : filter == ids.at(i));
}

void MenuItemManagementView::resizeEvent(QResizeEvent *event)
{
    CardPage::resizeEvent(event);
    const bool mobile = Responsive::isMobile(this);
    // Only crossing the mobile limit changes the kind of card; other resizes leave the built cards
    // alone.
    if (mobile != m_mobile) {
        m_mobile = mobile;
        render(ListReach::Kept);
    }
}

// Draws the page from the current state of the providers, the search text and the width, so it can
// be called after any change and in any order. The reach only decides whether the list keeps its
// place or starts at the top.
void MenuItemManagementView::render(ListReach reach)
{
    m_mobile = Responsive::isMobile(this);
    grid()->setAspectRatio(m_mobile ? 0 : 0.78);
    const bool manage = canManageMenuItems();
    if (addButton())
        addButton()->setVisible(manage);
    const std::optional<qint64> filter = m_c.read(selectedCategoryFilterProvider);
    const AsyncValue<QList<JsonMap>> value = m_c.read(managedMenuItemsProvider);
    const QList<JsonMap> rows = value.data.value_or(QList<JsonMap>{});
    // m_rows shares its data with the list indexed last, so an unchanged list is recognised
    // without comparing rows, and typing in the search does not build the keys again. A changed
    // list has data of its own and is indexed anew.
    if (!rows.isSharedWith(m_rows) || rows.size() != m_rowKeys.size())
        indexRows(rows);
    const QString query = m_searchText.toLower();
    // Holds positions in rows, not rows: for Tea, Soup and Teacake the query "tea" gives 0 and 2,
    // and card 1 is then built from row 2.
    QList<int> shown;
    for (int index = 0; index < m_rowKeys.size(); ++index) {
        const RowKeys &keys = m_rowKeys.at(index);
        // An empty query is contained in every name, so without a search only the category filter
        // counts.
        if (!keys.lowerName.contains(query))
            continue;
        if (filter && keys.categoryId != filter)
            continue;
        shown.append(index);
    }
    // Emptiness is judged after filtering, so a search without a match counts as an empty list
    // even when there are items.
    const ListState state = listStateOf(value, shown.isEmpty());
    // What all cards have in common is worked out once here and passed to each of them.
    const CardLook look{manage, m_mobile, categoryNamesById(m_c.read(managedCategoriesProvider).data.value_or(QList<JsonMap>{}))};
    const int count = static_cast<int>(shown.size());
    // The function owns copies of the rows, the positions and the look, so a card built later
    // still matches this render even if the provider has a new list by then.
    showList(state, u"Error: "_s + value.error, count, [this, rows, shown, look](int index) {
        const JsonMap &row = rows.at(shown.at(index));
        return look.mobile ? buildItemCard(row, look) : buildGridItemCard(row, look);
    }, reach);
}

// Prepares the name in lower case and the category id of each row for the filter in render().
// Every row gets an entry, even without a name or category, because position i in m_rowKeys must
// stand for row i.
void MenuItemManagementView::indexRows(const QList<JsonMap> &rows)
{
    // Keeping the list also keeps its data shared, which the check in render() relies on.
    m_rows = rows;
    m_rowKeys.clear();
    m_rowKeys.reserve(rows.size());
    for (const JsonMap &row : rows) {
        RowKeys keys;
        keys.lowerName = CatalogueRows::text(row, u"name"_s).toLower();
        const JsonValue categoryId = row.value(u"category_id"_s);
        // A missing or non-numeric id leaves the key at its default instead of being parsed into a
        // number.
        if (categoryId.isInteger() || categoryId.isDouble())
            keys.categoryId = AppParser::toInt(categoryId);
        m_rowKeys.append(std::move(keys));
    }
}

// Places the buttons one above the other for the mobile card and side by side for the grid footer.
QWidget *MenuItemManagementView::cardActions(const JsonMap &row, QWidget *card, bool column)
{
    auto *box = new QWidget(card);
    box->setObjectName(u"cardActions"_s);
    QBoxLayout *layout = column ? static_cast<QBoxLayout *>(new QVBoxLayout(box)) : static_cast<QBoxLayout *>(new QHBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *edit = glyphButton(MenuItemManagementGlyph::edit, StatusTone::Accent, u"editButton"_s, box, 36, u"Edit"_s);
    auto *remove = glyphButton(MenuItemManagementGlyph::remove, StatusTone::Danger, u"deleteButton"_s, box, 36, u"Delete"_s);
    layout->addWidget(edit);
    layout->addWidget(remove);
    const qint64 id = CatalogueRows::id(row);
    // Editing takes a copy of the whole row, so the sheet opens with the values this card shows;
    // deleting needs only the id.
    connect(edit, &QToolButton::clicked, this, [this, row] { runLogged(u"Menu Item Dialog"_s, showMenuItemDialog(row)); });
    connect(remove, &QToolButton::clicked, this, [this, id] { runLogged(u"Delete Menu Item"_s, deleteMenuItem(id)); });
    return box;
}

// The mobile card: photo on the left, texts in the middle, buttons on the right. It is made
// without a parent, so the list that asks for it has to take it over.
QWidget *MenuItemManagementView::buildItemCard(const JsonMap &row, const CardLook &look)
{
    const bool available = CatalogueRows::flag(row.value(u"is_available"_s));
    auto *card = new ClickableCard;
    card->setObjectName(u"menuItemCard"_s);
    card->setProperty("rowId", CatalogueRows::id(row));
    // Nothing is connected to a click on the card itself; only its buttons act.
    card->setCursor(Qt::ArrowCursor);
    card->setMinimumHeight(100);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(12);
    auto *image = new MenuItemImage(m_c, row.value(u"image_path"_s), available, card, 16);
    image->setFixedWidth(88);
    layout->addWidget(image);
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(0, 10, 0, 10);
    middle->setSpacing(6);
    // The name has the card's width to itself, the price the line under it:
    // beside the name on a phone's card, the price would leave most names cut.
    auto *name = new ElidedLabel(CatalogueRows::text(row, u"name"_s), card);
    name->setObjectName(u"itemName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    name->setMinimumWidth(40);
    name->setLineLimit(menuNameLines);
    middle->addWidget(name);
    auto *price = new ToneLabel(priceText(row), StatusTone::Accent, card);
    price->setObjectName(u"itemPrice"_s);
    price->setFont(AppTheme::font(15, QFont::Bold));
    middle->addWidget(price);
    auto *category = new ToneChip(categoryLabel(row, look.categoryNames), StatusTone::Muted, card);
    category->setObjectName(u"itemCategory"_s);
    middle->addWidget(category, 0, Qt::AlignLeft);
    auto *labels = new QHBoxLayout;
    labels->setSpacing(4);
    // All badges are added here, without the hiding that the grid footer does.
    for (ToneChip *chip : badges(row, false, card))
        labels->addWidget(chip);
    labels->addStretch(1);
    middle->addLayout(labels);
    layout->addLayout(middle, 1);
    // Without the permission both the line and the buttons are left out, and the middle column
    // takes their room.
    if (look.manage) {
        auto *rule = new QFrame(card);
        AppTheme::setSurface(rule, Surface::Divider);
        rule->setFixedWidth(1);
        layout->addWidget(rule);
        QWidget *actions = cardActions(row, card, true);
        actions->setFixedWidth(52);
        layout->addWidget(actions);
    }
    return card;
}

// The card for wider pages: the photo on top with labels over it, then the name and the footer.
QWidget *MenuItemManagementView::buildGridItemCard(const JsonMap &row, const CardLook &look)
{
    const bool available = CatalogueRows::flag(row.value(u"is_available"_s));
    auto *card = new ClickableCard;
    card->setObjectName(u"menuItemCard"_s);
    card->setProperty("rowId", CatalogueRows::id(row));
    card->setCursor(Qt::ArrowCursor);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(6);
    auto *image = new MenuItemImage(m_c, row.value(u"image_path"_s), available, card, 16);
    image->setDimmed(!available);
    // The photo doubles as a container: the chips are its children and so are painted over it,
    // above the dimming too.
    auto *imageLayout = new QVBoxLayout(image);
    imageLayout->setContentsMargins(8, 8, 8, 8);
    auto *category = new ToneChip(categoryLabel(row, look.categoryNames), StatusTone::Muted, image, true);
    category->setObjectName(u"itemCategory"_s);
    imageLayout->addWidget(category, 0, Qt::AlignLeft | Qt::AlignTop);
    if (!available) {
        auto *unavailable = new ToneChip(u"Unavailable"_s, StatusTone::Danger, image, true);
        unavailable->setObjectName(u"itemBadge"_s);
        imageLayout->addWidget(unavailable, 1, Qt::AlignCenter);
    }
    imageLayout->addStretch(1);
    // The photo alone stretches, so it gives up height when the name needs a second line.
    layout->addWidget(image, 1);
    auto *name = new ElidedLabel(CatalogueRows::text(row, u"name"_s), card);
    name->setObjectName(u"itemName"_s);
    name->setFont(AppTheme::font(14, QFont::Bold));
    name->setContentsMargins(12, 0, 12, 0);
    name->setLineLimit(menuNameLines);
    layout->addWidget(name);
    auto *price = new ToneLabel(priceText(row), StatusTone::Accent, card);
    price->setObjectName(u"itemPrice"_s);
    price->setFont(AppTheme::font(14, QFont::Bold));
    layout->addWidget(new MenuCardFooter(price, badges(row, true, card), look.manage ? cardActions(row, card, false) : nullptr, card));
    return card;
}

// The row is taken by value because the coroutine waits while the sheet is open, and the card
// whose button started it may be rebuilt meanwhile.
QCoro::Task<> MenuItemManagementView::showMenuItemDialog(std::optional<JsonMap> existing)
{
    // The page can be destroyed during the wait. After it, only self, which then turns null, and
    // the container reference are used, not members.
    QPointer<MenuItemManagementView> self = this;
    ProviderContainer &c = m_c;
    if (!canManageMenuItems()) {
        PageMessages::failed(this, CatalogueMessages::noMenuItemPermission);
        co_return;
    }
    const bool editing = existing.has_value();
    // The sheet works with the categories known at this moment; the list is empty if they have not
    // loaded.
    const QList<JsonMap> categories = c.read(managedCategoriesProvider).data.value_or(QList<JsonMap>{});
    auto *editor = new MenuItemEditor(c, existing, categories);
    m_editor = editor;
    QPointer<ModalForm> form = ModalForm::open(this, editor, ModalForm::Presentation::Sheet, 760, 0.94);
    declareFrame(form->frame(), editing ? FrameId("menuItems.edit") : FrameId("menuItems.add"));
    form->setButtons(editor->saveButton(), editor->cancelButton());
    form->addDismissButton(editor->closeButton());
    QPointer<MenuItemEditor> guard = editor;
    // Called through a guarded pointer, so an editor that is already gone answers with a close
    // instead of being used.
    auto check = [guard]() { return guard ? guard->check() : EditorCheck::close(); };
    auto saving = saveFromEditor(self.data(), form, check);
    const bool saved = co_await saving;
    // Without a save nothing has changed, so neither a new read nor a message follows.
    if (!saved)
        co_return;
    // Both providers supply menu items; leaving one out would let its readers go on with the item
    // as it was before the save.
    c.invalidate(managedMenuItemsProvider);
    c.invalidate(allMenuItemsProvider);
    PageMessages::saved(self, editing ? u"Menu item updated!"_s : u"Menu item created!"_s);
}

// Follows the same course as the editing sheet: permission, dialog, wait, then invalidation and
// message.
QCoro::Task<> MenuItemManagementView::deleteMenuItem(qint64 id)
{
    QPointer<MenuItemManagementView> self = this;
    ProviderContainer &c = m_c;
    if (!canManageMenuItems()) {
        PageMessages::failed(this, CatalogueMessages::noMenuItemDeletePermission);
        co_return;
    }
    ConfirmRequest request{u"Delete Menu Item?"_s, u"Are you sure you want to delete this menu item? It will be removed permanently."_s, u"Delete"_s,
                           u"Cancel"_s, true};
    auto service = c.read(managedMenuItemsServiceProvider);
    request.frameId = FrameId("menuItems.delete");
    // The action holds the service and the id itself, so it does not need the page to carry out
    // the deletion.
    auto deleting = confirmAndDelete(this, request, MenuItemManagementGlyph::remove, [service, id] { return service->deleteMenuItem(id); }, u"Error: "_s);
    const std::optional<RowDeletion> outcome = co_await deleting;
    // No outcome means there is no deletion to report, so the lists stay as they are.
    if (!outcome)
        co_return;
    c.invalidate(managedMenuItemsProvider);
    c.invalidate(allMenuItemsProvider);
    // The outcome is passed on because the wording of the message depends on it.
    PageMessages::deleted(self, deletedMessage(*outcome, u"Menu item deleted"_s, u"Menu item"_s));
}

} // namespace brivanta

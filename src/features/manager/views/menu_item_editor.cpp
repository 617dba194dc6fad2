/*
 * Edits one menu item in a form and turns the fields into a draft for the service to save. The
 * constructor first copies the row's variations and type into members and then builds the fields
 * from them. Each variation has a generated key that ties its list entry to its row of widgets,
 * and edits in a row are written back through that key. check() is the way out: it parses the
 * fields, refuses the first that is wrong, and otherwise answers with a save of the draft. Images
 * and variation types have coroutines of their own.
 */
#include "features/manager/views/menu_item_editor.h"

#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/decimal_text.h"
#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_input.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/views/catalogue_page.h"
#include "features/manager/views/menu_item_image.h"
#include "shared/widgets/photo_picker_provider.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/field_combo_box.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace MenuItemGlyph {
constexpr QChar edit{0xE3C9};
constexpr QChar add{0xE145};
constexpr QChar close{0xE5CD};
constexpr QChar timer{0xE425};
constexpr QChar image{0xE3F4};
constexpr QChar remove{0xE872};
} // namespace MenuItemGlyph

// The key names an option's widgets for as long as the editor lives. It is made afresh for stored
// options too and does not go into the draft.
QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

//! The category name an item row carries ("category": {"name": ...}), else
//! its id as "Category #<id>".
QString storedCategoryName(const JsonMap &row)
{
    const JsonValue category = row.value(u"category"_s);
    if (category.isMap()) {
        const JsonValue name = category.toMap().value(u"name"_s);
        // A name that is missing, not text or only blanks would leave an entry without a readable
        // label, so it falls through to the id: category_id 7 gives "Category #7".
        if (name.isString() && !name.toString().trimmed().isEmpty())
            return name.toString();
    }
    return u"Category #%1"_s.arg(AppParser::toInt(row.value(u"category_id"_s)));
}

//! A stored price as stored (120 as "120.0", 12.5 as "12.5", 0 as "0.0");
//! a new option (none) starts empty.
QString variationPriceText(std::optional<double> price)
{
    if (!price)
        return {};
    return DecimalText::withFraction(*price);
}

QFrame *borderedBox(QWidget *parent)
{
    auto *box = new QFrame(parent);
    AppTheme::setSurface(box, Surface::Outlined);
    box->setProperty("radius", 16);
    return box;
}

} // namespace

// Without a row the editor starts a new item. The row and the categories are moved into members,
// so later changes to the caller's lists do not reach an open editor.
MenuItemEditor::MenuItemEditor(ProviderContainer &container, std::optional<JsonMap> existing, QList<JsonMap> categories, QWidget *parent)
    : QWidget(parent)
    , m_c(container)
    , m_existing(std::move(existing))
    , m_categories(std::move(categories))
{
    setObjectName(u"menuItemEditor"_s);
    // This has to come before buildForm(), which makes one row of widgets for each entry of
    // m_variations and m_keys.
    if (m_existing) {
        const JsonValue variations = m_existing->value(u"variations"_s);
        if (variations.isArray()) {
            for (const JsonValue &v : variations.toArray()) {
                // m_variations and m_keys run in parallel: entry i of one belongs to entry i of
                // the other. m_storedKeys marks the options that came with the item, whose price
                // is shown even when it is 0.
                m_variations.append(MenuItemVariation::fromJson(Json::asStringKeyedMap(v)));
                m_keys.append(newKey());
                m_storedKeys.insert(m_keys.constLast());
            }
        }
        const JsonValue typeId = m_existing->value(u"variation_type_id"_s);
        // A missing or null type leaves the member unset, which is different from a type with the
        // id 0.
        if (!Json::isAbsentOrNull(typeId))
            m_variationTypeId = AppParser::toInt(typeId);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 4, 12, 12);
    header->setSpacing(12);
    header->addWidget(new RoundBadge(isEditing() ? MenuItemGlyph::edit : MenuItemGlyph::add, StatusTone::Accent, 40, this));
    header->addWidget(EditorForm::title(isEditing() ? u"Edit Item"_s : u"New Menu Item"_s, this), 1);
    m_close = glyphButton(MenuItemGlyph::close, StatusTone::Muted, u"closeButton"_s, this, 36);
    header->addWidget(m_close);
    outer->addLayout(header);
    auto *divider = new QFrame(this);
    AppTheme::setSurface(divider, Surface::Divider);
    divider->setFixedHeight(1);
    outer->addWidget(divider);

    auto *scroll = EditorForm::scrollArea(this);
    scroll->setObjectName(u"editorScroll"_s);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm());
    outer->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 16);
    footer->setSpacing(12);
    // The buttons are members that already exist, so std::tie assigns the returned pair to them; a
    // structured binding would only declare new local names.
    std::tie(m_cancel, m_save) = EditorForm::buttons(isEditing() ? u"Save Details"_s : u"Create Item"_s, this);
    footer->addWidget(m_cancel, 1);
    footer->addWidget(m_save, 2);
    outer->addLayout(footer);
}

QAbstractButton *MenuItemEditor::closeButton() const
{
    return m_close;
}

QLineEdit *MenuItemEditor::nameEdit() const
{
    return m_name->edit();
}

QLineEdit *MenuItemEditor::slugEdit() const
{
    return m_slug->edit();
}

QLineEdit *MenuItemEditor::priceEdit() const
{
    return m_price->edit();
}

QLineEdit *MenuItemEditor::prepEdit() const
{
    return m_prep->edit();
}

// Builds and fills the fields in the order they are shown. The switches and the variation section
// must both exist before the followVariations step at the end, which sets the section and the
// price field by the switch.
QWidget *MenuItemEditor::buildForm()
{
    // For a new item the row is an empty map, so the text readers below give empty fields without
    // a test for each.
    const JsonMap row = m_existing.value_or(JsonMap{});
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);

    auto *first = new QHBoxLayout;
    first->setSpacing(12);
    m_name = new FilledField(u"e.g., Margherita"_s, form);
    m_name->edit()->setObjectName(u"itemNameField"_s);
    m_name->setText(CatalogueRows::text(row, u"name"_s));
    first->addWidget(captioned(u"Item Name *"_s, m_name, form), 2);
    m_slug = new FilledField(u"auto"_s, form);
    m_slug->edit()->setObjectName(u"itemSlugField"_s);
    m_slug->setText(CatalogueRows::text(row, u"slug"_s));
    first->addWidget(captioned(u"Slug"_s, m_slug, form), 1);
    column->addLayout(first);
    // The slug of an existing item never follows its name.
    if (!isEditing())
        new SlugFollower(m_name->edit(), m_slug->edit());

    auto *second = new QHBoxLayout;
    second->setSpacing(12);
    m_category = new FieldComboBox(form);
    m_category->setObjectName(u"itemCategoryField"_s);
    m_category->setPlaceholderText(u"Select category"_s);
    // The id travels as the entry's data. draft() reads it back from there, so two categories with
    // the same name stay distinct.
    for (const JsonMap &category : std::as_const(m_categories))
        m_category->addItem(CatalogueRows::text(category, u"name"_s), CatalogueRows::id(category));
    // Nothing is preselected, so a new item cannot land in the first category by accident: check()
    // refuses the index -1.
    m_category->setCurrentIndex(-1);
    const JsonValue categoryId = row.value(u"category_id"_s);
    if (!Json::isAbsentOrNull(categoryId)) {
        const qint64 storedId = AppParser::toInt(categoryId);
        // A category missing from the list (still loading, unreachable,
        // deleted) stays the item's category: it is shown by the name the row
        // carries and saved as it was.
        if (m_category->findData(storedId) < 0)
            m_category->addItem(storedCategoryName(row), storedId);
        m_category->setCurrentIndex(m_category->findData(storedId));
    }
    second->addWidget(captioned(u"Category *"_s, m_category, form), 1);
    m_priceBox = new QWidget(form);
    auto *priceColumn = new QVBoxLayout(m_priceBox);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(4);
    m_price = new FilledField(u"0.00"_s, m_priceBox);
    m_price->edit()->setObjectName(u"itemPriceField"_s);
    m_price->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A stored price is shown with two decimals, 12.5 as "12.50"; a new item keeps the field empty
    // so that its hint shows.
    if (m_existing)
        m_price->setText(QString::number(AppParser::toDouble(row.value(u"price"_s)), 'f', 2));
    priceColumn->addWidget(captioned(u"Price (₹) *"_s, m_price, m_priceBox));
    m_priceNote = new QLabel(u"Managed via variations"_s, m_priceBox);
    m_priceNote->setObjectName(u"priceNote"_s);
    m_priceNote->setFont(AppTheme::font(11, QFont::DemiBold));
    AppTheme::setToneColor(m_priceNote, toneColor(StatusTone::Amber));
    priceColumn->addWidget(m_priceNote);
    second->addWidget(m_priceBox, 1);
    column->addLayout(second);

    m_description = new QPlainTextEdit(form);
    m_description->setObjectName(u"itemDescriptionField"_s);
    m_description->setPlaceholderText(u"Describe this item..."_s);
    m_description->setPlainText(CatalogueRows::text(row, u"description"_s));
    capText(m_description, FilledField::NotesCap);
    // Room for three lines of text plus 20 px: a line spacing of 16 gives a height of 68.
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 3 + 20);
    column->addWidget(captioned(u"Description"_s, m_description, form));

    m_prep = new FilledField(u"15"_s, form, MenuItemGlyph::timer);
    m_prep->edit()->setObjectName(u"itemPrepField"_s);
    m_prep->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    const JsonValue prep = row.value(u"prep_time_minutes"_s);
    // 15 minutes stand in for a new item and for a stored null. A stored 0 is a value of its own
    // and is shown as "0".
    m_prep->setText(!m_existing || Json::isAbsentOrNull(prep) ? u"15"_s : QString::number(AppParser::toInt(prep)));
    column->addWidget(captioned(u"Prep Time (mins)"_s, m_prep, form));

    auto *imageRow = new QHBoxLayout;
    imageRow->setSpacing(12);
    m_preview = new MenuItemImage(m_c, row.value(u"image_path"_s), true, form, 12);
    m_preview->setObjectName(u"imagePreview"_s);
    m_preview->setFixedSize(64, 64);
    imageRow->addWidget(m_preview);
    m_pick = new ToneButton(u"Pick Image"_s, StatusTone::Accent, ToneButton::Look::Outlined, form);
    m_pick->setObjectName(u"pickImageButton"_s);
    m_pick->setGlyph(MenuItemGlyph::image);
    imageRow->addWidget(m_pick, 1);
    auto *imageBox = new QWidget(form);
    auto *imageColumn = new QVBoxLayout(imageBox);
    imageColumn->setContentsMargins(0, 0, 0, 0);
    imageColumn->setSpacing(8);
    imageColumn->addWidget(fieldCaption(u"Image"_s, imageBox));
    imageColumn->addLayout(imageRow);
    column->addWidget(imageBox);
    connect(m_pick, &QPushButton::clicked, this, [this] { runLogged(u"Pick Image"_s, pickImage()); });

    QFrame *flags = borderedBox(form);
    auto *flagColumn = new QVBoxLayout(flags);
    flagColumn->setContentsMargins(4, 4, 4, 4);
    flagColumn->setSpacing(0);
    // switchRow() returns the switch and hands back the row around it through this pointer, which
    // is reused for each of the three rows.
    QWidget *rowWidget = nullptr;
    m_available = switchRow(u"Item Available"_s, u"Visible and orderable on POS/Menu"_s, u"availableSwitch"_s, flags, &rowWidget);
    flagColumn->addWidget(rowWidget);
    m_addon = switchRow(u"Add-on Only"_s, u"Hide from main menu (used as extra)"_s, u"addonSwitch"_s, flags, &rowWidget);
    flagColumn->addWidget(rowWidget);
    m_hasVariations = switchRow(u"Has Variations"_s, u"Enable size/type based pricing"_s, u"variationsSwitch"_s, flags, &rowWidget);
    flagColumn->addWidget(rowWidget);
    // A new item starts available, neither an add-on nor with variations. For an existing one the
    // stored flag decides, and whatever flag() does not read as true or 1 shows as off.
    m_available->setChecked(!m_existing || CatalogueRows::flag(row.value(u"is_available"_s)));
    m_addon->setChecked(m_existing && CatalogueRows::flag(row.value(u"is_addon"_s)));
    m_hasVariations->setChecked(m_existing && CatalogueRows::flag(row.value(u"has_variations"_s)));
    column->addWidget(flags);

    m_section = buildVariationSection();
    column->addWidget(m_section);
    column->addStretch(1);

    // Brings the section, the note and the price field in line with the switch. The typed price is
    // left in its field, so turning variations off again brings it back for editing.
    auto followVariations = [this](bool on) {
        // Hiding the section keeps its rows and type for when it comes back.
        m_section->setVisible(on);
        m_priceNote->setVisible(on);
        m_price->setEnabled(!on);
        m_price->setProperty("dimmed", on);
        m_priceBox->setGraphicsEffect(nullptr);
        m_price->edit()->setReadOnly(on);
    };
    connect(m_hasVariations, &QCheckBox::toggled, this, followVariations);
    // The switch was set before the connection existed, and setting it to the state it already had
    // would send no signal anyway, so the first state is applied by hand.
    followVariations(m_hasVariations->isChecked());
    return form;
}

// Builds the type chooser and the option list, and fills the list from the variations the
// constructor read. The box has no parent here; it gets one when buildForm() adds it to its
// layout.
QWidget *MenuItemEditor::buildVariationSection()
{
    QFrame *box = borderedBox(nullptr);
    box->setObjectName(u"variationSection"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(fieldCaption(u"Variation Type (e.g. Size)"_s, box));
    auto *typeRow = new QHBoxLayout;
    m_typeBox = new FieldComboBox(box);
    m_typeBox->setObjectName(u"variationTypeField"_s);
    m_typeBox->setPlaceholderText(u"Select type"_s);
    typeRow->addWidget(m_typeBox, 1);
    QToolButton *addType = glyphButton(MenuItemGlyph::add, StatusTone::Accent, u"addTypeButton"_s, box, 36);
    m_addType = addType;
    typeRow->addWidget(addType);
    column->addLayout(typeRow);
    // QComboBox sends activated only for a choice by the user. The clearing and refilling in
    // renderTypes() therefore never overwrites m_variationTypeId.
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) { m_variationTypeId = m_typeBox->itemData(index).toLongLong(); });
    connect(addType, &QToolButton::clicked, this, [this] { runLogged(u"Variation Type Dialog"_s, showCreateVariationTypeDialog()); });

    auto *listHeader = new QHBoxLayout;
    auto *caption = new QLabel(u"OPTION & PRICE LIST"_s, box);
    AppTheme::setTextRole(caption, u"overline"_s);
    listHeader->addWidget(caption, 1);
    m_addOption = new ToneButton(u"Add Option"_s, StatusTone::Accent, ToneButton::Look::Outlined, box);
    m_addOption->setObjectName(u"addOptionButton"_s);
    m_addOption->setGlyph(MenuItemGlyph::add);
    m_addOption->setMinimumHeight(32);
    listHeader->addWidget(m_addOption);
    column->addLayout(listHeader);
    connect(m_addOption, &QPushButton::clicked, this, &MenuItemEditor::addVariation);

    m_noVariations = new QLabel(u"No variations added. Use \"Add Option\" to define prices."_s, box);
    m_noVariations->setObjectName(u"noVariations"_s);
    m_noVariations->setAlignment(Qt::AlignCenter);
    m_noVariations->setWordWrap(true);
    AppTheme::setSurface(m_noVariations, Surface::Outlined);
    m_noVariations->setContentsMargins(12, 12, 12, 12);
    AppTheme::setTextRole(m_noVariations, u"secondary"_s);
    column->addWidget(m_noVariations);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    // Walks both lists by one index, so they must be of equal length and in the same order.
    for (int i = 0; i < m_variations.size(); ++i)
        addRow(m_keys.at(i), m_variations.at(i));
    m_noVariations->setVisible(m_variations.isEmpty());

    // The types are loaded on their own, and the editor can be used before they arrive. A type
    // created from the dialog below reaches the chooser by this same way.
    m_c.watch(variationTypesProvider, this, [this](const AsyncValue<QList<JsonMap>> &) { renderTypes(); });
    return box;
}

// Refills the chooser from the provider and selects by the kept id, not by the entry selected
// before, which is lost with the clearing. Without data the chooser is empty and the id is still
// held.
void MenuItemEditor::renderTypes()
{
    const QList<JsonMap> types = m_c.read(variationTypesProvider).data.value_or(QList<JsonMap>{});
    m_typeBox->clear();
    for (const JsonMap &type : types)
        m_typeBox->addItem(CatalogueRows::text(type, u"name"_s), CatalogueRows::id(type));
    // A type missing from the list shows the hint and is kept.
    m_typeBox->setCurrentIndex(m_variationTypeId ? m_typeBox->findData(*m_variationTypeId) : -1);
}

// Answers -1 for a key that was removed; the callers test for it before they touch the list.
int MenuItemEditor::indexOfKey(const QString &key) const
{
    return static_cast<int>(m_keys.indexOf(key));
}

// Makes the widgets of one option and connects them to its entry in m_variations. It adds nothing
// to the lists: the key and the variation have to be there already, or edits in the row find no
// entry.
void MenuItemEditor::addRow(const QString &key, const MenuItemVariation &variation)
{
    auto *row = new QWidget(m_section);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *name = new FilledField(u"Name (e.g. Half)"_s, row);
    // The key is part of the object name, and variationNameEdit() and its siblings find the
    // widgets by it. A change of these prefixes has to be made there too.
    name->edit()->setObjectName(u"variation-name-"_s + key);
    name->setText(variation.name);
    layout->addWidget(name, 2);
    auto *price = new FilledField(u"₹ Price"_s, row);
    price->edit()->setObjectName(u"variation-price-"_s + key);
    price->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The key decides, not the price: a stored option priced 0 shows "0.0", while an option just
    // added shows the hint.
    price->setText(variationPriceText(m_storedKeys.contains(key) ? std::optional<double>(variation.price) : std::nullopt));
    layout->addWidget(price, 1);
    QToolButton *remove = glyphButton(MenuItemGlyph::remove, StatusTone::Danger, u"variation-remove-"_s + key, row, 32);
    layout->addWidget(remove);
    // The handlers hold the key and not the index, because a removal shifts the entries: with
    // options a, b and c, removing a moves c from index 2 to 1. They are connected after the
    // fields are filled, so the filling does not count as an edit.
    connect(name->edit(), &QLineEdit::textChanged, this, [this, key](const QString &text) {
        const int index = indexOfKey(key);
        if (index >= 0)
            updateVariation(index, m_variations.at(index).copyWith({.name = text}));
    });
    connect(price->edit(), &QLineEdit::textChanged, this, [this, key](const QString &text) {
        const int index = indexOfKey(key);
        if (index >= 0)
            updateVariation(index, m_variations.at(index).copyWith({.price = CatalogueInput::parseDecimal(text).value_or(0.0)}));
    });
    connect(remove, &QToolButton::clicked, this, [this, key] {
        const int index = indexOfKey(key);
        if (index >= 0)
            removeVariation(index);
    });
    m_rowWidgets.insert(key, row);
    m_rows->addWidget(row);
}

// Appends an option to both lists and then makes its row, in that order, so the row's handlers
// find their entry from the first key press on.
void MenuItemEditor::addVariation()
{
    MenuItemVariation variation;
    // The new option sorts after the present ones: with two options in the list it gets 2.
    variation.sortOrder = static_cast<int>(m_variations.size());
    QList<MenuItemVariation> next = m_variations;
    next.append(variation);
    m_variations = next;
    const QString key = newKey();
    m_keys.append(key);
    addRow(key, variation);
    m_noVariations->setVisible(false);
}

// Replaces one entry. The index must be valid, which the row handlers ensure by their test for -1;
// the keys stay as they are because the position does not change.
void MenuItemEditor::updateVariation(int index, MenuItemVariation variation)
{
    QList<MenuItemVariation> next = m_variations;
    next[index] = std::move(variation);
    m_variations = next;
}

// Takes the option out of the list, its key out of m_keys at the same index, and its row out of
// the map, so that the three keep matching. Its handler calls this with an index looked up at the
// moment of the click.
void MenuItemEditor::removeVariation(int index)
{
    QList<MenuItemVariation> next = m_variations;
    next.removeAt(index);
    m_variations = next;
    if (index < m_keys.size()) {
        const QString key = m_keys.takeAt(index);
        // The click that leads here comes from a button inside this row, so the row is deleted
        // later, once the signal has been handled. Taken out of the map, it can no longer be found
        // by key in the meantime.
        if (QWidget *row = m_rowWidgets.take(key))
            row->deleteLater();
    }
    m_noVariations->setVisible(m_variations.isEmpty());
}

QLineEdit *MenuItemEditor::variationNameEdit(const QString &key) const
{
    QWidget *row = m_rowWidgets.value(key);
    return row ? row->findChild<QLineEdit *>(u"variation-name-"_s + key) : nullptr;
}

// Answers null for a key without a row. check() treats that like a price that cannot be read.
QLineEdit *MenuItemEditor::variationPriceEdit(const QString &key) const
{
    QWidget *row = m_rowWidgets.value(key);
    return row ? row->findChild<QLineEdit *>(u"variation-price-"_s + key) : nullptr;
}

QAbstractButton *MenuItemEditor::removeVariationButton(const QString &key) const
{
    QWidget *row = m_rowWidgets.value(key);
    return row ? row->findChild<QAbstractButton *>(u"variation-remove-"_s + key) : nullptr;
}

// Lets the user pick a picture and shows it in the preview. Nothing is saved yet: the path is kept
// in m_picked and goes into the draft.
QCoro::Task<> MenuItemEditor::pickImage()
{
    QPointer<MenuItemEditor> self = this;
    auto picker = m_c.read(photoPickerProvider);
    std::optional<QString> picked;
    QString failure;
    // The handler keeps the failure as text, so it can be dealt with after the test that the
    // editor still exists.
    try {
        auto picking = picker->pickImage();
        picked = co_await picking;
    } catch (...) {
        failure = currentExceptionText();
    }
    // The editor may have been closed while the picker was open; from here on members are used, so
    // this test must come first.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The exact error goes to the log and the user sees a general message.
        qDebug().noquote() << u"Image picker error: "_s + failure;
        PageMessages::failed(self, u"Could not open image picker. Please restart the app."_s);
        co_return;
    }
    // No choice is not a failure: the picture shown before, stored or picked earlier, stays.
    if (!picked)
        co_return;
    m_picked = picked;
    m_preview->showFile(*picked);
    m_pick->setText(u"Change Image"_s);
}

// Collects the fields into a draft without judging them. The price and the minutes are passed in
// because check() has parsed them already. The variations come from the list kept while typing,
// and check() replaces them with the prices it has read.
ManagedMenuItemDraft MenuItemEditor::draft(double price, int prepMinutes) const
{
    const JsonMap row = m_existing.value_or(JsonMap{});
    ManagedMenuItemDraft item;
    // Only an existing item gets an id; a new one leaves it unset.
    if (m_existing)
        item.id = CatalogueRows::id(row);
    item.name = m_name->text().trimmed();
    const QString slug = m_slug->text().trimmed();
    // An emptied slug is made from the name again, for an existing item too: "Paneer Tikka" gives
    // "paneer-tikka".
    item.slug = slug.isEmpty() ? CatalogueRows::toSlug(item.name) : slug;
    item.categoryId = m_category->currentData().toLongLong();
    // The name is looked up by id in the list the editor was given, so the draft carries the
    // category's own name together with its id.
    for (const JsonMap &category : m_categories) {
        if (CatalogueRows::id(category) == item.categoryId) {
            item.categoryName = Json::textOf(category.value(u"name"_s));
            break;
        }
    }
    // A stored category missing from the list keeps the name it showed.
    if (!item.categoryName && m_category->currentIndex() >= 0)
        item.categoryName = m_category->currentText();
    item.price = price;
    item.description = m_description->toPlainText().trimmed();
    item.isAvailable = m_available->isChecked();
    item.isAddon = m_addon->isChecked();
    item.hasVariations = m_hasVariations->isChecked();
    // The type goes along only while variations are on. With the switch off the draft has none,
    // although the editor still holds the choice.
    if (item.hasVariations)
        item.variationTypeId = m_variationTypeId;
    item.prepTimeMinutes = prepMinutes;
    item.variations = m_variations;
    // The form has no field for add-ons, so they are copied from the row; without this the draft
    // of an edited item would carry none. Entries that are not maps are skipped.
    const JsonValue addons = row.value(u"addons"_s);
    if (addons.isArray()) {
        for (const JsonValue &addon : addons.toArray()) {
            if (addon.isMap())
                item.addons.append(Json::asStringKeyedMap(addon));
        }
    }
    // A newly picked file and the stored path are separate fields, and both are set when the
    // picture of an existing item is replaced.
    item.imageFilePath = m_picked;
    const JsonValue imagePath = row.value(u"image_path"_s);
    if (imagePath.isString())
        item.existingImagePath = imagePath.toString();
    return item;
}

// Tests the name, the category, the price, the minutes and then the option prices, and ends at the
// first that fails, so one message shows at a time. An empty name is the exception: it closes the
// editor without a save.
EditorCheck MenuItemEditor::check()
{
    if (m_name->text().trimmed().isEmpty())
        return EditorCheck::close();
    // An item whose category was deleted comes back with none: closing here
    // would drop the edit without a word.
    if (m_category->currentIndex() < 0)
        return EditorCheck::refuse(CatalogueMessages::chooseCategory);
    const bool withVariations = m_hasVariations->isChecked();
    // The price field is disabled while variations price the item, so what
    // it holds never blocks: it counts as 0 unless it reads as a price.
    const std::optional<double> price = withVariations ? CatalogueInput::parseDecimal(m_price->text()).value_or(0.0)
                                                       : CatalogueInput::parseDecimal(m_price->text());
    // Set on each run and not only on a failure, so the mark goes away once the price can be read.
    m_price->setInvalid(!price);
    if (!price)
        return EditorCheck::refuse(CatalogueMessages::invalidPrice);
    const std::optional<qint64> prep = CatalogueInput::parseWholeNumber(m_prep->text());
    m_prep->setInvalid(!prep);
    if (!prep)
        return EditorCheck::refuse(CatalogueMessages::invalidPrepTime);
    // The typed prices go into a copy, so a refusal halfway through leaves the editor's own list
    // untouched. With variations off the entries are taken as last kept.
    QList<MenuItemVariation> read = m_variations;
    if (withVariations) {
        // Key i names the field and entry i receives its price, which holds because both lists are
        // changed together.
        for (int i = 0; i < m_keys.size(); ++i) {
            const QLineEdit *field = variationPriceEdit(m_keys.at(i));
            const std::optional<double> value = field ? CatalogueInput::parseDecimal(field->text()) : std::nullopt;
            if (!value)
                return EditorCheck::refuse(CatalogueMessages::invalidVariationPrice);
            read[i].price = *value;
        }
    }
    // Both values are present here, since the refusals above have returned for each that was
    // missing.
    ManagedMenuItemDraft item = draft(*price, static_cast<int>(*prep));
    item.variations = read;
    auto service = m_c.read(managedMenuItemsServiceProvider);
    // Both functions hold copies of the same draft: what was validated is what gets saved, even if
    // a field changes while the save runs.
    return checkedSave([item] { ManagedMenuItemsService::validate(item); }, [service, item]() { return service->saveMenuItem(item); });
}

// Opens a small dialog on top of the editor to create a variation type. It only adds to the list
// of types: m_variationTypeId is not changed, so the new type still has to be chosen.
QCoro::Task<> MenuItemEditor::showCreateVariationTypeDialog()
{
    // As the editor can be closed during the wait, the code after it uses the container reference
    // and this pointer instead of members.
    QPointer<MenuItemEditor> self = this;
    ProviderContainer &c = m_c;
    auto *body = new QWidget;
    body->setObjectName(u"variationTypeEditor"_s);
    body->setWindowTitle(u"Add Variation Type"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto *title = new QLabel(body->windowTitle(), body);
    AppTheme::setTextRole(title, u"title"_s);
    column->addWidget(title);
    auto *name = new FilledField(u"e.g. Portion Size, Crust Type"_s, body);
    name->edit()->setObjectName(u"variationTypeNameField"_s);
    column->addWidget(captioned(u"Name"_s, name, body));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto [cancel, add] = EditorForm::buttons(u"Add Type"_s, body);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 420);
    declareFrame(form->frame(), FrameId("menuItems.addVariationType"));
    form->setButtons(add, cancel);
    // Enter in the name answers yes, as the button does.
    connect(name->edit(), &QLineEdit::returnPressed, add, &QPushButton::click);
    name->edit()->setFocus();
    auto check = [&c, name]() {
        const QString typed = name->text().trimmed();
        // A blank name closes the dialog without creating a type.
        if (typed.isEmpty())
            return EditorCheck::close();
        auto service = c.read(managedMenuItemsServiceProvider);
        return EditorCheck::saveWith([service, typed]() { return service->createVariationType(typed); });
    };
    auto saving = saveFromEditor(self.data(), form, check);
    const bool saved = co_await saving;
    if (!saved)
        co_return;
    // Makes the types be read again; the watch set up in buildVariationSection() then refills the
    // chooser, which puts the new type among the choices.
    c.invalidate(variationTypesProvider);
    PageMessages::saved(self, u"Variation type created!"_s);
}

} // namespace brivanta

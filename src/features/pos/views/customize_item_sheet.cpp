/*
 * Shows the choices for one menu item and adds the result to the cart. The chosen variation and
 * the add-on quantities are the sheet's whole state: a click changes them through selectVariation
 * or stepAddon, and render() then rebuilds the choices and the estimate from them. Confirming
 * sends the same state to the cart and emits finished(), which showCustomizeSheet connects to
 * closing the surrounding sheet. The close and cancel buttons emit finished() too, without
 * touching the cart.
 */
#include "features/pos/views/customize_item_sheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/haptics.h"
#include "core/theme/app_theme.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/tone_widgets.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/views/pos_glyphs.h"

namespace brivanta {

namespace {

// The parent owns the label, so it goes away with the section it heads or with the body when
// render() clears the layout.
QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setProperty("role", QStringLiteral("overline"));
    return label;
}

} // namespace

CustomizeItemSheet::CustomizeItemSheet(ProviderContainer &container, MenuItem item, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_item(std::move(item))
{
    setObjectName(QStringLiteral("customizeItemSheet"));
    // The first variation is selected from the start, so an item with variations always has one to
    // price and to add.
    if (m_item.hasVariations && !m_item.variations.isEmpty())
        m_selectedVariation = m_item.variations.first();
    // Only quantities above zero are entered. A missing id reads as 0 through value(), so no entry
    // and "not chosen" mean the same.
    for (const AddonItem &addon : std::as_const(m_item.addons)) {
        if (addon.defaultQuantity > 0)
            m_addonQuantities.insert(addon.id, addon.defaultQuantity);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(CustomizeTexts::title, this);
    title->setProperty("role", QStringLiteral("title"));
    titles->addWidget(title);
    auto *name = new QLabel(m_item.name, this);
    name->setObjectName(QStringLiteral("customizeItemName"));
    name->setProperty("role", QStringLiteral("secondary"));
    titles->addWidget(name);
    header->addLayout(titles, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("customizeClose"));
    close->setProperty("iconButton", true);
    close->setFont(AppTheme::iconFont(22));
    close->setText(QString(PosGlyphs::close));
    // Signal to signal: the click is passed on as finished(), and the sheet does not close itself.
    connect(close, &QToolButton::clicked, this, &CustomizeItemSheet::finished);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // As tall as its choices (up to the window's limit): the buttons below
    // stay in sight, and the sheet scrolls only what does not fit.
    auto *scroll = new SheetScrollArea(this);
    auto *body = new QWidget(scroll);
    // render() fills this layout and finds the body through its parent widget, so it has to stay
    // installed on the body.
    m_sections = new QVBoxLayout(body);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(10);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    auto *estimateLabel = new QLabel(CustomizeTexts::estimatedTotal, this);
    estimateLabel->setProperty("role", QStringLiteral("secondary"));
    footer->addWidget(estimateLabel);
    footer->addStretch(1);
    // Created empty and filled by render(). It sits in the footer, outside the scrolled sections,
    // so rebuilding those leaves it in place.
    m_estimate = new ToneLabel(QString(), StatusTone::Accent, this);
    m_estimate->setObjectName(QStringLiteral("estimatedTotal"));
    m_estimate->setFont(AppTheme::font(22, QFont::ExtraBold));
    footer->addWidget(m_estimate);
    column->addLayout(footer);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ToneButton(CustomizeTexts::cancel, StatusTone::Muted, ToneButton::Look::Outlined, this);
    cancel->setObjectName(QStringLiteral("customizeCancel"));
    cancel->setFixedHeight(52);
    auto *add = new ToneButton(CustomizeTexts::addToOrder, StatusTone::Accent, ToneButton::Look::Filled, this);
    add->setObjectName(QStringLiteral("customizeAdd"));
    add->setGlyph(PosGlyphs::addShoppingCart);
    add->setFixedHeight(52);
    // The stretch factors 1 and 2 give the add button about twice the width of cancel.
    buttons->addWidget(cancel, 1);
    buttons->addWidget(add, 2);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &CustomizeItemSheet::finished);
    connect(add, &QPushButton::clicked, this, &CustomizeItemSheet::confirm);
    // Has to come last, because it writes to both m_sections and m_estimate.
    render();
}

// The price of one unit. A variation's price replaces the item's price rather than adding to it:
// with a variation at 250 and two of an add-on at 30, the result is 250 + 30 * 2 = 310.
double CustomizeItemSheet::estimatedUnitPrice() const
{
    double total = m_selectedVariation ? m_selectedVariation->price : m_item.price;
    for (const AddonItem &addon : m_item.addons) {
        const int quantity = m_addonQuantities.value(addon.id);
        // An add-on that is not available may still have a default quantity in the map, so it is
        // left out here, just as confirm() leaves it out.
        if (addon.isAvailable && quantity >= 1)
            total += addon.effectivePrice() * quantity;
    }
    return total;
}

void CustomizeItemSheet::selectVariation(int index)
{
    // An index outside the list is ignored before the haptic click, so a call that changes nothing
    // gives no feedback.
    if (index < 0 || index >= m_item.variations.size())
        return;
    m_container.read(hapticsProvider)->selectionClick();
    m_selectedVariation = m_item.variations.at(index);
    render();
}

// The one place where a quantity changes after construction. An unknown id or an add-on that is
// not available is ignored.
void CustomizeItemSheet::stepAddon(qint64 addonId, int delta)
{
    const auto it = std::find_if(m_item.addons.cbegin(), m_item.addons.cend(), [addonId](const AddonItem &a) { return a.id == addonId; });
    if (it == m_item.addons.cend() || !it->isAvailable)
        return;
    const int quantity = m_addonQuantities.value(addonId);
    // The same limits that render() uses to enable the buttons, checked again for the call itself.
    // With a maximum of 3 and a quantity of 3, a step up ends here.
    const bool enabled = delta < 0 ? quantity > it->minQuantity : quantity < it->maxQuantity;
    if (!enabled)
        return;
    m_container.read(hapticsProvider)->selectionClick();
    // A minimum above the maximum has no valid quantity: the maximum wins.
    const int low = std::min(it->minQuantity, it->maxQuantity);
    // The clamp lifts a first step to the minimum: from 0 with limits 2 to 5, one step up gives
    // clamp(1, 2, 5) = 2. std::clamp needs its lower bound to be no greater than the upper one,
    // which low ensures: with a minimum of 4 and a maximum of 2 both bounds are 2.
    m_addonQuantities.insert(addonId, std::clamp(quantity + delta, low, it->maxQuantity));
    render();
}

// Uses the same filter and the same prices as estimatedUnitPrice(), so the cart receives the
// add-ons that the estimate counted.
void CustomizeItemSheet::confirm()
{
    QList<CartAddon> chosen;
    for (const AddonItem &addon : std::as_const(m_item.addons)) {
        const int quantity = m_addonQuantities.value(addon.id);
        if (addon.isAvailable && quantity >= 1)
            chosen.append(CartAddon{addon.id, addon.name, addon.effectivePrice(), quantity});
    }
    // Added before finished() is emitted, since that signal starts the closing of the sheet.
    m_container.notifier(cartProvider)->addToCart(m_item, chosen, m_selectedVariation);
    Q_EMIT finished();
}

void CustomizeItemSheet::keyPressEvent(QKeyEvent *event)
{
    // Return adds, as "Add to Order" does; Escape is the sheet's (it closes).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad flag is masked out above because Qt sets it for the Enter key of the number pad.
    // With Shift, Ctrl or another modifier held, the key goes to the base class instead.
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        confirm();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Rebuilds every section from the current state instead of updating widgets in place, so tiles,
// steppers and estimate cannot drift apart. Widgets in the sections do not survive a change, so
// pointers to them must not be kept.
void CustomizeItemSheet::render()
{
    QWidget *body = m_sections->parentWidget();
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // trailing stretch has no widget, and only its item is deleted.
    while (QLayoutItem *item = m_sections->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Detached at once, so the old rows are no longer children of the body when new ones
            // with the same object names are created.
            w->setParent(nullptr);
            // Deletion is deferred because render() often runs inside the clicked signal of one of
            // these very buttons; deleting it now would destroy the sender while it is still
            // emitting.
            w->deleteLater();
            }
        delete item;
    }
    if (m_item.hasVariations && !m_item.variations.isEmpty()) {
        m_sections->addWidget(sectionLabel(CustomizeTexts::chooseVariation, body));
        auto *gridHost = new QWidget(body);
        auto *grid = new QGridLayout(gridHost);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(10);
        for (int i = 0; i < m_item.variations.size(); ++i) {
            const MenuItemVariation &variation = m_item.variations.at(i);
            // Compared by id, since m_selectedVariation is a copy and not a reference into the
            // list.
            const bool selected = m_selectedVariation && m_selectedVariation->id == variation.id;
            auto *tile = new ToneButton(variation.name + QStringLiteral("   ") + formatRupees(variation.price), selected ? StatusTone::Accent : StatusTone::Muted,
                                        selected ? ToneButton::Look::Selected : ToneButton::Look::Outlined, gridHost);
            tile->setObjectName(QStringLiteral("variation_%1").arg(i));
            tile->setProperty("selected", selected);
            tile->setFixedHeight(52);
            // The index is captured by value and stays valid because the variation list keeps its
            // order while the sheet is open.
            connect(tile, &QPushButton::clicked, this, [this, i] { selectVariation(i); });
            // Two tiles to a row: index 3 goes to row 1, column 1.
            grid->addWidget(tile, i / 2, i % 2);
        }
        m_sections->addWidget(gridHost);
    }
    // Without this check an item whose add-ons are all unavailable would show the heading with
    // nothing below it.
    const bool anyAddon = std::any_of(m_item.addons.cbegin(), m_item.addons.cend(), [](const AddonItem &a) { return a.isAvailable; });
    if (anyAddon) {
        m_sections->addWidget(sectionLabel(CustomizeTexts::addonsSection, body));
        for (const AddonItem &addon : std::as_const(m_item.addons)) {
            if (!addon.isAvailable)
                continue;
            const int quantity = m_addonQuantities.value(addon.id);
            auto *row = new CardFrame(body, 12);
            row->setObjectName(QStringLiteral("addon_%1").arg(addon.id));
            row->setProperty("highlighted", quantity > 0);
            if (quantity > 0) {
                row->setFill([] { return toneTint(StatusTone::Accent); });
                row->setBorder([] { return toneColor(StatusTone::Accent); }, 1);
            }
            auto *rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(12, 10, 12, 10);
            auto *nameRow = new QHBoxLayout;
            auto *name = new QLabel(addon.name, row);
            name->setFont(AppTheme::font(14, QFont::Bold));
            nameRow->addWidget(name);
            if (addon.isRequired)
                nameRow->addWidget(new ToneChip(CustomizeTexts::required, StatusTone::Amber, row));
            nameRow->addStretch(1);
            rowLayout->addLayout(nameRow);
            auto *price = new QLabel(formatRupees(addon.effectivePrice()) + QStringLiteral(" each"), row);
            price->setObjectName(QStringLiteral("addonPrice"));
            price->setProperty("role", QStringLiteral("secondary"));
            rowLayout->addWidget(price);
            auto *stepper = new QHBoxLayout;
            auto *limits = new QLabel(QStringLiteral("Qty (min %1 – max %2)").arg(addon.minQuantity).arg(addon.maxQuantity), row);
            limits->setObjectName(QStringLiteral("addonLimits"));
            limits->setProperty("role", QStringLiteral("caption"));
            stepper->addWidget(limits, 1);
            // A copy for the button handlers, which run long after the loop variable is gone.
            const qint64 id = addon.id;
            auto *minus = new ToneButton(QString(), quantity > addon.minQuantity ? StatusTone::Accent : StatusTone::Muted, ToneButton::Look::Tinted, row);
            minus->setObjectName(QStringLiteral("addonMinus"));
            minus->setGlyph(PosGlyphs::remove);
            minus->setFixedSize(40, 36);
            // Uses the same condition as stepAddon(), so a button that would have no effect is
            // disabled and muted.
            minus->setEnabled(quantity > addon.minQuantity);
            auto *count = new QLabel(QString::number(quantity), row);
            count->setObjectName(QStringLiteral("addonQuantity"));
            count->setAlignment(Qt::AlignCenter);
            count->setMinimumWidth(28);
            count->setFont(AppTheme::font(15, QFont::Bold));
            auto *plus = new ToneButton(QString(), quantity < addon.maxQuantity ? StatusTone::Accent : StatusTone::Muted, ToneButton::Look::Tinted, row);
            plus->setObjectName(QStringLiteral("addonPlus"));
            plus->setGlyph(PosGlyphs::add);
            plus->setFixedSize(40, 36);
            plus->setEnabled(quantity < addon.maxQuantity);
            connect(minus, &QPushButton::clicked, this, [this, id] { stepAddon(id, -1); });
            connect(plus, &QPushButton::clicked, this, [this, id] { stepAddon(id, +1); });
            stepper->addWidget(minus);
            stepper->addWidget(count);
            stepper->addWidget(plus);
            rowLayout->addLayout(stepper);
            m_sections->addWidget(row);
        }
    }
    // Takes up the spare height, so that short content stays at the top.
    m_sections->addStretch(1);
    // Refreshed with each rebuild, so it follows both variation and add-on changes.
    m_estimate->setText(formatRupees(estimatedUnitPrice()));
}

// Returns the content rather than the surrounding sheet, so a caller can reach its signals and
// methods directly.
CustomizeItemSheet *showCustomizeSheet(ProviderContainer &container, QWidget *anchor, const MenuItem &item)
{
    auto *content = new CustomizeItemSheet(container, item);
    BottomSheetOptions options;
    options.maxWidth = 540;
    const int windowHeight = anchor->window()->height();
    // Aims for a height of about 700 pixels, but at most 85% of the window: a window of 1000 gives
    // 0.7, while one of 800 would give 0.875 and is held at 0.85. A height of 0 skips the
    // division.
    options.heightFraction = windowHeight > 0 ? std::min(0.85, 700.0 / windowHeight) : 0.85;
    options.minFraction = 0.3;
    options.maxFraction = 0.95;
    BottomSheet *sheet = BottomSheet::open(anchor, content, options);
    declareFrame(sheet, FrameId("pos.customizeItem"));
    // Confirm, cancel and the close button all end in this one signal, so this connection is what
    // closes the sheet for them.
    QObject::connect(content, &CustomizeItemSheet::finished, sheet, &BottomSheet::close);
    return content;
}

} // namespace brivanta

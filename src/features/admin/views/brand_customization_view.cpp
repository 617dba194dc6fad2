/*
 * The admin page built here edits how the guest menu looks and paints a live preview of it.
 * Control handlers write their value into the shared m_state and call refreshControls(), which
 * pushes that state back into the controls and the preview. Loaded settings arrive through the
 * provider watch: render() picks the spinner, the failure page or the editor, and copies a fresh
 * result into m_state once. save() lays m_state over a copy of the loaded settings and sends that.
 * Coroutines hold a QPointer to the page, because it can be destroyed while they wait.
 */
#include "features/admin/views/brand_customization_view.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>

#include "core/network/api_client.h"
#include "core/network/api_error_message.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/widgets/flow_layout.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/views/admin_view_support.h"
#include "features/admin/views/brand_color_picker.h"
#include "features/admin/views/brand_rules.h"
#include "shared/widgets/photo_picker_provider.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/logo_picker_widget.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace BrandGlyph {
// These code points lie in Unicode's private use area, so they turn into pictures only when drawn
// in an icon font.
constexpr QChar palette{0xE40A};
constexpr QChar image{0xE3F4};
constexpr QChar layout{0xE8F1};
constexpr QChar guests{0xE7EF};
constexpr QChar preview{0xE8F4};
constexpr QChar save{0xE161};
constexpr QChar check{0xE86C};
} // namespace BrandGlyph

// The full name is what a chip stores, compares and saves. The position in the list also sets the
// chip's place in the grid, three to a row.
const QStringList BrandFonts = {u"Inter"_s, u"Roboto"_s, u"Playfair Display"_s, u"Poppins"_s, u"Outfit"_s, u"Lato"_s};

// The value is written to the edit state and compared with it to find the chosen tile, while label
// and description are just the tile's text.
struct BrandOption
{
    QString value;
    QString label;
    QString description;
};

// BrandPreview::paintEvent() compares these values too: "solid" and "image" have their own header
// fill, and whatever else arrives gets the gradient. A renamed value here must be renamed there as
// well.
const QList<BrandOption> BrandBannerOptions = {
    {u"gradient"_s, u"Gradient"_s, u"Blend your accent into the hero."_s},
    {u"solid"_s, u"Solid"_s, u"Use a clean single-color header."_s},
    {u"image"_s, u"Image"_s, u"Reserve space for a photo-led hero."_s},
};
// The preview draws "sidebar" as a column beside the dishes. "tabs" and "sticky" share the row of
// pills above them, so choosing between those two can change no more than the text of a header
// pill.
const QList<BrandOption> BrandCategoryOptions = {
    {u"tabs"_s, u"Tabs"_s, u"Simple category pills at the top."_s},
    {u"sticky"_s, u"Sticky"_s, u"Pinned categories while guests scroll."_s},
    {u"sidebar"_s, u"Sidebar"_s, u"Tablet-first side navigation."_s},
};

//! A dot in the accent being edited.
class BrandDot : public QWidget
{
public:
    explicit BrandDot(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"accentDot"_s);
        setFixedSize(22, 22);
    }
    void setColour(const QColor &colour)
    {
        m_colour = colour;
        // A stored colour alone repaints nothing, so the dot asks for a new paint.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::borderOverlay(), 1));
        painter.setBrush(m_colour);
        // Drawn one pixel inside the widget so the smoothed outline is not cut at the edge: 22
        // pixels leave a circle of 20.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor m_colour;
};

//! A card with a glyph, a bold title, a muted subtitle and its content.
QFrame *brandSection(QChar glyph, const QString &title, const QString &subtitle, const QString &name, QWidget *parent, QLabel **subtitleLabel = nullptr)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    AppTheme::setSurface(card, Surface::Card);
    // Callers append their content through layout(), and some cast it back to QVBoxLayout to add a
    // nested layout. The card's layout must therefore stay a vertical box.
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *icon = AdminViews::label(QString(glyph), u"icon"_s, card, u"sectionIcon"_s);
    AppTheme::setSurface(icon, Surface::IconTile);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(AdminViews::label(title, u"heading"_s, card, u"sectionTitle"_s));
    QLabel *sub = AdminViews::label(subtitle, u"secondary"_s, card, u"sectionSubtitle"_s);
    texts->addWidget(sub);
    // Handed out for a caller that changes the subtitle later, as the preview card does when the
    // page switches between one and two columns.
    if (subtitleLabel)
        *subtitleLabel = sub;
    head->addLayout(texts, 1);
    column->addLayout(head);
    return card;
}

QWidget *brandIntro(bool compact, QWidget *parent)
{
    QFrame *card = brandSection(BrandGlyph::palette, u"Design the guest-facing experience"_s,
                                u"Brand identity, navigation, and menu density should feel coherent on both phones and tablets."_s,
                                compact ? u"compactIntroCard"_s : u"introCard"_s, parent);
    if (compact) {
        // Beside the full card of the other column: a smaller title and
        // icon in less space, so it reads as a reminder, not a second card.
        card->layout()->setContentsMargins(14, 10, 14, 10);
        // Both labels are found by the object names brandSection() gives them, and the result is
        // used without a null check. Renaming them there means renaming them here.
        card->findChild<QLabel *>(u"sectionTitle"_s)->setFont(AppTheme::font(15, QFont::Bold));
        card->findChild<QLabel *>(u"sectionIcon"_s)->setFixedSize(32, 32);
    }
    return card;
}

//! The label over the description broken into lines that fit the width: a
//! push button never wraps its text, and a cut description reads as nonsense.
QStringList brandTileLines(const BrandOption &option, const QFontMetrics &metrics, int width)
{
    // The label is the first line and is not broken, whatever its width.
    QStringList lines{option.label};
    QString line;
    for (const QString &word : option.description.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        // Words are added until the next one would pass the width. At a width of 152, if "Simple
        // category pills" measures 130 and the same with "at" 146, "at" stays; if "the" would make
        // it 170, the line is stored and "the" starts the next. A single word wider than the tile
        // still gets its own line, since an empty line is never stored before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    // The loop stores a line when the next word overflows it, so the last one is still pending
    // here. An empty description leaves nothing pending and the label stands alone.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QPushButton *brandTile(const BrandOption &option, const QString &name, QWidget *parent)
{
    constexpr int TileWidth = 180;
    auto *tile = new QPushButton(parent);
    tile->setObjectName(name);
    // Click handlers read the choice back from this property, and refreshControls() compares it
    // with the state to mark the tile.
    tile->setProperty("value", option.value);
    tile->setFixedWidth(TileWidth);
    // Polishing applies the style's font now. Without it the lines below could be measured in one
    // font and drawn in another, and then overflow the tile.
    tile->ensurePolished();
    // Of the 180 pixels, 28 are kept free for the sides, which leaves 152 for the text.
    const QStringList lines = brandTileLines(option, tile->fontMetrics(), TileWidth - 28);
    tile->setText(lines.join(u'\n'));
    // Three lines with a spacing of 16 need 3 * 16 + 22 = 70 pixels. Two lines would need 54 and
    // are raised to 64, so short tiles keep a common height.
    tile->setMinimumHeight(qMax(64, int(lines.size()) * tile->fontMetrics().lineSpacing() + 22));
    tile->setCursor(Qt::PointingHandCursor);
    // One shape whether chosen or not: the chosen look would otherwise be
    // a pill among rounded squares.
    tile->setProperty("radius", 12);
    return tile;
}

//! The selected look of a chip or tile: the accent as fill or wash, else an outline.
void brandMark(QPushButton *button, bool selected, const QColor &accent, bool filled)
{
    button->setProperty("selected", selected);
    // An invalid QVariant removes the dynamic property, so a button that loses the selection keeps
    // no trace of the old accent.
    button->setProperty("tint", selected ? QVariant(accent) : QVariant());
    AppTheme::setSurface(button, selected ? (filled ? Surface::Solid : Surface::Tinted) : Surface::Outlined);
    // The text colour depends on what lies behind it: on a solid fill it is chosen against the
    // accent, on the faint wash it is the accent itself made legible on the card colour. An
    // unselected button goes back to the default tone, which clears what an earlier selection set.
    if (selected && filled)
        AppTheme::setToneColor(button, AppTheme::textOn(accent));
    else if (selected)
        AppTheme::setToneColor(button, AppTheme::legible(accent, AppTheme::cardColor()));
    else
        AppTheme::setTone(button, Tone::Default);
    // Changing a dynamic property does not repaint a widget by itself.
    button->update();
}

} // namespace

// ---- preview ---------------------------------------------------------------

BrandPreview::BrandPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"brandPreview"_s);
    // Room for the tallest arrangement: a header of 150, a gap of 14, the category row of 40, two
    // dishes of 66 with 10 between them, and 14 below, which adds up to 360.
    setMinimumHeight(360);
    m_logoBox = new QWidget(this);
    // Placed by hand, with no layout. paintEvent() reads this geometry to draw the tint behind the
    // logo, and the header texts start at 74, which is 18 + 44 and a gap of 12.
    m_logoBox->setGeometry(18, 18, 44, 44);
}

QSize BrandPreview::sizeHint() const
{
    return {340, 380};
}

QStringList BrandPreview::pillTexts() const
{
    // Worked out from the state at each call, so the pills cannot lag behind the last setState().
    return {BrandRules::headerPill(m_state.bannerStyle), BrandRules::categoryPill(m_state.categoryStyle), BrandRules::cornersPill(m_state.cornerRadius)};
}

void BrandPreview::setState(const BrandEditState &state, const std::optional<QString> &loadedLogo)
{
    m_state = state;
    // The logo box: the picked file, else the loaded address, else "R".
    std::optional<QString> logo;
    LogoSource source = LogoSource::Backend;
    // A picked file wins over the loaded address. A pending removal hides the loaded logo at once,
    // although nothing has been sent yet.
    if (state.pickedLogo) {
        logo = state.pickedLogo;
        source = LogoSource::PickedFile;
    } else if (!state.removeLogo && loadedLogo && !loadedLogo->trimmed().isEmpty()) {
        logo = loadedLogo;
    }
    // The source is part of the key, so the same text as a picked file and as a loaded address
    // counts as two different logos. No logo gives an empty key, which paintEvent() takes as the
    // sign to draw the letter.
    const std::optional<QString> key = logo ? std::optional<QString>(*logo + QString::number(int(source))) : std::nullopt;
    // refreshControls() calls this after each edit, so the avatar is replaced only when the logo
    // differs and not on every move of the slider. The second test builds it again if a logo is
    // wanted but the box holds nothing.
    if (key != m_logoKey || (logo && m_logoBox->children().isEmpty())) {
        m_logoKey = key;
        qDeleteAll(m_logoBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        // Without a logo the preview paints its own letter on the header.
        if (logo) {
            auto *avatar = new LogoAvatar(logo, source, u"R"_s, 44, m_logoBox);
            avatar->setObjectName(u"previewLogo"_s);
            // A child added to a parent that is already visible stays hidden until it is shown.
            avatar->show();
        }
    }
    update();
}

void BrandPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = BrandRules::parseColor(m_state.accent);
    // Header texts, pills and the selected category use white whatever the accent is; it is not
    // adapted to a light accent.
    const QColor onAccent = QColor::fromRgba(ThemeColors::white);
    const double radius = BrandRules::previewRadius(m_state.cornerRadius);
    const QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(whole, 18, 18);
    p.fillPath(card, AppTheme::cardColor());
    // From here on the painting is cut to the rounded card, which is what rounds the top corners
    // of the rectangular header.
    p.setClipPath(card);

    // Header.
    const QRectF header(0, 0, width(), 150);
    if (m_state.bannerStyle == u"solid"_s) {
        p.fillRect(header, accent);
    } else {
        // Runs from corner to corner. The partly clear stops let the card colour painted before
        // show through, so the card fill has to come first.
        QLinearGradient fill(header.topLeft(), header.bottomRight());
        QColor start = accent;
        if (m_state.bannerStyle == u"image"_s) {
            start.setAlphaF(0.95f);
            QColor middle = accent;
            middle.setAlphaF(0.65f);
            // The photo style has no photo to show here, so a fade stands in for one: the accent
            // at 95 percent, then 65 percent just past the middle, then the theme's shade at the
            // far corner.
            fill.setColorAt(0, start);
            fill.setColorAt(0.55, middle);
            fill.setColorAt(1, AppTheme::shade(0.45));
        } else {
            QColor end = accent;
            end.setAlphaF(0.78f);
            fill.setColorAt(0, start);
            fill.setColorAt(1, end);
        }
        p.fillRect(header, fill);
    }
    // The logo box: a light white tint on the header, the letter "R" in
    // white when there is no logo to show.
    QColor logoTint = onAccent;
    logoTint.setAlphaF(0.2f);
    const QRectF logoBox(m_logoBox->geometry());
    QPainterPath logoShape;
    logoShape.addRoundedRect(logoBox, 12, 12);
    p.fillPath(logoShape, logoTint);
    p.setPen(onAccent);
    // With a key set, the LogoAvatar child covers this box, so the letter is painted only when
    // there is no logo.
    if (!m_logoKey) {
        p.setFont(AppTheme::font(20, QFont::ExtraBold));
        p.drawText(logoBox, Qt::AlignCenter, u"R"_s);
    }
    p.setFont(AppTheme::font(15, QFont::Bold));
    p.drawText(QRectF(74, 18, width() - 90, 22), Qt::AlignLeft | Qt::AlignVCenter, u"Guest Menu Preview"_s);
    p.setFont(AppTheme::font(12));
    p.drawText(QRectF(74, 40, width() - 90, 34), Qt::AlignLeft | Qt::TextWordWrap, u"How the QR menu feels on a tablet-sized screen."_s);
    qreal x = 18;
    qreal y = 90;
    QColor pillFill = onAccent;
    pillFill.setAlphaF(0.2f);
    // Set before the loop because each pill's width is measured with the painter's current font.
    p.setFont(AppTheme::font(11, QFont::DemiBold));
    for (const QString &text : pillTexts()) {
        const qreal w = p.fontMetrics().horizontalAdvance(text) + 20;
        // A pill that would come within 12 pixels of the right edge starts a new row. At a width
        // of 340 with pills of 110, 120 and 100, the first two start at 18 and 134; the third
        // would run from 260 to 360, past 328, so it moves to x 18 and y 118. That second row ends
        // at 142, still inside the header of 150.
        if (x + w > width() - 12) {
            x = 18;
            y += 28;
        }
        QPainterPath pill;
        pill.addRoundedRect(QRectF(x, y, w, 24), 12, 12);
        p.fillPath(pill, pillFill);
        p.drawText(QRectF(x, y, w, 24), Qt::AlignCenter, text);
        x += w + 6;
    }

    // Body.
    const bool sidebar = m_state.categoryStyle == u"sidebar"_s;
    const QStringList categories = {u"All"_s, u"Drinks"_s, u"Dessert"_s};
    // QRectF::bottom() is top plus height, here exactly 150, unlike QRect where it is one less.
    // The body therefore starts at 164, and both category layouts below shrink this rectangle to
    // leave the dishes the rest.
    QRectF cards(14, header.bottom() + 14, width() - 28, height() - header.bottom() - 28);
    const QFont categoryFont = AppTheme::font(12, QFont::DemiBold);
    p.setFont(categoryFont);
    // "All" is the selected category: the accent with a bold white label, as
    // on the guest menu whatever the accent; the others neutral and muted.
    auto drawCategoryPill = [&](const QRectF &pill, const QString &text, bool selected) {
        QPainterPath shape;
        shape.addRoundedRect(pill, 14, 14);
        p.fillPath(shape, selected ? accent : AppTheme::neutralWash());
        p.setPen(selected ? onAccent : AppTheme::textSecondary());
        p.setFont(selected ? AppTheme::font(12, QFont::Bold) : categoryFont);
        p.drawText(pill, Qt::AlignCenter, text);
    };
    if (sidebar) {
        // The 3 stands for the number of categories and must follow that list. Each takes 34
        // pixels, a pill of 28 and a gap of 6, and the 10 is the padding shared between top and
        // bottom: 112 in all.
        const QRectF column(14, cards.top(), 94, 3 * 34 + 10);
        QPainterPath side;
        side.addRoundedRect(column, radius, radius);
        p.fillPath(side, AppTheme::subtleFill());
        for (int i = 0; i < categories.size(); ++i) {
            const QRectF pill(column.left() + 6, column.top() + 6 + i * 34, column.width() - 12, 28);
            drawCategoryPill(pill, categories.at(i), i == 0);
        }
        // setLeft() moves the left edge and keeps the right one, so the dishes get narrower
        // instead of sliding out of the card.
        cards.setLeft(column.right() + 10);
    } else {
        qreal px = cards.left();
        for (int i = 0; i < categories.size(); ++i) {
            // Measured in bold for each pill, though just the selected one is drawn so. The bold
            // label is sure of its room, and the widths do not depend on which pill is selected.
            const qreal w = QFontMetricsF(AppTheme::font(12, QFont::Bold)).horizontalAdvance(categories.at(i)) + 26;
            const QRectF pill(px, cards.top(), w, 28);
            drawCategoryPill(pill, categories.at(i), i == 0);
            px += w + 8;
        }
        // The pills take 28 pixels and the remaining 12 are the gap above the first dish.
        cards.setTop(cards.top() + 40);
    }
    struct Dish
    {
        QString name, line, price;
    };
    const QList<Dish> dishes = {{u"Signature Burger"_s, u"Guest favorite"_s, u"₹340"_s}, {u"Iced Latte"_s, u"Best with desserts"_s, u"₹160"_s}};
    qreal top = cards.top();
    QColor tileFill = accent;
    tileFill.setAlphaF(0.12f);
    for (const Dish &dish : dishes) {
        const QRectF box(cards.left(), top, cards.width(), 66);
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        p.fillPath(shape, AppTheme::backgroundColor());
        p.setPen(QPen(AppTheme::borderOverlay(), 1));
        p.drawPath(shape);
        qreal textLeft = box.left() + 12;
        if (m_state.showImages) {
            const QRectF tile(box.left() + 11, box.top() + 11, 44, 44);
            QPainterPath tileShape;
            // The tile is slightly less rounded than the card around it. The lower bound matters
            // for square corners, where a radius of 0 would become -2.
            tileShape.addRoundedRect(tile, qMax(0.0, radius - 2), qMax(0.0, radius - 2));
            p.fillPath(tileShape, tileFill);
            p.setPen(AppTheme::legible(accent, AppTheme::backgroundColor(), 3));
            p.setFont(AppTheme::iconFont(20));
            p.drawText(tile, Qt::AlignCenter, QString(BrandGlyph::image));
            // With an image the text starts 11 + 44 + 10 = 65 pixels into the card, without one at
            // 12, so hiding images gives the text that space.
            textLeft = tile.right() + 10;
        }
        // Zero when prices are hidden, so the name and the line below it reach further right.
        const qreal priceWidth = m_state.showPrices ? 60 : 0;
        p.setPen(AppTheme::textPrimary());
        p.setFont(AppTheme::font(13, QFont::Bold));
        p.drawText(QRectF(textLeft, box.top() + 12, box.right() - textLeft - priceWidth - 8, 20), Qt::AlignLeft | Qt::AlignVCenter, dish.name);
        p.setPen(AppTheme::textSecondary());
        p.setFont(AppTheme::font(11));
        p.drawText(QRectF(textLeft, box.top() + 34, box.right() - textLeft - priceWidth - 8, 18), Qt::AlignLeft | Qt::AlignVCenter, dish.line);
        if (m_state.showPrices) {
            p.setPen(AppTheme::legible(accent, AppTheme::backgroundColor()));
            p.setFont(AppTheme::font(14, QFont::Black));
            p.drawText(QRectF(box.right() - priceWidth - 10, box.top(), priceWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter, dish.price);
        }
        top = box.bottom() + 10;
    }
}

// ---- page ------------------------------------------------------------------

BrandCustomizationView::BrandCustomizationView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_c(container)
{
    setObjectName(u"brandCustomizationView"_s);
    // Set before buildEditor(), which ends in refreshControls() and paints the controls from this
    // state before any settings have loaded.
    m_state.accent = BrandRules::defaultAccentText();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(u"brandTopBar"_s);
    m_bar = bar;
    AppTheme::setSurface(bar, Surface::AppBar);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 10);
    barRow->addWidget(AdminViews::label(u"Brand Customization"_s, u"title"_s, bar, u"pageTitle"_s), 1);
    m_savingSpinner = new ProgressSpinner(20, bar);
    m_savingSpinner->setObjectName(u"savingSpinner"_s);
    m_savingSpinner->hide();
    barRow->addWidget(m_savingSpinner);
    m_saveButton = new ToneButton(u"Save"_s, StatusTone::Accent, ToneButton::Look::Tinted, bar);
    static_cast<ToneButton *>(m_saveButton)->setGlyph(BrandGlyph::save);
    m_saveButton->setObjectName(u"saveButton"_s);
    barRow->addWidget(m_saveButton);
    outer->addWidget(bar);

    // The order in which pages are added is their meaning: 0 is the spinner, 1 the failure and 2
    // the editor that buildEditor() appends. render() and the top bar rely on these numbers.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(AdminViews::centredSpinner());
    auto *failed = new QWidget(m_stack);
    failed->setObjectName(u"loadFailure"_s);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    m_errorText = AdminViews::label(QString(), u"error"_s, failed, u"errorText"_s);
    m_errorText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_errorText);
    auto *retry = new ToneButton(u"Retry"_s, StatusTone::Accent, ToneButton::Look::Outlined, failed);
    retry->setObjectName(u"retryButton"_s);
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    m_stack->addWidget(failed);
    buildEditor();
    outer->addWidget(m_stack, 1);

    // "Save" sends the loaded settings as edited: the bar shows only with
    // the editor, never over the spinner or a failed load.
    connect(m_stack, &QStackedWidget::currentChanged, this, [this](int page) { m_bar->setVisible(page == 2); });
    // The first addWidget() already made page 0 current, before the connection above existed, so
    // the bar's first state has to be set by hand.
    m_bar->setVisible(m_stack->currentIndex() == 2);
    // Retrying only drops the provider's result. The new state comes back through the watch below,
    // and render() changes the page.
    connect(retry, &QPushButton::clicked, this, [this] { m_c.invalidate(brandCustomizationProvider); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { runLogged(u"Save Brand Settings"_s, save()); });
    // Connected last, because render() uses the stack, the error text and the editor's controls,
    // which must exist by then.
    m_c.watch(brandCustomizationProvider, this, [this](const AsyncValue<BrandSettings> &) { render(); });
}

void BrandCustomizationView::buildEditor()
{
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_editor = new QWidget(scroll);
    m_editor->setObjectName(u"brandEditor"_s);
    // relayout() repeats this limit in its sums, so the two must change together.
    m_editor->setMaximumWidth(1280);
    auto *centred = new QWidget(scroll);
    auto *centredRow = new QHBoxLayout(centred);
    centredRow->setContentsMargins(0, 0, 0, 0);
    // Aligned to the top without a horizontal flag, the editor fills the row up to its maximum
    // width and sits in the middle of a wider one.
    centredRow->addWidget(m_editor, 1, Qt::AlignTop);
    scroll->setWidget(centred);
    m_stack->addWidget(scroll);

    m_columns = new QBoxLayout(QBoxLayout::TopToBottom, m_editor);
    m_columns->setContentsMargins(20, 16, 20, 24);
    m_columns->setSpacing(16);
    m_leftColumn = new QWidget(m_editor);
    auto *left = new QVBoxLayout(m_leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(16);
    left->addWidget(brandIntro(false, m_leftColumn));
    // The subtitle is empty here because relayout() writes it, with different words for one and
    // two columns.
    QFrame *previewCard = brandSection(BrandGlyph::preview, u"Live Preview"_s, QString(), u"previewCard"_s, m_leftColumn, &m_previewSubtitle);
    m_preview = new BrandPreview(previewCard);
    previewCard->layout()->addWidget(m_preview);
    left->addWidget(previewCard);
    left->addStretch(1);
    m_columns->addWidget(m_leftColumn, 0);

    auto *right = new QWidget(m_editor);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(16);
    m_compactIntro = brandIntro(true, right);
    rightColumn->addWidget(m_compactIntro);
    // Stays empty while the cards are built; relayout() places them once it knows how many columns
    // fit.
    m_panels = new QGridLayout;
    m_panels->setSpacing(16);
    rightColumn->addLayout(m_panels);
    rightColumn->addStretch(1);
    m_columns->addWidget(right, 1);

    // 1. Brand identity.
    QFrame *identity = brandSection(BrandGlyph::image, u"Brand Identity"_s, u"Set the logo guests see as soon as they scan the QR code."_s,
                                    u"identityCard"_s, right);
    // Just a slot in the card: rebuildLogoField() throws its content away and fills it again
    // whenever the logo choice changes.
    m_logoBox = new QWidget(identity);
    auto *logoLayout = new QVBoxLayout(m_logoBox);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    identity->layout()->addWidget(m_logoBox);
    // 2. Accent and type.
    QFrame *accent = brandSection(BrandGlyph::palette, u"Accent & Type"_s, u"Color and typography should align with your brand system."_s,
                                  u"accentCard"_s, right);
    auto *colourButton = new QPushButton(accent);
    colourButton->setObjectName(u"colorPickerButton"_s);
    colourButton->setCursor(Qt::PointingHandCursor);
    AppTheme::setSurface(colourButton, Surface::Outlined);
    auto *colourRow = new QHBoxLayout(colourButton);
    colourRow->setContentsMargins(12, 8, 12, 8);
    auto *dot = new BrandDot(colourButton);
    // refreshControls() casts the entries of this list to BrandDot without a check, so nothing
    // else may be added to it.
    m_accentDots << dot;
    colourRow->addWidget(dot);
    // One line each, cut with "…" when narrow: a button asks its parent
    // for the height of its text, not of a layout inside it.
    auto *colourTexts = new QVBoxLayout;
    colourTexts->setSpacing(2);
    auto *tapText = new ElidedLabel(u"Tap to choose color"_s, colourButton);
    AppTheme::setTextRole(tapText, u"body"_s);
    colourTexts->addWidget(tapText);
    m_accentText = new ElidedLabel(QString(), colourButton);
    m_accentText->setObjectName(u"accentText"_s);
    AppTheme::setTextRole(m_accentText, u"secondary"_s);
    colourTexts->addWidget(m_accentText);
    colourRow->addLayout(colourTexts, 1);
    colourButton->setMinimumHeight(std::max(56, colourRow->minimumSize().height()));
    accent->layout()->addWidget(colourButton);
    auto *hexRow = new QHBoxLayout;
    auto *hexDot = new BrandDot(accent);
    m_accentDots << hexDot;
    hexRow->addWidget(hexDot);
    auto *hash = AdminViews::label(u"#"_s, u"heading"_s, accent);
    hash->setWordWrap(false);
    hexRow->addWidget(hash);
    auto *hexField = new FilledField(u"HEX Color"_s, accent);
    m_hex = hexField->edit();
    m_hex->setObjectName(u"hexField"_s);
    m_hex->setMaxLength(6);
    // Empty and partial input must be accepted or nobody could type or delete digits one at a
    // time. That six digits are present is checked later, in the textEdited handler and in save().
    m_hex->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Fa-f]{0,6}"_s), m_hex));
    hexRow->addWidget(hexField, 1);
    static_cast<QVBoxLayout *>(accent->layout())->addLayout(hexRow);
    accent->layout()->addWidget(AdminViews::label(u"Typography"_s, u"fieldLabel"_s, accent));
    auto *fonts = new QGridLayout;
    fonts->setSpacing(8);
    for (int i = 0; i < BrandFonts.size(); ++i) {
        auto *chip = new QPushButton(BrandFonts.at(i), accent);
        chip->setObjectName(u"fontChip"_s);
        chip->setProperty("value", BrandFonts.at(i));
        QFont face = chip->font();
        // The chip is drawn in the family named by the first word, so "Playfair Display" asks for
        // "Playfair", while its stored value keeps the full name.
        face.setFamily(BrandFonts.at(i).section(QLatin1Char(' '), 0, 0));
        chip->setFont(face);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(34);
        chip->setProperty("radius", 8);
        // Three chips to a row: the fourth, index 3, goes to row 1, column 0.
        fonts->addWidget(chip, i / 3, i % 3);
        m_fontChips << chip;
        connect(chip, &QPushButton::clicked, this, [this, chip] {
            m_state.font = chip->property("value").toString();
            refreshControls();
        });
    }
    static_cast<QVBoxLayout *>(accent->layout())->addLayout(fonts);
    // 3. Layout and navigation.
    QFrame *layoutCard = brandSection(BrandGlyph::layout, u"Layout & Navigation"_s, u"Choose patterns that scale cleanly from phone to tablet."_s,
                                      u"layoutCard"_s, right);
    // Shared by both tile groups; the member pointer says which field of the state the group
    // edits.
    auto addTiles = [this, layoutCard](const QString &label, const QList<BrandOption> &options, const QString &name, QList<QPushButton *> &tiles,
                                       QString BrandEditState::*field) {
        layoutCard->layout()->addWidget(AdminViews::label(label, u"fieldLabel"_s, layoutCard));
        // The tiles wrap onto more rows where three do not fit.
        auto *flow = new FlowLayout(nullptr, 8, 8);
        for (int i = 0; i < options.size(); ++i) {
            QPushButton *tile = brandTile(options.at(i), name, layoutCard);
            flow->addWidget(tile);
            tiles << tile;
            // The tile and the member pointer are captured by value, as the parameters of addTiles
            // are long gone when a click comes.
            connect(tile, &QPushButton::clicked, this, [this, tile, field] {
                m_state.*field = tile->property("value").toString();
                refreshControls();
            });
        }
        static_cast<QVBoxLayout *>(layoutCard->layout())->addLayout(flow);
    };
    addTiles(u"Header Style"_s, BrandBannerOptions, u"bannerTile"_s, m_bannerTiles, &BrandEditState::bannerStyle);
    addTiles(u"Category Navigation"_s, BrandCategoryOptions, u"categoryTile"_s, m_categoryTiles, &BrandEditState::categoryStyle);
    layoutCard->layout()->addWidget(AdminViews::label(u"Corner Radius"_s, u"fieldLabel"_s, layoutCard));
    auto *radiusRow = new QHBoxLayout;
    m_radius = new QSlider(Qt::Horizontal, layoutCard);
    m_radius->setObjectName(u"radiusSlider"_s);
    // The slider counts steps of 4 pixels, so 0 to 6 stands for a radius of 0 to 24, and step 3
    // means 12.
    m_radius->setRange(0, 6);
    m_radius->setPageStep(1);
    radiusRow->addWidget(m_radius, 1);
    m_radiusText = AdminViews::label(QString(), u"body"_s, layoutCard, u"radiusText"_s);
    m_radiusText->setWordWrap(false);
    radiusRow->addWidget(m_radiusText);
    static_cast<QVBoxLayout *>(layoutCard->layout())->addLayout(radiusRow);
    // 4. Guest experience.
    QFrame *guests = brandSection(BrandGlyph::guests, u"Guest Experience"_s, u"Reduce clutter when the menu needs to load fast and read clearly."_s,
                                  u"guestCard"_s, right);
    QWidget *imagesRow = nullptr;
    m_showImages = switchRow(u"Show Item Images"_s, QString(), u"showImagesSwitch"_s, guests, &imagesRow);
    guests->layout()->addWidget(imagesRow);
    QWidget *pricesRow = nullptr;
    m_showPrices = switchRow(u"Show Prices"_s, QString(), u"showPricesSwitch"_s, guests, &pricesRow);
    guests->layout()->addWidget(pricesRow);
    // The order here is the reading order: relayout() fills the grid from it, row by row.
    m_panelCards = {identity, accent, layoutCard, guests};

    connect(colourButton, &QPushButton::clicked, this, [this] { runLogged(u"Brand Color Picker"_s, openColorPicker()); });
    // textEdited comes from the user's typing and not from setText(), so filling the field from
    // code does not come back here. With fewer than six digits the accent keeps its last value,
    // and save() is what refuses the half-typed one.
    connect(m_hex, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.size() == 6)
            setAccent(u"#"_s + text);
    });
    connect(m_radius, &QSlider::valueChanged, this, [this](int step) {
        // Nothing to do when the radius already matches the step, which spares a refresh of the
        // whole editor.
        if (m_state.cornerRadius == double(step * 4))
            return;
        m_state.cornerRadius = step * 4;
        refreshControls();
    });
    connect(m_showImages, &QCheckBox::toggled, this, [this](bool on) {
        m_state.showImages = on;
        refreshControls();
    });
    connect(m_showPrices, &QCheckBox::toggled, this, [this](bool on) {
        m_state.showPrices = on;
        refreshControls();
    });
    // The first relayout() puts the cards into the grid. The other two calls give the editor a
    // complete look from the default state, without waiting for a load.
    relayout();
    rebuildLogoField();
    refreshControls();
}

void BrandCustomizationView::render()
{
    const AsyncValue<BrandSettings> value = m_c.read(brandCustomizationProvider);
    // Nothing to show yet: the spinner stays until the first result or an error.
    if (value.loading && !value.data) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // With older data at hand the editor stays on screen during the reload instead of giving way
    // to the spinner.
    if (value.loading) {
        // A fresh load is under way: its result is copied in once more.
        m_applied = false;
        return;
    }
    if (value.hasError()) {
        m_errorText->setText(u"Failed to load: "_s + value.error);
        m_stack->setCurrentIndex(1);
        // Cleared so that the next good result is copied into the editor again.
        m_applied = false;
        return;
    }
    if (!value.data)
        return;
    // Stored before the calls below, since both the logo field and the preview read the loaded
    // logo from it.
    m_loaded = value.data;
    // A result is copied over the edits once per load. Further notifications reach the other
    // branch, which redraws from m_state and so keeps what the user has changed but not saved.
    if (!m_applied) {
        applySettings(*value.data);
        m_applied = true;
    } else {
        rebuildLogoField();
        refreshControls();
    }
    m_stack->setCurrentIndex(2);
}

void BrandCustomizationView::applySettings(const BrandSettings &settings)
{
    // Missing values get a default here, so the edit state always has an accent, a font and a
    // template to send. A picked file or a pending logo removal is not touched and survives a
    // reload.
    m_state.accent = settings.primaryColor.value_or(BrandRules::defaultAccentText());
    m_state.font = settings.font.value_or(u"Inter"_s);
    // No control on this page edits the template; it is carried along so that save() can send it
    // back.
    m_state.templateName = settings.templateName.value_or(u"grid"_s);
    m_state.cornerRadius = settings.cornerRadius;
    m_state.bannerStyle = settings.bannerStyle;
    m_state.showImages = settings.showImages;
    m_state.showPrices = settings.showPrices;
    m_state.categoryStyle = settings.categoryStyle;
    // The "#" stands as a label beside the field, which has room for just six characters:
    // "#1A2B3C" is shown as "1A2B3C".
    QString digits = m_state.accent;
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    m_hex->setText(digits);
    rebuildLogoField();
    refreshControls();
}

void BrandCustomizationView::setAccent(const QString &accent)
{
    // The hex field is left alone on purpose of its callers: typing ends up here, and setText()
    // would throw the cursor to the end of the text.
    m_state.accent = accent;
    refreshControls();
}

void BrandCustomizationView::refreshControls()
{
    // One direction only, from the state to the controls. Handlers change m_state first and then
    // call this, so it can run at any time and as often as needed.
    const QColor accent = BrandRules::parseColor(m_state.accent);
    for (QWidget *dot : std::as_const(m_accentDots))
        static_cast<BrandDot *>(dot)->setColour(accent);
    m_accentText->setText(m_state.accent.toUpper());
    for (QPushButton *chip : std::as_const(m_fontChips))
        brandMark(chip, chip->property("value").toString() == m_state.font, accent, true);
    for (QPushButton *tile : std::as_const(m_bannerTiles))
        brandMark(tile, tile->property("value").toString() == m_state.bannerStyle, accent, false);
    for (QPushButton *tile : std::as_const(m_categoryTiles))
        brandMark(tile, tile->property("value").toString() == m_state.categoryStyle, accent, false);
    {
        // Without the blocker, setting the slider would run its valueChanged handler, which writes
        // a multiple of 4 into the state. A loaded radius of 10 would then change just by being
        // shown; this way it stays 10 until the user moves the slider.
        const QSignalBlocker quiet(m_radius);
        m_radius->setValue(BrandRules::radiusStep(m_state.cornerRadius));
    }
    m_radiusText->setText(BrandRules::radiusText(m_state.cornerRadius));
    // The switches and the slider stand for the guest menu: in its accent.
    QPalette sliderColours = m_radius->palette();
    sliderColours.setColor(QPalette::Highlight, accent);
    m_radius->setPalette(sliderColours);
    {
        // Blocked so that showing the state does not fire the toggled handlers, which would call
        // this method again from inside itself.
        const QSignalBlocker quietImages(m_showImages);
        const QSignalBlocker quietPrices(m_showPrices);
        m_showImages->setChecked(m_state.showImages);
        m_showPrices->setChecked(m_state.showPrices);
    }
    for (QCheckBox *toggle : {m_showImages, m_showPrices}) {
        toggle->setProperty("tint", accent);
        toggle->update();
    }
    // Button and spinner swap places, so a second save cannot be started by a click while one is
    // running.
    m_saveButton->setVisible(!m_state.saving);
    m_savingSpinner->setVisible(m_state.saving);
    m_preview->setState(m_state, m_loaded ? m_loaded->logoUrl : std::nullopt);
}

void BrandCustomizationView::rebuildLogoField()
{
    auto *layout = static_cast<QVBoxLayout *>(m_logoBox->layout());
    // The old picker goes through deleteLater() because its own remove callback can be what led
    // here. Deleting it at once would destroy the object whose code is still running. The layout
    // item is separate from the widget and is freed directly.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const std::optional<QString> loadedLogo = m_loaded ? m_loaded->logoUrl : std::nullopt;
    const bool hasLoaded = loadedLogo && !loadedLogo->isEmpty();
    LogoPickerWidget::Options options;
    // A pending removal leaves the path empty, so the field looks as it will after saving.
    if (!m_state.removeLogo)
        options.logoPath = m_state.pickedLogo ? m_state.pickedLogo : loadedLogo;
    options.source = m_state.pickedLogo && !m_state.removeLogo ? LogoSource::PickedFile : LogoSource::Backend;
    options.name = u"Logo"_s;
    options.onPick = [this] { runLogged(u"Pick Brand Logo"_s, pickLogo()); };
    // The remove callback is set only when there is a logo to remove: a picked file or a loaded
    // address, and no removal already pending.
    if ((m_state.pickedLogo || hasLoaded) && !m_state.removeLogo) {
        options.onRemove = [this] {
            // Removing drops the picked file and marks the logo for removal. Nothing is sent until
            // save().
            m_state.pickedLogo.reset();
            m_state.removeLogo = true;
            rebuildLogoField();
            refreshControls();
        };
    }
    options.hintText = m_state.removeLogo || (!m_state.pickedLogo && !hasLoaded) ? u"Upload your restaurant logo for the QR menu."_s
                                                                                 : u"Your logo will appear on the guest-facing menu."_s;
    auto *picker = new LogoPickerWidget(options, m_logoBox);
    picker->setObjectName(u"brandLogoPicker"_s);
    layout->addWidget(picker);
}

QCoro::Task<> BrandCustomizationView::pickLogo()
{
    // The page may be closed while the photo picker is open. After the wait, this pointer has to
    // be tested before any member is used, in the error path too.
    QPointer<BrandCustomizationView> self = this;
    auto picker = m_c.read(photoPickerProvider);
    std::optional<QString> file;
    try {
        file = co_await picker->pickImage();
    } catch (const std::exception &failure) {
        if (self)
            PageMessages::plain(self, u"Could not pick logo: "_s + QString::fromUtf8(failure.what()));
        co_return;
    }
    // No file means the user chose nothing, and the earlier logo choice stands.
    if (!self || !file)
        co_return;
    // A pick cancels a pending removal, just as removing drops a pick, so save() does not meet
    // both at once.
    m_state.pickedLogo = file;
    m_state.removeLogo = false;
    rebuildLogoField();
    refreshControls();
}

QCoro::Task<> BrandCustomizationView::save()
{
    QPointer<BrandCustomizationView> self = this;
    // Refuses a second run while one is waiting, and a save before any settings have loaded, since
    // the loaded ones are the base of what is sent.
    if (m_state.saving || !m_loaded)
        co_return;
    // A colour half typed is never saved as the old one without a word.
    if (!BrandRules::hexFieldSavable(m_hex->text(), m_loaded->primaryColor)) {
        PageMessages::plain(this, u"Enter all 6 hex digits of the color before saving."_s);
        co_return;
    }
    m_state.saving = true;
    refreshControls();
    // The notifier and the copies below live in the coroutine's frame. Once the first request is
    // waiting, the requests use these and not the page's members, so they can finish after the
    // page is gone.
    BrandCustomizationNotifier notifier(m_c);
    const bool removing = m_state.removeLogo;
    const std::optional<QString> picked = m_state.pickedLogo;
    // Starting from the loaded settings sends fields this page has no control for back unchanged.
    BrandSettings edited = *m_loaded;
    edited.primaryColor = m_state.accent;
    edited.font = m_state.font;
    edited.templateName = m_state.templateName;
    edited.cornerRadius = m_state.cornerRadius;
    edited.bannerStyle = m_state.bannerStyle;
    edited.showImages = m_state.showImages;
    edited.showPrices = m_state.showPrices;
    edited.categoryStyle = m_state.categoryStyle;
    // The bytes stand for exactly what will be sent: the normalized body and, after a line break,
    // the path of a picked file. Any change in either one gives keyFor() a different input. For
    // the file it is the path that counts, not its content.
    const QByteArray sent = Json::write(JsonValue(edited.normalized().saveBody())) + (picked ? '\n' + picked->toUtf8() : QByteArray());
    const QByteArray settingsKey = m_settingsKey.keyFor(sent);
    const QByteArray removeKey = removing ? m_removeLogoKey.keyFor("remove_logo") : QByteArray();
    std::optional<QString> failure;
    try {
        // The removal goes first. If it throws, the settings are not sent; if the settings fail
        // after it, removeLogo is still set, so the next attempt runs both steps again.
        if (removing)
            co_await notifier.removeLogo(removeKey);
        co_await notifier.saveSettings(edited, picked, settingsKey);
    } catch (const BrandSettingsError &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // A failure of the REST client reads as the client's own words.
        failure = getApiErrorMessage(std::current_exception());
    }
    // Below this point members are used again, so a page closed during the requests ends here
    // without a message.
    if (!self)
        co_return;
    // Reset on success and on failure alike, or the Save button would stay hidden and later calls
    // would return at once.
    m_state.saving = false;
    if (failure) {
        PageMessages::plain(this, u"Error: "_s + *failure);
    } else {
        // Reached only when both steps went through. After a failure the keys are not marked
        // saved, and the edits and the logo choice stay for another try.
        m_settingsKey.saved();
        m_removeLogoKey.saved();
        // The choice has been carried out, so the logo field goes back to showing the loaded
        // address.
        m_state.pickedLogo.reset();
        m_state.removeLogo = false;
        rebuildLogoField();
        PageMessages::plain(this, u"Brand settings saved!"_s);
    }
    refreshControls();
}

QCoro::Task<> BrandCustomizationView::openColorPicker()
{
    QPointer<BrandCustomizationView> self = this;
    // Decided once, from the window's width at opening; a later resize does not turn a sheet into
    // a dialog.
    const bool dialog = pickerAsDialog(window()->width());
    auto *body = new QWidget;
    body->setObjectName(u"colorPickerContent"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    column->addWidget(AdminViews::label(u"Pick Accent Color"_s, u"title"_s, body));
    auto *hint = AdminViews::label(u"Use the picker for exploration and the hex field for exact brand matching."_s, u"secondary"_s, body);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    // The last number is the area's height as a share of its width: an area 300 wide would be 150
    // high in the dialog and 135 in the sheet, which leaves the sheet a little lower.
    auto *picker = new BrandColorPicker(BrandRules::parseColor(m_state.accent), dialog ? 0.5 : 0.45, body);
    picker->setMaximumWidth(300);
    column->addWidget(picker, 0, Qt::AlignHCenter);
    auto *apply = new QPushButton(u"Apply Color"_s, body);
    apply->setObjectName(u"applyColorButton"_s);
    apply->setMinimumHeight(44);
    // Gives the button the colour being explored, with a text colour chosen to go with it, so it
    // works as the sample of what will be applied.
    auto paintApply = [apply](const QColor &colour) {
        apply->setProperty("tint", colour);
        AppTheme::setSurface(apply, Surface::Solid);
        AppTheme::setToneColor(apply, AppTheme::textOn(colour));
        apply->update();
    };
    // colorChanged reports later changes only, so the starting colour is painted by hand.
    paintApply(picker->color());
    connect(picker, &BrandColorPicker::colorChanged, apply, paintApply);
    column->addWidget(apply);
    QPointer<ModalForm> form = ModalForm::open(this, body, dialog ? ModalForm::Presentation::Dialog : ModalForm::Presentation::Sheet, 520, 1.0);
    declareFrame(form->frame(), FrameId("branding.accentColor"));
    form->setObjectName(dialog ? u"colorPickerDialog"_s : u"colorPickerSheet"_s);
    form->setButtons(apply, nullptr);
    auto answering = form->answer();
    const FormAnswer answer = co_await answering;
    // The form can be gone by the time the answer arrives, hence the test of the pointer even for
    // a confirmed one. Any other answer closes the form and leaves the accent as it was.
    if (answer != FormAnswer::Confirmed || !form) {
        if (form)
            form->close();
        co_return;
    }
    // Read before close(), because the picker is part of the form's content and may not outlive
    // it.
    const QColor picked = picker->color();
    form->close();
    if (self)
        applyPickedColor(picked);
}

void BrandCustomizationView::applyPickedColor(const QColor &colour)
{
    const QString hex = BrandRules::hexOf(colour);
    // Filling the field from code does not emit textEdited, so setAccent() has to be called as
    // well. The field is written first and gets the digits without the leading "#".
    m_hex->setText(hex.mid(1));
    setAccent(hex);
}

void BrandCustomizationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void BrandCustomizationView::relayout()
{
    // A resize can arrive before buildEditor() has made the columns.
    if (!m_columns)
        return;
    const bool two = width() >= 1040;
    // The second test lets the very first call through even when the flag already matches the
    // width, so widths, intro and subtitle get set at least once.
    if (two != m_twoColumns || m_panelColumns == 0) {
        m_twoColumns = two;
        m_columns->setDirection(two ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // setFixedWidth() sets the minimum as well as the maximum. Going back to one column, the
        // huge minimum has to be taken away again, or the column would force the editor to that
        // width.
        m_leftColumn->setFixedWidth(two ? 380 : QWIDGETSIZE_MAX);
        if (!two)
            m_leftColumn->setMinimumWidth(0);
        // The full intro sits in the left column in both layouts; the small one heads the right
        // column only when the two stand side by side.
        m_compactIntro->setVisible(two);
        m_previewSubtitle->setText(two ? u"Keep the preview visible while you fine-tune the controls."_s
                                       : u"Quickly check how the QR menu will feel before saving."_s);
    }
    // The width left for the cards: the page up to 1280, less 40 for the side margins and, with
    // two columns, less 380 for the left one and 16 between them. A page of 1280 leaves 844 and
    // gets two card columns, one of 1040 leaves 604 and gets one. In the single-column layout 1000
    // leaves 960, so two fit again. Widening the page can thus reduce the cards from two columns
    // to one at 1040.
    const int measured = two ? qMin(width(), 1280) - 40 - 380 - 16 : qMin(width(), 1280) - 40;
    const int columns = measured >= 760 ? 2 : 1;
    // The grid is touched only when the number of columns changes, not on each step of a window
    // being dragged.
    if (columns == m_panelColumns)
        return;
    m_panelColumns = columns;
    // Taken out of the grid first, as a card must not sit in two cells. They remain children of
    // the right column and are not destroyed.
    for (QWidget *card : std::as_const(m_panelCards))
        m_panels->removeWidget(card);
    for (int i = 0; i < m_panelCards.size(); ++i)
        // Each card as tall as its own content: a short card beside a tall
        // one would otherwise stretch into an empty band.
        m_panels->addWidget(m_panelCards.at(i), i / columns, i % columns, Qt::AlignTop);
}

} // namespace brivanta

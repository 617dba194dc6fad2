/*
 * Decides between light and dark, supplies the colours and fonts for that choice and puts them on
 * widgets. The setters store a tone, text role or surface as a dynamic property and call
 * restyle(), which reads the properties back and picks a text colour that stands out from what
 * backgroundBehind() finds under the widget. Mode, sampled system scheme, font families and
 * listeners are file-level state shared by these functions. A changed mode reaches existing
 * widgets through apply(), which sets the palette, restyles themed widgets and then calls the
 * listeners. Helpers for window widths and screen pixel counts close the file.
 */
#include "core/theme/app_theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "core/theme/theme_style.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

// Outside any namespace: the macro declares the resource's init function.
static void initAssetResources()
{
    Q_INIT_RESOURCE(assets);
}

namespace brivanta {

namespace {

ThemeMode s_themeMode = ThemeMode::System;
// When set, it stands in for the platform's answer, but only while the mode is System.
std::optional<bool> s_systemDarkOverride;
// What the platform palette said when last sampled (Qt before 6.5 has no
// colour-scheme query; once our palette is set the application palette no
// longer tells, so it is sampled before that and on platform theme changes).
bool s_systemDark = false;
// Tells "sampled and light" from "not sampled yet", since s_systemDark is false in both cases.
bool s_systemSampled = false;

// The three family values are filled by registerFonts(); the accessors call it first, so they do
// not hand out empty names.
QString s_uiFamily;
QStringList s_uiFamilies;
QString s_iconFamily;
bool s_fontsRegistered = false;

// Values are 0xAARRGGBB and all opaque. Translucent variants are made with withAlpha(), which
// replaces the FF.
constexpr QRgb darkTextPrimary = 0xFFF1F5F9;
constexpr QRgb lightTextPrimary = 0xFF1E293B;
constexpr QRgb darkTextSecondary = 0xFF94A3B8;
constexpr QRgb lightTextSecondary = 0xFF64748B;
constexpr QRgb darkBorder = 0xFF334155;
constexpr QRgb lightBorder = 0xFFE2E8F0;
constexpr QRgb darkCard = 0xFF1E293B;
constexpr QRgb lightCard = 0xFFFFFFFF;
constexpr QRgb darkBackground = 0xFF0F172A;
constexpr QRgb lightBackground = 0xFFF8FAFC;
constexpr QRgb darkSubtle = 0xFF334155;
constexpr QRgb lightSubtle = 0xFFF1F5F9;
constexpr QRgb darkNeutral = 0xFF475569;
constexpr QRgb lightNeutral = 0xFF334155;

// Opacities of the washes, light then dark, by Wash.
constexpr double washOpacity[][2] = {{0.08, 0.16}, {0.10, 0.18}, {0.12, 0.22}};

//! What whenApplied() registered; a listener whose context is gone is dropped.
struct ThemeListener
{
    QPointer<QObject> context;
    std::function<void()> fn;
};
// Grows in whenApplied() and is walked in apply(); both also remove entries whose context has been
// destroyed.
std::vector<ThemeListener> s_themeListeners;

// Judges by HSL lightness, which runs from 0 to 255. A window of 0F172A has (15 + 42) / 2 = 28 and
// counts as dark; F8FAFC has 250 and counts as light.
bool paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

// The given alpha, 0 to 255, replaces whatever rgb carries; it is not multiplied with it. An alpha
// of 31 is about 12 %.
QColor withAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

// Takes the brightness as an argument instead of asking isDarkMode(), so both palettes can be
// built whichever theme is showing.
QPalette buildPalette(bool dark)
{
    const QColor background = QColor::fromRgba(dark ? darkBackground : lightBackground);
    const QColor card = QColor::fromRgba(dark ? darkCard : lightCard);
    const QColor primary = QColor::fromRgba(dark ? darkTextPrimary : lightTextPrimary);
    const QColor secondary = QColor::fromRgba(dark ? darkTextSecondary : lightTextSecondary);
    const QColor border = QColor::fromRgba(dark ? darkBorder : lightBorder);
    const QColor accent = QColor::fromRgba(AppTheme::accentRgb);

    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, primary);
    p.setColor(QPalette::Base, card);
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(dark ? darkSubtle : lightSubtle));
    p.setColor(QPalette::Text, primary);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.darker(120));
    p.setColor(QPalette::PlaceholderText, secondary);
    // Tooltips are inverted so they stand out from the window: a light box with dark text in the
    // dark theme, and the reverse in the light one.
    p.setColor(QPalette::ToolTipBase, dark ? QColor::fromRgba(lightBackground) : QColor::fromRgba(lightTextPrimary));
    p.setColor(QPalette::ToolTipText, dark ? QColor::fromRgba(lightTextPrimary) : QColor::fromRgba(lightBackground));
    p.setColor(QPalette::Light, dark ? border.lighter(130) : Qt::white);
    p.setColor(QPalette::Midlight, border);
    // darker(100) leaves a colour as it is, so in the dark theme Mid equals the border colour; 115
    // darkens it slightly in the light theme.
    p.setColor(QPalette::Mid, border.darker(dark ? 100 : 115));
    p.setColor(QPalette::Dark, dark ? QColor(0x02, 0x06, 0x17) : QColor(0xCB, 0xD5, 0xE1));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    // These overrides come after the plain setColor() calls, which write to all colour groups and
    // would otherwise overwrite the disabled colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, secondary);
    p.setColor(QPalette::Disabled, QPalette::Highlight, border);
    return p;
}

} // namespace

ThemeMode AppTheme::themeMode()
{
    return s_themeMode;
}

// Only stores the mode. The colour getters follow at once, but palettes already set on widgets
// stay as they are until apply() runs.
void AppTheme::setThemeMode(ThemeMode mode)
{
    s_themeMode = mode;
}

// An explicit mode wins, then the override, then the platform. The colour getters that depend on
// brightness ask here on each call, so their results should not be kept across a theme change.
bool AppTheme::isDarkMode()
{
    switch (s_themeMode) {
    case ThemeMode::Dark:
        return true;
    case ThemeMode::Light:
        return false;
    case ThemeMode::System:
        break;
    }
    if (s_systemDarkOverride)
        return *s_systemDarkOverride;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
#else
    // Without an application object there is no palette to read: the answer is then light, and
    // nothing is recorded, so a later call samples properly.
    if (!s_systemSampled && qGuiApp) {
        s_systemDark = paletteIsDark(QGuiApplication::palette());
        s_systemSampled = true;
    }
    return s_systemDark;
#endif
}

QColor AppTheme::textPrimary()
{
    return QColor::fromRgba(isDarkMode() ? darkTextPrimary : lightTextPrimary);
}

QColor AppTheme::textSecondary()
{
    return QColor::fromRgba(isDarkMode() ? darkTextSecondary : lightTextSecondary);
}

QColor AppTheme::borderOverlay()
{
    return QColor::fromRgba(isDarkMode() ? darkBorder : lightBorder);
}

QColor AppTheme::cardColor()
{
    return QColor::fromRgba(isDarkMode() ? darkCard : lightCard);
}

QColor AppTheme::backgroundColor()
{
    return QColor::fromRgba(isDarkMode() ? darkBackground : lightBackground);
}

QColor AppTheme::accentFill()
{
    // Can be computed once because neither the accent nor the white it is measured against depends
    // on the theme.
    static const QColor fill = legible(accent(), Qt::white);
    return fill;
}

QColor AppTheme::dangerFill()
{
    static const QColor fill = legible(QColor::fromRgba(dangerRgb), Qt::white);
    return fill;
}

QColor AppTheme::disabledFill()
{
    // Translucent, so the shade seen depends on what lies below. Code that needs the final colour
    // has to flatten it with over() first, as restyle() does.
    return withAlpha(isDarkMode() ? darkTextPrimary : lightTextPrimary, 31);
}

QColor AppTheme::wash(const QColor &colour, Wash strength)
{
    // The colour's own alpha is overwritten by the table's opacity, so an already translucent
    // colour does not get fainter still.
    QColor c = colour;
    c.setAlphaF(float(washOpacity[static_cast<int>(strength)][isDarkMode() ? 1 : 0]));
    return c;
}

QColor AppTheme::neutralWash()
{
    return isDarkMode() ? withAlpha(ThemeColors::white, 15) : withAlpha(darkBackground, 10);
}

QColor AppTheme::subtleFill()
{
    return QColor::fromRgba(isDarkMode() ? darkSubtle : lightSubtle);
}

QColor AppTheme::neutralColor()
{
    return QColor::fromRgba(isDarkMode() ? darkNeutral : lightNeutral);
}

QColor AppTheme::modalScrim()
{
    return QColor(0, 0, 0, isDarkMode() ? 140 : 100);
}

QColor AppTheme::shade(double opacity)
{
    QColor c(Qt::black);
    // Clamped because setAlphaF() accepts only 0 to 1; 1.3 becomes fully black and -0.2 fully
    // transparent.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor AppTheme::toneColor(Tone tone)
{
    switch (tone) {
    case Tone::Default:
    case Tone::Primary:
        return textPrimary();
    case Tone::Secondary:
        return textSecondary();
    case Tone::Accent:
        return accent();
    case Tone::Danger:
        return QColor::fromRgba(dangerRgb);
    case Tone::Success:
        return QColor::fromRgba(successRgb);
    case Tone::Warning:
        return QColor::fromRgba(warningRgb);
    case Tone::OnAccent:
        return Qt::white;
    }
    // Reached when the value matches no enumerator, which can happen because restyle() casts the
    // tone from an integer property.
    return textPrimary();
}

namespace {

// Relative luminance as WCAG uses it: each sRGB channel is made linear, then weighted by how
// bright the eye finds it. White gives 1 and black 0. Alpha plays no part, so translucent colours
// must be flattened with over() before they are compared.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Names of the dynamic properties through which the setters talk to restyle(). Screens may set the
// same names themselves, so renaming one here would cut such widgets off without an error.
const char *const toneProperty = "tone";
const char *const toneColorProperty = "toneColor";
const char *const roleProperty = "role";
const char *const surfaceProperty = "surface";

struct TextRole
{
    // In pixels; 0 means the role sets only the colour and leaves the widget's font alone.
    int pixelSize;
    QFont::Weight weight;
    Tone tone;
};

// An unknown name gives nullopt, and restyle() then treats the widget as if it had no role.
std::optional<TextRole> textRole(const QString &role)
{
    static const QHash<QString, TextRole> roles{
        {QStringLiteral("display"), {32, QFont::Bold, Tone::Primary}},
        {QStringLiteral("title"), {20, QFont::Bold, Tone::Primary}},
        {QStringLiteral("heading"), {18, QFont::ExtraBold, Tone::Primary}},
        {QStringLiteral("body"), {16, QFont::Normal, Tone::Primary}},
        {QStringLiteral("subtitle"), {16, QFont::Normal, Tone::Secondary}},
        {QStringLiteral("secondary"), {14, QFont::Normal, Tone::Secondary}},
        {QStringLiteral("caption"), {12, QFont::Normal, Tone::Secondary}},
        {QStringLiteral("overline"), {12, QFont::Bold, Tone::Secondary}},
        {QStringLiteral("fieldLabel"), {12, QFont::Normal, Tone::Secondary}},
        {QStringLiteral("error"), {12, QFont::Normal, Tone::Danger}},
        // Glyphs keep the icon font their code gave them.
        {QStringLiteral("icon"), {0, QFont::Normal, Tone::Secondary}},
        {QStringLiteral("iconTile"), {0, QFont::Normal, Tone::Accent}},
    };
    const auto it = roles.constFind(role);
    if (it == roles.constEnd())
        return std::nullopt;
    return *it;
}

// The boolean properties screens used before surfaces had a name.
Surface legacySurface(const QWidget *widget)
{
    // The first property that is true decides, so the order matters: a widget with both "card" and
    // "field" set is a Card.
    if (widget->property("card").toBool())
        return Surface::Card;
    if (widget->property("appBar").toBool())
        return Surface::AppBar;
    if (widget->property("field").toBool())
        return Surface::Field;
    if (widget->property("accent").toBool())
        return Surface::AccentButton;
    if (widget->property("danger").toBool())
        return Surface::DangerButton;
    if (widget->property("iconButton").toBool())
        return Surface::IconButton;
    if (widget->property(roleProperty).toString() == QLatin1String("iconTile"))
        return Surface::IconTile;
    return Surface::None;
}

// A cheap test that lets apply() and restyleTree() pass over plain widgets. It has to cover each
// property that restyle() takes a colour from, or such widgets would keep the old theme's colours.
bool hasThemeProperties(const QWidget *widget)
{
    return widget->property(toneProperty).isValid() || widget->property(toneColorProperty).isValid() || widget->property(roleProperty).isValid()
        || widget->property(surfaceProperty).isValid() || legacySurface(widget) != Surface::None;
}

//! Whether an ancestor field (or the widget itself) shows focus.
bool insideFocusedField(const QWidget *widget)
{
    // The nearest Field going upwards settles the answer, even if another one further out has
    // focus. The search ends at the window, so a dialog does not pick up the state of a field in
    // its parent window.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (AppTheme::surfaceOf(w) == Surface::Field)
            return w->property("focused").toBool();
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

// Symmetric in its arguments and between 1 and 21: equal colours give 0.05 + L over itself, and
// black on white gives 1.05 / 0.05 = 21.
double AppTheme::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Picks white or the dark slate, whichever contrasts more, with a tie going to white. On a white
// fill, white scores 1 and the slate about 14.6, so the slate is returned.
QColor AppTheme::textOn(const QColor &fill)
{
    const QColor white(Qt::white);
    const QColor dark = QColor::fromRgba(lightTextPrimary);
    return contrastRatio(white, fill) >= contrastRatio(dark, fill) ? white : dark;
}

// Flattens a translucent colour onto the one below, channel by channel. The result is opaque, so
// below is expected to be opaque as well. Black at half opacity over white gives 0.5 in each
// channel, a middle grey.
QColor AppTheme::over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    if (a >= 1.0)
        return top;
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

// Moves the colour's lightness in steps of 0.01 until it reaches the wanted contrast, keeping hue
// and saturation so that it is still recognisable. A colour that already has enough contrast comes
// back unchanged, apart from being made opaque. The background must be opaque, since its alpha is
// not looked at.
QColor AppTheme::legible(const QColor &colour, const QColor &background, double minContrast)
{
    QColor c = colour;
    c.setAlpha(255);
    if (contrastRatio(c, background) >= minContrast)
        return c;
    // Away from the background: darker on light ones, lighter on dark ones.
    const bool darken = luminance(background) > 0.18;
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    // A hundred steps of 0.01 span the whole lightness range, so the loop ends even when the
    // wanted contrast cannot be reached; the result is then black or white, or very near it.
    for (int step = 0; step < 100 && contrastRatio(c, background) < minContrast; ++step) {
        l = darken ? std::max(0.0f, l - 0.01f) : std::min(1.0f, l + 0.01f);
        c = QColor::fromHslF(h, s, l);
    }
    return c;
}

Surface AppTheme::surfaceOf(const QWidget *widget)
{
    if (!widget)
        return Surface::None;
    const QVariant value = widget->property(surfaceProperty);
    // An explicit value wins even when it is None, so setSurface(widget, Surface::None) also
    // switches off the older boolean properties.
    if (value.isValid())
        return static_cast<Surface>(value.toInt());
    return legacySurface(widget);
}

// Gives the fill for a surface, which may be translucent or fully transparent. The widget may be
// null: tint, selection and disabled state are then ignored, which is how restyle() gets the
// enabled fill of a button that is currently disabled.
QColor AppTheme::surfaceFill(Surface surface, const QWidget *widget, bool hovered)
{
    const bool dark = isDarkMode();
    const QColor tint = widget ? widget->property("tint").value<QColor>() : QColor();
    switch (surface) {
    case Surface::None:
    case Surface::IconButton:
    case Surface::Outlined:
        return Qt::transparent;
    case Surface::Card:
        // A tinted card is an alert: the tint's faint wash over what lies below.
        if (tint.isValid())
            return wash(tint, Wash::Faint);
        return cardColor();
    case Surface::AppBar:
    case Surface::Pill:
    case Surface::Chip:
    case Surface::Tile:
        return cardColor();
    case Surface::Drawer:
        return backgroundColor();
    case Surface::Divider:
        return tint.isValid() ? tint : borderOverlay();
    case Surface::Subtle:
        return neutralWash();
    case Surface::Tint:
        return withAlpha(accentRgb, 15);
    case Surface::NavEntry:
        // Selection is tested before hovering, so the selected entry keeps its stronger wash, 31
        // against 20, while the pointer is over it.
        if (widget && widget->property("selected").toBool())
            return withAlpha(accentRgb, 31);
        return hovered ? withAlpha(accentRgb, 20) : QColor(Qt::transparent);
    case Surface::Field:
        return dark ? cardColor() : QColor(0xF1, 0xF5, 0xF9);
    case Surface::AccentButton:
        if (widget && !widget->isEnabled())
            return disabledFill();
        return hovered ? accentFill().darker(112) : accentFill();
    case Surface::DangerButton:
        if (widget && !widget->isEnabled())
            return disabledFill();
        return hovered ? dangerFill().darker(110) : dangerFill();
    case Surface::Scrim:
        return QColor(15, 23, 42, 115);
    case Surface::Avatar:
        return accentFill();
    case Surface::Badge:
        return dangerFill();
    case Surface::IconTile:
        return withAlpha(accentRgb, dark ? 40 : 24);
    case Surface::Tinted: {
        if (!tint.isValid())
            return Qt::transparent;
        // The widget cannot be null here: a null one has no tint and has already returned above.
        const QVariant strength = widget->property("wash");
        return strength.isValid() ? wash(tint, static_cast<Wash>(strength.toInt())) : withAlpha(tint.rgb(), 31);
    }
    case Surface::Solid: {
        // The tint is darkened where needed so that white text reads on it. That happens before
        // the alpha for the disabled state is applied, because legible() returns an opaque colour.
        const QColor fill = legible(tint.isValid() ? tint : textSecondary(), Qt::white);
        if (widget && !widget->isEnabled())
            return withAlpha(fill.rgba(), 140);
        return fill;
    }
    }
    return Qt::transparent;
}

// Finds the opaque colour that text on the widget is really seen against. It climbs through the
// parents until something opaque turns up, then lays the translucent fills over it on the way
// back. A transparent label on a card thus yields the card's colour. The climb ends at a window,
// at a widget that fills its own background, or at the theme's background when there is no parent.
QColor AppTheme::backgroundBehind(const QWidget *widget)
{
    if (!widget)
        return backgroundColor();
    const QColor own = surfaceFill(surfaceOf(widget), widget);
    if (own.alpha() == 255)
        return own;
    // Window fills are read from the theme's palette, not the widget's: while
    // a switch propagates, a widget's palette may still be the old one.
    static const QPalette light = lightPalette();
    static const QPalette dark = darkPalette();
    const QPalette &theme = isDarkMode() ? dark : light;
    QColor below;
    // A menu is a window of its own but is measured against Base, the card colour, instead of
    // Window.
    if (widget->isWindow())
        below = theme.color(qobject_cast<const QMenu *>(widget) ? QPalette::Base : QPalette::Window);
    else if (widget->autoFillBackground())
        below = theme.color(widget->backgroundRole());
    else
        below = backgroundBehind(widget->parentWidget());
    return over(own, below);
}

void AppTheme::setTone(QWidget *widget, Tone tone)
{
    widget->setProperty(toneProperty, static_cast<int>(tone));
    restyle(widget);
}

void AppTheme::setToneColor(QWidget *widget, const QColor &colour)
{
    widget->setProperty(toneColorProperty, colour);
    restyle(widget);
}

void AppTheme::setTextRole(QWidget *widget, const QString &role)
{
    widget->setProperty(roleProperty, role);
    restyle(widget);
}

void AppTheme::setSurface(QWidget *widget, Surface surface)
{
    widget->setProperty(surfaceProperty, static_cast<int>(surface));
    restyle(widget);
    // restyle() may leave the palette untouched, in which case nothing else here would ask for the
    // new fill to be painted.
    widget->update();
}

// Derives a widget's font, minimum size and text palette from its properties. It runs again on
// each theme change, so repeating it must do no harm: sizes are given once, guarded by
// "themeSized", while colours are worked out afresh each time.
void AppTheme::restyle(QWidget *widget)
{
    const Surface surface = surfaceOf(widget);
    const bool button = qobject_cast<QAbstractButton *>(widget) != nullptr;
    // Without this attribute Qt does not let the style paint the background of a plain QWidget
    // subclass. Buttons are left out because they are drawn as controls.
    if (surface != Surface::None && !button)
        widget->setAttribute(Qt::WA_StyledBackground, true);
    // With WA_Hover Qt repaints the widget when the pointer enters or leaves, which these surfaces
    // need to show a hover state.
    if (surface == Surface::Chip || surface == Surface::Tile || surface == Surface::NavEntry || surface == Surface::IconButton
        || surface == Surface::AccentButton || surface == Surface::DangerButton)
        widget->setAttribute(Qt::WA_Hover, true);
    if (surface == Surface::AccentButton && !widget->property("themeSized").toBool()) {
        widget->setProperty("themeSized", true);
        widget->setFont(font(15, QFont::DemiBold));
        // Only ever raises the minimum: a button already asking for 60 pixels keeps 60, and one
        // asking for 30 gets 52.
        widget->setMinimumHeight(std::max(widget->minimumHeight(), 52));
    } else if (surface == Surface::DangerButton && !widget->property("themeSized").toBool()) {
        widget->setProperty("themeSized", true);
        widget->setFont(font(14, QFont::DemiBold));
        widget->setMinimumHeight(std::max(widget->minimumHeight(), 44));
    } else if (surface == Surface::IconButton && !widget->property("themeSized").toBool()) {
        widget->setProperty("themeSized", true);
        widget->setMinimumSize(std::max(widget->minimumWidth(), 40), std::max(widget->minimumHeight(), 40));
    }

    // Text typed into a themed field box reads at body size.
    if (qobject_cast<QLineEdit *>(widget) && surfaceOf(widget->parentWidget()) == Surface::Field && !widget->property("themeSized").toBool()) {
        widget->setProperty("themeSized", true);
        widget->setFont(font(16));
    }

    // The text colour: an explicit colour, else a tone, else the role's tone,
    // else what filled surfaces need; plain widgets keep the palette's.
    std::optional<QColor> colour;
    const QString role = widget->property(roleProperty).toString();
    const std::optional<TextRole> textStyle = role.isEmpty() ? std::nullopt : textRole(role);
    // The flag is shared with the surfaces above, so an accent button that also has the role
    // "body" keeps its 15 pixel font. A font set by other code after the first restyle survives
    // later ones too.
    if (textStyle && textStyle->pixelSize > 0 && !widget->property("themeSized").toBool()) {
        widget->setProperty("themeSized", true);
        widget->setFont(font(textStyle->pixelSize, textStyle->weight));
    }
    const QVariant toneColour = widget->property(toneColorProperty);
    const QVariant tone = widget->property(toneProperty);
    if (toneColour.isValid())
        colour = toneColour.value<QColor>();
    else if (tone.isValid())
        colour = toneColor(static_cast<Tone>(tone.toInt()));
    else if (textStyle)
        colour = (role == QLatin1String("fieldLabel") || role == QLatin1String("icon")) && insideFocusedField(widget) ? accent() : toneColor(textStyle->tone);
    else if (surface == Surface::IconButton)
        colour = textSecondary();
    const bool filledButton = surface == Surface::AccentButton || surface == Surface::DangerButton;
    const bool filled = filledButton || surface == Surface::Avatar || surface == Surface::Badge || surface == Surface::Solid;
    // A filled button's colours are worked out for both of its states,
    // whichever it is in now: enabling or disabling it does not restyle it.
    const QWidget *fillOwner = filledButton ? nullptr : widget;
    if (!colour && filled)
        colour = textOn(surfaceFill(surface, fillOwner));

    if (!colour) {
        // Back to the parent's colours when a tone of ours was taken away; a
        // palette that someone else set stays.
        if (widget->property("themePalette").toBool()) {
            // Setting an invalid QVariant removes the property, so a palette that other code sets
            // later is not mistaken for ours.
            widget->setProperty("themePalette", QVariant());
            widget->setPalette(QPalette());
        }
        return;
    }
    // A filled button is measured against its fill flattened over the parent's background, once
    // for the enabled and once for the disabled fill. In the dark theme on a card, the disabled
    // red channel is 30 + (241 - 30) * 31 / 255, about 56.
    const QColor below = filledButton ? backgroundBehind(widget->parentWidget()) : QColor();
    const QColor behind = filledButton ? over(surfaceFill(surface, fillOwner), below) : backgroundBehind(widget);
    const QColor disabledBehind = filledButton ? over(disabledFill(), below) : behind;
    const QColor shown = legible(*colour, behind);
    // Only the text roles are set: the rest keeps following the parent.
    QPalette palette;
    for (QPalette::ColorRole paletteRole : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, paletteRole, shown);
        palette.setColor(QPalette::Inactive, paletteRole, shown);
        palette.setColor(QPalette::Disabled, paletteRole, legible(textSecondary(), disabledBehind));
    }
    // Marks the palette as ours, which is what allows the branch above to reset it later.
    widget->setProperty("themePalette", true);
    widget->setPalette(palette);
}

// For a subtree whose surroundings changed, since a child's text colour depends on the fills of
// its ancestors. The root is restyled regardless, its descendants only if they carry theme
// properties.
void AppTheme::restyleTree(QWidget *widget)
{
    restyle(widget);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        if (hasThemeProperties(child))
            restyle(child);
    }
    widget->update();
}

QPalette AppTheme::lightPalette()
{
    return buildPalette(false);
}

QPalette AppTheme::darkPalette()
{
    return buildPalette(true);
}

void AppTheme::initResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        initAssetResources();
    }
}

// The image is decoded once, on a pool thread, and callers share the one future. It is a QImage
// because QPixmap belongs to the GUI thread. Resources are registered before the task starts, as
// the worker reads from them.
QFuture<QImage> AppTheme::logo()
{
    static const QFuture<QImage> future = [] {
        initResources();
        return QtConcurrent::run([] { return QImage(QStringLiteral(":/assets/logos/logo.png"), "PNG"); });
    }();
    return future;
}

// Calls fn at once, before returning, if the logo is already decoded, and otherwise later through
// the event loop. Callers must cope with both.
void AppTheme::whenLogoReady(QObject *context, std::function<void(const QImage &)> fn)
{
    const QFuture<QImage> future = logo();
    if (future.isFinished()) {
        fn(future.result());
        return;
    }
    // A watcher rather than QFuture::then(context): Qt 6.4 asserts when the
    // context of a continuation is gone by the time the future finishes.
    auto *watcher = new QFutureWatcher<QImage>(context);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, context, [watcher, fn] {
        fn(watcher->result());
        watcher->deleteLater();
    });
    // Set after connecting, so that the finished signal cannot be missed.
    watcher->setFuture(future);
}

void AppTheme::setLogo(QLabel *label, int size)
{
    label->setFixedSize(size, size);
    // The label is also the context, which is why the lambda may hold a plain pointer to it.
    whenLogoReady(label, [label, size](const QImage &image) {
        if (image.isNull())
            return;
        // Scaled to physical pixels and then tagged with the ratio: at size 48 and ratio 2 the
        // image fits within 96 by 96 pixels but is laid out as 48, which keeps it sharp.
        const qreal ratio = label->devicePixelRatioF();
        QImage scaled = image.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        label->setPixmap(QPixmap::fromImage(std::move(scaled)));
    });
}

namespace {

// The bundled icon font names its family "Material Icons", as does the system
// package's copy (installed as TTF, WOFF and WOFF2): under that name fontconfig
// may pick the WOFF2 file and decode it at every start. The family name is
// replaced, in a same-length copy of the font, by one that only ours carries.
QByteArray renamedIconFont(QByteArray data)
{
    static const QByteArray from = "Material Icons";
    const QByteArray to = AppTheme::iconFamily.toLatin1();
    // An SFNT font finds its tables by byte offset, so a name of another length would shift all
    // that follows and make the font unreadable.
    Q_ASSERT(from.size() == to.size());
    auto utf16 = [](const QByteArray &latin) {
        QByteArray out;
        for (char ch : latin) {
            out.append('\0');
            out.append(ch);
        }
        return out;
    };
    // The name table can hold a name both as single bytes and as big-endian UTF-16, where a zero
    // byte precedes each Latin letter. Both forms are replaced, or the old family name could still
    // be found.
    data.replace(from, to);
    data.replace(utf16(from), utf16(to));
    return data;
}

} // namespace

// Loads the bundled fonts and settles the family names, once per process. The work goes through
// QFontDatabase, so the GUI application must exist before the first call to this or to any font
// getter.
void AppTheme::registerFonts()
{
    if (s_fontsRegistered)
        return;
    s_fontsRegistered = true;
    initResources();
    // As on a machine where set-up could not fetch the UI font, so the layouts
    // can be tried with the system's glyph widths too.
    const bool systemFontOnly = qEnvironmentVariableIntValue("BRIVANTA_SYSTEM_FONT") != 0;
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const bool icons = file.startsWith(QLatin1String("MaterialIcons"));
        if (!icons && (systemFontOnly || !file.startsWith(QLatin1String("PlusJakartaSans"))))
            continue;
        // Stays -1 if the file cannot be opened or loaded; the family list is then empty and the
        // file is skipped.
        int id = -1;
        if (icons) {
            QFile font(fonts.filePath(file));
            if (font.open(QIODevice::ReadOnly))
                id = QFontDatabase::addApplicationFontFromData(renamedIconFont(font.readAll()));
        } else {
            id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            continue;
        if (icons)
            s_iconFamily = families.first();
        else if (s_uiFamily.isEmpty())
            s_uiFamily = families.first();
    }
    // The platform names a generic family ("Sans Serif"): what it resolves to
    // is the concrete face every glyph the UI font lacks should come from.
    // Left generic, any font mapped onto that name (the emoji font, say) would
    // draw digits and spaces too.
    QFont generic(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    generic.setStyleHint(QFont::SansSerif);
    const QString systemFamily = QFontInfo(generic).family();
    if (s_uiFamily.isEmpty())
        s_uiFamily = systemFamily;
    // The order is the order of fallback: UI font, system face, then at most one emoji font.
    s_uiFamilies = QStringList{s_uiFamily};
    if (!systemFamily.isEmpty() && systemFamily != s_uiFamily)
        s_uiFamilies.append(systemFamily);
    // Texts carry emoji ("🍽️", "🆕"): neither face above has them, and the
    // platform's own fallback may land on a font that draws them as boxes.
    // Last in the list, the emoji font only draws what the others cannot.
    const QStringList installed = QFontDatabase::families();
    for (const QString &emoji : {QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Emoji"), QStringLiteral("Twemoji"),
                                 QStringLiteral("Symbola")}) {
        if (installed.contains(emoji)) {
            s_uiFamilies.append(emoji);
            break;
        }
    }
    // Without the bundled copy (a build without the package), the system's.
    if (s_iconFamily.isEmpty())
        s_iconFamily = QStringLiteral("Material Icons");
}

QString AppTheme::fontFamily()
{
    registerFonts();
    return s_uiFamily;
}

QStringList AppTheme::fontFamilies()
{
    registerFonts();
    return s_uiFamilies;
}

QFont AppTheme::font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont AppTheme::iconFont(int pixelSize)
{
    registerFonts();
    QFont f(s_iconFamily);
    f.setPixelSize(pixelSize);
    // Keeps Qt from borrowing a missing glyph from another font, which would show an unrelated
    // character in place of an icon.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// Brings the whole application in line with the current mode. Call it at start and again after the
// mode or system scheme has changed. The palette goes first, then the widgets with colours of
// their own, and the listeners last, so they see the finished theme.
void AppTheme::apply(QApplication &app)
{
    registerFonts();
    static bool styled = false;
    if (!styled) {
        styled = true;
        // The platform's palette is only readable before ours replaces it.
        s_systemDark = paletteIsDark(QApplication::palette());
        s_systemSampled = true;
        QApplication::setStyle(new ThemeStyle);
        app.setFont(font(14));
    }
    const QPalette palette = isDarkMode() ? darkPalette() : lightPalette();
    QToolTip::setPalette(palette);
    // Setting an application palette notifies every widget, so an identical one is not set again.
    if (QApplication::palette() != palette)
        QApplication::setPalette(palette);
    // Tones and roles hold colours picked for the old brightness.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (hasThemeProperties(widget))
            restyle(widget);
    }
    // A listener may register another (or destroy a context) while it runs:
    // the ones there now are called, the list is tidied afterwards.
    const std::vector<ThemeListener> listeners = s_themeListeners;
    for (const ThemeListener &listener : listeners) {
        // Tested right before the call, because an earlier listener may have destroyed this one's
        // context.
        if (listener.context)
            listener.fn();
    }
    std::erase_if(s_themeListeners, [](const ThemeListener &listener) { return listener.context.isNull(); });
}

// Registers fn for later apply() calls; it is not called now, so the caller sets up its initial
// state itself. It stays registered for as long as context lives.
void AppTheme::whenApplied(QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    // Cleared here as well, so the list does not pile up dead entries while apply() is not being
    // called.
    std::erase_if(s_themeListeners, [](const ThemeListener &listener) { return listener.context.isNull(); });
    s_themeListeners.push_back({context, std::move(fn)});
}

// Samples the platform again and tells whether its scheme differs from the last sample. It looks
// at neither the theme mode nor the override, and it leaves calling apply() to the caller.
bool AppTheme::refreshSystemScheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const bool before = s_systemDark;
    s_systemDark = QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
    return before != s_systemDark;
#else
    if (!qGuiApp)
        return false;
    // A palette without set roles resolves to the platform's: read it, then
    // put ours back.
    const QPalette ours = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette());
    const bool dark = paletteIsDark(QGuiApplication::palette());
    QGuiApplication::setPalette(ours);
    // A first sample has nothing to be compared with, so it does not count as a change.
    const bool changed = s_systemSampled && dark != s_systemDark;
    s_systemDark = dark;
    s_systemSampled = true;
    return changed;
#endif
}

// Passing nullopt hands the decision back to the platform. As with the mode, apply() is needed for
// existing widgets to follow.
void AppTheme::overrideSystemDark(std::optional<bool> dark)
{
    s_systemDarkOverride = dark;
}

QCoro::Task<> ScreenManagerService::keepScreenOn()
{
    co_return;
}

namespace Responsive {

bool isMobile(double width)
{
    return width < mobileBelow;
}

bool isDesktop(double width)
{
    return width >= desktopFrom;
}

// Checks the widths from largest to smallest, each bound belonging to the larger class. The
// compact tablet count applies only to windows narrower than mobileBelow, and without one they get
// the mobile count.
int gridColumns(double width, int desktop, int mobile, int tablet, std::optional<int> compactTablet)
{
    if (width >= desktopFrom)
        return desktop;
    if (width >= mobileBelow)
        return tablet;
    if (compactTablet && width >= compactTabletFrom)
        return *compactTablet;
    return mobile;
}

bool isMobile(const QWidget *widget)
{
    // Measured on the top-level window, so a narrow panel in a wide window is not taken for a
    // phone.
    return isMobile(widget->window()->width());
}

bool isDesktop(const QWidget *widget)
{
    return isDesktop(widget->window()->width());
}

} // namespace Responsive

namespace PerformanceUtils {

bool isLowEndSize(QSize physicalPixels)
{
    // Widened to 64 bits before multiplying, so that very large sizes cannot overflow int.
    return qint64(physicalPixels.width()) * physicalPixels.height() < lowEndPixelCount;
}

bool isLowEndDevice()
{
    static std::optional<bool> cached;
    if (!cached) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return false; // asked again once a screen exists
        const qreal ratio = screen->devicePixelRatio();
        const QSize logical = screen->geometry().size();
        // geometry() is in logical pixels: 1280 by 720 at ratio 1.5 is 1920 by 1080, or 2,073,600
        // real pixels. The answer is kept for the rest of the run, even if the primary screen
        // changes.
        cached = isLowEndSize(QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    }
    return *cached;
}

bool shouldReduceAnimations()
{
    return isLowEndDevice();
}

} // namespace PerformanceUtils

} // namespace brivanta

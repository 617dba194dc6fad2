#pragma once

#include <functional>
#include <iterator>
#include <optional>

#include <QColor>
#include <QFont>
#include <QFuture>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include "core/providers/provider_container.h"

class QApplication;
class QLabel;
class QWidget;

namespace brivanta {

enum class ThemeMode { System, Light, Dark };

//! Colours that carry a fixed meaning and look the same in both modes (status
//! pills, kitchen lanes, snack bars, chart series). Only the theme holds colour
//! values: a screen names one of these or asks AppTheme for a role, and text in
//! one of them is made legible where it is shown (AppTheme::setToneColor,
//! AppTheme::legible).
namespace ThemeColors {
inline constexpr QRgb indigo = 0xFF6366F1;    //!< the product's accent
inline constexpr QRgb green = 0xFF22C55E;     //!< success, ready, available, connected
inline constexpr QRgb red = 0xFFEF4444;       //!< danger, failure, overdue
inline constexpr QRgb amber = 0xFFF59E0B;     //!< warning, loyalty
inline constexpr QRgb deepAmber = 0xFFD97706; //!< a printer that is not connected
inline constexpr QRgb orange = 0xFFF97316;    //!< pending, offline, needs attention
inline constexpr QRgb blue = 0xFF3B82F6;      //!< information, cooking, printing
inline constexpr QRgb purple = 0xFFA855F7;    //!< transfers
inline constexpr QRgb violet = 0xFF8B5CF6;    //!< queued prints, acknowledged calls
inline constexpr QRgb sky = 0xFF0EA5E9;       //!< spending
inline constexpr QRgb emerald = 0xFF10B981;   //!< active QR codes, answered calls
inline constexpr QRgb cyan = 0xFF06B6D4;
inline constexpr QRgb pink = 0xFFEC4899;
inline constexpr QRgb teal = 0xFF14B8A6;
inline constexpr QRgb slate = 0xFF94A3B8;     //!< a grey for inactive marks
inline constexpr QRgb white = 0xFFFFFFFF;     //!< text and glyphs on filled colours
inline constexpr QRgb brandAccentDefault = 0xFF0F172A; //!< the guest menu's accent before one is chosen
inline constexpr QRgb brandAccentUnreadable = 0xFF607D8B; //!< an accent text that is no colour
inline constexpr QRgb amberLight = 0xFFFBBF24; //!< the top of the busiest hour's bar
inline constexpr QRgb bronze = 0xFFCD7C32;    //!< third place of a ranking (gold is amber, silver slate)
inline constexpr QRgb chartTooltip = 0xFF1E293B; //!< behind a chart's tooltip, white text on it in both modes

//! The colours that tell chart series (and their legend rows) apart, in order.
inline constexpr QRgb chartSeries[] = {indigo, green, amber, red, cyan, violet, pink, teal};
inline constexpr int chartSeriesCount = int(std::size(chartSeries));

//! Snack bars: failure, offline, success, a deletion and a plain message.
inline constexpr QRgb snackFailure = 0xFFF44336;
inline constexpr QRgb snackOffline = 0xFFFF9800;
inline constexpr QRgb snackSuccess = 0xFF4CAF50;
inline constexpr QRgb snackDeletion = 0xDE000000;
inline constexpr QRgb snackPlain = 0xFF334155;
} // namespace ThemeColors

//! How strongly a colour washes a background (AppTheme::wash). Each is a
//! little stronger in dark mode, where the same opacity reads weaker.
enum class Wash {
    Faint,  //!< panels and cards: 8 % light, 16 % dark
    Soft,   //!< chips and tags: 10 % light, 18 % dark
    Medium, //!< small tiles and quantity badges: 12 % light, 22 % dark
};

//! Colours of a text or a glyph, by meaning. The theme turns a tone into a
//! colour for the current brightness, made legible on what lies behind it.
enum class Tone { Default, Primary, Secondary, Accent, Danger, Success, Warning, OnAccent };

//! Backgrounds the theme paints behind a widget (cards, bars, chips...). Each
//! is drawn by the application style at paint time, so it follows a switch.
enum class Surface {
    None,
    Card,         //!< card colour, hairline border, radius 16
    AppBar,       //!< card colour, bottom border
    Drawer,       //!< page background, right border
    Tint,         //!< faint accent wash, bottom border (drawer header)
    Pill,         //!< card colour, border, fully rounded (health indicator)
    Chip,         //!< as Pill, accent border on hover (branch switcher)
    Tile,         //!< card colour, border, radius 14, accent border on hover
    NavEntry,     //!< transparent; accent wash when "selected" or hovered
    Field,        //!< input box; accent border when "focused", red when "invalid"
    AccentButton, //!< filled accent, white text
    DangerButton, //!< filled red, white text
    IconButton,   //!< transparent round button, a wash on hover
    Scrim,        //!< dimmed overlay under a drawer
    Avatar,       //!< accent circle, white text
    Badge,        //!< red pill, white text
    IconTile,     //!< accent wash, radius 12, accent glyph
    Tinted,       //!< wash of the widget's "tint" colour, fully rounded
    Outlined,     //!< border in the widget's "tint" colour (else the border colour), radius 8
    Divider,      //!< a line in the border colour (give it a height or width of 1)
    Solid,        //!< the "tint" colour as a fill, darkened until white text reads on it; faded when disabled
    Subtle,       //!< a faint neutral fill (clock chips, glyph discs), radius 8, no border
};

//! The light and dark looks of the application.
//!
//! How a screen takes its colours (so that a theme switch restyles it at once):
//! - Never write a colour into a widget's style sheet, and never keep a colour
//!   read at build time. The application style sheet is gone; the theme is a
//!   palette plus the application style (ThemeStyle), which paints surfaces
//!   from the widgets' properties when they paint.
//! - Plain text needs nothing: labels and buttons take the palette's text
//!   colours. Other text: AppTheme::setTone(label, Tone::Secondary), or a text
//!   role (font and tone together): AppTheme::setTextRole(label, u"title"_s)
//!   (roles: display, title, heading, body, subtitle, secondary, caption,
//!   overline, fieldLabel, error, icon). A fixed colour that is not a theme
//!   colour (a status green): AppTheme::setToneColor(label, colour).
//! - Backgrounds: AppTheme::setSurface(widget, Surface::Card); optional
//!   properties "radius" (int, -1 fully round), "topRounded" (bool: only the
//!   top corners, for a band at the top of a card), "borderWidth" (int),
//!   "tint" (QColor; on a Card it washes the card faintly and outlines it, an
//!   alert card; on a Divider it colours the line), "wash" (a Wash, for a
//!   Tinted surface: the mode's strength instead of a fixed 12 %), "selected"
//!   (a Tile's accent border), "focused", "invalid" (bool; call
//!   AppTheme::restyleTree(widget) after changing one).
//! - Custom painting: read the colour getters inside paintEvent. Text on a
//!   coloured fill: AppTheme::textOn(fill); a tone on a background:
//!   AppTheme::legible(tone, background) (contrast at least 4.5:1).
//! - A colour that differs between the modes is a role of the theme (the
//!   getters below, wash(), neutralWash(), modalScrim()...): screens never
//!   choose between two colours by isDarkMode().
//! - Charts: ChartTheme::follow(chart) (core/theme/chart_theme.h) styles a
//!   QChart and keeps it styled.
//! - On a switch the root calls apply(), which sets the palette and
//!   re-applies tones and roles to every existing widget, then calls what
//!   whenApplied() registered.
class AppTheme
{
public:
    static constexpr QRgb accentRgb = ThemeColors::indigo;
    static constexpr QRgb dangerRgb = ThemeColors::red;
    static constexpr QRgb warningRgb = ThemeColors::amber;
    static constexpr QRgb successRgb = ThemeColors::green;
    //! The contrast body text needs against its background.
    static constexpr double minTextContrast = 4.5;

    static ThemeMode themeMode();
    static void setThemeMode(ThemeMode mode);

    //! Dark gives true, light false; system follows the platform's colour scheme.
    //! Reads static fields only: it is called for every colour of every frame.
    static bool isDarkMode();

    static QColor textPrimary();
    static QColor textSecondary();
    static QColor borderOverlay();
    static QColor cardColor();
    static QColor backgroundColor();
    static QColor accent() { return QColor::fromRgba(accentRgb); }
    //! The accent as a fill under white text (the accent darkened just enough
    //! for the contrast text needs).
    static QColor accentFill();
    static QColor dangerFill();
    //! The fill of a disabled filled button (its label takes the muted text
    //! colour): a faint wash of the text colour, with no colour of an action,
    //! so that it reads as disabled in both modes. Translucent.
    static QColor disabledFill();
    //! Text and glyphs on a filled colour (accent and danger buttons, solid
    //! chips, photos under a shade): white.
    static QColor onFill() { return QColor::fromRgba(ThemeColors::white); }
    //! The colour as a translucent wash for backgrounds, at the strength's
    //! opacity for the current mode.
    static QColor wash(const QColor &colour, Wash strength = Wash::Soft);
    //! A faint neutral fill that sets a control off from what it lies on
    //! (segmented controls, clock chips): white on dark, slate on light.
    static QColor neutralWash();
    //! An opaque quiet fill for empty picture wells (the palette's
    //! alternate base).
    static QColor subtleFill();
    //! The dark grey of a plain message, lighter on dark backgrounds.
    static QColor neutralColor();
    //! What dims the window under a modal sheet (deeper in dark mode).
    static QColor modalScrim();
    //! Black at the given opacity (0 to 1): dims a photo under a mark.
    static QColor shade(double opacity);
    //! The colour of a tone in the current mode, before legibility.
    static QColor toneColor(Tone tone);

    static QPalette lightPalette();
    static QPalette darkPalette();

    //! WCAG contrast ratio of two colours (1 to 21); alpha is ignored.
    static double contrastRatio(const QColor &a, const QColor &b);
    //! White or the dark text colour, whichever reads better on the fill.
    static QColor textOn(const QColor &fill);
    //! The colour moved in lightness, toward the side away from the
    //! background, until its contrast reaches minContrast (or it is black or
    //! white). An opaque colour is returned.
    static QColor legible(const QColor &colour, const QColor &background, double minContrast = minTextContrast);
    //! The opaque colour of `top` laid over the opaque `below`.
    static QColor over(const QColor &top, const QColor &below);
    //! The opaque colour the theme paints behind the widget: its own surface,
    //! else the nearest ancestor's, blended over what lies below; a window
    //! without a surface shows the palette's window colour.
    static QColor backgroundBehind(const QWidget *widget);
    //! The fill of a surface in the current mode (may be translucent); `hovered`
    //! and `selected` pick the washes of interactive surfaces.
    static QColor surfaceFill(Surface surface, const QWidget *widget, bool hovered = false);
    static Surface surfaceOf(const QWidget *widget);

    static void setTone(QWidget *widget, Tone tone);
    static void setToneColor(QWidget *widget, const QColor &colour);
    static void setTextRole(QWidget *widget, const QString &role);
    static void setSurface(QWidget *widget, Surface surface);
    //! Applies the widget's tone, role and surface properties (font, palette,
    //! sizes). The application style calls it when it polishes a widget.
    static void restyle(QWidget *widget);
    //! restyle() for the widget and all its descendants.
    static void restyleTree(QWidget *widget);

    //! Registers the fonts and installs the application style (once), then
    //! sets the palette for the current mode, restyles every widget and calls
    //! what whenApplied() registered.
    static void apply(QApplication &app);
    //! Calls fn after every later apply() (a theme switch), until context is
    //! destroyed: for what the palette and the style do not reach, such as
    //! charts. Nothing is called now.
    static void whenApplied(QObject *context, std::function<void()> fn);

    //! The UI typeface: Plus Jakarta Sans when the build embedded it (and
    //! BRIVANTA_SYSTEM_FONT is not set), else the concrete family the system's
    //! sans-serif resolves to. Registers the embedded fonts on first use.
    static QString fontFamily();
    //! The families every UI font asks for, in order: the UI typeface, the
    //! system's sans-serif for the glyphs it lacks, then an emoji font for
    //! emoji only.
    static QStringList fontFamilies();
    //! fontFamilies() at the given pixel size and weight.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
    //! The icon font at the given pixel size; glyphs are in the Icons namespace.
    //! The bundled copy is registered under a family name of its own, so a
    //! system copy of the same font (whatever its format) is never chosen.
    static QFont iconFont(int pixelSize);
    static inline const QString iconFamily = QStringLiteral("Brivanta Icons");

    //! The product logo at full size, decoded once per process on a worker
    //! thread so that start-up does not wait for it. A null image when the
    //! asset is missing.
    static QFuture<QImage> logo();
    //! Calls fn with the logo once decoded (at once when it already is), unless
    //! context is destroyed first.
    static void whenLogoReady(QObject *context, std::function<void(const QImage &)> fn);
    //! Shows the logo in the label at the given logical size, once decoded.
    static void setLogo(QLabel *label, int size);

    //! Samples the platform's scheme again; the root window calls it when the
    //! platform theme changes. Returns whether the answer changed.
    static bool refreshSystemScheme();
    //! Replaces what the platform says (tests); nullopt asks the platform again.
    static void overrideSystemDark(std::optional<bool> dark);

private:
    static void initResources();
    static void registerFonts();
};

// Codepoints of the Material Icons font.
namespace Icons {
inline constexpr QChar mail{0xE0BE};
inline constexpr QChar lock{0xE897};
inline constexpr QChar visibility{0xE8F4};
inline constexpr QChar visibilityOff{0xE8F5};
inline constexpr QChar darkMode{0xE51C};
inline constexpr QChar lightMode{0xE518};
inline constexpr QChar logout{0xE9BA};
inline constexpr QChar menu{0xE5D2};
inline constexpr QChar notifications{0xE7F4};
inline constexpr QChar systemUpdate{0xE62A};
inline constexpr QChar store{0xE8D1};
} // namespace Icons

//! Layout decisions from the window's logical width.
namespace Responsive {
inline constexpr double mobileBelow = 850;
inline constexpr double desktopFrom = 1100;
inline constexpr double compactTabletFrom = 700;

//! Below 850.
bool isMobile(double width);
//! 1100 and wider.
bool isDesktop(double width);
//! desktop from 1100, tablet from 850, compactTablet (when given) from 700,
//! else mobile. A width that is not a number gets the mobile count.
int gridColumns(double width, int desktop, int mobile, int tablet, std::optional<int> compactTablet = std::nullopt);

//! The same decisions for the window a widget sits in.
bool isMobile(const QWidget *widget);
bool isDesktop(const QWidget *widget);
} // namespace Responsive

//! When to leave decorative animations out.
namespace PerformanceUtils {
//! Physical pixels below 1280 x 720.
inline constexpr qint64 lowEndPixelCount = 921600;

//! Worked out once per process from the primary screen's physical size; Qt
//! reports no reduce-motion setting to take into account as well.
bool isLowEndDevice();
bool isLowEndSize(QSize physicalPixels);
//! Screens skip their entrance animations when true.
bool shouldReduceAnimations();
} // namespace PerformanceUtils

//! Asks the device to keep the screen on while a shell is shown. A desktop
//! screen's sleep is the user's business, so it does nothing here.
class ScreenManagerService
{
public:
    QCoro::Task<> keepScreenOn();
};

inline const Provider<std::shared_ptr<ScreenManagerService>> screenManagerServiceProvider{
    "screenManagerServiceProvider", [](Ref &) { return std::make_shared<ScreenManagerService>(); }};

} // namespace brivanta

#pragma once

#include <functional>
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

//! The light and dark looks of the application. Screens ask the colour getters
//! at build time; the root window copies the theme mode in before anything
//! below it renders, and re-applies the palette and stylesheet on every change.
class AppTheme
{
public:
    static constexpr QRgb accentRgb = 0xFF6366F1;
    static constexpr QRgb dangerRgb = 0xFFEF4444;
    static constexpr QRgb warningRgb = 0xFFF59E0B;
    static constexpr QRgb successRgb = 0xFF22C55E;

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

    static QPalette lightPalette();
    static QPalette darkPalette();
    //! The application stylesheet for one brightness: cards, fields, buttons and
    //! the text roles screens pick with the "role" property.
    static QString styleSheet(bool dark);

    //! Registers the fonts (once) and sets the palette, stylesheet and font of
    //! the application for the current mode.
    static void apply(QApplication &app);

    //! The UI typeface: Plus Jakarta Sans when the build embedded it, else the
    //! system sans-serif. Registers the embedded fonts on first use.
    static QString fontFamily();
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
    //! The icon font at the given pixel size; glyphs are in the Icons namespace.
    static QFont iconFont(int pixelSize);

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

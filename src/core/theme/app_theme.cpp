#include "core/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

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
std::optional<bool> s_systemDarkOverride;
// What the platform palette said when last sampled (Qt before 6.5 has no
// colour-scheme query; once our palette is set the application palette no
// longer tells, so it is sampled before that and on platform theme changes).
bool s_systemDark = false;
bool s_systemSampled = false;

const QString iconFamilyName = QStringLiteral("Material Icons");
QString s_uiFamily;
QString s_iconFamily;
bool s_fontsRegistered = false;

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

bool paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QString css(QColor c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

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
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x33, 0x41, 0x55) : QColor(0xF1, 0xF5, 0xF9));
    p.setColor(QPalette::Text, primary);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.darker(120));
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::ToolTipBase, dark ? QColor::fromRgba(lightBackground) : QColor::fromRgba(lightTextPrimary));
    p.setColor(QPalette::ToolTipText, dark ? QColor::fromRgba(lightTextPrimary) : QColor::fromRgba(lightBackground));
    p.setColor(QPalette::Light, dark ? border.lighter(130) : Qt::white);
    p.setColor(QPalette::Midlight, border);
    p.setColor(QPalette::Mid, border.darker(dark ? 100 : 115));
    p.setColor(QPalette::Dark, dark ? QColor(0x02, 0x06, 0x17) : QColor(0xCB, 0xD5, 0xE1));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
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

void AppTheme::setThemeMode(ThemeMode mode)
{
    s_themeMode = mode;
}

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

QPalette AppTheme::lightPalette()
{
    return buildPalette(false);
}

QPalette AppTheme::darkPalette()
{
    return buildPalette(true);
}

QString AppTheme::styleSheet(bool dark)
{
    const QString primary = css(QColor::fromRgba(dark ? darkTextPrimary : lightTextPrimary));
    const QString secondary = css(QColor::fromRgba(dark ? darkTextSecondary : lightTextSecondary));
    const QString border = css(QColor::fromRgba(dark ? darkBorder : lightBorder));
    const QString card = css(QColor::fromRgba(dark ? darkCard : lightCard));
    // Cards are outlined by a hairline that is a tint of white on dark backgrounds.
    const QString cardBorder = dark ? css(withAlpha(0xFFFFFFFF, 26)) : css(QColor::fromRgba(lightBorder));
    const QString fieldFill = dark ? css(QColor::fromRgba(darkCard)) : css(QColor(0xF1, 0xF5, 0xF9));
    const QString accent = css(QColor::fromRgba(accentRgb));
    const QString accentHover = css(QColor(0x4F, 0x46, 0xE5));
    const QString accentDisabled = css(withAlpha(accentRgb, 140));
    const QString accentTint = css(withAlpha(accentRgb, dark ? 40 : 24));
    const QString danger = css(QColor::fromRgba(dangerRgb));
    const QString hover = dark ? css(withAlpha(0xFFFFFFFF, 20)) : css(withAlpha(0xFF0F172A, 14));

    QString s;
    s += QStringLiteral("QToolTip { color: %1; background-color: %2; border: none; padding: 6px 8px; border-radius: 6px; }\n")
             .arg(dark ? css(QColor::fromRgba(lightTextPrimary)) : css(QColor::fromRgba(lightBackground)),
                  dark ? css(QColor::fromRgba(lightBackground)) : css(QColor::fromRgba(lightTextPrimary)));
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    s += QStringLiteral("QFrame[card=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 16px; }\n").arg(card, cardBorder);
    s += QStringLiteral("QFrame[appBar=\"true\"] { background-color: %1; border: none; border-bottom: 1px solid %2; }\n").arg(card, border);
    s += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(primary);
    s += QStringLiteral("QLabel[role=\"display\"] { font-size: 32px; font-weight: 700; }\n");
    s += QStringLiteral("QLabel[role=\"title\"] { font-size: 20px; font-weight: 700; }\n");
    s += QStringLiteral("QLabel[role=\"body\"] { font-size: 16px; }\n");
    s += QStringLiteral("QLabel[role=\"subtitle\"] { font-size: 16px; color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"secondary\"] { font-size: 14px; color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"caption\"] { font-size: 12px; color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"overline\"] { font-size: 12px; font-weight: 700; color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"fieldLabel\"] { font-size: 12px; color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"error\"] { font-size: 12px; color: %1; }\n").arg(danger);
    s += QStringLiteral("QLabel[role=\"icon\"] { color: %1; }\n").arg(secondary);
    s += QStringLiteral("QLabel[role=\"iconTile\"] { color: %1; background-color: %2; border-radius: 12px; }\n").arg(accent, accentTint);
    s += QStringLiteral("QFrame[field=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n").arg(fieldFill, border);
    s += QStringLiteral("QFrame[field=\"true\"][focused=\"true\"] { border: 1px solid %1; }\n").arg(accent);
    s += QStringLiteral("QFrame[field=\"true\"][focused=\"true\"] QLabel[role=\"fieldLabel\"], QFrame[field=\"true\"][focused=\"true\"] QLabel[role=\"icon\"] { color: %1; }\n").arg(accent);
    s += QStringLiteral("QFrame[field=\"true\"][invalid=\"true\"] { border: 1px solid %1; }\n").arg(danger);
    s += QStringLiteral("QFrame[field=\"true\"] QLineEdit { background: transparent; border: none; padding: 0px; font-size: 16px; color: %1; "
                        "selection-background-color: %2; selection-color: white; }\n")
             .arg(primary, accent);
    s += QStringLiteral("QPushButton[accent=\"true\"] { background-color: %1; color: white; border: none; border-radius: 12px; "
                        "font-size: 15px; font-weight: 600; padding: 0px 20px; min-height: 52px; }\n")
             .arg(accent);
    s += QStringLiteral("QPushButton[accent=\"true\"]:hover { background-color: %1; }\n").arg(accentHover);
    s += QStringLiteral("QPushButton[accent=\"true\"]:pressed { background-color: %1; }\n").arg(accentHover);
    s += QStringLiteral("QPushButton[accent=\"true\"]:disabled { background-color: %1; color: rgba(255, 255, 255, 200); }\n").arg(accentDisabled);
    s += QStringLiteral("QPushButton[danger=\"true\"] { background-color: %1; color: white; border: none; border-radius: 12px; "
                        "font-size: 14px; font-weight: 600; padding: 0px 18px; min-height: 44px; }\n")
             .arg(danger);
    s += QStringLiteral("QPushButton[danger=\"true\"]:hover { background-color: %1; }\n").arg(css(QColor(0xDC, 0x26, 0x26)));
    s += QStringLiteral("QToolButton[iconButton=\"true\"] { background: transparent; border: none; border-radius: 20px; color: %1; "
                        "min-width: 40px; min-height: 40px; }\n")
             .arg(secondary);
    s += QStringLiteral("QToolButton[iconButton=\"true\"]:hover { background-color: %1; }\n").arg(hover);
    return s;
}

void AppTheme::initResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        initAssetResources();
    }
}

QFuture<QImage> AppTheme::logo()
{
    static const QFuture<QImage> future = [] {
        initResources();
        return QtConcurrent::run([] { return QImage(QStringLiteral(":/assets/logos/logo.png"), "PNG"); });
    }();
    return future;
}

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
    watcher->setFuture(future);
}

void AppTheme::setLogo(QLabel *label, int size)
{
    label->setFixedSize(size, size);
    whenLogoReady(label, [label, size](const QImage &image) {
        if (image.isNull())
            return;
        const qreal ratio = label->devicePixelRatioF();
        QImage scaled = image.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        label->setPixmap(QPixmap::fromImage(std::move(scaled)));
    });
}

void AppTheme::registerFonts()
{
    if (s_fontsRegistered)
        return;
    s_fontsRegistered = true;
    initResources();
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    // Where the system already has the icon font, Qt would keep using its copy
    // anyway: registering ours as well only costs start-up time.
    const bool systemIconFont = QFontDatabase::families().contains(iconFamilyName);
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        if (systemIconFont && file.startsWith(QLatin1String("MaterialIcons")))
            continue;
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            continue;
        if (file.startsWith(QLatin1String("MaterialIcons")))
            s_iconFamily = families.first();
        else if (file.startsWith(QLatin1String("PlusJakartaSans")) && s_uiFamily.isEmpty())
            s_uiFamily = families.first();
    }
    if (s_uiFamily.isEmpty())
        s_uiFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (s_iconFamily.isEmpty())
        s_iconFamily = iconFamilyName;
}

QString AppTheme::fontFamily()
{
    registerFonts();
    return s_uiFamily;
}

QFont AppTheme::font(int pixelSize, QFont::Weight weight)
{
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont AppTheme::iconFont(int pixelSize)
{
    registerFonts();
    QFont f(s_iconFamily);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void AppTheme::apply(QApplication &app)
{
    registerFonts();
    static bool styled = false;
    if (!styled) {
        styled = true;
        // The platform's palette is only readable before ours replaces it.
        s_systemDark = paletteIsDark(QApplication::palette());
        s_systemSampled = true;
        // One style everywhere, so the palettes look the same on every desktop.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        app.setFont(font(14));
    }
    const bool dark = isDarkMode();
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    const QString sheet = styleSheet(dark);
    if (app.styleSheet() != sheet)
        app.setStyleSheet(sheet);
}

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
    const bool changed = s_systemSampled && dark != s_systemDark;
    s_systemDark = dark;
    s_systemSampled = true;
    return changed;
#endif
}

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

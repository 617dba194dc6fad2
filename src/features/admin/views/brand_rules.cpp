/*
 * Pure conversions between the brand editor's stored values and what it shows, plus the test that
 * lets the hex field be saved. Unreadable colours and out-of-range radii are mapped to a usable
 * value instead of being reported as errors.
 */
#include "features/admin/views/brand_rules.h"

#include <cmath>

#include <QRegularExpression>

#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta::BrandRules {

QColor parseColor(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    // For a length other than six, ok keeps its false, so empty, short and long texts all end in
    // the fallback colour.
    const uint value = digits.size() == 6 ? digits.toUInt(&ok, 16) : 0;
    if (!ok)
        return QColor::fromRgba(ThemeColors::brandAccentUnreadable);
    return QColor::fromRgb(QRgb(value));
}

QString hexOf(const QColor &colour)
{
    return u"#"_s + QString::asprintf("%02X%02X%02X", colour.red(), colour.green(), colour.blue());
}

QString defaultAccentText()
{
    return QColor::fromRgba(ThemeColors::brandAccentDefault).name();
}

double previewRadius(double radius)
{
    return qBound(10.0, radius, 24.0);
}

QString radiusText(double radius)
{
    return QString::number(AppParser::truncateToInt(radius)) + u"px"_s;
}

int radiusStep(double radius)
{
    // Radius 12 gives step 3; 10 gives 2.5, which lround takes up to 3; 30 gives 7.5 and is held
    // at 6.
    return int(std::lround(qBound(0.0, radius / 4.0, 6.0)));
}

namespace {
QString brandCapitalised(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}
} // namespace

QString headerPill(const QString &bannerStyle)
{
    return brandCapitalised(bannerStyle) + u" header"_s;
}

QString categoryPill(const QString &categoryStyle)
{
    return brandCapitalised(categoryStyle) + u" categories"_s;
}

QString cornersPill(double radius)
{
    return radiusText(radius) + u" corners"_s;
}

bool hexFieldSavable(const QString &fieldText, const std::optional<QString> &loadedColour)
{
    static const QRegularExpression sixDigits(u"^[0-9A-Fa-f]{6}$"_s);
    if (sixDigits.match(fieldText).hasMatch())
        return true;
    // A loaded text that is not six digits stays savable while untouched: "#abc" is compared as
    // "abc".
    QString loaded = loadedColour.value_or(defaultAccentText());
    if (loaded.startsWith(QLatin1Char('#')))
        loaded.remove(0, 1);
    return fieldText == loaded;
}

} // namespace brivanta::BrandRules


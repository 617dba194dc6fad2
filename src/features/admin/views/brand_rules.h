#pragma once

#include <optional>

#include <QColor>
#include <QString>

namespace brivanta {

// The arithmetic and texts of the brand editor.
namespace BrandRules {
//! The accent an accent text stands for: every "#" removed, exactly six
//! hexadecimal digits give that colour (opaque); anything else blue-grey.
QColor parseColor(const QString &text);
//! "#" and the red, green and blue channels as two upper-case hexadecimal digits each.
QString hexOf(const QColor &colour);
//! The accent text before one is loaded (the theme's default brand accent, in lower case).
QString defaultAccentText();
//! The corner radius the preview draws: limited to 10 to 24.
double previewRadius(double radius);
//! The radius with its fraction dropped and "px" ("12px"), held within the
//! 64-bit range as the saved radius is.
QString radiusText(double radius);
//! The radius slider's step (0 to 6, a step each 4 pixels) nearest the radius.
int radiusStep(double radius);
//! "Gradient header", "Sticky categories", "12px corners".
QString headerPill(const QString &bannerStyle);
QString categoryPill(const QString &categoryStyle);
QString cornersPill(double radius);
//! Whether the hex field's text can be saved: six hexadecimal digits, or
//! the loaded colour's own text left as it was.
bool hexFieldSavable(const QString &fieldText, const std::optional<QString> &loadedColour);
} // namespace BrandRules

} // namespace brivanta

#pragma once

#include <optional>

#include <QString>

namespace brivanta {

// Numbers typed into the catalogue editors. A value that does not read is
// refused in the editor with the CatalogueMessages text for its field, never
// saved as a default.
namespace CatalogueInput {

//! A decimal typed as digits with at most one decimal separator, a point or a
//! comma ("12,5" reads as 12.5), an optional leading "-", blanks around it
//! ignored. Thousands separators, exponents, letters and an empty text give none.
std::optional<double> parseDecimal(const QString &text);

//! A whole number typed as digits with an optional leading "-", blanks around
//! it ignored; anything else ("20.5", "4 seats", "") gives none.
std::optional<qint64> parseWholeNumber(const QString &text);

} // namespace CatalogueInput

} // namespace brivanta

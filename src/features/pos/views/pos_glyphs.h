/*
 * Names the icon characters that the service screens show on buttons and labels, as compile-time
 * QChar constants.
 */
#pragma once

#include <QChar>

namespace brivanta {

// Material Icons codepoints of the service screens.
namespace PosGlyphs {
// A QChar holds 16 bits, so a glyph added here must have a code point no higher than 0xFFFF; it
// shows as an icon only in the icon font.
inline constexpr QChar search{0xE8B6};
inline constexpr QChar searchOff{0xEA76};
inline constexpr QChar refresh{0xE5D5};
inline constexpr QChar image{0xE3F4};
inline constexpr QChar add{0xE145};
inline constexpr QChar remove{0xE15B};
inline constexpr QChar tune{0xE429};
inline constexpr QChar cart{0xE8CC};
inline constexpr QChar error{0xE000};
inline constexpr QChar close{0xE5CD};
inline constexpr QChar cloud{0xE2C1};
inline constexpr QChar edit{0xE3C9};
// The suffix is needed because delete is a C++ keyword.
inline constexpr QChar deleteIcon{0xE872};
inline constexpr QChar send{0xE163};
inline constexpr QChar tableBar{0xEAD2};
inline constexpr QChar payments{0xEF63};
inline constexpr QChar print{0xE8AD};
inline constexpr QChar swap{0xE8D4};
inline constexpr QChar chevronRight{0xE5CC};
inline constexpr QChar receipt{0xE8B0};
inline constexpr QChar merge{0xEB98};
inline constexpr QChar warning{0xE002};
inline constexpr QChar checkCircle{0xE86C};
inline constexpr QChar addShoppingCart{0xE854};
} // namespace PosGlyphs

} // namespace brivanta

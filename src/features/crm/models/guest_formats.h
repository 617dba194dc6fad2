#pragma once

#include <optional>

#include <QString>

namespace brivanta {

// How the guest screens write dates and times (money: formatRupees with
// RupeeDecimals::WhenFractional).
namespace GuestFormats {

//! "dd MMM yyyy" (05 Mar 2025). A timestamp with a zone (Z or an offset) is
//! shown in local time; one without a zone, or a bare date, as written. No value
//! gives "-"; a text that is no ISO-8601 date or timestamp is shown unchanged.
QString date(const std::optional<QString> &text);
//! "dd MMM yyyy, hh:mm AM" on the same rules.
QString dateTime(const std::optional<QString> &text);

} // namespace GuestFormats

} // namespace brivanta

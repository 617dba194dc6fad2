#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace brivanta {

namespace DateTimeUtils {

//! Reads an ISO-8601 date or date-time: "2025-03-01", optionally followed by
//! "T" or a space and a time ("18", "18:45", "18:45:10", "18:45:10.250"),
//! optionally followed by "Z" or an offset ("+05:30", "-0500", "+05"). Dashes
//! and colons may be left out ("20250301T184510Z"). With a zone the text names
//! that instant; without one it is local time. The result is in local time,
//! with millisecond precision (further fraction digits are dropped). nullopt
//! when the text does not have this form or names an impossible date or time.
std::optional<QDateTime> parseIso8601(const QString &text);

//! The instant as UTC ISO-8601 text with milliseconds and "Z", for example
//! "2025-03-01T18:45:10.250Z". An invalid date-time gives the empty text.
QString toUtcIso(const QDateTime &dateTime);

} // namespace DateTimeUtils

} // namespace brivanta

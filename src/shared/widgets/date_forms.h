#pragma once

#include <QDate>
#include <QString>

namespace brivanta {

//! How a day is shown wherever no other form is asked for: the day of the
//! month, the month number and the full year, joined by "/", without leading
//! zeros (17 May 2024 reads 17/5/2024). Days travel as "yyyy-MM-dd"; only
//! their display uses these.
namespace DateForms {

//! "d/M/yyyy"; empty for an invalid date.
QString shortDay(const QDate &day);
//! A stored "yyyy-MM-dd" (or an ISO-8601 date-time, whose date part counts)
//! in the shortDay form; a text that does not read as a date is shown as it is.
QString shortDayOf(const QString &stored);

} // namespace DateForms

} // namespace brivanta

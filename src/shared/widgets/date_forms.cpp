/*
 * Writes days as day/month/year and hands back stored text it cannot read unchanged.
 */
#include "shared/widgets/date_forms.h"

namespace brivanta {

QString DateForms::shortDay(const QDate &day)
{
    return day.isValid() ? day.toString(QStringLiteral("d/M/yyyy")) : QString();
}

QString DateForms::shortDayOf(const QString &stored)
{
    // "2024-05-17T09:30" is cut at the T.
    const QDate day = QDate::fromString(stored.trimmed().section(QLatin1Char('T'), 0, 0), Qt::ISODate);
    return day.isValid() ? shortDay(day) : stored;
}

} // namespace brivanta

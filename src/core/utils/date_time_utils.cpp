#include "core/utils/date_time_utils.h"

#include <QRegularExpression>

namespace brivanta {

namespace DateTimeUtils {

std::optional<QDateTime> parseIso8601(const QString &text)
{
    // Groups: 1-3 date, 4-7 time, 8 zone (9 sign, 10-11 offset); the zone
    // belongs to the time, a bare date has none.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;

    const int hour = m.hasCaptured(4) ? m.captured(4).toInt() : 0;
    const int minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    const int msec = m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    // "24:00" is ISO-8601's end of the day, the next day's midnight.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && msec == 0;
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time = endOfDay ? QTime(0, 0) : QTime(hour, minute, second, msec);
    const QDate day0 = endOfDay ? date.addDays(1) : date;

    if (!m.hasCaptured(8))
        return QDateTime(day0, time, Qt::LocalTime);

    int offsetSeconds = 0;
    if (m.hasCaptured(9)) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (m.captured(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(day0, time, Qt::UTC).addSecs(-offsetSeconds).toLocalTime();
}

QString toUtcIso(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

} // namespace DateTimeUtils

} // namespace brivanta

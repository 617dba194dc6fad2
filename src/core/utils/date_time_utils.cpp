#include "core/utils/date_time_utils.h"

#include <QRegularExpression>

namespace brivanta {

namespace DateTimeUtils {

namespace {

//! The fields of an ISO-8601 date-time as written, before any check.
struct IsoFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    bool zoned = false;
    int offsetSign = 1;
    int offsetHours = 0;
    int offsetMinutes = 0;
};

//! The digits at [from, from + count) as a number, or -1.
int isoDigits(QStringView text, qsizetype from, qsizetype count)
{
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

//! The form the backend and this application write ("2025-03-01T18:45:10Z",
//! with a fraction or an offset "+05:30"), read without the pattern: a list
//! of orders has one per order. Anything else is left to the pattern.
std::optional<IsoFields> readCommonIso(QStringView text)
{
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    IsoFields f;
    f.year = isoDigits(text, 0, 4);
    f.month = isoDigits(text, 5, 2);
    f.day = isoDigits(text, 8, 2);
    f.hour = isoDigits(text, 11, 2);
    f.minute = isoDigits(text, 14, 2);
    f.second = isoDigits(text, 17, 2);
    if (f.year < 0 || f.month < 0 || f.day < 0 || f.hour < 0 || f.minute < 0 || f.second < 0)
        return std::nullopt;
    qsizetype at = 19;
    if (text[at] == u'.' || text[at] == u',') {
        const qsizetype start = ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        if (at == start)
            return std::nullopt;
        // Milliseconds: the first three digits, further ones dropped.
        for (qsizetype i = start; i < start + 3; ++i)
            f.msec = f.msec * 10 + (i < at ? text[i].unicode() - u'0' : 0);
    }
    const QStringView zone = text.mid(at);
    if (zone == u"Z" || zone == u"z") {
        f.zoned = true;
        return f;
    }
    if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':')
        return std::nullopt;
    f.zoned = true;
    f.offsetSign = zone[0] == u'-' ? -1 : 1;
    f.offsetHours = isoDigits(zone, 1, 2);
    f.offsetMinutes = isoDigits(zone, 4, 2);
    if (f.offsetHours < 0 || f.offsetMinutes < 0)
        return std::nullopt;
    return f;
}

std::optional<IsoFields> readIsoByPattern(const QString &text)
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
    IsoFields f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.hasCaptured(4) ? m.captured(4).toInt() : 0;
    f.minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    f.second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    f.msec = m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    f.zoned = m.hasCaptured(8);
    if (m.hasCaptured(9)) {
        f.offsetSign = m.captured(9) == u"-" ? -1 : 1;
        f.offsetHours = m.captured(10).toInt();
        f.offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
    }
    return f;
}

} // namespace

std::optional<QDateTime> parseIso8601(const QString &text)
{
    std::optional<IsoFields> fields = readCommonIso(text);
    if (!fields)
        fields = readIsoByPattern(text);
    if (!fields)
        return std::nullopt;
    const auto &[year, month, day, hour, minute, second, msec, zoned, offsetSign, offsetHours, offsetMinutes] = *fields;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;

    // "24:00" is ISO-8601's end of the day, the next day's midnight.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && msec == 0;
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time = endOfDay ? QTime(0, 0) : QTime(hour, minute, second, msec);
    const QDate day0 = endOfDay ? date.addDays(1) : date;

    if (!zoned)
        return QDateTime(day0, time, Qt::LocalTime);
    if (offsetMinutes > 59)
        return std::nullopt;
    const int offsetSeconds = offsetSign * (offsetHours * 60 + offsetMinutes) * 60;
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

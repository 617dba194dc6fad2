#include "features/crm/models/guest_formats.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! The moment the text names, in local time when it carries a zone; none when
//! it is no ISO-8601 date or timestamp.
std::optional<QDateTime> readMoment(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2}$"_s).match(trimmed).hasMatch()) {
        const QDate day = QDate::fromString(trimmed, Qt::ISODate);
        return day.isValid() ? std::optional(QDateTime(day, QTime(0, 0))) : std::nullopt;
    }
    // Fractions longer than milliseconds (microseconds from some backends) are cut.
    QString normalised = trimmed;
    normalised.replace(QRegularExpression(u"(\\.\\d{3})\\d+"_s), u"\\1"_s);
    normalised.replace(u' ', u'T');
    const QDateTime moment = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.timeSpec() == Qt::LocalTime ? moment : moment.toLocalTime();
}

QString format(const std::optional<QString> &text, const QString &pattern)
{
    if (!text)
        return u"-"_s;
    const std::optional<QDateTime> moment = readMoment(*text);
    if (!moment)
        return *text;
    return QLocale(QLocale::English).toString(*moment, pattern);
}

} // namespace

QString GuestFormats::date(const std::optional<QString> &text)
{
    return format(text, u"dd MMM yyyy"_s);
}

QString GuestFormats::dateTime(const std::optional<QString> &text)
{
    return format(text, u"dd MMM yyyy, hh:mm AP"_s);
}

} // namespace brivanta

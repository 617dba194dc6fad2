#include "server/util/json_values.h"

#include <cmath>

namespace brivanta::server {

double roundMoney(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    // Most amounts already are the double nearest a whole number of paise, and
    // rounding gives them back unchanged: those skip the text round trip, which
    // cost a tenth of writing a branch's whole order history. (k / 100.0 is the
    // double nearest k/100; below 2^40 its distance from k/100 is far under half a
    // paisa, so the text below would round to k/100 and read back the same.)
    constexpr double ExactPaiseBelow = 1099511627776.0; // 2^40
    if (std::fabs(value) < ExactPaiseBelow) {
        const double paise = std::round(value * 100.0);
        if (paise / 100.0 == value)
            return value == 0.0 ? 0.0 : value;
    }
    // QString::number rounds the exact decimal expansion, ties away from zero.
    const double rounded = QString::number(value, 'f', 2).toDouble();
    return rounded == 0.0 ? 0.0 : rounded; // never "-0"
}

QString isoUtc(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue nullable(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullable(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullable(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<qint64> readId(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e15)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<double> readNumber(const QJsonValue &value)
{
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

} // namespace brivanta::server

#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace brivanta::server {

//! Rounds to 2 decimals, ties away from zero, judged on the exact binary value
//! (0.125 gives 0.13, 1.005 — stored as 1.00499… — gives 1.0). The client rounds the
//! same way, so both sides agree on every total.
double roundMoney(double value);

//! ISO-8601 UTC text with milliseconds and a trailing "Z": 2025-03-01T18:45:10.250Z.
QString isoUtc(const QDateTime &when);

//! A JSON null for an empty optional, else the value.
QJsonValue nullable(const std::optional<qint64> &value);
QJsonValue nullable(const std::optional<QString> &value);
QJsonValue nullable(const std::optional<double> &value);

//! Reads an integer id from JSON that may carry it as a number or a decimal text;
//! nullopt for anything else (fractions, garbage, null).
std::optional<qint64> readId(const QJsonValue &value);

//! Reads a number from JSON that may carry it as a number or a numeric text.
std::optional<double> readNumber(const QJsonValue &value);

} // namespace brivanta::server

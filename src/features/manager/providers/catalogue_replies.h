#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

struct HttpResponse;

// How the catalogue services read the backend's replies and their own rows.
// Rows are plain JSON objects with the backend's snake-case keys.
namespace CatalogueReplies {

//! The rows of a list reply. Only a body whose "success" is the boolean true
//! is read: with `nestedKey`, data[nestedKey] as a list, or the list under
//! data[nestedKey]["data"]; then data as a list; then data["data"] as a list;
//! anything else gives no rows. Any other body throws CatalogueException with
//! responseMessage(body, "Request failed.").
QList<JsonMap> extractListPayload(const JsonValue &body, const std::optional<QString> &nestedKey = std::nullopt);

//! The body's "message" trimmed, when the body is an object and that message
//! is text that is not blank; else the fallback.
QString responseMessage(const JsonValue &body, const QString &fallback);

//! The object elements of a list (null counts as an empty list), each copied
//! with text keys, in order; other elements are skipped. Any other value
//! throws JsonError.
QList<JsonMap> decodeMapList(const JsonValue &value);

//! An id as the services compare ids: integers as they are, other numbers
//! truncated toward zero, text parsed as a decimal integer without trimming
//! (0 when it does not parse), anything else 0.
qint64 asInt(const JsonValue &value);

//! The id of a row through asInt.
inline qint64 rowId(const JsonMap &row) { return asInt(row.value(QStringLiteral("id"))); }

//! Throws CatalogueException with responseMessage(body, fallback) unless the
//! reply's "success" is the boolean true.
void requireSuccess(const HttpResponse &response, const QString &fallback);

//! The rows as one JSON list.
JsonList toJsonList(const QList<JsonMap> &rows);

} // namespace CatalogueReplies

} // namespace brivanta

/*
 * Turns loosely shaped JSON replies into rows, ids and error text. A list reply passes through
 * extractListPayload, which checks "success" first, then hands the first list it finds to
 * decodeMapList. Refused replies take their wording from responseMessage, shared with
 * requireSuccess, so both kinds of failure read alike. Nothing is kept between calls, so the
 * functions may be called in any order.
 */
#include "features/manager/providers/catalogue_replies.h"

#include "core/network/http_client.h"
#include "core/utils/app_parser.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta::CatalogueReplies {

namespace {

const QString DataKey = u"data"_s;

bool isList(const JsonValue &value)
{
    return value.isArray();
}

} // namespace

QList<JsonMap> decodeMapList(const JsonValue &value)
{
    QList<JsonMap> rows;
    if (Json::isAbsentOrNull(value))
        return rows;
    if (!value.isArray())
        throw JsonError(u"a list of rows was expected"_s);
    const JsonList list = value.toArray();
    rows.reserve(list.size());
    for (const JsonValue &element : list) {
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

QString responseMessage(const JsonValue &body, const QString &fallback)
{
    if (!body.isMap())
        return fallback;
    const JsonValue message = body.toMap().value(u"message"_s);
    if (!message.isString())
        return fallback;
    const QString trimmed = message.toString().trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QList<JsonMap> extractListPayload(const JsonValue &body, const std::optional<QString> &nestedKey)
{
    if (!body.isMap() || !body.toMap().value(u"success"_s).isTrue())
        throw CatalogueException(responseMessage(body, CatalogueMessages::requestFailed));
    const JsonValue data = body.toMap().value(DataKey);
    // A key that leads to no list does not end the search: with key "items" and data {"items": 5,
    // "data": [{"id": 1}]}, both nested tests fail and the row under data["data"] is returned.
    if (nestedKey && data.isMap()) {
        const JsonValue nested = data.toMap().value(*nestedKey);
        if (isList(nested))
            return decodeMapList(nested);
        if (nested.isMap() && isList(nested.toMap().value(DataKey)))
            return decodeMapList(nested.toMap().value(DataKey));
    }
    if (isList(data))
        return decodeMapList(data);
    if (data.isMap() && isList(data.toMap().value(DataKey)))
        return decodeMapList(data.toMap().value(DataKey));
    // A successful reply without a list counts as empty, not as an error. Since each decodeMapList
    // call above is guarded by isList, its JsonError is not raised from here.
    return {};
}

qint64 asInt(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return AppParser::truncateToInt(value.toDouble());
    if (value.isString()) {
        // Blanks around the digits make the text unreadable as an id.
        const QString text = value.toString();
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
            return 0;
        return AppParser::parseInt(text, false).value_or(0);
    }
    // The result 0 covers a missing or unreadable id as well as a real zero, so such rows cannot
    // be told apart by id.
    return 0;
}

void requireSuccess(const HttpResponse &response, const QString &fallback)
{
    if (!response.isSuccess())
        throw CatalogueException(responseMessage(response.body, fallback));
}

JsonList toJsonList(const QList<JsonMap> &rows)
{
    JsonList list;
    for (const JsonMap &row : rows)
        list.append(row);
    return list;
}

} // namespace brivanta::CatalogueReplies

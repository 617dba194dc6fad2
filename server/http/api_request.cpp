/*
 * Gives handlers typed access to the raw parts of a request. Header and query lookups report a
 * missing item through their return value, while jsonBody() and pathId() throw ApiError. Nothing
 * is cached, so each call searches or parses again.
 */
#include "server/http/api_request.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "server/http/api_error.h"

namespace brivanta::server {

QByteArray ApiRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An absent header and one with an empty value look alike here; hasHeader() tells them apart.
    return {};
}

bool ApiRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &entry : headers) {
        if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QString> ApiRequest::queryValue(const QString &name) const
{
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

QJsonObject ApiRequest::jsonBody() const
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ApiError(ApiError::Kind::Validation, QStringLiteral("The request body must be a JSON object."));
    return document.object();
}

QUrlQuery ApiRequest::formBody() const
{
    // '+' means a space in form encoding; QUrlQuery leaves it alone.
    QByteArray text = body;
    // This comes before any percent-decoding: "a+b%2Bc" becomes "a b%2Bc", so an encoded plus
    // survives.
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

qint64 ApiRequest::pathId(const QString &name) const
{
    bool ok = false;
    // A missing name yields an empty string, which fails to parse just as "12x" does; zero and
    // negative numbers pass.
    const qint64 id = pathParams.value(name).toLongLong(&ok);
    if (!ok)
        throw ApiError::notFound();
    return id;
}

} // namespace brivanta::server

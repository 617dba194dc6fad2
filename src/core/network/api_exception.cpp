/*
 * Builds the exceptions for failed requests. Each factory fixes the kind and status code and picks
 * the text, either a constant of ApiMessages or the "message" of the reply's body, and all go
 * through the one constructor, which also prepares the bytes for what().
 */
#include "core/network/api_exception.h"

namespace brivanta {

namespace {

//! The body's "message" when it is a non-empty text.
std::optional<QString> apiNonEmptyMessage(const JsonValue &body)
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue message = body.toMap().value(QStringLiteral("message"));
    if (!message.isString() || message.toString().isEmpty())
        return std::nullopt;
    return message.toString();
}

} // namespace

// m_what is built by toString(), which reads m_message and m_statusCode, so it must stay declared
// after both in the class.
ApiException::ApiException(ApiErrorKind kind, QString message, std::optional<int> statusCode)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_what(toString().toUtf8())
{
}

QString ApiException::toString() const
{
    // One arg() call takes both values, so a "%1" inside the message stays as it is. Without a
    // status the text starts "ApiException(null): ".
    return QStringLiteral("ApiException(%1): %2").arg(m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null"), m_message);
}

ApiException ApiException::unauthorized()
{
    return ApiException(ApiErrorKind::Unauthorized, ApiMessages::sessionExpired, 401);
}

ApiException ApiException::forbidden(const JsonValue &body)
{
    return ApiException(ApiErrorKind::Forbidden, apiNonEmptyMessage(body).value_or(ApiMessages::noPermission), 403);
}

ApiException ApiException::validation(const JsonValue &body)
{
    if (body.isMap()) {
        const JsonValue message = body.toMap().value(QStringLiteral("message"));
        // Looser than apiNonEmptyMessage: a message that is not a text is accepted too and turned
        // into one.
        if (!Json::isAbsentOrNull(message))
            return ApiException(ApiErrorKind::Validation, Json::textOf(message), 422);
    }
    return ApiException(ApiErrorKind::Validation, ApiMessages::validationError, 422);
}

ApiException ApiException::tooManyRequests(const JsonValue &body)
{
    return ApiException(ApiErrorKind::TooManyRequests, apiNonEmptyMessage(body).value_or(ApiMessages::tooManyRequests), 429);
}

ApiException ApiException::server()
{
    return ApiException(ApiErrorKind::Server, ApiMessages::serverError, 500);
}

ApiException ApiException::network()
{
    return ApiException(ApiErrorKind::Network, ApiMessages::networkError, std::nullopt);
}

} // namespace brivanta

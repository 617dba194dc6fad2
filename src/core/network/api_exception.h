#pragma once

#include <optional>
#include <stdexcept>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

enum class ApiErrorKind { Unauthorized, Forbidden, Validation, TooManyRequests, Server, Network };

//! The error kinds the REST client attaches to a failed request. message() is
//! the text screens show.
class ApiException : public std::exception
{
public:
    ApiException(ApiErrorKind kind, QString message, std::optional<int> statusCode);

    ApiErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    //! "ApiException(<status or null>): <message>"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool isUnauthorized() const { return m_kind == ApiErrorKind::Unauthorized; }
    bool isForbidden() const { return m_kind == ApiErrorKind::Forbidden; }
    bool isValidation() const { return m_kind == ApiErrorKind::Validation; }
    bool isTooManyRequests() const { return m_kind == ApiErrorKind::TooManyRequests; }
    bool isServer() const { return m_kind == ApiErrorKind::Server; }
    bool isNetwork() const { return m_kind == ApiErrorKind::Network; }

    static ApiException unauthorized();
    //! The body's "message" when it is a non-empty text, else the default.
    static ApiException forbidden(const JsonValue &body);
    //! The text form of the body's "message" when it is not null, else "Validation error".
    static ApiException validation(const JsonValue &body);
    //! The body's "message" when it is a non-empty text, else the default: the
    //! backend refuses for now what it takes again later.
    static ApiException tooManyRequests(const JsonValue &body);
    static ApiException server();
    static ApiException network();

private:
    ApiErrorKind m_kind;
    QString m_message;
    std::optional<int> m_statusCode;
    QByteArray m_what;
};

namespace ApiMessages {
inline const QString sessionExpired = QStringLiteral("Session expired. Please login again.");
inline const QString noPermission = QStringLiteral("You do not have permission for this action.");
inline const QString validationError = QStringLiteral("Validation error");
inline const QString tooManyRequests = QStringLiteral("Too many requests. Please try again later.");
inline const QString serverError = QStringLiteral("Server error. Please try again later.");
inline const QString networkError = QStringLiteral("Network error. Please check your connection.");
// The user-facing texts services fall back on when a failure carries no kind.
inline const QString timedOut = QStringLiteral("Request timed out. Please try again.");
inline const QString noInternet = QStringLiteral("No internet connection.");
inline const QString somethingWrong = QStringLiteral("Something went wrong. Please try again.");
inline const QString unexpected = QStringLiteral("An unexpected error occurred.");
} // namespace ApiMessages

} // namespace brivanta

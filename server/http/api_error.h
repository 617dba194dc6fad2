#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>

namespace brivanta::server {

struct ApiReply;

//! The one error type that handlers throw. Its kind decides the HTTP status in
//! replyForError(), the only place where kinds become statuses.
struct ApiError : std::exception {
    enum class Kind {
        BadRequest,       // 400: the request cannot be read at all
        Unauthenticated,  // 401: missing, invalid, expired or disabled token only
        Forbidden,        // 403: permanent refusal (scope, permission)
        NotFound,         // 404
        MethodNotAllowed, // 405
        AlreadyApplied,   // 409: a repeat of a keyed write whose reply is no longer kept
        Validation,       // 422: permanent refusal with field errors
        TooManyRequests,  // 429: refused for now, taken again later
        Internal,         // 500
    };

    ApiError(Kind kind, QString message, QJsonObject errors = {})
        : kind(kind), message(std::move(message)), errors(std::move(errors)) {}

    const char *what() const noexcept override { return "ApiError"; }

    Kind kind;
    QString message;
    QJsonObject errors; //!< field name -> [texts]; only sent for Validation
    //! AlreadyApplied: what the write made, as far as it is still known (its reply's
    //! data pruned to the ids); sent as "data" unless undefined.
    QJsonValue appliedData = QJsonValue::Undefined;

    static ApiError unauthenticated();
    static ApiError branchForbidden();
    static ApiError permissionDenied();
    static ApiError notFound(const QString &what = {});
    //! 422 whose "errors" holds one field with one text, and whose message is that text.
    static ApiError invalidField(const QString &field, const QString &text);
};

//! Maps an error to its status and the {"success": false, "message": ...} envelope
//! (AlreadyApplied: {"success": false, "message", "reply_no_longer_kept": true} and
//! "data" when the error holds what the write made).
ApiReply replyForError(const ApiError &error);

} // namespace brivanta::server

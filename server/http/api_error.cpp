/*
 * Builds the errors that handlers throw and turns them into replies. replyForError() picks the
 * status and copies the message, and ApiReply::body() then renders the result as JSON. The two are
 * linked by bareBody: once it is set, body() returns it alone and ignores the envelope fields.
 */
#include "server/http/api_error.h"

#include <QJsonArray>

#include "server/http/api_reply.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

ApiError ApiError::unauthenticated()
{
    return {Kind::Unauthenticated, QStringLiteral("Unauthenticated.")};
}

ApiError ApiError::branchForbidden()
{
    return {Kind::Forbidden, QStringLiteral("You do not have access to this branch.")};
}

ApiError ApiError::permissionDenied()
{
    return {Kind::Forbidden, QStringLiteral("You do not have permission for this action.")};
}

ApiError ApiError::notFound(const QString &what)
{
    // An empty name gives the general text; "Order" gives "Order not found."
    return {Kind::NotFound, what.isEmpty() ? QStringLiteral("Not found.") : what + QStringLiteral(" not found.")};
}

ApiError ApiError::invalidField(const QString &field, const QString &text)
{
    return {Kind::Validation, text, QJsonObject{{field, QJsonArray{text}}}};
}

ApiReply replyForError(const ApiError &error)
{
    ApiReply reply;
    reply.success = false;
    reply.message = error.message;
    // There is no default case: a Kind without a case of its own would keep ApiReply's initial
    // status of 200 beside success false.
    switch (error.kind) {
    case ApiError::Kind::BadRequest: reply.status = 400; break;
    case ApiError::Kind::Unauthenticated: reply.status = 401; break;
    case ApiError::Kind::Forbidden: reply.status = 403; break;
    case ApiError::Kind::NotFound: reply.status = 404; break;
    case ApiError::Kind::MethodNotAllowed: reply.status = 405; break;
    case ApiError::Kind::AlreadyApplied:
        // A client tells this answer from every other by its flag: the write it sent
        // again was applied, and nothing of it may be sent again.
        reply.status = 409;
        // The envelope would carry "data" as null; a bare body can leave the key out when nothing
        // is known.
        reply.bareBody = QJsonObject{{QStringLiteral("success"), false},
                                     {QStringLiteral("message"), error.message},
                                     {QStringLiteral("reply_no_longer_kept"), true}};
        // The ids of what it made, so that a client that never read its reply can
        // still tell its rows.
        if (!error.appliedData.isUndefined())
            reply.bareBody->insert(QStringLiteral("data"), error.appliedData);
        break;
    case ApiError::Kind::Validation:
        reply.status = 422;
        // Other kinds drop their errors. An empty object is still set here, so body() then sends
        // "errors" as {}.
        reply.errors = error.errors;
        break;
    case ApiError::Kind::TooManyRequests: reply.status = 429; break;
    case ApiError::Kind::Internal: reply.status = 500; break;
    }
    return reply;
}

QJsonObject ApiReply::body() const
{
    if (bareBody)
        return *bareBody;
    // "data" and "message" are present even when unset, as null; only "errors" can be missing.
    QJsonObject body{{QStringLiteral("success"), success},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("message"), message ? QJsonValue(*message) : QJsonValue(QJsonValue::Null)}};
    if (errors)
        body.insert(QStringLiteral("errors"), *errors);
    return body;
}

} // namespace brivanta::server

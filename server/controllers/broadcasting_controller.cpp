/*
 * Decides whether a socket may join a branch's private order channel and, if so, signs the
 * subscription. The socket id and channel name come from the body, the branch id is cut out of the
 * channel name, and the access guard judges that branch for the user. Signing comes last, after
 * every check has passed.
 */
#include "server/controllers/broadcasting_controller.h"

#include <QJsonDocument>

#include "server/auth/access_guard.h"
#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/realtime/channel_signature.h"

namespace brivanta::server {

namespace {
const QString OrderChannelPrefix = QStringLiteral("private-orders.");
} // namespace

void BroadcastingController::registerRoutes(Router &router)
{
    // The channel names the branch, so "X-Branch-ID" is not what decides here. An
    // authorisation changes nothing and its signature is a credential: signed again
    // for every request, never kept.
    router.add("POST", QStringLiteral("/api/broadcasting/auth"),
               [this](const ApiRequest &request, const RequestContext &context) { return authorise(request, context); },
               Access::Signed, BodyLimit::Standard, Repeat::Afresh);
}

ApiReply BroadcastingController::authorise(const ApiRequest &request, const RequestContext &context) const
{
    QString socketId;
    QString channel;
    // Only the start is compared, so a charset after the type still counts as JSON. Any other type
    // is read as a form.
    if (request.header("Content-Type").trimmed().startsWith("application/json")) {
        const QJsonObject body = request.jsonBody();
        socketId = body.value(QStringLiteral("socket_id")).toString();
        channel = body.value(QStringLiteral("channel_name")).toString();
    } else {
        const QUrlQuery form = request.formBody();
        socketId = form.queryItemValue(QStringLiteral("socket_id"), QUrl::FullyDecoded);
        channel = form.queryItemValue(QStringLiteral("channel_name"), QUrl::FullyDecoded);
    }
    if (!ChannelSignature::isSocketId(socketId))
        throw ApiError::invalidField(QStringLiteral("socket_id"), QStringLiteral("Invalid socket id."));

    // One error serves every channel refusal, so the answer does not reveal whether the name was
    // malformed or the branch out of reach.
    const ApiError noAccess(ApiError::Kind::Forbidden, QStringLiteral("You do not have access to this channel."));
    if (!channel.startsWith(OrderChannelPrefix))
        throw noAccess;
    bool ok = false;
    const qint64 branchId = channel.mid(OrderChannelPrefix.size()).toLongLong(&ok);
    // Printing the number back admits one spelling per branch: "007" parses as 7 but prints as "7"
    // and is refused.
    if (!ok || branchId <= 0 || QString::number(branchId) != channel.mid(OrderChannelPrefix.size()))
        throw noAccess;
    try {
        m_guard.checkBranch(context, branchId);
    } catch (const ApiError &) {
        // Replaces the guard's own error, which could tell the cases apart.
        throw noAccess;
    }

    if (m_onSigned)
        m_onSigned(socketId, context.userId);
    ApiReply reply;
    reply.bareBody = QJsonObject{{QStringLiteral("auth"), ChannelSignature::sign(m_appKey, m_appSecret, socketId, channel)}};
    return reply;
}

} // namespace brivanta::server

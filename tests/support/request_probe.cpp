#include "support/request_probe.h"

#include "core/network/api_client.h"

namespace brivanta {

namespace RequestProbe {

QCoro::Task<> get(std::shared_ptr<ApiClient> api, QString path, Outcome *outcome)
{
    try {
        co_await api->get(path);
    } catch (const HttpFailure &failure) {
        outcome->failed = true;
        outcome->unauthorized = failure.cause() && failure.cause()->isUnauthorized();
    } catch (...) {
        outcome->failed = true;
    }
    outcome->done = true;
}

server::FaultRule forcedReply(const QString &pathPattern, int status, const QByteArray &body, int times, std::chrono::milliseconds delay)
{
    server::FaultRule rule;
    rule.path = QRegularExpression(pathPattern);
    rule.status = status;
    rule.body = body;
    rule.times = times;
    rule.delay = delay;
    return rule;
}

server::FaultRule refusedMe(int times, std::chrono::milliseconds delay)
{
    return forcedReply(QStringLiteral("^/api/me$"), 401, "{\"message\":\"Unauthenticated.\"}", times, delay);
}

} // namespace RequestProbe

} // namespace brivanta

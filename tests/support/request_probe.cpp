/*
 * Sends probe requests whose result lands in a caller-owned record instead of an exception, and
 * builds fault rules that force chosen replies.
 */
#include "support/request_probe.h"

#include "core/network/api_client.h"

namespace brivanta {

namespace RequestProbe {

namespace {

// Built outside the coroutine: GCC 12 miscompiles braced lists inside one.
QueryParams requestProbeQuery()
{
    // Shared by the whole process, so numbers go on rising from 1 across tests.
    static int probes = 0;
    return {{QStringLiteral("probe"), QString::number(++probes)}};
}

} // namespace

QCoro::Task<> get(std::shared_ptr<ApiClient> api, QString path, Outcome *outcome)
{
    // The outcome is written after the await, so it must outlive the request.
    QueryParams query = requestProbeQuery();
    try {
        co_await api->get(path, std::move(query));
    } catch (const HttpFailure &failure) {
        outcome->failed = true;
        outcome->unauthorized = failure.cause() && failure.cause()->isUnauthorized();
    } catch (...) {
        outcome->failed = true;
    }
    // Set last, so whoever sees `done` finds the other flags final.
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
    // Anchored at both ends, so a longer path such as /api/menu is not caught.
    return forcedReply(QStringLiteral("^/api/me$"), 401, "{\"message\":\"Unauthenticated.\"}", times, delay);
}

} // namespace RequestProbe

} // namespace brivanta

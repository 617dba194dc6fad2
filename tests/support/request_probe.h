#pragma once

#include <chrono>
#include <memory>

#include <QCoroTask>
#include <QString>

#include "server/http/fault_rule.h"

namespace brivanta {

class ApiClient;

// Requests a test starts without waiting for them, to send several at once.
namespace RequestProbe {

//! What became of one request: the test waits for `done`.
struct Outcome
{
    bool done = false;
    bool failed = false;
    //! It failed with UnauthorizedException as its cause.
    bool unauthorized = false;
};

//! Sends GET `path` and records the outcome; never throws. Each probe asks
//! with a query of its own ("probe" = a number), so probes sent together
//! reach the backend as separate requests: the client merges reads of one
//! resource that are on their way at once.
QCoro::Task<> get(std::shared_ptr<ApiClient> api, QString path, Outcome *outcome);

//! A stand-in fault rule that answers paths matching `pathPattern` with the
//! status and body, `times` times (-1: always), after `delay`.
server::FaultRule forcedReply(const QString &pathPattern, int status, const QByteArray &body, int times = -1,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(0));

//! The 401 the stand-in gives for a refused token, on GET "/me".
server::FaultRule refusedMe(int times = -1, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

} // namespace RequestProbe

} // namespace brivanta

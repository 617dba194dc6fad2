#pragma once

#include <QDateTime>

#include <functional>

namespace brivanta::server {

//! Where the server reads the time. Tests pass their own to expire tokens and
//! throttle windows without waiting.
using Clock = std::function<QDateTime()>;

} // namespace brivanta::server

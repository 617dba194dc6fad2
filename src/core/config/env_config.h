#pragma once

#include <QString>
#include <QUrl>

namespace brivanta {

// Fixed settings of the build (CMake cache variables): where the backend lives,
// the origin the client announces, and the realtime application key.
namespace EnvConfig {

//! The backend origin, e.g. "https://pos.example.com" (no trailing slash).
QString backendOrigin();
//! The REST base: the backend origin followed by "/api".
QUrl apiBaseUrl();
//! The origin sent as "Origin" and "Referer": scheme://host[:port] with the
//! port only when it is not the scheme's default; the configured text as it
//! stands when it does not parse as an address with a scheme and host.
QString frontendOrigin();
QString frontendOriginFrom(const QString &configured);
//! The realtime websocket origin (ws:// or wss://).
QUrl realtimeBaseUrl();
//! The realtime server's public application key.
QString realtimeKey();
QString appVersion();
QString buildNumber();

} // namespace EnvConfig

} // namespace brivanta

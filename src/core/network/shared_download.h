#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

namespace brivanta {

// Files at web addresses that several screens show at once (the brand logo on
// the branding page, in its preview and in the printer settings): one download
// per address at a time, and whoever asks while it runs gets its bytes. The
// downloads share one network manager, which lives as long as the application.
namespace SharedDownload {

//! A download that brings nothing for this long fails.
inline constexpr std::chrono::milliseconds TransferTimeout{15000};

//! The bytes at the address; none when the download fails, times out, is
//! redirected anywhere but the same origin or an https address, or brings
//! more than maxBytes. Never throws. Callers decide which addresses may be
//! fetched at all.
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64 maxBytes);

} // namespace SharedDownload

} // namespace brivanta

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace brivanta::server {

//! One HTTP/1.1 reply as the bytes that go on the wire: status line, Content-Type,
//! Content-Length, the further headers, a blank line and the body. Written to the
//! socket in one piece, so a reply never waits on the peer's acknowledgement of
//! its own headers. An empty reason gives the standard phrase of the status.
QByteArray encodeHttpReply(int status, QByteArrayView contentType, const QByteArray &body,
                           const QList<QPair<QByteArray, QByteArray>> &headers = {}, QByteArrayView reason = {});

//! A body size for encodeHttpHead: the body follows as chunks of its own length.
constexpr qsizetype ChunkedBodySize = -1;

//! The reply's bytes up to and including the blank line, for a body of bodySize
//! bytes sent after it: a large body (a stored file) is handed to the socket as it
//! is rather than copied behind its headers. With ChunkedBodySize the head
//! announces `Transfer-Encoding: chunked` instead of a Content-Length.
QByteArray encodeHttpHead(int status, QByteArrayView contentType, qsizetype bodySize,
                          const QList<QPair<QByteArray, QByteArray>> &headers = {}, QByteArrayView reason = {});

} // namespace brivanta::server

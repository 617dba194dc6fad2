/*
 * Builds an HTTP/1.1 reply as one byte array. The complete reply is the head, with the body's own
 * size as its length, followed by the body; a caller that sends the body separately takes the head
 * alone. Nothing is kept between calls. Content type, reason and headers are copied in as given,
 * so they must not hold line breaks of their own.
 */
#include "server/http/wire_reply.h"

namespace brivanta::server {

namespace {

QByteArrayView reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A status outside the list still gets a phrase: 418 without a reason from the caller goes out
    // as "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

} // namespace

QByteArray encodeHttpHead(int status, QByteArrayView contentType, qsizetype bodySize,
                          const QList<QPair<QByteArray, QByteArray>> &headers, QByteArrayView reason)
{
    QByteArray head;
    head.reserve(160);
    head += "HTTP/1.1 ";
    head += QByteArray::number(status);
    head += ' ';
    head += reason.isEmpty() ? reasonPhrase(status) : reason;
    head += "\r\nContent-Type: ";
    head += contentType;
    // The head announces either chunks or a length, not both. The marker is -1, so an empty body
    // of size 0 still gets "Content-Length: 0".
    if (bodySize == ChunkedBodySize) {
        head += "\r\nTransfer-Encoding: chunked\r\n";
    } else {
        head += "\r\nContent-Length: ";
        head += QByteArray::number(bodySize);
        head += "\r\n";
    }
    for (const auto &[name, value] : headers) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    // Each line before this one has ended itself, so this lone line break makes the blank line
    // that closes the head.
    head += "\r\n";
    return head;
}

QByteArray encodeHttpReply(int status, QByteArrayView contentType, const QByteArray &body,
                           const QList<QPair<QByteArray, QByteArray>> &headers, QByteArrayView reason)
{
    QByteArray reply = encodeHttpHead(status, contentType, body.size(), headers, reason);
    reply.reserve(reply.size() + body.size());
    reply += body;
    return reply;
}

} // namespace brivanta::server

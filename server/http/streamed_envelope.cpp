#include "server/http/streamed_envelope.h"

#include <limits>

namespace brivanta::server {

namespace {

// The envelope of ok(data) with no message, keys in the order QJsonObject writes them.
constexpr QByteArrayView EnvelopeHead = "{\"data\":";
constexpr QByteArrayView EnvelopeTail = ",\"message\":null,\"success\":true}";
//! Room made for a piece beyond its size: the record that crosses the bound.
constexpr qsizetype PieceSlackBytes = 64 * 1024;
//! Bounds larger than this are "the whole body": its buffer grows as it is written.
constexpr qsizetype LargestReservedPiece = 64 * 1024 * 1024;

} // namespace

QByteArray StreamedEnvelope::next(qsizetype bytes)
{
    if (m_finished)
        return {};
    if (bytes <= LargestReservedPiece)
        m_buffer.reserve(bytes + PieceSlackBytes);
    if (!m_begun) {
        m_buffer += EnvelopeHead;
        m_begun = true;
    }
    m_finished = m_writeData(m_out, bytes);
    if (m_finished) {
        // Room made first: an append past the capacity would copy the whole piece.
        m_buffer.reserve(m_buffer.size() + EnvelopeTail.size());
        m_buffer += EnvelopeTail;
        m_writeData = {};
    }
    QByteArray piece = std::move(m_buffer);
    m_buffer = QByteArray();
    return piece;
}

ApiReply ApiReply::okInPieces(DataPieces writeData)
{
    ApiReply reply;
    reply.rawContentType = QByteArrayLiteral("application/json");
    reply.pieces = std::make_shared<StreamedEnvelope>(std::move(writeData));
    return reply;
}

ApiReply ApiReply::okStreamed(const std::function<void(JsonWriter &)> &writeData)
{
    StreamedEnvelope whole([&writeData](JsonWriter &out, qsizetype) {
        writeData(out);
        return true;
    });
    ApiReply reply;
    reply.rawContentType = QByteArrayLiteral("application/json");
    reply.rawBody = whole.next(std::numeric_limits<qsizetype>::max());
    return reply;
}

} // namespace brivanta::server

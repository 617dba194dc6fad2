#pragma once

#include <QByteArray>

#include "server/http/api_reply.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

//! The body of a success reply, the envelope {"data", "message", "success"} around
//! a "data" written a part at a time (ApiReply::okInPieces). Whatever the writer of
//! "data" holds goes as soon as it has written its last part.
class StreamedEnvelope
{
public:
    explicit StreamedEnvelope(ApiReply::DataPieces writeData) : m_writeData(std::move(writeData)) {}
    StreamedEnvelope(const StreamedEnvelope &) = delete;
    StreamedEnvelope &operator=(const StreamedEnvelope &) = delete;

    //! The body's next bytes: at least `bytes` of them unless the body ends first,
    //! more by at most the last record written; empty once everything was given.
    QByteArray next(qsizetype bytes);
    bool finished() const { return m_finished; }

private:
    ApiReply::DataPieces m_writeData;
    QByteArray m_buffer;
    //! Kept from piece to piece: it knows whether the next value needs a comma.
    JsonWriter m_out{m_buffer};
    bool m_begun = false;
    bool m_finished = false;
};

} // namespace brivanta::server

#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "core/utils/json.h"

namespace brivanta {

// Keys beginning with "_offline_" inside queued payloads and cached rows. They
// guide the replay of queued writes and never reach the backend.
namespace OfflineMarkers {
//! In a queued create: the negative temporary id its optimistic row carries.
inline const QString tempId = QStringLiteral("_offline_temp_id");
//! In a queued payload: "multipart_form_data" to send it as a form.
inline const QString transport = QStringLiteral("_offline_transport");
inline const QString multipartTransport = QStringLiteral("multipart_form_data");
//! Beside transport: form field name -> local file path.
inline const QString filePaths = QStringLiteral("_offline_file_paths");
//! In an optimistic row of a cached list: the local uuid of its queued create.
inline const QString localUuid = QStringLiteral("_offline_local_uuid");
//! In queued order writes.
inline const QString tempIds = QStringLiteral("_offline_temp_ids");
inline const QString localOrderUuid = QStringLiteral("_offline_local_order_uuid");
//! In a queued order update: the order's lines it was built on (the backend's,
//! and those writes on their way add), so a line it does not know of is
//! kept as it stands when it is sent.
inline const QString knownLines = QStringLiteral("_offline_known_lines");
//! In a queued write: for each body field naming another row, what becomes of
//! the write when that row, made offline, is deleted before its create was
//! sent: field -> "cleared", "taken" or "kept" (WhenNamedRowGoes).
inline const QString relations = QStringLiteral("_offline_relations");
//! In a queued write: the other stored lists its patches changed (resource
//! keys), to be read again should the write be discarded unsent.
inline const QString shownIn = QStringLiteral("_offline_shown_in");
//! In a queued move onto a table whose open order this terminal knows: the
//! local uuid of that order's copy, which shows the moved order's lines
//! joined to it until the move is sent, and the ids of those lines.
inline const QString joinedOrderUuid = QStringLiteral("_offline_joined_order_uuid");
inline const QString joinedLines = QStringLiteral("_offline_joined_lines");
//! Every marker key starts with this.
inline const QString prefix = QStringLiteral("_offline_");
} // namespace OfflineMarkers

// Rows of the local offline database, each built from one result row by
// OfflineOrderStore. They are plain values: a caller that wants a different row
// builds a new record; nothing written here reaches the database.
//
// Times are the stored UTC texts turned into local time. The queue records also
// keep the raw texts of the columns that a conditional delete compares
// (updatedAtText, payloadJson), because re-formatting a parsed value is not
// guaranteed to give back the exact stored text.

//! A row of offline_local_orders: an order that exists only on this terminal,
//! or a local overlay copy of a server order changed offline.
struct OfflineLocalOrderRecord
{
    qint64 localOrderId = 0;
    QString localUuid;
    qint64 userId = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    QString orderJson;
    QDateTime updatedAt;
};

//! What the order list filters and sorts a local order by, worked out by its
//! writer from the order (the store holds no business rules). Texts are as the
//! list compares them (lower-cased, trimmed where the list trims).
struct OfflineLocalOrderListKeys
{
    qint64 createdAtMs = 0;              //!< creation time, ms since the epoch
    QString status;                      //!< the status, lower-cased
    std::optional<QString> paymentStatus; //!< trimmed and lower-cased; none when absent
    bool unpaid = false;                 //!< still to be paid (the "unpaid" filter)
    QString searchText;                  //!< every searchable text, joined, lower-cased
};

//! Which local orders one page of the order list asks for. Empty parts do not
//! filter.
struct OfflineLocalOrderFilter
{
    QStringList statuses;                 //!< any of these status keys
    std::optional<QString> paymentStatus; //!< this payment key
    bool unpaidOnly = false;              //!< only orders still to be paid
    QString searchText;                   //!< contained in the search text
    std::optional<qint64> fromMs;         //!< created at or after
    std::optional<qint64> untilMs;        //!< created before
    int limit = 20;                       //!< newest rows returned at most
};

//! The newest local orders of a filter and how many match in all.
struct OfflineLocalOrderSlice
{
    QList<OfflineLocalOrderRecord> rows;
    int total = 0;
};

//! A row of offline_branch_resource_cache (the payload is any JSON text).
struct OfflineCachedResource
{
    QString resourceKey;
    QString payloadJson;
    QDateTime updatedAt;
};

//! A row of offline_mutation_queue: one REST write made offline.
struct OfflineQueuedMutation
{
    std::optional<qint64> id;
    QString localUuid;
    qint64 userId = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    QString httpMethod;
    QString requestPath;
    QString resourceKey;
    //! The decoded request body; none for a write without body.
    std::optional<JsonMap> payload;
    QString status;
    std::optional<int> attemptCount;
    std::optional<QString> lastError;
    QDateTime createdAt;
    QDateTime updatedAt;
    //! updated_at exactly as stored.
    QString updatedAtText;
    //! payload_json exactly as stored (none when NULL).
    std::optional<QString> payloadJson;
    //! Whether an attempt to send it may have reached the backend (a failure
    //! after the request was written, a run cut off while it was out); none
    //! for a row of a file that did not record it yet (mayHaveReachedBackend).
    std::optional<bool> mayHaveReached;
    //! The Idempotency-Key of the user action the write belongs to, made before
    //! its first try and sent on every replay; none for a row of a file that did
    //! not record it (the replay derives one from the row).
    std::optional<QString> idempotencyKey;
};

//! A row of offline_order_queue: one order created offline, not yet accepted by
//! the backend.
struct OfflineQueuedOrder
{
    std::optional<qint64> id;
    QString localUuid;
    qint64 userId = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    //! The create-order request body (with its follow-up markers).
    JsonMap payload;
    QString status;
    std::optional<int> attemptCount;
    std::optional<QString> lastError;
    QDateTime createdAt;
    QDateTime updatedAt;
    //! updated_at exactly as stored.
    QString updatedAtText;
    //! payload_json exactly as stored.
    QString payloadJson;
    //! Whether the order may have been placed: a try made before it was
    //! queued may have reached the backend, or a replay of it was started;
    //! none for a row of a file that did not record it (mayHaveBeenPlaced).
    std::optional<bool> mayHaveReached;
};

} // namespace brivanta

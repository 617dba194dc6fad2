#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

#include <QList>
#include <QSet>
#include <QString>

#include "core/network/http_client.h"
#include "core/storage/offline_records.h"
#include "core/utils/json.h"

namespace brivanta {

// How a queued row becomes a request: the rewriting of temporary ids once the
// backend gave the real ones, the form of a multipart write, and which stored
// paths may be sent at all. Pure functions; the sync engine applies them.

// The exact texts a replay leaves on a queue row.
namespace OfflineSyncMessages {
inline const QString orderRefused = QStringLiteral("Order sync failed.");
inline const QString mutationRefused = QStringLiteral("Sync failed.");
inline const QString orderSessionExpired = QStringLiteral("Session expired. Sign in again to sync queued orders.");
inline const QString mutationSessionExpired = QStringLiteral("Session expired. Sign in again to sync queued changes.");
inline const QString unexpected = QStringLiteral("Unexpected sync error. Retrying automatically.");
inline const QString unsupportedMethod = QStringLiteral("Unsupported offline mutation method: ");
inline const QString unreadableRow = QStringLiteral("This queued item could not be read and was not sent.");
inline const QString unsafePath = QStringLiteral("This queued change names an address outside the server and was not sent.");
inline const QString unsafeUpload = QStringLiteral("This queued change attaches a file the application did not save and was not sent.");
inline const QString waitingForEarlierChange = QStringLiteral("Waiting for an earlier change of this order to reach the server.");
inline const QString createRefused = QStringLiteral("This change names an item the server refused to create and was not sent.");
inline const QString neverCreated = QStringLiteral("This change names an item that was never created on the server and was not sent.");
inline const QString goneFromServer = QStringLiteral("This item no longer exists on the server, so this change was not sent.");
} // namespace OfflineSyncMessages


//! A value with every occurrence of the temporary id replaced by the new id: an
//! integer equal to it, or a text equal to its decimal form (not a text that
//! merely contains it), at any depth of lists and maps; map keys are never
//! rewritten. Answers whether anything changed and the new value. Only a
//! temporary id (isRewritableOfflineId) is ever replaced: any other id
//! leaves the value as it is.
std::pair<bool, JsonValue> replaceOfflineEntityId(const JsonValue &value, qint64 tempId, qint64 newId);

//! The path with the id replaced where it is a whole segment: every "/<temp>/",
//! else a trailing "/<temp>". Other paths, and every path for an id that is
//! not temporary, come back unchanged.
QString replaceOfflineEntityIdInPath(const QString &path, qint64 tempId, qint64 newId);

//! The local uuids of the order copies a queued write shows itself in: the
//! copy of the order it changes, and the copy of an order a move joins.
QStringList overlaysNamedBy(const JsonMap &payload);

//! A copy of the payload without the replay markers (they never reach the backend).
JsonMap sanitizeQueuedMutationPayload(const JsonMap &payload);

//! The form of a queued multipart write: fields from the cleaned payload
//! (nested maps as name[key], lists of maps or lists as name[index], other
//! lists repeated under the name, null as ""), then the files of
//! "_offline_file_paths" that exist. Throws UnsafeReplayError when a named file
//! lies outside the application's upload folder.
MultipartBody buildMultipartFormData(const JsonMap &payload);

//! An integer id from a number (its integer part) or a decimal text; none otherwise.
std::optional<qint64> extractIdValue(const JsonValue &value);
//! The order id of a create reply: data.id, else data.order.id.
std::optional<qint64> extractOrderId(const JsonValue &body);
//! The ids of the lines a create reply's order was placed with (those of its
//! first round, oldest first): data.items, else data.order.items.
QList<qint64> extractPlacedLineIds(const JsonValue &body);
//! The ids of the entities a reply lists: the list "data", or the list
//! "data.splits"; items without an id are dropped.
QList<qint64> extractEntityIds(const JsonValue &body);

//! Whether a failure is the backend's answer to a repeat of a keyed write it
//! applied before but whose reply it no longer keeps (409 with
//! "reply_no_longer_kept": true): the write is done, only its reply is gone.
bool isAppliedWithoutReply(const HttpFailure &failure);

//! What such a 409 keeps of the reply it let go: the reply's "data" pruned
//! to the ids it named (of each object its "id" and "round", and the objects
//! and lists below it that still hold something), enough to map the
//! temporary ids the write made, never the row or order as it stands.
//! Undefined when it carries none (a reply let go before such ids were kept).
JsonValue idsOfReplyLetGo(const HttpFailure &failure);

//! Whether the backend answered that what the request names is not there
//! (404): a delete finds its row gone, any other write can never be applied.
bool isGoneFromServer(const HttpFailure &failure);

//! Whether a stored request path may be replayed: it begins with a single "/",
//! names no scheme or host, and has no empty, "." or ".." segment, also when
//! percent-decoded, so the request stays under the REST base.
bool isReplayablePath(const QString &path);

//! A queued row that must not be sent as stored (a path leaving the REST base,
//! a file outside the upload folder). The row is blocked with message().
class UnsafeReplayError : public std::runtime_error
{
public:
    explicit UnsafeReplayError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

//! The ids a value names that a replay may rewrite: every integer, and every
//! text in decimal form, at any depth of lists and maps (map keys excluded),
//! that is a temporary id (below 0) or a local order id (from
//! OfflineOrderQueue::FirstLocalOrderId up). A superset of what
//! replaceOfflineEntityId would change for such an id.
QSet<qint64> offlineIdsNamedBy(const JsonValue &value);

//! The ids of the same kind that are whole segments of a request path.
QSet<qint64> offlineIdsNamedByPath(const QString &path);

//! Whether an id is of the kind offlineIdsNamedBy collects.
bool isRewritableOfflineId(qint64 id);

//! Temporary ids are minus a time in microseconds (nextOfflineEntityId), so
//! every one drawn by a clock past 1970-01-12 lies at or below this bound; no
//! amount, quantity or points figure a body carries comes near it.
inline constexpr qint64 TemporaryIdBound = -1'000'000'000'000;

//! Whether a negative value in a queued body is a temporary id even when no
//! queued create holds it: one at or below TemporaryIdBound. (Points taken off
//! a balance, -50 say, are a figure, not an id.) A negative whole segment of a
//! path is always an id.
constexpr bool isTemporaryIdOnItsOwn(qint64 id)
{
    return id <= TemporaryIdBound;
}

//! Whether a queued write may have reached the backend: it is being sent, or
//! an earlier attempt may have (it failed after its request was written, or
//! the run was cut off while it was out; on a row that did not record how its
//! attempts failed, any attempt counts). An attempt that failed before
//! anything was sent (the connection refused, no network) proves it did not.
//! A write refused for good ("blocked") made nothing. Such a write keeps its
//! method, path and body, so its idempotency key answers a repeat with the
//! first result.
bool mayHaveReachedBackend(const OfflineQueuedMutation &row);

//! Whether a queued order may have been placed already: a try made before it
//! was queued may have reached the backend (it failed after its request was
//! written), or a replay of it was started; on a row that did not record it,
//! any attempt counts. The backend answers a repeat of such an order with the
//! order it holds, so what is changed on it afterwards can no longer ride on
//! its create: it is sent as writes of its own.
bool mayHaveBeenPlaced(const OfflineQueuedOrder &row);

} // namespace brivanta

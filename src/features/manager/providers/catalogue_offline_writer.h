#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/network/http_client.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_records.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
struct ReplayedCreate;

//! A stored catalogue list: its resource key and whether it is kept per branch
//! (else once per user, under branch 0). A list's read, its patches, its
//! queued writes and the look-ups of its rows all use the same two.
struct CatalogueList
{
    QString resourceKey;
    bool branchScoped = true;
};

// The stored catalogue lists. "menu_items:0", "categories" and "tables" are
// also the keys of the POS offline copies, so rows written here (optimistic
// ones included) show on the POS menu and floor while it is offline.
namespace CatalogueLists {
inline const CatalogueList menuItems{QStringLiteral("menu_items:0"), true};
inline const CatalogueList variationTypes{QStringLiteral("variation_types"), false};
inline const CatalogueList categories{QStringLiteral("categories"), true};
inline const CatalogueList tables{QStringLiteral("tables"), true};
inline const CatalogueList taxes{QStringLiteral("taxes"), false};
inline const CatalogueList activeTaxes{QStringLiteral("active_taxes"), false};
} // namespace CatalogueLists

//! One change of a stored list, row by row, so that the stored text is patched
//! where the rows change and is never decoded whole. The local uuid handed to
//! the functions is the one of the write queued with the patch (empty when none).
struct CatalogueListPatch
{
    QString resourceKey;
    //! Rows put before every stored row.
    QList<JsonMap> prepend;
    //! Whether the rows put first carry "_offline_local_uuid" = the local uuid.
    bool prependWithLocalUuid = false;
    //! The stored rows the patch is about (matched by CatalogueReplies::rowId).
    QList<qint64> ids;
    //! The new form of a matched row, or none to drop it; without it matched rows stay.
    std::function<std::optional<JsonMap>(const JsonMap &row, const QString &localUuid)> rewrite;
    //! A row added after the stored rows when none matched; without it, or when it
    //! answers none, nothing is added.
    std::function<std::optional<JsonMap>(const QString &localUuid)> whenMissing;

    //! The patch applied to decoded rows (as the stored text is patched): the
    //! object rows kept in order, matched ones rewritten or dropped.
    QList<JsonMap> applyTo(const QList<JsonMap> &rows, const QString &localUuid) const;
};

// Ready-made patches, matching rows by CatalogueReplies::rowId.
namespace CataloguePatches {
//! Puts the row before every stored row, with "_offline_local_uuid" = the uuid.
CatalogueListPatch prependOptimistic(QString resourceKey, JsonMap row);
//! Replaces every row whose id is one of `ids` by `row` (plus
//! "_offline_local_uuid" = the uuid when keepLocalUuid).
CatalogueListPatch replaceRows(QString resourceKey, QList<qint64> ids, JsonMap row, bool keepLocalUuid = false);
//! Writes the keys of `changes` over every row whose id is one of `ids`.
CatalogueListPatch mergeIntoRows(QString resourceKey, QList<qint64> ids, JsonMap changes);
//! Keeps only the rows whose id is none of `ids`.
CatalogueListPatch dropRows(QString resourceKey, QList<qint64> ids);
} // namespace CataloguePatches

//! The storage side of the catalogue services' tracked offline writes: list
//! reads through the resource cache, queued writes with the patch of the
//! stored list that shows them, and rows made offline that are edited or
//! deleted before or after their create reached the backend.
//!
//! Contract:
//! - A queued write and the patches that show it are one store transaction:
//!   both are stored or neither. Every patch reads, changes and stores its list
//!   without a wait in between, so two patches of one list never interleave
//!   and neither loses the other's change.
//! - A row made offline carries a negative temporary id until its create is
//!   replayed. The sync run reports the backend's id for it (recordReplayedCreate),
//!   which rewrites the stored lists and keeps the pair, so a later edit or
//!   delete that still names the temporary id reaches the backend's row: no
//!   request ever goes out with a temporary id.
//!
//! Reads the signed-in user, the store, the queue and the cache at call time.
class CatalogueOfflineWriter
{
public:
    explicit CatalogueOfflineWriter(ProviderContainer &container);

    //! GET of the path through the resource cache: the reply's rows
    //! (CatalogueReplies::extractListPayload) are stored under the list's key
    //! and returned. When the request fails in any way the stored rows answer
    //! instead; only without a stored copy does the failure reach the caller.
    //! The client is borrowed for the duration of the call.
    QCoro::Task<QList<JsonMap>> readList(ApiClient *api, QString path, QueryParams query, std::optional<QString> nestedKey,
                                         CatalogueList list);

    //! A write sent as JSON that is queued, with its patches, when the backend
    //! cannot be reached.
    struct TrackedWrite
    {
        CatalogueList list;
        QString method;                    //!< "POST", "PUT" or "DELETE"
        QString path;
        std::optional<JsonMap> body;       //!< sent as JSON (none for a delete)
        std::optional<JsonMap> queuedBody; //!< what is queued; none: the body
        QString failureMessage;
        QList<CatalogueListPatch> patches; //!< applied when queued
    };

    //! Sends the write (sendWrite); when it went offline queues it and applies
    //! its patches (queueAndPatch). Completes normally in both cases.
    QCoro::Task<> send(ApiClient *api, TrackedWrite write);

    //! Where an edit or delete of a row goes once no queued create holds it:
    //! the id to send and the ids its stored rows may still carry.
    struct WriteTarget
    {
        qint64 id = 0;
        QList<qint64> rowIds;
    };
    //! For an id of 0 or more, that id. For a temporary id, the backend's id
    //! of the replayed create and both ids; none when that id is not known.
    std::optional<WriteTarget> targetFor(qint64 id);

    //! The tracked create: POST of the body to the path; when it went offline
    //! a temporary id is drawn, the body is queued with "_offline_temp_id" =
    //! that id, and shown(temporary id) patches the stored lists.
    QCoro::Task<> createRow(ApiClient *api, CatalogueList list, QString path, JsonMap body, QString failureMessage,
                            std::function<QList<CatalogueListPatch>(qint64 temporaryId)> shown);

    //! What a tracked edit of a row sends and shows.
    struct RowEdit
    {
        JsonMap body;
        QString failureMessage;
        //! The patches when the queued create of a row made offline takes the
        //! edit (its payload becomes the body with "_offline_temp_id").
        std::function<QList<CatalogueListPatch>(qint64 temporaryId)> shownInQueuedCreate;
        //! The patches when the PUT itself is queued.
        std::function<QList<CatalogueListPatch>(const WriteTarget &target)> shownWhenQueued;
    };

    //! The tracked edit of the row `id` at basePath + "/" + id: a row made
    //! offline whose create still waits is edited inside it, nothing sent;
    //! otherwise PUT of the body to the backend's row, queued when offline.
    //! Throws CatalogueException(rowNotOnServer) for a row made offline that
    //! neither waits nor is known to the backend.
    QCoro::Task<> updateRow(ApiClient *api, CatalogueList list, QString basePath, qint64 id, RowEdit edit);

    //! The tracked delete of the row `id` at basePath + "/" + id, dropping it
    //! from the list and from the mirror lists (same scoping). A row made
    //! offline whose create still waits leaves the queue with it and nothing
    //! is sent; once that create was replayed the backend's row is deleted; a
    //! row made offline that neither waits nor reached the backend is only
    //! dropped, as nothing of it exists anywhere else.
    QCoro::Task<> deleteRow(ApiClient *api, CatalogueList list, QString basePath, qint64 id, QString failureMessage,
                            QStringList mirrorKeys = {});


    //! Awaits a write's request. Answers false when it was answered with
    //! success; throws CatalogueException(responseMessage(body, fallback)) for
    //! any other reply; answers true when it failed for want of a network
    //! (shouldQueueOfflineMutation), so the caller queues it; rethrows every
    //! other failure unchanged.
    static QCoro::Task<bool> sendWrite(QCoro::Task<HttpResponse> request, QString failureMessage);

    //! Queues the write under the list's scoping and applies the patches, in
    //! one transaction. Answers the queued row's local uuid. Throws the queue's
    //! refusal (no session, no branch) or OfflineStoreError; nothing is kept then.
    QString queueAndPatch(const CatalogueList &list, const QString &method, const QString &path,
                          const std::optional<JsonMap> &payload, const QList<CatalogueListPatch> &patches);

    //! Applies the patches to lists of the given scoping in one transaction.
    void patch(bool branchScoped, const QList<CatalogueListPatch> &patches);

    //! The local uuid of the first stored row with that id whose
    //! "_offline_local_uuid" is non-empty text; none otherwise.
    std::optional<QString> offlineLocalUuidForId(const CatalogueList &list, qint64 id);

    //! The queued create of a row made offline (whatever its status), found
    //! through the row's "_offline_local_uuid"; none once it left the queue.
    std::optional<OfflineQueuedMutation> queuedCreateFor(const CatalogueList &list, qint64 id);

    enum class LocalOutcome {
        Handled,   //!< the queued create took the change; nothing is to be sent
        NotQueued, //!< no queued create holds the row any more
    };

    //! A row made offline whose create still waits in the queue: its payload
    //! becomes rewrite(the queued payload) and the patches are applied, in one
    //! transaction. Throws CatalogueException(rowBeingSynced) while the create
    //! is being sent.
    LocalOutcome updateLocalQueuedCreate(const CatalogueList &list, qint64 id,
                                         const std::function<JsonMap(const JsonMap &queuedPayload)> &rewrite,
                                         const QList<CatalogueListPatch> &patches);

    //! As updateLocalQueuedCreate, for a delete: the queued create is removed
    //! and the patches applied.
    LocalOutcome deleteLocalQueuedCreate(const CatalogueList &list, qint64 id, const QList<CatalogueListPatch> &patches);

    //! The backend's id of a row created offline, once its create was
    //! replayed; none before and for ids that were never temporary.
    std::optional<qint64> replayedServerId(qint64 temporaryId);

    //! The sync run's report that a queued create reached the backend: keeps
    //! the pair of ids for the user and rewrites the temporary id to the new
    //! one in every stored catalogue list of the user in the write's branch and
    //! in the current one. Creates of other resources are ignored.
    static void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create);
    //! The same for the given stored lists, whatever the create's resource key.
    static void recordReplayedCreateIn(ProviderContainer &container, const ReplayedCreate &create, const QList<CatalogueList> &lists);

    //! "catalogue_id_map:" followed by the temporary id.
    static QString idMapKey(qint64 temporaryId);

private:
    //! The queued create of the row made offline, checked to be waiting (not
    //! being sent): work(it) then runs in one transaction with the patches.
    LocalOutcome withQueuedCreate(const CatalogueList &list, qint64 id, const QList<CatalogueListPatch> &patches,
                                  const std::function<void(const OfflineQueuedMutation &queued)> &work);

    ProviderContainer &m_container;
};

} // namespace brivanta

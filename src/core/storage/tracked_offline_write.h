#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include "core/network/http_client.h"
#include "core/storage/offline_records.h"
#include "core/storage/row_deletion.h"
#include "core/storage/stored_list.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
class ProviderContainer;
struct ReplayedCreate;

// The texts the offline writes fail with of their own.
namespace OfflineWriteMessages {
//! A row made offline whose create left the queue without the backend's id
//! being known (it was deleted before it was sent, or refused).
inline const QString rowNotOnServer = QStringLiteral("This item is not on the server yet. Refresh the list and try again.");
//! A change of a row made offline whose create the server refused for good,
//! when the refusal left no message of its own.
inline const QString createRefused = QStringLiteral("The server refused to create this item, so this change cannot be sent.");
//! A delete of a row made offline, refused while changes that must not be
//! dropped unsent still name it: an order, a change of a row the server
//! has, a row made offline that lists it among others.
inline const QString usedByWaitingChanges =
    QStringLiteral("Changes waiting to be sent still use this item. Delete it once they have been sent, or change them first.");
//! What a page says of a row it deleted that never reached the server
//! ("Category" gives "Category removed before it was ever sent to the
//! server"): unlike "... deleted", nothing was sent and nothing will be.
//! With the rows made offline that went with it (RowDeletion::alsoRemoved),
//! it names them, the first kind as the row's own: "Table removed before it
//! was ever sent to the server, with its 2 QR codes" ("with its QR code and
//! 1 recipe" for two kinds).
QString removedBeforeSent(const QString &what, const QStringList &alsoRemoved = {});
} // namespace OfflineWriteMessages

//! What the backend does with a row naming another when that one is deleted,
//! and so what becomes of a queued write naming a row made offline that is
//! deleted before its create was sent (TrackedOfflineWrite::deleteRowReporting).
enum class WhenNamedRowGoes {
    //! Not declared: a write naming it as a value of its own leaves with it;
    //! one naming it among the elements of a list refuses the delete.
    Unsaid,
    //! The backend clears the reference and keeps the row (a table of a
    //! deleted zone stays without one): the write stays, sent with the field
    //! null, and the row it shows loses the reference too.
    Cleared,
    //! The backend drops the row with the one it names (a table's QR code):
    //! the write leaves with it. Declared for the objects of a list (a
    //! recipe's lines naming their ingredient), the object naming the row
    //! leaves the list and the write stays without it (a recipe left with
    //! no line stays, as the backend keeps it).
    Taken,
    //! The backend keeps such a row but cannot make one without the row it
    //! names (a wastage entry needs its ingredient): the delete is refused
    //! while the write waits.
    Kept,
};

//! Where a write's body names other rows by id, so that ids of rows made
//! offline are mapped in it: body[key] is an id or a list of ids; with
//! `inside`, body[key] is a list of objects, each naming a row under `inside`
//! (recipe lines naming their ingredient, say). whenGone applies where
//! body[key] itself is the id, and Taken to the objects of a field with
//! `inside`; any other relation of such a field, and a list of ids, keep the
//! Unsaid rule.
struct OfflineIdField
{
    QString key;
    QString inside;
    WhenNamedRowGoes whenGone = WhenNamedRowGoes::Unsaid;
};

//! Writes that read a row of a kind without naming it (neither in their
//! path nor in their body), so that a change of the row moved ahead of them
//! would change what they do on the backend.
struct UnnamedReaders
{
    //! The fields the backend holds unique among the rows of the kind (a
    //! table's number, a branch's slug, a dish's recipe, a table's QR code).
    //! Another write of the kind (of the same stored list) reads the row when
    //! it sets one of them to a value the row holds or would hold, deletes a
    //! row of the kind, or sends no body (it acts on rows it does not name:
    //! codes made for every table without one).
    QStringList uniqueFields;
    //! Every order placed or changed: it is priced with the taxes then in
    //! force and the markup of its table's zone (it names the table, not the
    //! zone), and a dish's recipe takes its stock when it is placed.
    bool orders = false;
};

//! The writes of rows that can be made offline: a create queued with a
//! temporary id and shown in its stored list (where its list's order puts a
//! new row, as it reads once the create is sent), edits and deletes of such
//! a row, and the writes that name it. Every service with offline writes uses
//! it, directly or through SimpleOfflineWrite.
//!
//! Contract:
//! - A write is sent once. A reply whose "success" is not true fails (by
//!   default with UserFacingError carrying the reply's message or the write's
//!   own text) and queues nothing; a failure for want of a network
//!   (shouldQueueOfflineMutation) queues the write and patches the stored
//!   copies, and completes as if sent; every other failure reaches the caller.
//! - Every write carries the Idempotency-Key of its user action from its first
//!   try on: the key is made before the first try and queued with the write,
//!   and every replay sends it, so a write whose reply was lost is applied
//!   once. A first try that may have reached the backend (it failed after a
//!   byte of it was written) is queued as such: it is never rewritten nor
//!   taken out of the queue unsent, as the replay does with a row it tried.
//! - A queued write and the patches that show it are one store transaction:
//!   both are stored or neither. Every patch reads, changes and stores its
//!   copy without a wait in between, so two patches of one list never
//!   interleave and neither loses the other's change.
//! - What the patches did to each list is recorded with the queued row, row
//!   by row (ListEffects), and goes with it when it leaves the queue: while
//!   it waits, a read of the list answers the backend's list with it laid
//!   over (OfflineResourceCacheService::readThrough), so the list shows what
//!   another terminal changed and what this one waits to send.
//! - A row made offline carries a negative temporary id until its create is
//!   replayed; the sync run then keeps the backend's id for it, and the stored
//!   lists a feature registers are rewritten (recordReplayedCreateIn).
//! - An edit or delete of such a row whose create waits in the queue and was
//!   never sent goes into the create (or takes it out of the queue), and
//!   nothing is sent, but only where the backend then ends as the steps in
//!   their order would: nothing queued after the create may read or touch
//!   what moves ahead of it (see UnnamedReaders and withQueuedCreate). A
//!   create that is being sent, or was sent once (even without an answer: a
//!   run cut off), is never rewritten; there, and wherever a later write
//!   stands in the way, the edit or delete is queued behind what came before
//!   it, under the temporary id, and the replay sends it to the row the
//!   create made once that id is known (a create the backend refused for
//!   good made nothing, and still takes the change).
//! - No request ever names a temporary id: in a path, or in the body at the
//!   write's declared id fields. An id whose create was replayed is replaced
//!   by the backend's id; a write that names a create still in the queue is
//!   queued behind it instead of being sent; an id of neither kind is refused
//!   (OfflineWriteMessages::rowNotOnServer). The replay holds to the same: a
//!   queued row naming a temporary id that neither a queued create holds nor
//!   the backend gave an id for is blocked, never sent (OfflineOrderSyncService).
//! - A row made offline whose create the replay refused for good exists
//!   nowhere but on this terminal and never will: an edit of it, or a write
//!   naming it, is refused at once with the create's refusal (nothing is
//!   queued that would only be blocked later); a delete takes the refused
//!   create out of the queue and sends nothing.
//! - A delete that takes a create out of the queue leaves no write behind
//!   that names the row (see deleteRowReporting): the row's own changes leave
//!   with it; a write naming it at a field follows what the backend does
//!   online (WhenNamedRowGoes, declared in the route's idFields and kept with
//!   the queued write): it stays with the field cleared, leaves with it (and
//!   a create so taken takes its own row's writes), or refuses the delete;
//!   what must not be dropped unsent refuses the delete while it waits.
//!
//! Reads the signed-in user, the store, the queue and the cache at call time.
class TrackedOfflineWrite
{
public:
    explicit TrackedOfflineWrite(ProviderContainer &container);

    struct QueuedWrite
    {
        QString method;
        JsonMap payload;
    };

    //! How one service sends, queues and checks its writes.
    struct Route
    {
        StoredList list;
        QString failureMessage;
        //! Ids in the body that may name rows made offline.
        QList<OfflineIdField> idFields;
        //! Sends the (mapped) body its own way, a multipart form say, under the
        //! action's Idempotency-Key; none: as JSON by the method (no body for
        //! a DELETE, nor for a PATCH without one).
        std::function<QCoro::Task<HttpResponse>(ApiClient *api, QString method, QString path, std::optional<JsonMap> body, QByteArray key)>
            request;
        //! How the write is queued for the (mapped) body (a form's file kept
        //! as a marker, say); none: with the method and the body as they are.
        std::function<QueuedWrite(const QString &method, const JsonMap &body)> queued;
        //! The rows a delete drops are only those whose stored id is a JSON
        //! integer (StoredListPatch::integerIdsOnly).
        bool integerIdsOnly = false;
        //! Reads the reply and throws when it is a refusal; none: requireSuccess.
        std::function<void(const HttpResponse &response, const QString &failureMessage)> check;
        //! What reads the rows without naming them.
        UnnamedReaders readBy;
    };

    //! A write of no row of its own (a setting, an adjustment, a step of a row).
    struct Write
    {
        Route route;
        QString method; //!< "POST", "PUT", "PATCH" or "DELETE"
        QString path;
        std::optional<JsonMap> body;
        QList<StoredListPatch> patches; //!< applied when queued
    };
    //! Sends the write; offline (or while its body names a create still in
    //! the queue) queues it with its patches. Answers the reply when it was
    //! sent, none when it was queued.
    QCoro::Task<std::optional<HttpResponse>> send(ApiClient *api, Write write);

    //! What the tracked create answers: the reply when it was sent; the
    //! temporary id and the local uuid of the queued create otherwise.
    struct Created
    {
        std::optional<HttpResponse> reply;
        qint64 temporaryId = 0;
        QString localUuid;
    };
    //! The tracked create: POST of the body to the path; when it went offline
    //! (or names a create still in the queue) a temporary id is drawn, the
    //! body is queued with "_offline_temp_id" = that id, and shown(temporary
    //! id, body) patches the stored copies.
    QCoro::Task<Created> createRow(ApiClient *api, Route route, QString path, JsonMap body,
                                   std::function<QList<StoredListPatch>(qint64 temporaryId, const JsonMap &body)> shown);

    //! Where an edit or delete of a row goes once no waiting create takes it.
    struct WriteTarget
    {
        qint64 id = 0;          //!< the id the path names
        QList<qint64> rowIds;   //!< the ids the stored rows may still carry
        bool behindCreate = false; //!< queued behind the row's create, never sent now
    };
    //! For an id of 0 or more, that id. For a temporary id: the backend's id
    //! once its create was replayed (both ids as row ids); the temporary id
    //! itself, behind its create, while the create is in the queue; none when
    //! neither. Throws OfflineWriteRefusal with the refusal when the create was
    //! refused for good.
    std::optional<WriteTarget> targetFor(qint64 id);

    //! What a tracked edit of a row sends and shows. The shown functions get
    //! the body with its ids mapped.
    struct RowEdit
    {
        JsonMap body;
        QString method = QStringLiteral("PUT");
        QString pathSuffix; //!< after the row's id ("/status")
        //! How a create that waits unsent takes the edit (where nothing queued
        //! after it stands in the way: withQueuedCreate): its new payload from
        //! the queued one and the body (the "_offline_temp_id" marker is kept
        //! whatever it answers). None: the edit always queues behind the create.
        std::function<JsonMap(const JsonMap &queuedPayload, const JsonMap &body)> fold;
        //! The patches when the create took the edit.
        std::function<QList<StoredListPatch>(qint64 temporaryId, const JsonMap &body)> shownInQueuedCreate;
        //! The patches when the edit itself is queued.
        std::function<QList<StoredListPatch>(const WriteTarget &target, const JsonMap &body)> shownWhenQueued;
    };
    //! The tracked edit of the row `id` at basePath + "/" + id (+ the suffix).
    //! While another write of the row waits in the queue, the edit goes
    //! behind it (writeOfRowWaits).
    //! Answers the reply when it was sent. Throws
    //! OfflineWriteRefusal(OfflineWriteMessages::rowNotOnServer) for a row made
    //! offline that is neither queued nor known to the backend.
    QCoro::Task<std::optional<HttpResponse>> updateRow(ApiClient *api, Route route, QString basePath, qint64 id, RowEdit edit);

    //! The tracked delete of the row `id` at basePath + "/" + id, dropping it
    //! from the list and from the mirror lists (same scoping). A row made
    //! offline whose create waits unsent (or was refused for good) leaves the
    //! queue with it and nothing is sent, unless a write queued after the
    //! create would then do otherwise (deleteLocalQueuedCreate): the delete
    //! is then queued behind it, as for a create that may have been sent;
    //! a row made offline that neither
    //! waits nor reached the backend is only dropped, as nothing of it exists
    //! anywhere else. Both cases say so in the log ("[OfflineWrite] ...") and
    //! answer RowDeletion::NeverSent.
    //!
    //! Such a row also settles the signed-in user's queued writes that name
    //! it, in their path or body, since none could be sent as they are: its
    //! own changes (those whose path names it: an edit, a restock, a status
    //! step) leave with it. A write that names no row in its path but names
    //! it in its body (a create of a row that hangs on it, a points
    //! adjustment of it) follows the relation its route declared for that
    //! field (WhenNamedRowGoes): Cleared, it stays and is sent with the field
    //! null, and the row its create shows loses the reference (the field
    //! null, an object of the deleted row in it null), as a refetch after the
    //! same delete made online would show; Taken, or a value of its own with
    //! no relation declared, it leaves with the row; Kept, it must not be
    //! dropped unsent. A create taken so takes its own row's writes in turn,
    //! and the rows it showed in its stored list go too; RowDeletion names
    //! those rows (alsoRemoved). A write that names the row only in objects
    //! of a list declared Taken (a recipe's lines), be it a change of
    //! another row, stays without those objects, and so do the rows of its
    //! stored list (every recipe's lines), as the backend drops them with
    //! the row. Writes that must not be dropped unsent stay: an order or an
    //! order's write, a change of another row (its path names that row)
    //! naming it otherwise, a write that names the row among the elements
    //! of a list with no relation declared (a campaign's items), a Kept
    //! one, and one to clear or to lose objects that may have reached the
    //! backend already. While the create waits, such a write refuses the
    //! delete with
    //! OfflineWriteRefusal(OfflineWriteMessages::usedByWaitingChanges) and nothing
    //! changes; once the create is refused or gone, nothing will ever send
    //! them, and the replay blocks them where they stand. The queued rows and
    //! the patches are one transaction; the pending count is invalidated.
    //!
    //! shown, when given, makes the patches that show the delete instead of
    //! dropping the rows (given the ids the stored rows may carry): a row
    //! whose create changed other copies takes those changes back with it.
    //! Every DELETE of a row a feature keeps goes through here (or deleteRow,
    //! SimpleOfflineWrite::remove); the CTest check offline_deletes keeps it so.
    QCoro::Task<RowDeletion> deleteRowReporting(ApiClient *api, Route route, QString basePath, qint64 id, QStringList mirrorKeys = {},
                                                std::function<QList<StoredListPatch>(const QList<qint64> &rowIds)> shown = {});
    //! deleteRowReporting, for a caller that says the same whatever became of it.
    QCoro::Task<> deleteRow(ApiClient *api, Route route, QString basePath, qint64 id, QStringList mirrorKeys = {},
                            std::function<QList<StoredListPatch>(const QList<qint64> &rowIds)> shown = {});

    //! Awaits a write's request, sent under attempt->key. Answers false when
    //! check() accepted the reply (check throws for a refusal); answers true
    //! when it failed for want of a network (shouldQueueOfflineMutation), so
    //! the caller queues it with the attempt, which then says whether the try
    //! may have reached the backend; rethrows every other failure unchanged.
    static QCoro::Task<bool> sendWrite(WriteAttempt *attempt, QCoro::Task<HttpResponse> request, QString failureMessage,
                                       std::function<void(const HttpResponse &, const QString &)> check = {});
    //! The request of a write sent as JSON by its method under the key:
    //! DELETE without a body, PATCH with the body when there is one, PUT and
    //! POST with the body (an empty object when there is none).
    static QCoro::Task<HttpResponse> jsonRequest(ApiClient *api, const QString &method, const QString &path, const std::optional<JsonMap> &body,
                                                 const QByteArray &key);
    //! Throws OfflineWriteRefusal(OfflineWriteMessages::rowNotOnServer).
    [[noreturn]] static void refuseRowNotOnServer();
    //! Throws UserFacingError(StoredRows::replyMessage(body, failureMessage))
    //! unless the reply's "success" is the boolean true.
    static void requireSuccess(const HttpResponse &response, const QString &failureMessage);

    //! Queues the write under the list's scoping and applies the patches, in
    //! one transaction. The relations of idFields other than Unsaid are kept
    //! with the payload (OfflineMarkers::relations) for a later delete of a
    //! row it names, and so are the other lists the patches change
    //! (OfflineMarkers::shownIn), read again should the write be discarded
    //! (a write without a payload keeps none: its feature's lists are read
    //! instead); the attempt's key and whether it may have reached the
    //! backend go with the queued row, and what the patches did to each list
    //! (ListEffects: numbers set when the write edits the row, its path
    //! ending with the row's id, else added). Answers the queued row's local
    //! uuid.
    //! Throws the queue's refusal (no session, no branch) or OfflineStoreError;
    //! nothing is kept then.
    QString queueAndPatch(const StoredList &list, const QString &method, const QString &path,
                          const std::optional<JsonMap> &payload, const QList<StoredListPatch> &patches,
                          const QList<OfflineIdField> &idFields = {}, const WriteAttempt &attempt = {});
    //! Applies the patches to copies of the given scoping in one transaction.
    //! Nothing is recorded: a read of the list takes the backend's copy as it
    //! is (see patchQueued for a patch that shows a queued write).
    void patch(bool branchScoped, const QList<StoredListPatch> &patches);
    //! Applies the patches on behalf of the queued row of that local uuid
    //! (either queue), and records with it what they did to each list, so
    //! that while it waits a read of those lists lays it over the backend's
    //! (ListEffects). Meant for a write queued without queueAndPatch (an
    //! order's), in the transaction that queued it or later. A figure an
    //! order's create changes is laid as the difference it made; one a
    //! queued write changes is set when the write edits that row (its path
    //! ends with the row's id) unless the patch says it adds
    //! (StoredListPatch::addsNumbers). A uuid no longer queued records
    //! nothing. Joins the caller's transaction; throws OfflineStoreError.
    void patchQueued(const QString &localUuid, bool branchScoped, const QList<StoredListPatch> &patches);
    //! A write the backend accepted is shown in the stored lists as a queued
    //! one would be (a row made, by the backend's id), so that a list read
    //! offline before it is read again from the backend has it too. Nothing
    //! is recorded: the backend's list has it.
    void showAcceptedWrite(bool branchScoped, const QList<StoredListPatch> &patches);

    //! The id a write may send for `id`: itself when it is no temporary id or
    //! when its create is still in the queue (waitsForCreate), the backend's id
    //! once the create was replayed; none when neither. Throws OfflineWriteRefusal
    //! with the refusal (refusalOf) when the replay refused the create for good.
    struct ResolvedId
    {
        qint64 id = 0;
        bool waitsForCreate = false;
    };
    std::optional<ResolvedId> resolve(qint64 id);
    //! The body with the ids at the fields resolved; waitsForCreate when one
    //! still names a create in the queue. Throws
    //! OfflineWriteRefusal(OfflineWriteMessages::rowNotOnServer) for a temporary
    //! id that cannot be resolved.
    struct MappedBody
    {
        JsonMap body;
        bool waitsForCreate = false;
    };
    MappedBody mapIds(JsonMap body, const QList<OfflineIdField> &fields);

    //! The signed-in user's queued create of the row made offline with that
    //! temporary id (whatever its status); none once it left the queue.
    std::optional<OfflineQueuedMutation> queuedCreateFor(qint64 temporaryId);
    //! Whether the replay refused the queued create for good (it is blocked).
    static bool isRefused(const OfflineQueuedMutation &create);
    //! What a change of a refused create is refused with: the create's own
    //! refusal, else OfflineWriteMessages::createRefused.
    static QString refusalOf(const OfflineQueuedMutation &create);

    enum class LocalOutcome {
        Handled,     //!< the queued create took the change; nothing is to be sent
        BehindCreate, //!< the create is being sent or was sent: queue the change behind it
        NotQueued,   //!< no queued create holds the row any more
    };
    //! A row made offline whose create waits unsent in the queue: its payload
    //! becomes rewrite(the queued payload) with the create's temporary id (and
    //! the queued relations, when rewrite drops them), and the patches are
    //! applied, in one transaction. A create the replay refused
    //! takes no edit: throws OfflineWriteRefusal(refusalOf(create)), changing nothing.
    //! BehindCreate, changing nothing, when a write queued after the create
    //! stands in the way (withQueuedCreate): it names the row, or readBy
    //! says it reads it.
    LocalOutcome updateLocalQueuedCreate(qint64 id, const std::function<JsonMap(const JsonMap &queuedPayload)> &rewrite,
                                         bool branchScoped, const QList<StoredListPatch> &patches, UnnamedReaders readBy = {});
    //! As updateLocalQueuedCreate, for a delete: the queued create is removed
    //! with the writes that name the row (as deleteRowReporting says) and the
    //! patches applied (a refused create leaves the queue too). Throws
    //! OfflineWriteRefusal(OfflineWriteMessages::usedByWaitingChanges), changing
    //! nothing, when a write that must not be dropped waits for the create.
    //! alsoRemoved, when given, gets the names of the other rows made offline
    //! that went with it (RowDeletion::alsoRemoved). BehindCreate, changing
    //! nothing, when a write queued after the create stands in the way
    //! (withQueuedCreate): the writes that name the row are settled as said,
    //! the others must neither read the row (readBy) nor touch a row it names.
    LocalOutcome deleteLocalQueuedCreate(qint64 id, bool branchScoped, const QList<StoredListPatch> &patches, QStringList *alsoRemoved = nullptr,
                                         UnnamedReaders readBy = {});

    //! Takes a create that the replay refused for good out of the queue, as
    //! a delete of its row would: the rows it showed in its stored list go
    //! (in the branch it was queued under), and so do the writes that name
    //! the row and could only ever be refused with it (deleteRowReporting says
    //! which); the writes that must not be dropped unsent stay, for the replay
    //! to refuse where they stand. Runs inside the caller's transaction, if
    //! any; the caller invalidates the counts. Answers how many writes left
    //! the queue, the create included: 0, changing nothing, when the row is
    //! not a refused create (no "_offline_temp_id", or not "blocked"). Adds to
    //! `lists` the stored lists the writes it took or changed showed
    //! themselves in (listsShownBy), for the caller to have them read again.
    int discardRefusedCreate(const OfflineQueuedMutation &create, QSet<QString> *lists = nullptr);
    //! The stored lists a queued write showed itself in: its own, and those
    //! its patches changed besides (kept with its payload when it was
    //! queued, OfflineMarkers::shownIn).
    static QStringList listsShownBy(const OfflineQueuedMutation &write);

    //! The backend's id of a row created offline, once its create was
    //! replayed; none before and for ids that were never temporary.
    std::optional<qint64> replayedServerId(qint64 temporaryId);

    //! Rewrites the replayed create's temporary id to the backend's id in the
    //! given stored lists of the user, in the write's branch and in the
    //! current one; rows that now carry the backend's id lose their
    //! "_offline_local_uuid". Meant for a feature's replayed-create listener.
    static void recordReplayedCreateIn(ProviderContainer &container, const ReplayedCreate &create, const QList<StoredList> &lists);

private:
    struct Dependants;
    //! The user's queued writes that name the row made offline under the
    //! temporary id (its create, createUuid, aside), as deleteRowReporting
    //! sorts them.
    Dependants dependantsOf(qint64 temporaryId, const QString &createUuid);
    //! Removes the taken writes and the rows their creates showed, and clears
    //! the fields of the writes that stay without the row (and drops the
    //! objects of their lists that named it), in their payloads and the rows
    //! their stored lists show; inside the caller's transaction. Answers how
    //! many writes left the queue.
    int takeDependants(const Dependants &dependants);
    //! What a change or delete of a row made offline does to its queued create.
    struct CreateChange
    {
        //! A delete takes the create out of the queue; a change rewrites it.
        bool removes = false;
        //! A change: the create's payload as it would be afterwards.
        std::function<JsonMap(const JsonMap &queuedPayload)> rewrite;
        UnnamedReaders readBy;
    };
    //! The queued create of the row made offline, checked to wait unsent and
    //! to take the change (standsInTheWay): work(it) then runs in one
    //! transaction with the patches.
    LocalOutcome withQueuedCreate(qint64 id, bool branchScoped, const QList<StoredListPatch> &patches, const CreateChange &change,
                                  const std::function<void(const OfflineQueuedMutation &queued)> &work);
    //! Whether a write queued after the create would do otherwise on the
    //! backend once the change moved ahead of it, into the create or out of
    //! the queue with it. Such a write, of this user, in either queue:
    //! - names the row made offline (not for a delete: its rules settle
    //!   such writes, see deleteRowReporting);
    //! - is another write of its kind that reads it (readBy.uniqueFields);
    //! - is an order or an order's write (any order still queued), when
    //!   readBy says orders read it;
    //! - changes or deletes a row the create or the change names (its path
    //!   names one, or it is that row's create): the create's side effects
    //!   (a wastage entry's stock) and the change's references (a table's
    //!   zone made later, a category deleted since) stay in their place.
    //! Every integer of the payloads counts as a row named: a figure taken
    //! for an id only keeps a change out of the create.
    bool standsInTheWay(const OfflineQueuedMutation &create, const CreateChange &change);
    //! Whether a write of a row the new write is about waits in the queue,
    //! pending, failed or being sent (one refused for good is never sent):
    //! the row its path is about (its collection and the id after it,
    //! "/ingredients/5/restock" is about ingredient 5) and the rows its body
    //! names at the route's id fields (a wastage entry's ingredient). A
    //! waiting write is of such a row when its own path is about it, or when
    //! its body names the row's id under a key that names a row ("id",
    //! "ingredient_id": a wastage entry takes its ingredient's stock, a
    //! recipe's lines name their ingredients). The new write, sent now,
    //! would reach the backend before it and be undone or doubled by it; it
    //! goes behind it instead, as the user made them, while the lists show
    //! what waits laid over the backend's (OfflineResourceCacheService::
    //! readThrough), so what the user sends next is made on it.
    bool writeOfRowWaits(const Route &route, const QString &path, const std::optional<JsonMap> &body);
    //! Whether the list is one orders read (ListOrdersRead) while an order's
    //! write waits in the queue (an order's create, or a write of the orders
    //! resource): a change of it sent now would reach the backend before
    //! that order, which the backend would then price, or take stock for,
    //! otherwise than online. It goes behind it instead.
    bool readByWaitingOrders(const StoredList &list);
    //! Whether the write shows itself in another list (`shown`: the patches
    //! that show it) that a waiting write shows itself in too, or a waiting
    //! write shows itself in the write's own list beside its own: deleting a
    //! wastage entry gives its ingredient's stock back, and an edit of that
    //! ingredient, which sends the stock as it was shown, would undo it, or
    //! be undone by it, if the two reached the backend the other way round.
    bool changesListsThatWait(const StoredList &list, const QList<StoredListPatch> &shown);
    //! A write that goes into the queue behind what waits there, never sent
    //! now: writeOfRowWaits, readByWaitingOrders or changesListsThatWait.
    bool goesBehindTheQueue(const Route &route, const QString &path, const std::optional<JsonMap> &body,
                            const QList<StoredListPatch> &shown = {});
    //! Sends the request of the route, or queues it (with its patches) when
    //! it went offline or must wait behind a create.
    QCoro::Task<std::optional<HttpResponse>> sendOrQueue(ApiClient *api, const Route &route, QString method, QString path,
                                                         std::optional<JsonMap> body, bool mustQueue,
                                                         std::function<QList<StoredListPatch>()> patches);

    ProviderContainer &m_container;
};

} // namespace brivanta

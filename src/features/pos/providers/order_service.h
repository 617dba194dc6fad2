#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>

#include "core/network/write_attempt.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/utils/json.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/local_order_ids.h"
#include "features/pos/models/order_list_rules.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/order_payment.h"
#include "features/pos/models/pricing_quote.h"

namespace brivanta {

class ApiClient;
class HttpClient;
class HttpFailure;
struct HttpResponse;
enum class TransferTotal;

//! Limits of the order service; the defaults are the real values, tests shorten them.
struct OrderServiceOptions
{
    //! Connect, send and receive limit of a placement POST (every other request
    //! keeps the REST client's own limits).
    std::chrono::milliseconds placementTimeout{4000};
    //! How long the cart panel waits for the backend's quote and for the tax
    //! refresh beside it before it prices the cart itself.
    std::chrono::milliseconds quoteTimeout{4000};
    std::chrono::milliseconds taxRefreshTimeout{4000};
    //! Microseconds since the epoch for local order ids; empty: the system clock.
    std::function<qint64()> epochMicros;
};

//! Which user, tenant and branch the terminal works for: every row the order
//! service writes into the local database carries them.
struct OfflineOrderContext
{
    qint64 branchId = 0;
    qint64 tenantId = 0;
    qint64 userId = 0;

    bool operator==(const OfflineOrderContext &) const = default;
};

//! The answer of a write to an existing order (payment, bill splits, transfer).
//! success false: `message` is the user's text. success true: `order` is the
//! order after the write (the backend's JSON as sent, or the device's copy
//! written by OrderData::toJson; null when the reply carried none), `change`
//! the change to hand back, `splits`/`split` the bill splits created or paid,
//! and `savedOffline` whether the write was kept on the device for replay.
struct OrderWriteResult
{
    bool success = false;
    QString message;
    std::optional<JsonValue> order;
    double change = 0.0;
    QList<BillSplitData> splits;
    std::optional<BillSplitData> split;
    bool savedOffline = false;
};

//! What saving an edited order came to, for the cart panel to tell.
struct OrderUpdateOutcome
{
    bool applied = false; //!< sent, queued or made locally
    //! Why it was refused: this terminal's rule or the backend's words; none
    //! for a failure without a reason to tell.
    std::optional<QString> refusal;
    //! The change took the order's unpaid bill splits: the user splits again.
    bool splitsDropped = false;
};

//! What a status change came to: `applied` when it was sent, queued or made
//! locally; `refusal` the backend's reason when it refused the change.
struct OrderStatusChange
{
    bool applied = false;
    std::optional<QString> refusal;
};

//! The one client of the order endpoints. For every call it decides whether to
//! ask the backend, answer from a cached copy, or keep the work on the terminal
//! for later replay (local orders in offline_local_orders, queued creates in
//! offline_order_queue).
//!
//! Everything runs on the UI event loop; operations may interleave at every
//! wait and nothing is locked: the last write to a cache wins.
class OrderService : public std::enable_shared_from_this<OrderService>
{
public:
    OrderService(ProviderContainer &container, std::shared_ptr<ApiClient> api, OrderServiceOptions options = {});

    static constexpr int PageSize = OrderListPageSize;
    //! Ids of orders created on this terminal: 900,000,000 up to 999,999,998.
    static constexpr qint64 FirstLocalOrderId = LocalOrderIds::first;
    //! The marker a queued create carries for the replay's follow-up steps.
    static inline const QString OfflineMetaKey = OfflineOrderQueue::MetaKey;

    //! True for ids the backend gave (1 to 899,999,999).
    static bool isServerOrderId(qint64 id) { return OfflineOrderQueue::isServerOrderId(id); }

    // ---------------------------------------------------------------- list and detail

    //! One page of orders. Online from the backend (the page is cached in memory
    //! and persisted, each order's detail too); offline, or after any failure of
    //! the request, from the cached or persisted copy of the same query. Page 1
    //! always includes the matching local orders and counts them in `total`.
    //! A reply whose "success" is not true caches nothing and answers the local
    //! orders alone (page 1) or nothing (later pages). Fails only when the
    //! offline answer itself fails (the local database cannot be read).
    QCoro::Task<OrderPage> fetchOrders(OrderListQuery query);
    //! As fetchOrders, for a list that shows orders rather than their lines:
    //! the orders of the backend's page keep their lines unread until asked
    //! for whole (ListedOrder). A line that does not read fails only there:
    //! the page is answered, cached and kept as fetchOrders keeps it (its
    //! offline copy is then left out, as a copy that cannot be written).
    QCoro::Task<ListedOrderPage> fetchListedOrders(OrderListQuery query);

    //! One order: a local order of the offline context first, online or not;
    //! then the backend (persisted on success); then the persisted detail, the
    //! in-memory copy, or none. Backend failures are logged, never thrown; a
    //! local order that does not decode throws JsonError.
    QCoro::Task<std::optional<OrderData>> fetchOrderDetail(qint64 id);

    //! The local orders of the offline context that pass a query's filters.
    struct LocalOrders
    {
        QList<OrderData> orders;
        int total = 0;
    };

    //! The list already shown with the local orders of the query (page
    //! ignored) merged in, one order per identity, newest first; on equal
    //! times the shown entry wins. Throws OfflineStoreError.
    QList<ListedOrder> mergeWithLocalOrders(const QList<ListedOrder> &shown, const OrderListQuery &query);

    //! Empties the in-memory pages; persisted copies and local orders stay.
    void clearCache();

    // ---------------------------------------------------------------- placement

    //! Places the cart as a new order with a fresh client_order_uuid. Online:
    //! POST "/orders" with placementTimeout; a network failure or timeout keeps
    //! the order offline instead (queue row, local order "OFF-<id>" priced by
    //! the offline quote, patched dashboard caches, follow-up with a sync run).
    //! Answers the result the cart panel shows; fails only when queueing after a
    //! network failure fails (the local database cannot be written).
    QCoro::Task<OrderPlacementResult> placeOrder(QList<CartItem> items, QString orderType,
                                                 std::optional<qint64> tableId = std::nullopt,
                                                 std::optional<QString> tableNumber = std::nullopt);

    // ---------------------------------------------------------------- price quote

    //! The backend's quote of the cart for the table (ids below 1 are dropped);
    //! none when the reply's "success" is not true or the request fails (logged
    //! as "Pricing Quote Error: <error>"). Never throws.
    QCoro::Task<std::optional<PricingQuote>> quotePricing(QList<CartItem> items, std::optional<qint64> tableId = std::nullopt);

    //! The cart panel's quote: online, the backend's (see quoteOnline); offline,
    //! or when the backend's did not come, the one computed on the terminal.
    //! Never throws.
    QCoro::Task<PricingQuote> quoteCart(QList<CartItem> items, std::optional<qint64> tableId, bool online);
    //! The cart panel's quote of an order being edited: its lines at the
    //! cart's prices (what the order's lines were charged, a new line at the
    //! price the menu shows for the table), taxed by the rules in force
    //! (read again first when online). The backend's quote would price every
    //! line at the table's prices of today. Never throws.
    QCoro::Task<PricingQuote> quoteEdit(QList<CartItem> items, bool online);

    // ================================================================ writes to existing orders
    //
    // Each write takes one of three ways: a server order without a local copy
    // is sent (queued when the device is offline or the request fails for want
    // of a network); a server order with a local overlay copy (earlier changes
    // still queued) is queued behind those changes, also when online; an order
    // that exists only on this device changes its local copy and the payload of
    // its queued create, unless that create may have been placed already
    // (its reply was lost, or a replay of it started): the write is then queued
    // as for an overlay, against the order's local id, which the replay holds
    // back until the create is done and then rewrites to the backend's id.
    // Queued writes are rows of offline_mutation_queue with
    // resource key "orders", each under a fresh uuid, carrying the overlay's
    // uuid in "_offline_local_order_uuid" (and the temporary ids of records it
    // creates in "_offline_temp_ids"). The overlay never replaces the server's
    // copy of the order ("order_detail:<id>"), which later edits are built on.

    //! Saves the edited cart of an order (PUT "/orders/<id>"). true when sent,
    //! queued or applied locally; false after a refusal or a failure (logged
    //! "Order Update Error: ..."). `order` is the order being edited, if known.
    QCoro::Task<bool> updateOrder(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                  std::optional<qint64> tableId = std::nullopt);
    //! updateOrder with what the user is to be told. Shares always cover the
    //! bill: a change of the lines of an order with a paid share is refused
    //! (BillSplitRule::paidShareLocksItems), nothing sent or queued; one of
    //! an order with unpaid shares takes them (splitsDropped), here as the
    //! backend does.
    QCoro::Task<OrderUpdateOutcome> saveOrderEdit(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                                  std::optional<qint64> tableId = std::nullopt);

    //! Moves an order to another status (PATCH "/kds/orders/<id>/status").
    //! true when sent, queued or applied locally. An order the device does not
    //! know is only sent; a failure then answers false and queues nothing.
    //! Database failures of a local order reach the caller.
    QCoro::Task<bool> updateOrderStatus(qint64 id, QString status);

    //! updateOrderStatus with the backend's reason when it refused the change
    //! (a reply without success, or a refusal such as 403): such a change is
    //! never queued, and screens show the reason.
    QCoro::Task<OrderStatusChange> changeOrderStatus(qint64 id, QString status);

    //! Settles the order: "Completed" and "Paid", its table freed, the change
    //! computed. Never throws for a failed request.
    QCoro::Task<OrderWriteResult> completePayment(OrderPayment payment);

    //! Divides what is still due into splits ("equal", "custom", "by_items");
    //! `guests` is sent unchanged. Offline (or behind queued changes) the
    //! splits get negative temporary ids. Refused for local-only orders.
    QCoro::Task<OrderWriteResult> createSplits(QList<JsonMap> guests, qint64 orderId, QString splitType);

    //! Pays one split. A temporary split id is never sent: its payment is
    //! queued behind the split's creation. Refused for local-only orders.
    QCoro::Task<OrderWriteResult> paySplit(qint64 orderId, qint64 splitId, QString paymentMethod,
                                           std::optional<double> amountTendered = std::nullopt,
                                           std::optional<QString> transactionId = std::nullopt);

    //! Moves the order to another table (onto an occupied one the backend
    //! merges the orders) and updates the cached floor at once.
    QCoro::Task<OrderWriteResult> transferOrder(qint64 orderId, qint64 targetTableId, QString targetTableNumber);

    // ================================================================ what a replay learned

    //! What the backend answered to an order write, sent now or replayed
    //! from the queue (`path` as sent, `reply` the whole reply), becomes this terminal's copy
    //! of the order: its stored detail and its entry in the pages kept, which
    //! the screens show and the next change is built on. A transfer answered
    //! with another order (a merge onto an occupied table) is remembered, so
    //! the moved order is followed to the order it joined (followedOrderId).
    //! New splits change the copy's unpaid splits; a reply with no order in it
    //! changes nothing else, and so does a write of another branch than the
    //! current one (its copies are kept when that branch is). Throws
    //! OfflineStoreError.
    void recordBackendAnswer(qint64 branchId, const QString &path, const JsonValue &reply);

    //! A queued order write as it is to be sent for the first time, built on
    //! what the backend last answered: to the order a moved order joined, and
    //! a round listing, as they stand, the lines of the backend's copy it was
    //! not built on (the lines of the order it joined), which the backend
    //! would otherwise remove. None: as it was queued.
    std::optional<std::pair<QString, JsonMap>> prepareQueuedWrite(const QString &path, const std::optional<JsonMap> &payload);

    //! The order that `id` is now on the backend as far as this terminal
    //! knows: the backend's id of an order a replay created, and the order
    //! a replayed move merged it into; `id` itself otherwise.
    qint64 followedOrderId(qint64 id);

    const OrderServiceOptions &options() const { return m_options; }
    const std::shared_ptr<ApiClient> &api() const { return m_api; }

private:
    // Tests reach the service's state (its context, stores and caches)
    // through this; its pure steps are free functions of features/pos/models.
    friend struct OrderServiceTestAccess;

    // ---------------------------------------------------------------- context and local orders

    //! The signed-in user's id and tenant and the current branch (else the
    //! user's own); none without a user, a tenant or a branch. Read at call time.
    std::optional<OfflineOrderContext> offlineContext() const;

    //! Whether the device has no network connection (the latest connectivity
    //! snapshot, else one check of the monitor; a failed check counts as online).
    QCoro::Task<bool> isDeviceOffline() const;

    //! The local order with that id, saved by the signed-in user in the current
    //! tenant and branch (on a shared terminal nobody else's); none without an
    //! offline context. Throws JsonError when its JSON does not decode.
    std::optional<OrderData> getLocalOrderById(qint64 id);

    //! Writes the order as a local order of the offline context, replacing the
    //! row with the same id or local uuid. Does nothing without a context or
    //! without a localUuid. Throws OfflineStoreError on a database failure.
    void saveLocalOrder(const OrderData &order);

    //! The local order, else the server's copy (persistedOrCachedDetail), else
    //! none: a local copy shadows the server's version of the same order.
    std::optional<OrderData> getKnownOrderById(qint64 id);

    //! Whether writes of lists orders read (ListOrdersRead: a dish's price
    //! or recipe, a tax, a zone, a table, stock) wait in the queue: an
    //! order's write then goes behind them rather than reach the backend
    //! first, where it would be priced and take stock otherwise than the
    //! user made it. False when the store cannot say.
    bool writesOrdersReadWait();

    //! An unused local order id: the clock's candidate, else the next free one.
    qint64 nextLocalOrderId();

    //! The local orders of the offline context that pass the query's filters
    //! (page ignored), newest first: the newest `limit` of them, read from the
    //! store by the filters (only they are decoded), and how many pass in all.
    //! Empty without a context. Rows saved without list keys get them first; a
    //! row that does not decode is logged and never listed. Throws
    //! OfflineStoreError.
    LocalOrders loadLocalOrders(const OrderListQuery &filters, int limit = PageSize);

    QDateTime now() const;

    // ---------------------------------------------------------------- pages and details kept

    //! Stores a server order (id 1 to 899,999,999) under "order_detail:<id>";
    //! other ids are never stored. Throws OfflineStoreError on a database failure.
    void persistRemoteOrderDetail(const OrderData &order);
    void persistRemoteOrderDetail(qint64 id, const JsonValue &json);
    //! The first order with that id in the in-memory pages (insertion order)
    //! that reads whole; none.
    std::optional<OrderData> cachedRemoteOrderById(qint64 id) const;
    //! The persisted detail, else the in-memory copy: the order as the backend
    //! last sent it, never the overlay. The detail comes first: every page and
    //! detail read stores it (a page's copy before anything reads the details),
    //! and so does a write sent, while the in-memory pages change only with the
    //! next page read: a page read before a move still shows the order where
    //! it was.
    std::optional<OrderData> persistedOrCachedDetail(qint64 id);
    //! The key of the query for the current branch (else the user's branch, else null).
    QString ordersCacheKey(const OrderListQuery &query) const;
    QString ordersPageResourceKey(const OrderListQuery &query) const;
    //! The persisted page of the query; none when absent or undecodable.
    std::optional<OrderPage> loadPersistedRemoteOrderPage(const OrderListQuery &query);
    std::optional<OrderData> loadPersistedRemoteOrderDetail(qint64 id);
    //! Stores the page under its resource key, then each order's detail.
    void persistRemoteOrderPage(const QString &resourceKey, const OrderPage &page);
    //! Keeps the backend's page for persistRemoteOrderPage once the event loop
    //! turns again: the caller shows the page first. Copies are written in the
    //! order their pages came, and before any other read or write of the
    //! persisted pages and details (flushPageCopies), so an older page never
    //! overwrites a newer copy. A copy whose session scope is gone by then is
    //! dropped; a crash meanwhile loses only these copies, which the next
    //! fetch rebuilds.
    void schedulePageCopy(const OrderListQuery &query, const ListedOrderPage &page);
    //! Writes the pages kept by schedulePageCopy, oldest first. Never throws:
    //! a copy that fails is logged ("Order page copy failed: ...") and left out.
    void flushPageCopies();
    //! fetchOrders and fetchListedOrders: the orders of the backend's page
    //! read whole, or with their lines kept unread.
    QCoro::Task<ListedOrderPage> fetchOrderPage(OrderListQuery query, bool keepLinesUnread);
    QCoro::Task<ListedOrderPage> loadOfflineOrders(OrderListQuery query, bool keepLinesUnread);
    //! The backend's rows of a page with each order this terminal holds a
    //! copy of (by its client uuid, one not among `local` already) shown as
    //! that copy, whatever the search (the backend matched its own row); a
    //! copy the query's other filters leave out takes the row with it.
    //! Throws OfflineStoreError.
    QList<ListedOrder> withTheirLocalCopies(QList<ListedOrder> rows, const OrderListQuery &query, const QList<OrderData> &local);
    //! The in-memory page of the key: its orders whole unless `keepLinesUnread`;
    //! none when there is none, or when one of its orders does not read whole.
    std::optional<ListedOrderPage> cachedPage(const QString &key, bool keepLinesUnread) const;
    void putPage(const QString &key, ListedOrderPage page);
    std::optional<qint64> queryBranchId() const;

    //! A page from the backend whose offline copy is still to be written.
    struct PendingPageCopy
    {
        QString resourceKey;
        ListedOrderPage page;
        //! The offline cache's scope when the page came: branch, tenant, user.
        std::array<qint64, 3> scope{};
    };
    std::vector<PendingPageCopy> m_pendingPageCopies;
    bool m_pageCopiesScheduled = false;

    // ---------------------------------------------------------------- quote and placement

    //! The backend's quote with a refresh of the cached tax rules beside it,
    //! each bounded by its limit: none when the quote did not arrive in time or
    //! was none. A quote that arrived is kept whatever became of the refresh.
    QCoro::Task<std::optional<PricingQuote>> quoteOnline(QList<CartItem> items, std::optional<qint64> tableId);

    //! The quote computed on the terminal from the stored tax rules in force
    //! (fetched once when no copy is stored; a stored empty list is the copy of
    //! a tenant without rules). Never throws; without rules the cart is untaxed.
    QCoro::Task<PricingQuote> buildOfflinePricingQuote(QList<CartItem> items);
    //! The stored tax rules in force; none when no copy is stored or it is
    //! unreadable (logged).
    std::optional<QList<JsonMap>> activeTaxRows();

    QCoro::Task<OrderPlacementResult> placeOrderOnline(QList<CartItem> items, QString orderType, std::optional<qint64> tableId,
                                                       std::optional<QString> tableNumber, qint64 localOrderId,
                                                       QString clientOrderUuid, JsonMap body);
    //! Keeps the order on the terminal and queues its create; mayHaveBeenPlaced
    //! when a try written before it failed may have placed it already.
    QCoro::Task<OrderPlacementResult> queueOfflineOrder(QList<CartItem> items, qint64 localOrderId, QString clientOrderUuid,
                                                        QString orderType, JsonMap body, std::optional<qint64> tableId,
                                                        std::optional<QString> tableNumber, bool mayHaveBeenPlaced = false);
    std::shared_ptr<HttpClient> placementClient() const;

    //! Folds an order queued offline into the cached tables, then hands it to
    //! the features registered for offline placements (OfflinePlacementListener:
    //! the dashboard and the reports), then invalidates the tables. Never fails:
    //! a failure stops the remaining steps and is logged ("Offline placement
    //! cache update failed: ...").
    void applyOfflinePlacementCacheUpdates(const QList<CartItem> &items, const OrderData &snapshot,
                                           const QString &orderType, std::optional<qint64> tableId,
                                           const std::optional<QString> &tableNumber);

    // ---------------------------------------------------------------- steps of the writes to existing orders

    //! Queues the cart as the order's pending update and shows it in the
    //! overlay. A queued update of the order that is still waiting ("pending"
    //! or "failed") and never reached the backend is rewritten in place,
    //! keeping its place in the queue (and its key); one being synced, or one
    //! that may have reached the backend, is never touched: the new update
    //! follows it, naming the lines it added by their temporary ids. The
    //! attempt is the update's own (its first try, when there was one). false
    //! without an offline context or after a failure (logged "Offline order
    //! update queue failed: ..."). `sentBody` is the body of a try that may
    //! have reached the backend: the row repeats it as it was sent, under its
    //! key, as a row of its own (another body under that key is refused).
    QCoro::Task<bool> queueOfflineOrderUpdate(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                              std::optional<qint64> tableId, WriteAttempt attempt = {},
                                              std::optional<JsonMap> sentBody = std::nullopt, bool dropsSplits = false);

    //! Queues a write of a server order as its own row, under the attempt's
    //! key, and stores `updated` as the overlay. Answers the queued row's
    //! local uuid; none after a failure (logged "Queue remote order mutation
    //! failed: ..."), when an overlay already stored stays.
    std::optional<QString> queueRemoteOrderMutation(const QString &method, const QString &path, const JsonMap &body, const OrderData &updated,
                                                    const QList<qint64> &tempIds = {}, const WriteAttempt &attempt = {});

    //! The cached floor shows the open order's bill at its table, as the
    //! backend's floor will once the queued write `queuedUuid` is sent.
    void showOnFloor(const OrderData &order, const QString &queuedUuid);
    //! Changes the cached floor: on behalf of the queued write of that uuid
    //! (recorded with it, so that every read of the floor lays it over the
    //! backend's while it waits), or, for a write the backend took, as it is.
    void patchFloor(const std::optional<QString> &queuedUuid, std::function<QList<JsonMap>(QList<JsonMap>)> change);
    //! The copy of the order a waiting move joins this one to (as the
    //! backend makes it); none when no such move waits. Throws
    //! OfflineStoreError, and JsonError for a copy that does not decode.
    std::optional<OrderData> orderJoinedByWaitingMove(qint64 orderId);
    //! The ids of the lines that waiting moves of other orders onto this
    //! one's table join to it (its copy shows them): its lines once the
    //! moves are sent. Throws OfflineStoreError.
    QList<qint64> linesJoinedByWaitingMoves(qint64 orderId);

    //! Persists the backend's copy of the order before the first overlay, so
    //! that later queued edits are built against it.
    void keepServerCopy(qint64 orderId, const std::optional<OrderData> &candidate = std::nullopt);

    //! The order as its copy on this terminal shows it after a queued write:
    //! under the uuid of the copy it already has (the writes queued so far
    //! name it by that), else as a new overlay of a server order.
    OrderData overlayOf(const OrderData &updated);

    //! For an order that exists only on this terminal and whose create may
    //! have been placed already (mayHaveBeenPlaced), or is kept as made
    //! (keepAsMade, for a write queued behind it): the ids of the lines that
    //! create sends, recorded in it the first time (until then every change
    //! was folded into it, so they are its copy's lines). Once recorded, the
    //! create takes no more changes: every later write of the order is queued
    //! behind it. None while the create still takes changes: they fold into
    //! it. Throws OfflineStoreError.
    std::optional<QList<qint64>> placedCreateLines(const OrderData &local, bool keepAsMade = false);

    //! Rewrites the queued create of a local-only order to carry its new state.
    //! Without a table id the create keeps the "table_id" it had. Throws
    //! OfflineStoreError on a database failure.
    //! With a payment, `paymentDue` is what its user saw due (the replay
    //! holds the payment back when the backend's bill differs); a rewrite
    //! without one keeps the due the create carries for its payment.
    void rewriteQueuedCreate(const OrderData &order, std::optional<qint64> tableId = std::nullopt,
                             std::optional<double> paymentDue = std::nullopt);

    //! Tells the features registered for status changes (OrderStatusListener).
    void announceStatusChange(qint64 id, const QString &status);
    //! Tells the features registered for dishes (OrderDishesListener) what
    //! the order's lines came to against what they were (`before`, none for
    //! a new order). Failures are logged: the write stands.
    void announceDishes(const QList<CartItem> &after, const QList<OrderItemData> &before = {},
                        const std::optional<QString> &queuedUuid = std::nullopt);

    //! Frees the table in the cached floor and clears it as the selected
    //! table; with `reloadLists`, reloads the floor, then the features
    //! registered for freed tables (FreedTableListener): a payment whose
    //! follow-up refreshes as its announcement would leaves that to it.
    //! Nothing for a blank number. A payment kept on the device frees it on
    //! behalf of its queued write (patchFloor).
    void releaseTableAfterPayment(const std::optional<QString> &tableNumber, bool reloadLists = true,
                                  const std::optional<QString> &queuedUuid = std::nullopt);

    //! Cached floor after a transfer (see tablesAfterTransfer).
    void mutateTablesCacheForTransfer(std::optional<double> total, const std::optional<QString> &sourceNumber, qint64 targetId,
                                      const QString &targetNumber, TransferTotal mode, const std::optional<QString> &queuedUuid = std::nullopt);

    //! Stores the backend's order as its detail and in the pages kept.
    void keepBackendCopy(const OrderData &order);
    //! The orders the backend made of this terminal's replayed creates, the
    //! newest last (a few dozen at most): the pages kept may not hold them
    //! yet, and a move onto their tables joins them.
    QList<qint64> ordersPlacedHere();
    void rememberPlacedHere(qint64 orderId);
    //! After a move the backend answered by joining `moved` into `answer`:
    //! this terminal's own copy of the joined order (kept while a write of
    //! it waits, its create or another) shows the joined lines and bill, as
    //! the backend has them.
    void showJoinInLocalCopy(const OrderData &answer, const OrderData &moved);
    //! An update body that lists, as they stand, the editable lines of the
    //! backend's last copy of the order that the edit did not know of (not
    //! in `known`, not listed): lines another write put there since the edit
    //! was opened, such as those of an order merged into it, which the
    //! backend would otherwise remove. A body without "existing_items"
    //! removes nothing and is left as it is.
    JsonMap keepingLinesItDidNotKnow(JsonMap body, QSet<qint64> known, qint64 orderId);

    //! One write to an existing order, by the three ways of "writes to
    //! existing orders": what each way does for this write.
    template<class Result>
    struct WriteWays
    {
        qint64 orderId = 0;
        //! An update carries the whole cart, so it is queued also for an order
        //! the device does not know: `order` is then the order it names (none:
        //! unknown) and nothing is looked up.
        bool queueUnknownOrder = false;
        std::optional<OrderData> order;
        //! Never sent, also online (a split the backend has no id for yet).
        bool queueOnly = false;
        //! An order that exists only on this device, its create never sent.
        std::function<QCoro::Task<Result>(OrderData)> changeLocalOrder;
        //! The write cannot go into the never-sent create as the backend would
        //! end alike (a transfer: the create would be priced at the target's
        //! zone, the order online keeps its prices): the create is kept as made
        //! and the write queued behind it, as for a create that may be placed.
        bool behindLocalCreate = false;
        //! Behind queued changes, while offline, or after a failure for want
        //! of a network; given the order as the device knows it and the
        //! write's attempt (its key, and whether a try may have reached the
        //! backend), which the queued row keeps.
        std::function<QCoro::Task<Result>(std::optional<OrderData>, WriteAttempt)> queue;
        //! The request, sent under the key; a failure it throws goes to `queue` or to `fail`.
        std::function<QCoro::Task<Result>(std::optional<OrderData>, QByteArray)> send;
        //! The answer of a failure that is not queued; called inside the catch block.
        std::function<Result()> fail;
    };
    //! Takes the write's way: a local-only order whose create was never sent
    //! is changed on the device; a server order with an overlay, or a local
    //! order that may have been placed, is queued behind the earlier changes; any
    //! other is sent, and queued instead when the device is offline or the
    //! request fails for want of a network (only an order the device knows,
    //! unless queueUnknownOrder).
    template<class Result>
    QCoro::Task<Result> writeExistingOrder(WriteWays<Result> ways);
    QCoro::Task<OrderWriteResult> queuePayment(OrderData order, OrderPayment payment, WriteAttempt attempt);
    //! Whether this terminal paid the order already, under this id or as
    //! another copy of the same order (same client uuid): the copy it shows,
    //! a local order, or a listed page of the backend says "Paid".
    bool paidHereAlready(qint64 orderId);
    //! Whether the copy this terminal shows of the order is cancelled (one a
    //! waiting move joined to another order is, as the backend will make it).
    bool isCancelledHere(qint64 orderId);
    //! Whether the order exists only on this terminal: made here, its create
    //! queued and never tried (one whose create may have reached the backend
    //! may be there already, and its writes wait behind the create).
    bool neverSent(qint64 orderId);
    OrderWriteResult queueSplitCreation(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType,
                                        const WriteAttempt &attempt);
    OrderWriteResult queueSplitPayment(const OrderData &order, qint64 splitId, const QString &paymentMethod,
                                       std::optional<double> amountTendered, const std::optional<QString> &transactionId,
                                       const WriteAttempt &attempt);
    OrderWriteResult queueTransfer(const OrderData &order, qint64 targetTableId, const QString &targetTableNumber,
                                   const WriteAttempt &attempt);
    //! The open order this terminal knows at the table (OrderData isOpenOrder),
    //! other than `excluding` and orders a move joined to another: the one a
    //! move onto the table joins, the first placed as the backend picks it.
    //! None when it knows none. Throws OfflineStoreError.
    std::optional<OrderData> openOrderAtTable(const QString &tableNumber, qint64 excluding);
    //! A move onto the table of `host`, queued: the moved order shown as the
    //! backend leaves it (cancelled, empty) and `host` as it makes it (the
    //! lines joined, its bill priced again), its copy named by the queued
    //! move, which carries the joined lines' ids. Refused, in the backend's
    //! words, for a partly paid order or a host with a paid share.
    OrderWriteResult queueMerge(const OrderData &order, const OrderData &host, qint64 targetTableId, const QString &targetTableNumber,
                                const WriteAttempt &attempt);
    bool queueStatusChange(const OrderData &order, const QString &status, const WriteAttempt &attempt);

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
    OrderServiceOptions m_options;
    //! In-memory pages by query key, in insertion order.
    std::vector<std::pair<QString, ListedOrderPage>> m_pageCache;
};

//! What the order shows as still to be paid: its total less what it has
//! collected, to the paisa, never below 0.
double dueShown(const OrderData &order);

//! The answer of a failed write to an existing order: the reply's message, else `fallback`.
OrderWriteResult refusedOrderWrite(const HttpResponse &response, const QString &fallback);
//! Call inside a catch block of a write to an existing order that is not
//! queued: the failure's result, logged as "<operation> Error: ...".
OrderWriteResult orderWriteFailure(const QString &operation);

} // namespace brivanta

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/offline_sync_activity.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/providers/order_service.h"

namespace brivanta {

//! The limits of the order service; tests override it to shorten them.
extern const Provider<OrderServiceOptions> orderServiceOptionsProvider;

//! The one order service. A new REST client replaces it (with an empty page
//! cache); it is dropped with the session so no user's pages outlive it.
extern const Provider<std::shared_ptr<OrderService>> orderServiceProvider;

//! One order per id: the local order, else the backend's, else a cached copy
//! (OrderService::fetchOrderDetail). Every member in use reloads when the sync
//! tick moves. Dropped with the session.
extern const Family<qint64, FutureProvider<std::optional<OrderData>>> orderDetailProvider;

//! The order the table screen hands to the orders screen for payment; the
//! orders screen puts none back once it opened the payment sheet.
extern const StateProvider<std::optional<OrderData>> quickPayOrderProvider;

//! The totals the cart panel shows: the backend's quote while online, else (or
//! when it fails or is late) the quote computed on the terminal. Never fails.
//! Follows the cart, the selected table and the connectivity status.
extern const FutureProvider<PricingQuote> pricingQuoteProvider;

//! What the orders screen shows: the list, its paging and its filters.
struct OrderHistoryState
{
    //! The orders as the list keeps them: those of the backend's pages with
    //! their lines unread until something asks for one whole (ListedOrder).
    QList<ListedOrder> orders;
    bool isLoading = false;     //!< a refresh (page 1) is running
    bool isLoadingMore = false; //!< the next page is being fetched
    int currentPage = 1;
    int lastPage = 1;
    std::optional<QString> search; //!< as typed
    std::optional<QString> statusFilter;
    std::optional<QString> paymentStatusFilter;
    std::optional<QDateTime> dateFrom; //!< first day of the range
    std::optional<QDateTime> dateTo;   //!< last day of the range

    //! Absent fields keep their value, so search and the dates can be replaced
    //! but not cleared; a clear flag removes its filter whatever is given beside it.
    struct Changes
    {
        std::optional<QList<ListedOrder>> orders;
        std::optional<bool> isLoading;
        std::optional<bool> isLoadingMore;
        std::optional<int> currentPage;
        std::optional<int> lastPage;
        std::optional<QString> search;
        std::optional<QString> statusFilter;
        std::optional<QString> paymentStatusFilter;
        std::optional<QDateTime> dateFrom;
        std::optional<QDateTime> dateTo;
        bool clearStatusFilter = false;
        bool clearPaymentStatusFilter = false;
    };
    OrderHistoryState copyWith(const Changes &changes) const;

    //! The list query of page `page` with these filters (dates as "yyyy-MM-dd").
    OrderListQuery query(int page) const;

    bool operator==(const OrderHistoryState &) const = default;
};

//! The orders screen's state holder. Filter changes publish the new state and
//! start a refresh without waiting; several fetches may run at once and the
//! last one to arrive wins.
class OrderHistoryNotifier : public Notifier<OrderHistoryState>, public std::enable_shared_from_this<OrderHistoryNotifier>
{
public:
    //! Starts with the range yesterday to today: today's local midnight minus
    //! exactly 24 hours, and today's midnight.
    OrderHistoryNotifier(std::shared_ptr<OrderService> service, QDateTime now);

    //! A refresh (page 1, replacing the list) or the next page (appended; does
    //! nothing on the last page, nor while a page or a refresh is loading). A failed refresh shows the local orders
    //! merged into the list already shown; a failed load more only clears the
    //! flags. A reply (or failure) of a query older than the latest refresh
    //! is dropped. Fails only when, after a failed refresh, the local orders
    //! cannot be read either.
    QCoro::Task<> fetchOrders(bool isRefresh = true);

    void updateSearch(QString search);
    //! None removes the status filter.
    void updateStatusFilter(std::optional<QString> status);
    //! None removes the payment status filter.
    void updatePaymentStatusFilter(std::optional<QString> paymentStatus);
    void updateDateRange(QDateTime from, QDateTime to);

    //! Starts a refresh without waiting for it (failures are logged).
    void refresh();

private:
    std::shared_ptr<OrderService> m_service;
    //! Counts the queries started: a reply to an older one is dropped.
    quint64 m_queryGeneration = 0;
};

//! The orders screen's state. A new order service makes a new notifier (which
//! fetches at once); a change of the current branch and every new sync tick
//! start a refresh. Dropped with the session.
extern const NotifierProvider<OrderHistoryNotifier> orderHistoryProvider;

} // namespace brivanta

#include "features/pos/providers/order_providers.h"

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/clock.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString DateFormat = u"yyyy-MM-dd"_s;

QCoro::Task<std::optional<OrderData>> loadOrderDetail(Ref ref, qint64 id)
{
    ref.watch(offlineOrderSyncTickProvider);
    auto service = ref.watch(orderServiceProvider);
    co_return co_await service->fetchOrderDetail(id);
}

QCoro::Task<PricingQuote> loadPricingQuote(Ref ref)
{
    const QList<CartItem> cart = ref.watch(cartProvider);
    const std::optional<RestaurantTable> table = ref.watch(selectedTableProvider);
    const AppConnectivityStatus status = ref.watch(connectivityStatusProvider);
    auto service = ref.read(orderServiceProvider);
    if (cart.isEmpty())
        co_return PricingQuote::fallback(0.0);
    // "Unknown" (no reading yet, or the readings failed) is treated as offline.
    const bool online = status == AppConnectivityStatus::Online;
    // An order being edited keeps what its lines were charged: the cart's
    // own prices are the bill, not the table's prices of today.
    if (ref.watch(editingOrderProvider))
        co_return co_await service->quoteEdit(cart, online);
    const std::optional<qint64> tableId = table && table->id > 0 ? std::optional<qint64>(table->id) : std::nullopt;
    co_return co_await service->quoteCart(cart, tableId, online);
}

} // namespace

const Provider<OrderServiceOptions> orderServiceOptionsProvider{"orderServiceOptionsProvider", [](Ref &) { return OrderServiceOptions{}; }};

const Provider<std::shared_ptr<OrderService>> orderServiceProvider{
    "orderServiceProvider",
    [](Ref &ref) { return std::make_shared<OrderService>(ref.container(), ref.watch(ApiClient::provider), ref.read(orderServiceOptionsProvider)); },
    Keep::Session};

const Family<qint64, FutureProvider<std::optional<OrderData>>> orderDetailProvider{
    "orderDetailProvider", [](const qint64 &id) {
        return FutureProvider<std::optional<OrderData>>{"orderDetailProvider", [id](Ref ref) { return loadOrderDetail(std::move(ref), id); },
                                                        Keep::Session};
    }};

const StateProvider<std::optional<OrderData>> quickPayOrderProvider{"quickPayOrderProvider", [](Ref &) { return std::optional<OrderData>(); },
                                                                    Keep::Session};

const FutureProvider<PricingQuote> pricingQuoteProvider{"pricingQuoteProvider", [](Ref ref) { return loadPricingQuote(std::move(ref)); },
                                                        Keep::WhileWatched};

// ---------------------------------------------------------------- history

OrderHistoryState OrderHistoryState::copyWith(const Changes &changes) const
{
    OrderHistoryState next = *this;
    if (changes.orders)
        next.orders = *changes.orders;
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    if (changes.isLoadingMore)
        next.isLoadingMore = *changes.isLoadingMore;
    if (changes.currentPage)
        next.currentPage = *changes.currentPage;
    if (changes.lastPage)
        next.lastPage = *changes.lastPage;
    if (changes.search)
        next.search = changes.search;
    if (changes.clearStatusFilter)
        next.statusFilter.reset();
    else if (changes.statusFilter)
        next.statusFilter = changes.statusFilter;
    if (changes.clearPaymentStatusFilter)
        next.paymentStatusFilter.reset();
    else if (changes.paymentStatusFilter)
        next.paymentStatusFilter = changes.paymentStatusFilter;
    if (changes.dateFrom)
        next.dateFrom = changes.dateFrom;
    if (changes.dateTo)
        next.dateTo = changes.dateTo;
    return next;
}

OrderListQuery OrderHistoryState::query(int page) const
{
    OrderListQuery q;
    if (dateFrom)
        q.dateFrom = dateFrom->date().toString(DateFormat);
    if (dateTo)
        q.dateTo = dateTo->date().toString(DateFormat);
    q.page = page;
    q.paymentStatus = paymentStatusFilter;
    q.search = search;
    q.status = statusFilter;
    return q;
}

namespace {
OrderHistoryState initialHistoryState(const QDateTime &now)
{
    OrderHistoryState state;
    // Today on this terminal's calendar, whatever zone the clock answers in.
    const QDateTime today(now.toLocalTime().date(), QTime(0, 0));
    // Exactly 24 hours, not a calendar day: after a change to daylight saving
    // time this lands an hour off midnight, which is what the range asks for.
    state.dateFrom = today.addSecs(-24 * 3600);
    state.dateTo = today;
    return state;
}
} // namespace

OrderHistoryNotifier::OrderHistoryNotifier(std::shared_ptr<OrderService> service, QDateTime now)
    : Notifier<OrderHistoryState>(initialHistoryState(now))
    , m_service(std::move(service))
{
}

void OrderHistoryNotifier::refresh()
{
    runLogged(u"Fetch Orders"_s, fetchOrders(true));
}

QCoro::Task<> OrderHistoryNotifier::fetchOrders(bool isRefresh)
{
    // Held for the whole fetch: a replaced notifier finishes quietly.
    const std::shared_ptr<OrderHistoryNotifier> self = shared_from_this();
    if (isRefresh) {
        // A new query: whatever an earlier one still brings back is stale.
        ++m_queryGeneration;
        setState(state().copyWith({.isLoading = true, .isLoadingMore = false, .currentPage = 1}));
    } else {
        // A page already on its way would be appended twice.
        if (state().isLoadingMore || state().isLoading || state().currentPage >= state().lastPage)
            co_return;
        setState(state().copyWith({.isLoadingMore = true}));
    }
    const int page = isRefresh ? 1 : state().currentPage + 1;
    const OrderListQuery query = state().query(page);
    const quint64 generation = m_queryGeneration;
    bool failed = false;
    try {
        const ListedOrderPage answer = co_await m_service->fetchListedOrders(query);
        // The filters or the search changed while this page was on its way:
        // the newer query's answer owns the list (and its flags).
        if (generation != m_queryGeneration)
            co_return;
        QList<ListedOrder> orders = isRefresh ? answer.orders : state().orders + answer.orders;
        setState(state().copyWith({.orders = std::move(orders),
                                   .isLoading = false,
                                   .isLoadingMore = false,
                                   .currentPage = page,
                                   .lastPage = answer.lastPage}));
    } catch (...) {
        failed = true;
    }
    if (!failed || generation != m_queryGeneration)
        co_return;
    if (!isRefresh) {
        setState(state().copyWith({.isLoading = false, .isLoadingMore = false}));
        co_return;
    }
    // The list already shown stays first, so on equal times its entry wins.
    QList<ListedOrder> merged;
    try {
        merged = m_service->mergeWithLocalOrders(state().orders, state().query(1));
    } catch (...) {
        // Nothing more to show; the spinner must not stay.
        setState(state().copyWith({.isLoading = false, .isLoadingMore = false}));
        throw;
    }
    setState(state().copyWith({.orders = std::move(merged),
                               .isLoading = false,
                               .isLoadingMore = false,
                               .currentPage = 1}));
}

void OrderHistoryNotifier::updateSearch(QString search)
{
    setState(state().copyWith({.search = std::move(search)}));
    refresh();
}

void OrderHistoryNotifier::updateStatusFilter(std::optional<QString> status)
{
    setState(state().copyWith({.statusFilter = status, .clearStatusFilter = !status}));
    refresh();
}

void OrderHistoryNotifier::updatePaymentStatusFilter(std::optional<QString> paymentStatus)
{
    setState(state().copyWith({.paymentStatusFilter = paymentStatus, .clearPaymentStatusFilter = !paymentStatus}));
    refresh();
}

void OrderHistoryNotifier::updateDateRange(QDateTime from, QDateTime to)
{
    setState(state().copyWith({.dateFrom = std::move(from), .dateTo = std::move(to)}));
    refresh();
}

const NotifierProvider<OrderHistoryNotifier> orderHistoryProvider{
    "orderHistoryProvider",
    [](Ref &ref) {
        auto service = ref.watch(orderServiceProvider);
        auto notifier = std::make_shared<OrderHistoryNotifier>(service, ref.read(clockProvider)->now());
        const std::weak_ptr<OrderHistoryNotifier> weak = notifier;
        // Another branch; a new object of the same branch changes no order.
        ref.listen(currentBranchIdProvider, [weak](const auto &, const auto &) {
            if (auto n = weak.lock())
                n->refresh();
        });
        ref.listen(offlineOrderSyncTickProvider, [weak](int previous, int next) {
            if (previous == next)
                return;
            if (auto n = weak.lock())
                n->refresh();
        });
        notifier->refresh();
        return notifier;
    },
    Keep::Session};

} // namespace brivanta

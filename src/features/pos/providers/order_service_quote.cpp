#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <exception>

#include <QDebug>
#include <QElapsedTimer>
#include <QObject>

#include <QCoroSignal>

#include "core/network/api_client.h"
#include "core/utils/async_utils.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/providers/order_extensions.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Announces that a task it watches has ended, so a waiter can bound its wait.
class TaskSettledSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

//! A task run to its end by itself while someone may wait for it for a while
//! and then walk away.
template<class T>
struct DetachedTask
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    TaskSettledSignal signal;
};

template<class T>
QCoro::Task<> runDetached(std::shared_ptr<DetachedTask<T>> state, QCoro::Task<T> task)
{
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->signal.settled();
}

template<class T>
std::shared_ptr<DetachedTask<T>> startDetached(QCoro::Task<T> task)
{
    auto state = std::make_shared<DetachedTask<T>>();
    runDetached<T>(state, std::move(task));
    return state;
}

//! Waits until the task has ended or the limit has passed; true when it ended.
template<class T>
QCoro::Task<bool> waitAtMost(std::shared_ptr<DetachedTask<T>> state, std::chrono::milliseconds limit)
{
    if (!state->done && limit.count() > 0)
        co_await qCoro(&state->signal, &TaskSettledSignal::settled, limit);
    co_return state->done;
}


} // namespace

QCoro::Task<std::optional<PricingQuote>> OrderService::quotePricing(QList<CartItem> items, std::optional<qint64> tableId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    try {
        const QString path = OrderEndpoints::pricingQuote();
        // A quote changes nothing on the backend: sent as a read, it carries no
        // key the backend would keep its reply under, and it holds back no
        // announcement of another terminal's change while it is out.
        QCoro::Task<HttpResponse> asking = m_api->postQuery(path, JsonValue(buildQuotePayload(items, tableId)));
        const HttpResponse response = co_await std::move(asking);
        if (!response.isSuccess())
            co_return std::nullopt;
        const JsonValue data = response.data();
        if (!data.isMap())
            throw JsonError(u"\"data\" is not an object"_s);
        co_return PricingQuote::fromJson(Json::asStringKeyedMap(data));
    } catch (...) {
        qDebug().noquote() << u"Pricing Quote Error: %1"_s.arg(currentExceptionText());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PricingQuote>> OrderService::quoteOnline(QList<CartItem> items, std::optional<qint64> tableId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    QElapsedTimer started;
    started.start();
    // The refresh keeps the cached rules current for later offline quotes; its
    // own result is not used here.
    auto taxes = startDetached(fetchActiveTaxRules(m_container));
    auto quote = startDetached(quotePricing(std::move(items), tableId));
    if (!co_await waitAtMost(quote, m_options.quoteTimeout) || !quote->value || !*quote->value)
        co_return std::nullopt; // a late quote is abandoned and ends by itself
    const auto remaining = m_options.taxRefreshTimeout - std::chrono::milliseconds(started.elapsed());
    co_await waitAtMost(taxes, remaining);
    // A quote that arrived stays the answer even when the refresh failed: the
    // backend priced this cart, the cached rules are only a fallback.
    co_return *quote->value;
}

QCoro::Task<PricingQuote> OrderService::quoteCart(QList<CartItem> items, std::optional<qint64> tableId, bool online)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (online) {
        QCoro::Task<std::optional<PricingQuote>> asked = quoteOnline(items, tableId);
        if (const std::optional<PricingQuote> quote = co_await std::move(asked))
            co_return *quote;
    }
    QCoro::Task<PricingQuote> computed = buildOfflinePricingQuote(std::move(items));
    co_return co_await std::move(computed);
}

QCoro::Task<PricingQuote> OrderService::quoteEdit(QList<CartItem> items, bool online)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (online) {
        // The rules in force priced against the cart's own prices, as the
        // backend prices the order once the edit is saved.
        auto taxes = startDetached(fetchActiveTaxRules(m_container));
        co_await waitAtMost(taxes, m_options.taxRefreshTimeout);
    }
    QCoro::Task<PricingQuote> computed = buildOfflinePricingQuote(std::move(items));
    co_return co_await std::move(computed);
}

std::optional<QList<JsonMap>> OrderService::activeTaxRows()
{
    try {
        return storedActiveTaxRules(m_container);
    } catch (const std::exception &e) {
        qDebug().noquote() << u"Cached tax rules unreadable: %1"_s.arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QCoro::Task<PricingQuote> OrderService::buildOfflinePricingQuote(QList<CartItem> items)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const double subtotal = OrderArithmetic::cartSubtotal(items);
    if (subtotal <= 0)
        co_return OrderArithmetic::offlineCartQuote(subtotal, {});
    const std::optional<QList<JsonMap>> stored = activeTaxRows();
    QList<JsonMap> rows = stored.value_or(QList<JsonMap>());
    if (!stored) {
        try {
            rows = co_await fetchActiveTaxRules(m_container);
        } catch (...) {
            // Nobody signed in, no network and nothing cached: the cart stays untaxed.
        }
    }
    co_return OrderArithmetic::offlineCartQuote(subtotal, rows);
}

#include "order_service_quote.moc"

} // namespace brivanta

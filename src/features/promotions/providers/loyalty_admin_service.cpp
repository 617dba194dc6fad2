/*
 * Reads and changes the loyalty settings and customers' point balances, with a stored copy behind
 * each. Both reads go through readObject, which joins a backend request and a decoder in the
 * cache's readThrough. Both writes build a request together with a patch for the stored copy and
 * give them to SimpleOfflineWrite::send. A read and its matching write must use the same key, or a
 * change queued offline would not show in the next read.
 */
#include "features/promotions/providers/loyalty_admin_service.h"

#include <limits>

#include <QtNumeric>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/user_facing_error.h"
#include "core/storage/simple_offline_write.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString SettingsPath = u"/loyalty/settings"_s;
// getSettings reads under this resourceKey and updateSettings patches the same one, so the name is
// written in one place.
const StoredList SettingsCopy{u"loyalty_settings"_s, false};

//! The reply's "data" object; any other reply fails with its message (when the
//! body is an object that has one) or the fixed text.
QCoro::Task<JsonValue> fetchObject(std::shared_ptr<ApiClient> api, QString path, QString failed)
{
    // No path: nothing on the backend can answer yet.
    if (path.isEmpty())
        throw UserFacingError(failed);
    // The coroutine takes its arguments by value, so its own shared_ptr keeps the client alive
    // across this wait.
    const HttpResponse response = co_await api->get(std::move(path));
    // A successful reply whose body is not an object fails too, so a list or an empty body is not
    // returned as data.
    if (response.isSuccess() && response.data().isMap())
        co_return response.data();
    throw UserFacingError(response.message().value_or(failed));
}

// Reads one object of type T, which needs a static fromJson taking a JsonMap. The key names the
// stored copy and may stand for something other than the path.
template<class T>
QCoro::Task<T> readObject(ProviderContainer &container, std::shared_ptr<ApiClient> api, QString path, QString key, QString failed)
{
    auto cache = container.read(offlineResourceCacheServiceProvider);
    std::function<T(const JsonValue &)> decode = [](const JsonValue &payload) {
        if (!payload.isMap())
            throw JsonError(u"the stored copy is not an object"_s);
        return T::fromJson(Json::asStringKeyedMap(payload));
    };
    // Captures copies, and fetchObject copies them again into its own frame, so the request does
    // not depend on this closure or on readObject's arguments.
    std::function<QCoro::Task<JsonValue>()> fetch = [api, path, failed] { return fetchObject(api, path, failed); };
    T value = co_await cache->readThrough<T>(decode, std::move(fetch), key, false);
    co_return value;
}

} // namespace

const Provider<std::shared_ptr<LoyaltyAdminService>> loyaltyAdminServiceProvider{
    "loyaltyAdminServiceProvider",
    [](Ref &ref) { return std::make_shared<LoyaltyAdminService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<LoyaltySettings> loyaltySettingsProvider{"loyaltySettingsProvider",
                                                             [](Ref ref) -> QCoro::Task<LoyaltySettings> {
                                                                 auto service = ref.watch(loyaltyAdminServiceProvider);
                                                                 co_return co_await service->getSettings();
                                                             },
                                                             Keep::WhileWatched};

// Makes a separate provider for each customer id, so one customer's balance is loaded apart from
// another's.
const Family<qint64, FutureProvider<CustomerLoyaltyBalance>> customerLoyaltyBalanceProvider{
    "customerLoyaltyBalanceProvider", [](const qint64 &customerId) {
        return FutureProvider<CustomerLoyaltyBalance>{"customerLoyaltyBalanceProvider",
                                                      [customerId](Ref ref) -> QCoro::Task<CustomerLoyaltyBalance> {
                                                          // customerId lives in the lambda object, not in the
                                                          // coroutine's frame. It is read before the first
                                                          // suspension; code added after the co_await should
                                                          // use a local copy.
                                                          auto service = ref.watch(loyaltyAdminServiceProvider);
                                                          co_return co_await service->getCustomerBalance(customerId);
                                                      },
                                                      Keep::WhileWatched};
    }};

LoyaltyAdminService::LoyaltyAdminService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

// Customer 42 gives "loyalty_balance_42". getCustomerBalance and adjustPoints both pass the id
// they were called with, not the resolved one, so they meet on the same copy.
QString LoyaltyAdminService::balanceKey(qint64 customerId)
{
    return u"loyalty_balance_"_s + QString::number(customerId);
}

QCoro::Task<LoyaltySettings> LoyaltyAdminService::getSettings()
{
    QCoro::Task<LoyaltySettings> reading =
        readObject<LoyaltySettings>(m_container, m_api, SettingsPath, SettingsCopy.resourceKey, u"Failed to load loyalty settings"_s);
    LoyaltySettings settings = co_await std::move(reading);
    co_return settings;
}

QCoro::Task<CustomerLoyaltyBalance> LoyaltyAdminService::getCustomerBalance(qint64 customerId)
{
    // A customer made offline is asked for by the backend's id once its
    // create was replayed; before that only the stored copy can answer.
    const std::optional<TrackedOfflineWrite::ResolvedId> resolved = TrackedOfflineWrite(m_container).resolve(customerId);
    // When false, the path below is empty and fetchObject fails before sending anything, which
    // leaves the stored copy to answer. When 12 resolves to 97, the request goes to
    // "/loyalty/customers/97/balance" while the key stays "loyalty_balance_12".
    const bool known = resolved && !resolved->waitsForCreate;
    QCoro::Task<CustomerLoyaltyBalance> reading = readObject<CustomerLoyaltyBalance>(
        m_container, m_api, known ? u"/loyalty/customers/%1/balance"_s.arg(resolved->id) : QString(), balanceKey(customerId),
        u"Failed to load loyalty balance"_s);
    CustomerLoyaltyBalance balance = co_await std::move(reading);
    co_return balance;
}

QCoro::Task<> LoyaltyAdminService::updateSettings(LoyaltySettings settings)
{
    const JsonMap body = settings.toJson();
    StoredListPatch stored;
    stored.resourceKey = SettingsCopy.resourceKey;
    // Ignores the old copy and replaces it whole. That loses nothing, because toJson writes the
    // same five keys LoyaltySettings::fromJson reads.
    stored.change = [body](const JsonValue &, const QString &) { return JsonValue(body); };
    SimpleOfflineWrite::Write write{SettingsCopy, u"PUT"_s, SettingsPath, body, u"Failed to update loyalty settings"_s, {stored}};
    QCoro::Task<> sending = SimpleOfflineWrite::send(m_container, m_api.get(), std::move(write));
    co_await std::move(sending);
}

QCoro::Task<> LoyaltyAdminService::adjustPoints(qint64 customerId, qint64 points, QString reason)
{
    JsonMap body;
    body.insert(u"customer_id"_s, customerId);
    body.insert(u"points"_s, points);
    body.insert(u"reason"_s, reason);
    const QString key = balanceKey(customerId);
    StoredListPatch stored;
    stored.resourceKey = key;
    // Applies the change, not a final figure, to whatever copy it is given: a stored 120 with
    // points -50 becomes 70. The other keys are carried over, and without a stored object it
    // starts from an empty map.
    stored.change = [points](const JsonValue &copy, const QString &) {
        JsonMap balance = copy.isMap() ? Json::asStringKeyedMap(copy) : JsonMap();
        // A stored balance near the 64-bit limit stops there rather than wrapping.
        qint64 sum = 0;
        // A sum can only overflow when both numbers have the same sign, so the sign of points
        // alone picks the limit: 10 below the maximum plus 50 gives the maximum.
        if (qAddOverflow(AppParser::toInt(balance.value(u"balance"_s)), points, &sum))
            sum = points > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        balance.insert(u"balance"_s, sum);
        return JsonValue(balance);
    };
    // The customer may be one made offline: the adjustment then reaches the
    // backend's customer, after its create.
    SimpleOfflineWrite::Write write{{key, false}, u"POST"_s, u"/loyalty/adjust"_s, body, u"Failed to adjust points"_s, {stored},
                                    {{u"customer_id"_s, {}}}};
    QCoro::Task<> sending = SimpleOfflineWrite::send(m_container, m_api.get(), std::move(write));
    co_await std::move(sending);
}

} // namespace brivanta

#include "features/crm/providers/crm_service.h"

#include <algorithm>
#include <stdexcept>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/app_parser.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString CustomersPath = u"/customers"_s;
const QString LoadFailed = u"Failed to load customers"_s;
const QString CreateFailed = u"Failed to create customer"_s;

//! The refusal of a reply that is not a success with an object "data": its
//! "message" when the body has one that is not empty, else the fixed text.
void requireCustomerReply(const HttpResponse &response, const QString &fallback)
{
    if (response.isSuccess() && response.data().isMap())
        return;
    const QString message = response.message().value_or(QString());
    throw UserFacingError(message.isEmpty() ? fallback : message);
}

CustomerListResponse decodePage(const JsonValue &data)
{
    return CustomerListResponse::fromJson(data);
}

//! Whether a customer made now comes before the stored one in the query's
//! order. Ties go by id in the sort's direction, and the new customer's id is
//! the highest: first among its equals going down, last going up.
bool listedBefore(const CustomerQuery &query, const JsonMap &made, const JsonMap &stored)
{
    int order = 0;
    if (query.sortField == CustomerSortField::name) {
        order = StoredRows::compareNames(made.value(u"name"_s).toString(), stored.value(u"name"_s).toString());
    } else {
        const QString key = query.sortField == CustomerSortField::points ? u"points"_s : u"total_spent"_s;
        const double left = AppParser::toDouble(made.value(key));
        const double right = AppParser::toDouble(stored.value(key));
        order = left < right ? -1 : left > right ? 1 : 0;
    }
    const bool descending = query.sortDirection == CustomerSortDirection::desc;
    if (order == 0)
        return descending;
    return descending ? order > 0 : order < 0;
}

//! The cached first page of a query of every customer with the customer made
//! now where the backend will list it, and its figures as they will then read.
//! The customer stands on the page when its place is among the page's rows,
//! or after them on a page that is not full; a full page then passes its last
//! row on to the next. The total rises by one either way.
JsonMap withCreatedRow(JsonMap page, const JsonMap &row, const CustomerQuery &query)
{
    JsonMap customers = Json::asStringKeyedMap(page.value(u"customers"_s));
    const JsonValue earlier = customers.value(u"data"_s);
    QList<JsonMap> rows = earlier.isArray() ? StoredRows::decodeMapList(earlier) : QList<JsonMap>();
    // Asked for every customer (-1), the page is never full.
    const qint64 perPage = std::max<qint64>(query.perPage, 0);
    const auto at = std::find_if(rows.cbegin(), rows.cend(), [&query, &row](const JsonMap &stored) { return listedBefore(query, row, stored); });
    if (at != rows.cend() || perPage == 0 || rows.size() < perPage) {
        rows.insert(at, row);
        if (perPage > 0 && rows.size() > perPage)
            rows.removeLast();
    }
    customers.insert(u"data"_s, StoredRows::toJsonList(rows));
    const JsonValue total = customers.value(u"total"_s);
    if (!total.isUndefined()) {
        const qint64 count = AppParser::toInt(total) + 1;
        customers.insert(u"total"_s, count);
        customers.insert(u"from"_s, 1);
        customers.insert(u"to"_s, rows.size());
        customers.insert(u"last_page"_s, perPage == 0 ? 1 : (count + perPage - 1) / perPage);
    }
    page.insert(u"customers"_s, customers);
    return page;
}

} // namespace

const Provider<std::shared_ptr<CRMService>> crmServiceProvider{
    "crmServiceProvider", [](Ref &ref) { return std::make_shared<CRMService>(ref.container(), ref.watch(ApiClient::provider)); }};

namespace {

QCoro::Task<CustomerListResponse> loadCustomers(Ref ref, CustomerQuery query)
{
    auto service = ref.watch(crmServiceProvider);
    QCoro::Task<CustomerListResponse> reading = service->getCustomers(std::move(query));
    co_return co_await std::move(reading);
}

} // namespace

const Family<CustomerQuery, FutureProvider<CustomerListResponse>> customersProvider{
    "customersProvider", [](const CustomerQuery &query) {
        return FutureProvider<CustomerListResponse>{"customersProvider", [query](Ref ref) { return loadCustomers(std::move(ref), query); },
                                                    Keep::WhileWatched};
    }};

CRMService::CRMService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QString CRMService::resourceKeyFor(const CustomerQuery &query)
{
    return u"customers_"_s + QString::number(query.hashCode());
}

QCoro::Task<JsonValue> CRMService::fetchPage(CustomerQuery query)
{
    auto api = m_api;
    const QueryParams params = query.toQueryParameters();
    QCoro::Task<HttpResponse> reading = api->get(CustomersPath, params);
    const HttpResponse response = co_await std::move(reading);
    requireCustomerReply(response, LoadFailed);
    co_return response.data();
}

QCoro::Task<CustomerListResponse> CRMService::getCustomers(CustomerQuery query)
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<CustomerListResponse(const JsonValue &)> decode = &decodePage;
    std::function<QCoro::Task<JsonValue>()> fetch = [this, query]() { return fetchPage(query); };
    const QString key = resourceKeyFor(query);
    // The copy is written while the page waits to show the answer, and the
    // next search rebuilds it: its commit does not wait for the disk.
    QCoro::Task<CustomerListResponse> reading =
        cache->readThrough<CustomerListResponse>(decode, fetch, key, true, OfflineResourceCacheService::CopyKind::Rebuildable);
    co_return co_await std::move(reading);
}

QCoro::Task<CustomerSummary> CRMService::createCustomer(QString name, QString phone, std::optional<QString> email)
{
    JsonMap body;
    body.insert(u"name"_s, name);
    body.insert(u"phone"_s, phone);
    if (email && !email->trimmed().isEmpty())
        body.insert(u"email"_s, email->trimmed());
    // Offline: queued against the default page, which is where the screen
    // first shows customers.
    const CustomerQuery shownQuery;
    const QString key = resourceKeyFor(shownQuery);
    const auto shown = [key, shownQuery, name, phone, email](qint64 temporaryId, const JsonMap &) {
        StoredListPatch page;
        page.resourceKey = key;
        page.change = [temporaryId, shownQuery, name, phone, email](const JsonValue &stored, const QString &localUuid) {
            JsonMap row;
            row.insert(u"id"_s, temporaryId);
            row.insert(u"name"_s, name);
            row.insert(u"phone"_s, phone);
            row.insert(u"email"_s, email ? JsonValue(*email) : JsonValue(nullptr));
            row.insert(u"points"_s, 0);
            row.insert(u"total_spent"_s, 0);
            row.insert(OfflineMarkers::localUuid, localUuid);
            return JsonValue(withCreatedRow(stored.isMap() ? Json::asStringKeyedMap(stored) : JsonMap(), row, shownQuery));
        };
        return QList<StoredListPatch>{page};
    };
    TrackedOfflineWrite writer(m_container);
    TrackedOfflineWrite::Route route{.list = {key, true}, .failureMessage = CreateFailed, .check = requireCustomerReply};
    QCoro::Task<TrackedOfflineWrite::Created> creating = writer.createRow(m_api.get(), std::move(route), CustomersPath, std::move(body), shown);
    const TrackedOfflineWrite::Created created = co_await std::move(creating);
    if (created.reply)
        co_return CustomerSummary::fromJson(Json::asStringKeyedMap(created.reply->data()));
    CustomerSummary summary;
    summary.id = created.temporaryId;
    summary.name = name;
    summary.phone = phone;
    summary.email = email;
    co_return summary;
}

} // namespace brivanta

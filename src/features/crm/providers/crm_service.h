#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/crm/models/customer_models.h"

namespace brivanta {

class ApiClient;

//! The customer list of the back office. Reads go through the resource cache
//! under "customers_" and the query's hash code (branch-scoped), so the last
//! page read for a query shows again without a network; a create that cannot
//! reach the backend is queued and shown in the cached default page where the
//! backend will list it.
//! Invalidates no provider.
class CRMService
{
public:
    CRMService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! "customers_" followed by the query's hash code.
    static QString resourceKeyFor(const CustomerQuery &query);

    //! GET "/customers" with the query's parameters. Fails with the reply's
    //! "message" (else "Failed to load customers") when it is not a success with
    //! an object "data", unless a copy for the query is cached.
    QCoro::Task<CustomerListResponse> getCustomers(CustomerQuery query);

    //! POST "/customers" {name, phone, email (trimmed; only when not blank)}:
    //! the created customer. Offline: queued, shown with a negative id in the
    //! cached default page where the page's order puts it (off the page when
    //! its place is past a full page's rows; a full page's last row then
    //! leaves it), the page's figures ("total", "from", "to", "last_page") as
    //! they will read, and returned with that id. Fails with the reply's "message", else "Failed to create customer".
    QCoro::Task<CustomerSummary> createCustomer(QString name, QString phone, std::optional<QString> email = std::nullopt);

private:
    QCoro::Task<JsonValue> fetchPage(CustomerQuery query);

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<CRMService>> crmServiceProvider;

//! One page per query; does not follow the branch: the screens reload their own query.
extern const Family<CustomerQuery, FutureProvider<CustomerListResponse>> customersProvider;

} // namespace brivanta

#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;

//! The tax rules of the tenant, as the back office manages them. Reads go
//! through the resource cache so the offline price quote finds the rules.
class ManagedTaxesService
{
public:
    ManagedTaxesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! Resource key of the active rules; kept under branch 0 (rules belong to the tenant).
    static inline const QString ActiveTaxesKey = QStringLiteral("active_taxes");

    //! GET "/taxes-active": the rule maps of "data" (a list, or the list under
    //! "data"."data"; map elements only), stored before they are returned. A
    //! reply whose "success" is not true fails with its trimmed "message", or
    //! "Request failed."; any failure answers the stored copy when there is one.
    QCoro::Task<QList<JsonMap>> getActiveTaxes();

    //! The rule maps of a successful reply's "data"; empty for any other shape.
    static QList<JsonMap> rulesFromData(const JsonValue &data);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ManagedTaxesService>> managedTaxesServiceProvider;

//! The back-office table rows (GET "/tables", read through the resource cache
//! under "tables"). Payments that free a table and the sync run invalidate it.
extern const FutureProvider<QList<JsonMap>> managedTablesProvider;

} // namespace brivanta

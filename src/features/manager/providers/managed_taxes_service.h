#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
// Callers that free a table invalidate managedTablesProvider through this header.
#include "features/manager/providers/managed_tables_service.h"

namespace brivanta {

struct RowDeletion;

class ApiClient;

//! The tenant's tax rules. Both lists are kept once per user (branch 0): every
//! rule under "taxes" and the rules in force under "active_taxes", which the
//! POS price quote applies online and offline. Writes work offline as
//! ManagedMenuItemsService's do and patch both lists: a rule switched on
//! offline enters the active list, one switched off leaves it. Refused with a
//! CatalogueException without "manage_taxes" or for a rate that is not a
//! number of 0 or more. Invalidates no provider.
class ManagedTaxesService
{
public:
    ManagedTaxesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! Resource key of the active rules.
    static inline const QString ActiveTaxesKey = QStringLiteral("active_taxes");

    //! GET "/taxes": the rows of data.taxes (a list or a page), else of data or data.data.
    QCoro::Task<QList<JsonMap>> getTaxes();
    //! GET "/taxes-active": the rules in force. Any failure answers the stored
    //! copy when there is one; a reply whose "success" is not true fails with
    //! its trimmed "message", or "Request failed.".
    QCoro::Task<QList<JsonMap>> getActiveTaxes();
    //! POST "/taxes" with the body ({name, rate, type, is_active, is_inclusive,
    //! description}). Offline the rule is put last in "taxes", and in
    //! "active_taxes" when it is active. Fails with the backend's message or
    //! "Failed to create tax.".
    QCoro::Task<> createTax(JsonMap body);
    //! PUT "/taxes/<id>" with the body; offline the body is written over the
    //! rule in both lists and the rule enters or leaves "active_taxes" as its
    //! is_active says. Fails with the backend's message or "Failed to update tax.".
    QCoro::Task<> updateTax(qint64 id, JsonMap body);
    //! DELETE "/taxes/<id>"; offline the rule leaves both lists. Fails with the
    //! backend's message or "Failed to delete tax.".
    //! Answers what became of the row (a page says so).
    QCoro::Task<RowDeletion> deleteTax(qint64 id);

    //! The rule maps of a successful reply's "data" (a list or a page); empty for any other shape.
    static QList<JsonMap> rulesFromData(const JsonValue &data);

    //! Throws CatalogueException when a rate is present and is not a finite
    //! number of 0 or more.
    static void validate(const JsonMap &body);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ManagedTaxesService>> managedTaxesServiceProvider;

//! Every tax rule of the tenant; read again when the branch changes.
extern const FutureProvider<QList<JsonMap>> managedTaxesProvider;

} // namespace brivanta

/*
 * Answers with the active tax rules of the caller's tenant as a bare JSON array, where the
 * administration list wraps its rows in an object. The tenant comes from the request context, and
 * no branch is asked for.
 */
#include "server/controllers/tax_controller.h"

#include <QJsonArray>

#include "server/http/router.h"
#include "server/store/catalogue_repository.h"

namespace brivanta::server {

void TaxController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/taxes-active"),
               [this](const ApiRequest &, const RequestContext &context) { return active(context); });
}

ApiReply TaxController::active(const RequestContext &context) const
{
    QJsonArray rows;
    for (const TaxRecord &tax : m_catalogue.activeTaxes(context.requireTenant()))
        rows.append(tax.toJson());
    return ApiReply::ok(rows);
}

} // namespace brivanta::server

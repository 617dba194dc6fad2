#include "features/pos/providers/order_extensions.h"

#include <vector>

#include "core/services/app_registries.h"

namespace brivanta {

QList<JsonMap> storedActiveTaxRules(ProviderContainer &container)
{
    const std::vector<ActiveTaxRulesSource> sources = container.read(appRegistriesProvider)->extensions<ActiveTaxRulesSource>();
    return sources.empty() ? QList<JsonMap>() : sources.front().stored(container);
}

QCoro::Task<QList<JsonMap>> fetchActiveTaxRules(ProviderContainer &container)
{
    const std::vector<ActiveTaxRulesSource> sources = container.read(appRegistriesProvider)->extensions<ActiveTaxRulesSource>();
    if (sources.empty())
        co_return QList<JsonMap>();
    QCoro::Task<QList<JsonMap>> fetched = sources.front().fetch(container);
    co_return co_await std::move(fetched);
}

} // namespace brivanta

/*
 * Connects the order domain to the features registered in AppRegistries: a table reload reaches
 * every listener, while tax rules come from the front source alone.
 */
#include "features/pos/providers/order_extensions.h"

#include <vector>

#include "core/services/app_registries.h"
#include "features/pos/providers/table_service.h"

namespace brivanta {

void reloadTableLists(ProviderContainer &container)
{
    // Comes before the loop, so a listener that throws skips only the listeners after it.
    container.invalidate(tablesProvider);
    for (const FreedTableListener &listener : container.read(appRegistriesProvider)->extensions<FreedTableListener>())
        listener.run(container);
}

std::optional<QList<JsonMap>> storedActiveTaxRules(ProviderContainer &container)
{
    const std::vector<ActiveTaxRulesSource> sources = container.read(appRegistriesProvider)->extensions<ActiveTaxRulesSource>();
    if (sources.empty())
        return std::nullopt;
    return sources.front().stored(container);
}

QCoro::Task<QList<JsonMap>> fetchActiveTaxRules(ProviderContainer &container)
{
    const std::vector<ActiveTaxRulesSource> sources = container.read(appRegistriesProvider)->extensions<ActiveTaxRulesSource>();
    // Unlike the stored read, this cannot be told from a source answering with no rules.
    if (sources.empty())
        co_return QList<JsonMap>();
    // `sources` lives in this coroutine's frame, so the callable and its captures outlast the
    // wait.
    QCoro::Task<QList<JsonMap>> fetched = sources.front().fetch(container);
    co_return co_await std::move(fetched);
}

} // namespace brivanta

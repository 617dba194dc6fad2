#include "features/orders/views/orders_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/orders/views/order_history_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerOrdersPages(AppRegistries &registries)
{
    registries.addPage({u"orders"_s, [](ProviderContainer &c) -> QWidget * { return new OrderHistoryView(c); }});
}

} // namespace brivanta

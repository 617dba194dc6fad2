#include "features/orders/views/orders_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/orders/views/order_history_view.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/pos/views/transfer_sheet_opener.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerOrdersPages(AppRegistries &registries)
{
    registries.addPage({u"orders"_s, [](ProviderContainer &c) -> QWidget * { return new OrderHistoryView(c); }});
    // The table floor moves a table's order with the same sheet as the orders screen.
    registries.addExtension(TransferSheetOpener{[](QWidget *over, ProviderContainer &c, qint64 orderId, const RestaurantTable &table,
                                                   std::function<void()> onTransferred) {
        showTransferSheet(c, over, orderId, table, std::move(onTransferred), 420);
    }});
}

} // namespace brivanta

#pragma once

#include <functional>

#include "features/pos/models/restaurant_table.h"

class QWidget;

namespace brivanta {

class ProviderContainer;

//! How the table floor moves a table's open order to another table: the
//! order screens register the sheet that does it with
//! AppRegistries::addExtension. `open` shows it over `over` for the order
//! and its current table, and runs `onTransferred` after a transfer the
//! backend or the device accepted; the sheet closes itself. Without one
//! registered the floor offers no transfer.
struct TransferSheetOpener
{
    std::function<void(QWidget *over, ProviderContainer &container, qint64 orderId, const RestaurantTable &currentTable,
                       std::function<void()> onTransferred)>
        open;
};

} // namespace brivanta

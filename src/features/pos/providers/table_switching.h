#pragma once

#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/restaurant_table.h"

namespace brivanta {

// Which table the cart belongs to, and what the cart holds for it. The
// terminal has one cart; each table keeps its unsent lines as a parked draft
// while staff work on another table, and an occupied table's open order is
// loaded into the cart as an edit.

namespace TableSwitchMessages {
//! The table's open order could not be loaded: the previous table stays.
inline const QString loadFailed = QStringLiteral("Unable to load the table's current order. The previous table is still selected.");
//! The user may not open an existing order for editing.
inline const QString noEditPermission = QStringLiteral("You do not have permission to edit orders.");
} // namespace TableSwitchMessages

//! The right that lets a user edit an existing order (from the floor or the
//! order detail alike).
inline const QString editOrderPermission = QStringLiteral("manage_pos");

//! Whether `order` is the open order of `table`: the table's trimmed number
//! is not empty and equals the order's trimmed table number exactly, and the
//! order's status (any case) is pending, preparing or served.
bool isActiveOrderForTable(const OrderData &order, const RestaurantTable &table);

//! The table's open order without a request: the edited order when it is
//! the table's, else the first of the loaded order history (its lines read
//! now; one whose lines do not read is passed over); none otherwise.
std::optional<OrderData> cachedActiveOrder(ProviderContainer &container, const RestaurantTable &table);

//! The table's open order after one list request (search by the table's
//! number, open statuses only); none when the first page holds none. A
//! failure of the request reaches the caller.
QCoro::Task<std::optional<OrderData>> fetchActiveOrder(ProviderContainer *container, RestaurantTable table);

//! What a pick of a table ended with; `message` is the red text to show when
//! `ok` is false.
struct TablePickResult
{
    bool ok = true;
    QString message;
};

//! Makes `table` the cart's table: parks the cart of the table being left
//! (unless an order is being edited), switches the shell to its POS page and
//! refills the cart with the table's open order (as an edit, with lines taken
//! before any table was chosen as the next round), its parked draft, or the
//! carried lines. When an occupied table's order cannot be looked up, or the
//! user may not edit orders, the previous table is selected again and the
//! cart keeps what it held, so an update never goes to the wrong table; the
//! result then says why. Fails only when the drafts cannot be stored.
QCoro::Task<TablePickResult> pickTableForCart(ProviderContainer *container, RestaurantTable table);

//! After an order left `fromTable` for another table: the floor's tables are
//! read again, and the cart and the edit are cleared only when they belong to
//! that order or that table; another table's cart is never touched.
void settleCartAfterTransfer(ProviderContainer &container, qint64 orderId, const RestaurantTable &fromTable);

//! Total order of table numbers: numbers (trimmed, whole) first by value,
//! then every other number by its lower-cased text; ties by the text as
//! stored. Negative, zero or positive like QString::compare.
int compareTableNumbers(const QString &a, const QString &b);

//! The trimmed name of the table's pricing zone; empty when it has none.
QString pricingZoneName(const RestaurantTable &table);

//! The group of tables without a pricing zone name.
inline const QString noPricingZoneGroup = QStringLiteral("No Pricing Zone");

struct TableZoneGroup
{
    QString name;
    QList<RestaurantTable> tables;
    bool operator==(const TableZoneGroup &) const = default;
};

//! Tables by pricing zone name (exact), groups by lower-cased name with
//! "No Pricing Zone" last, tables in each group by compareTableNumbers.
QList<TableZoneGroup> groupTablesByPricingZone(const QList<RestaurantTable> &tables);

} // namespace brivanta

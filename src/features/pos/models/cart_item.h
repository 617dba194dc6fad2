#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"

namespace brivanta {

//! An add-on on a cart line.
struct CartAddon
{
    qint64 id = 0; // the add-on's menu item id
    QString name;
    double price = 0.0; // effective price of one add-on (override, else list price)
    int quantity = 0; // add-ons per unit of the line

    struct Changes
    {
        std::optional<double> price;
    };

    //! Absent changes keep the current value.
    CartAddon copyWith(const Changes &changes) const;

    bool operator==(const CartAddon &) const = default;
};

//! One cart line. Lines with the same `lineId` are one line: the cart merges
//! them instead of listing them twice.
struct CartItem
{
    QString lineId;
    MenuItem menuItem;
    std::optional<qint64> variationId;
    std::optional<QString> variationName;
    //! One unit with its add-ons; for lines loaded from an order, the order
    //! line's price.
    double unitPrice = 0.0;
    //! One unit without add-ons: the variation's price, else the item's.
    double basePrice = 0.0;
    QList<CartAddon> addons;
    std::optional<qint64> sourceOrderItemId; // the existing order line it stands for
    std::optional<int> sourceRound;
    bool isLocked = false; // can neither change quantity nor be removed
    int quantity = 1;

    //! "Latte (Large)" with a variation name (even an empty one), else "Latte".
    QString displayName() const;

    bool operator==(const CartItem &) const = default;
};

//! Identity of a line built in the cart: the menu item id, "_", the variation
//! id or "base", "_", then "id:quantity" of each add-on with a quantity above
//! 0, sorted as text and joined with "|" ("no-addon" when none), for example
//! "12_3_10:1|7:2". The order the add-ons were picked in and their prices do
//! not change it.
QString buildLineId(qint64 menuItemId, const QList<CartAddon> &addons, std::optional<qint64> variationId);

//! Identity of a cart line that stands for an existing order line:
//! "order-item-" and the order line id.
QString buildExistingOrderLineId(qint64 orderItemId);

//! The parked-cart (table draft) form of a line: line_id, menu_item,
//! variation_id, variation_name, unit_price, base_price, quantity,
//! source_order_item_id, source_round, is_locked, addons.
JsonMap cartItemToJson(const CartItem &item);

//! Reads the parked-cart form strictly. Throws JsonError on a missing
//! "line_id", "menu_item", "unit_price" or "base_price", on a value of the
//! wrong kind (5.0 where an integer belongs, a number where a text belongs),
//! or on an add-on without an integer "id", text "name", number "price" and
//! integer "quantity". A missing "quantity" reads as 1.
CartItem cartItemFromJson(const JsonMap &json);

//! An independent copy of the lines. Lines are values whose lists copy on
//! write, so changing the copy never shows in the original.
QList<CartItem> cloneCartItems(const QList<CartItem> &items);

} // namespace brivanta

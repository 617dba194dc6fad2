#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/models/order_edit_rounds.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

namespace OrderTypes {
inline const QString dineIn = QStringLiteral("Dine-in");
inline const QString takeaway = QStringLiteral("Takeaway");
} // namespace OrderTypes

//! Parked carts: table id → the table's lines (never an empty list; a table
//! without lines has no entry). Ordered by table id, which is also the order
//! the drafts are saved in.
using TableCartDrafts = QMap<qint64, QList<CartItem>>;

//! The parked carts of the signed-in user in the current branch. Replaced whole
//! by every writer. Dropped with the session.
extern const StateProvider<TableCartDrafts> tableCartDraftsProvider;

//! Saves the given map as the complete set of parked carts of the signed-in
//! user in the current branch (else the user's own branch), replacing what was
//! stored for them in one transaction; an empty map removes them all. Does
//! nothing without a user, a tenant id or a branch. Throws OfflineStoreError
//! when the database fails.
void persistTableDrafts(ProviderContainer &container, const TableCartDrafts &drafts);

//! Replaces tableCartDraftsProvider with the parked carts stored for the
//! signed-in user in the current branch (else the user's own branch): nothing
//! without a user; an empty map without a branch. When isMounted is given and
//! says false after the rows were read or decoded, nothing is set. Throws
//! JsonError when a stored draft does not decode (the map is left as it was)
//! and OfflineStoreError when the database fails.
void loadPersistedTableDrafts(ProviderContainer &container, std::function<bool()> isMounted = {});

//! The order being edited: its lines are in the cart, older rounds locked,
//! new lines in the draft round. Dropped with the session.
extern const StateProvider<std::optional<OrderData>> editingOrderProvider;
//! OrderTypes::dineIn or OrderTypes::takeaway; kept across sessions.
extern const StateProvider<QString> orderTypeProvider;
//! How much the last repricing moved the cart subtotal (new − old), and the
//! same in percent of the old subtotal; none when it moved nothing.
extern const StateProvider<std::optional<double>> cartZoneAdjustmentAmountProvider;
extern const StateProvider<std::optional<double>> cartZoneAdjustmentPercentProvider;

//! Σ unit price × quantity, unrounded.
double cartSubtotal(const QList<CartItem> &lines);

//! The cart of the point of sale. Every operation publishes a new list (lines
//! are never changed in place) and then parks the cart under the selected
//! table, unless an order is being edited; totalQtyForItem, snapshot and a
//! repricing that changes nothing park nothing.
class CartNotifier : public Notifier<QList<CartItem>>
{
public:
    explicit CartNotifier(ProviderContainer &container);

    //! One unit of the item; add-ons with quantity 0 are dropped. A line with
    //! the same identity grows by one instead (no upper limit here).
    void addToCart(const MenuItem &item, const QList<CartAddon> &addons = {},
                   const std::optional<MenuItemVariation> &variation = std::nullopt);
    //! Changes the unlocked lines with that id by delta, within 0..99, and drops
    //! lines that reach 0. An increase on an unlocked line of the edited order
    //! leaves it as it is and adds the units as a new line of the draft round.
    void updateQuantity(const QString &lineId, int delta);
    //! Removes every unlocked line with that id.
    void removeItem(const QString &lineId);
    //! Empties the cart and both zone adjustment values.
    void clearCart();
    //! The cart becomes a copy of the lines; zone adjustment values cleared.
    void replaceCart(const QList<CartItem> &lines);
    //! The cart becomes the order's lines (those with a menu item), locked as
    //! isOrderItemLockedForEdit says or as the line says, followed by the new
    //! lines of preSelectedItems in the next round. Throws JsonError, leaving
    //! the cart as it was, when an add-on map lacks an integer "id", a text
    //! "name", a number "price" or an integer "quantity_per_unit".
    void loadOrderIntoCart(const OrderData &order, const QList<CartItem> &preSelectedItems = {});
    //! Reprices the new lines from the menu (lines of the order being edited
    //! and items missing from the menu keep their prices) and publishes how
    //! much the subtotal moved.
    void syncPricesWithMenu(const QList<MenuItem> &menu);
    //! Units of the menu item over every variation and add-on choice.
    int totalQtyForItem(qint64 menuItemId) const;
    //! An independent copy of the lines.
    QList<CartItem> snapshot() const;
    //! The cart and the order being edited follow a sync run that gave rows
    //! made on this terminal the backend's ids (temporary id → backend id): a
    //! line named by such an id is that line of the backend's now, and the
    //! order is the backend's order, so a save names them as the backend
    //! does instead of sending them as new again.
    void followReplayedIds(const QList<std::pair<qint64, qint64>> &ids);

private:
    std::optional<int> draftRound() const;
    void publish(QList<CartItem> lines);
    void clearZoneAdjustment();
    void persistActiveTableDraft();

    ProviderContainer *m_container;
    //! The menu the cart was last priced against (syncPricesWithMenu), by
    //! item id: units raised on a line of the edited order are priced at it.
    QHash<qint64, MenuItem> m_menuShown;
};

//! The cart; a new, empty one per session.
extern const NotifierProvider<CartNotifier> cartProvider;

} // namespace brivanta

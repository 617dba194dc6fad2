#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "features/pos/models/cart_item.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

class ProviderContainer;

//! An order placed while the device was offline (kept for the replay), as the
//! features that keep cached copies of what it changes fold it in.
struct OfflinePlacement
{
    QList<CartItem> items;
    OrderData snapshot; //!< the local order as the terminal shows it
    QString orderType;
};

//! What a feature does with an offline placement, registered with
//! AppRegistries::addExtension. Listeners run in registration order inside the
//! placement's cache update; a failure ends the remaining updates and is
//! logged there, and the order stays placed.
struct OfflinePlacementListener
{
    QString name;
    std::function<void(ProviderContainer &, const OfflinePlacement &)> run;
};

} // namespace brivanta

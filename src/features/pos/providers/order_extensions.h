#pragma once

// What other features do when the order domain acts. Each is an entry type of
// AppRegistries::addExtension, registered by the feature that keeps the data
// concerned (the kitchen its active orders, the back office its tables and
// its tax rules), so the order domain names none of them. Entries of a type
// run in registration order; a failure of one reaches the operation that ran
// it, as the step it stands for would (see OfflinePlacementListener for the
// offline placement).

#include <functional>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

class ProviderContainer;
struct OrderPlacementResult;

//! A step of every order follow-up, after the sync tick and before the sync
//! run: what an order operation leaves stale (the kitchen's list).
struct OrderFollowUpListener
{
    QString name;
    std::function<void(ProviderContainer &)> run;
};

//! A status change this terminal made to an order: sent, queued or made on a
//! local order. Copies kept of the order's status follow it.
struct OrderStatusListener
{
    QString name;
    std::function<void(ProviderContainer &, qint64 orderId, const QString &status)> run;
};

//! An order the cart placed (online or kept offline), as placeCartOrder got
//! it back. Runs before the cart lets go of the sent lines.
struct PlacedOrderListener
{
    QString name;
    std::function<void(ProviderContainer &, const OrderPlacementResult &)> run;
};

//! The dishes an order write of this terminal's put into orders or took out
//! of them (sent, queued, or made on an order only this terminal has):
//! units by menu item, an add-on's being its line's units times its
//! quantity per unit; a negative count was given back (a line lowered or
//! removed). The backend takes the dishes' recipes off the stock by them, so
//! what the terminal keeps of the stock follows (a form built on it then
//! sends what the backend will hold).
struct OrderDishesListener
{
    QString name;
    //! `queuedUuid`: the queued write the change waits in (an order placed
    //! or changed on the terminal), on whose behalf the lists show it; none
    //! for a change the backend took.
    std::function<void(ProviderContainer &, const QHash<qint64, double> &units, const std::optional<QString> &queuedUuid)> run;
};

//! A table an order left (paid, or moved to another table), after the POS
//! floor was reloaded: other lists of tables reload too.
struct FreedTableListener
{
    QString name;
    std::function<void(ProviderContainer &)> run;
};

//! The kept tables changed under an order on this terminal (an order moved,
//! sent or queued): the POS floor and every other list of tables (each
//! FreedTableListener) read them again.
void reloadTableLists(ProviderContainer &container);

//! Where the price quote finds the tax rules in force: the copy kept on the
//! device (`stored`: none when nothing is kept, while an empty list is a copy
//! of a tenant with no rules in force; may throw when unreadable) and a read
//! that refreshes it (`fetch`). The first registered source is used; without
//! one the terminal prices carts untaxed.
struct ActiveTaxRulesSource
{
    QString name;
    std::function<std::optional<QList<JsonMap>>(ProviderContainer &)> stored;
    std::function<QCoro::Task<QList<JsonMap>>(ProviderContainer &)> fetch;
};

//! The stored rules of the first source; none without a source or a copy.
std::optional<QList<JsonMap>> storedActiveTaxRules(ProviderContainer &container);

//! The refreshed rules of the first source; none without a source. Fails as
//! the source's read fails.
QCoro::Task<QList<JsonMap>> fetchActiveTaxRules(ProviderContainer &container);

} // namespace brivanta

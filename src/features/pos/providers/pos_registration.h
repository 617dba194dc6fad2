#pragma once

#include <QStringList>

namespace brivanta {

class AppRegistries;

//! The point of sale's share of every session start (the user's parked table
//! carts), warm-up (menu, categories, tables, order history, zone prices),
//! sync and branch-switch invalidations and realtime order-event refresh.
void registerPosFeature(AppRegistries &registries);

//! Stored lists another feature keeps whose rows price the POS cart (the tax
//! rules of ActiveTaxRulesSource): when a change of one is dropped (a refused
//! write discarded), the cart's quote is computed again, once, as for a change
//! of the menu or the zones. After registerPosFeature.
void addCartPricingLists(AppRegistries &registries, const QStringList &lists);

} // namespace brivanta

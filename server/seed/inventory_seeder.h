#pragma once

namespace brivanta::server {

class BackendServer;
struct SeedResult;

//! The demo inventory of every branch: about 25 ingredients for the demo menu
//! with their stock, thresholds and unit costs (a few at or below their
//! threshold, so their low-stock alerts are open), recipes for most dishes and
//! two add-ons, and 60 days of wastage reported by the demo admin and manager.
//! Meant to run last: the stock it sets is the stock now, whatever orders were
//! placed before it. Expects seedDemo's data. Throws DatabaseError.
void seedInventory(BackendServer &server, const SeedResult &seed);

} // namespace brivanta::server

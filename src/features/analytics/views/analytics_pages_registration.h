#pragma once

namespace brivanta {

class AppRegistries;

//! The dashboard, as the page of the "dashboard" drawer entry of the manager
//! and admin shells.
void registerAnalyticsPages(AppRegistries &registries);

} // namespace brivanta

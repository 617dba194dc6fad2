#pragma once

namespace brivanta {

class AppRegistries;

//! The dashboard's and the reports' warm-up tasks and invalidations.
void registerAnalyticsFeature(AppRegistries &registries);

} // namespace brivanta

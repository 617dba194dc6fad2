#pragma once

namespace brivanta {

class AppRegistries;

//! The customer and reservation services' warm-up steps and invalidations.
void registerCrmFeature(AppRegistries &registries);

} // namespace brivanta

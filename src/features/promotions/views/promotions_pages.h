#pragma once

namespace brivanta {

class AppRegistries;

//! The pages of promotions in the admin drawer: "pricing-zones", "offers", "loyalty".
void registerPromotionsPages(AppRegistries &registries);

} // namespace brivanta

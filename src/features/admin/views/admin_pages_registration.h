#pragma once

namespace brivanta {

class AppRegistries;

//! The admin pages "staff", "branding", "branches" and "payment-settings".
void registerAdminPages(AppRegistries &registries);

} // namespace brivanta

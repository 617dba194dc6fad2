#pragma once

namespace brivanta {

class AppRegistries;

//! The admin pages "crm" (customers) and "reservations".
void registerCrmPages(AppRegistries &registries);

} // namespace brivanta

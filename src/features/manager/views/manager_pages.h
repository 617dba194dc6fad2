#pragma once

namespace brivanta {

class AppRegistries;

//! The catalogue's pages: "categories", "menu-mgmt", "table-mgmt", "taxes".
void registerManagerPages(AppRegistries &registries);

} // namespace brivanta

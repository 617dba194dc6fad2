#pragma once

namespace brivanta {

class AppRegistries;

//! The admin shell's "inventory", "recipes" and "wastage" pages.
void registerInventoryPages(AppRegistries &registries);

} // namespace brivanta

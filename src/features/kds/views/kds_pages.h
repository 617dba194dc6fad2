#pragma once

namespace brivanta {

class AppRegistries;

//! The kitchen display and the printer settings as the shells' "kds" and
//! "printer" pages.
void registerKdsPages(AppRegistries &registries);

} // namespace brivanta

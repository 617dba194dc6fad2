#pragma once

namespace brivanta {

class AppRegistries;

//! The service screens as shell pages: the menu with its cart ("pos") and the
//! table floor ("table-pos").
void registerPosPages(AppRegistries &registries);

} // namespace brivanta

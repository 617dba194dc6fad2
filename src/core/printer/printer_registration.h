#pragma once

namespace brivanta {

class AppRegistries;

//! Printing's share of every session end: one user's printer settings never
//! carry over to the next.
void registerPrinting(AppRegistries &registries);

} // namespace brivanta

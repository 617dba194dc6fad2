#pragma once

namespace brivanta {

class AppRegistries;

//! Makes the signed-in user and the current branch the session scope that
//! storage and sync read.
void registerAuthFeature(AppRegistries &registries);

} // namespace brivanta

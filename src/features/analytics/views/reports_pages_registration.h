#pragma once

namespace brivanta {

class AppRegistries;

//! The reports page of the admin shell ("reports").
void registerReportsPages(AppRegistries &registries);

} // namespace brivanta

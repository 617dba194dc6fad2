#pragma once

namespace brivanta {

class AppRegistries;

//! The order history as the orders page ("orders") of every shell.
void registerOrdersPages(AppRegistries &registries);

} // namespace brivanta

#pragma once

namespace brivanta {

class AppRegistries;

//! The order history as the orders page ("orders") of every shell, and the
//! transfer sheet the table floor opens (TransferSheetOpener).
void registerOrdersPages(AppRegistries &registries);

} // namespace brivanta

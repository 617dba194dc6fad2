#pragma once

namespace brivanta {

class AppRegistries;

//! The admin drawer's "qr-codes" page.
void registerQrCodesPages(AppRegistries &registries);

} // namespace brivanta

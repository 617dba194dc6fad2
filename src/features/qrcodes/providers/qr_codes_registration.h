#pragma once

namespace brivanta {

class AppRegistries;

//! The QR codes' warm-up steps ("QR codes cache", "waiter calls cache",
//! "waiter call stats cache", for admins), the sync and branch-switch
//! invalidations of their three lists, and the id map of codes made offline.
void registerQrCodesFeature(AppRegistries &registries);

} // namespace brivanta

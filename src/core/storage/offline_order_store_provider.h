#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "core/storage/offline_order_store.h"

namespace brivanta {

//! The application's one local database. Opened lazily by its first operation
//! and closed when the container ends.
inline const Provider<std::shared_ptr<OfflineOrderStore>> offlineOrderStoreProvider{"offlineOrderStoreProvider", [](Ref &ref) {
                                                                                         auto store = std::make_shared<OfflineOrderStore>();
                                                                                         ref.onDispose([store] { store->close(); });
                                                                                         return store;
                                                                                     }};

} // namespace brivanta

#pragma once

#include <memory>

#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"

namespace brivanta {

// Swap a platform store of a container before its first use.
namespace StoreOverrides {
void useCredentialStore(ProviderContainer &container, std::shared_ptr<CredentialStore> store);
void usePreferencesStore(ProviderContainer &container, std::shared_ptr<PreferencesStore> store);
} // namespace StoreOverrides

} // namespace brivanta

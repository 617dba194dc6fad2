/*
 * Puts a caller's credential or preferences store into a container. Each provider captures the
 * shared pointer, so it hands out that same object whenever it is evaluated and keeps it alive for
 * as long as the override exists.
 */
#include "support/store_overrides.h"

namespace brivanta {

namespace StoreOverrides {

void useCredentialStore(ProviderContainer &container, std::shared_ptr<CredentialStore> store)
{
    container.overrideWith(credentialStoreProvider,
                           Provider<std::shared_ptr<CredentialStore>>{"credentialStoreProvider", [store](Ref &) { return store; }});
}

void usePreferencesStore(ProviderContainer &container, std::shared_ptr<PreferencesStore> store)
{
    container.overrideWith(preferencesStoreProvider,
                           Provider<std::shared_ptr<PreferencesStore>>{"preferencesStoreProvider", [store](Ref &) { return store; }});
}

} // namespace StoreOverrides

} // namespace brivanta

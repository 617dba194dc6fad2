#pragma once

namespace brivanta {

class ProviderContainer;

//! Lets every part of the application add its entries to the container's
//! registries (session steps, warm-up tasks, invalidations, realtime and shell
//! listeners, pages). Call once, right after the container is made and its
//! overrides are set, before anything reads a provider.
void registerFeatures(ProviderContainer &container);

} // namespace brivanta

#pragma once

#include "core/providers/provider_container.h"

namespace brivanta {

//! Whether the backend answered the latest request sent to it (any status
//! counts as an answer); false after a request that could not reach it
//! (refused, timed out, no route). True until the first request fails.
extern const StateProvider<bool> backendReachableProvider;

} // namespace brivanta

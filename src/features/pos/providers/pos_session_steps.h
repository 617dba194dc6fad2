#pragma once

namespace brivanta {

//! Adds the point of sale's steps to every session start: the parked table
//! carts of the user are loaded (awaited by the start-up check, so they are in
//! place before the cache warm-up begins). Call once at program start, before
//! the first session starts; later calls do nothing.
void registerPosSessionSteps();

} // namespace brivanta

#pragma once

namespace brivanta {

//! Registers every feature's steps of a session start (table drafts, sync
//! start, cache warm-up) with the session controller. Call once at program
//! start; later calls do nothing.
void registerAppSessionSteps();

} // namespace brivanta

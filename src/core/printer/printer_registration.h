#pragma once

namespace brivanta {

class AppRegistries;

//! Printing's share of the session and the shell: the service starts at
//! sign-in, a session end forgets the printer settings and the waiting jobs
//! (nothing of one user prints in the next user's session), and a resumed
//! window refreshes the connection status.
void registerPrinting(AppRegistries &registries);

} // namespace brivanta

/*
 * Registers the POS steps before the sync steps, once per process; the flag is set first, so
 * nested calls return.
 */
#include "core/services/app_session_steps.h"

#include "core/storage/offline_order_sync_service.h"
#include "features/pos/providers/pos_session_steps.h"

namespace brivanta {

void registerAppSessionSteps()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerPosSessionSteps();
    registerSyncSessionSteps();
}

} // namespace brivanta

#include "core/services/app_session_steps.h"

#include "features/pos/providers/pos_session_steps.h"

void registerAppSessionSteps()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerPosSessionSteps();
}

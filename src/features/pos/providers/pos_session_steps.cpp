/*
 * Hands SessionController one step that loads the persisted table drafts without suspending; a
 * function-local flag makes a repeated call return before the step is registered again.
 */
#include "features/pos/providers/pos_session_steps.h"

#include "features/auth/providers/session_controller.h"
#include "features/pos/providers/cart_provider.h"

namespace brivanta {

namespace {

QCoro::Task<> loadTableDrafts(ProviderContainer &container)
{
    loadPersistedTableDrafts(container);
    co_return;
}

} // namespace

void registerPosSessionSteps()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    SessionController::registerSessionStep({QStringLiteral("Load Table Drafts"), loadTableDrafts, true});
}

} // namespace brivanta

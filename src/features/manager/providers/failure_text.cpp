/*
 * Picks the display text for a caught failure by rethrowing it and letting the handler that
 * matches its type answer.
 */
#include "features/manager/providers/failure_text.h"

#include "core/network/api_client.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"

namespace brivanta {

QString failureText(std::exception_ptr failure)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const HttpFailure &e) {
        return userMessageForFailure(e);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return ApiMessages::unexpected;
    }
}

} // namespace brivanta

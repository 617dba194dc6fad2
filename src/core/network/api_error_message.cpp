#include "core/network/api_error_message.h"

#include "core/network/api_client.h"
#include "core/network/api_exception.h"
#include "core/network/http_client.h"
#include "core/utils/user_facing_error.h"

namespace brivanta {

QString getApiErrorMessage(std::exception_ptr failure)
{
    if (!failure)
        return ApiMessages::unexpected;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &e) {
        return userMessageForFailure(e);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const OfflineWriteRefusal &e) {
        // Words of the offline writes that say what stands in the way.
        return e.message();
    } catch (...) {
        return ApiMessages::unexpected;
    }
}

} // namespace brivanta

/*
 * Gives the two catalogue errors a what() made of a fixed prefix and the message, and turns a
 * caught failure into the text a screen prints by rethrowing it and letting the handlers choose by
 * type.
 */
#include "features/manager/providers/catalogue_exception.h"

#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

CatalogueException::CatalogueException(const QString &message)
    : std::runtime_error((u"Exception: "_s + message).toStdString())
    , m_message(message)
{
}

void throwCatalogueError(const QString &message)
{
    throw CatalogueException(message);
}

UnsupportedOperationError::UnsupportedOperationError(const QString &message)
    : std::runtime_error((u"Unsupported operation: "_s + message).toStdString())
    , m_message(message)
{
}

QString catalogueFailureText(std::exception_ptr failure)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so no failure gives an empty text.
    if (!failure)
        return {};
    try {
        // Handlers are tried from top to bottom; the std::exception one would also take both
        // catalogue errors, so it has to stay below them.
        std::rethrow_exception(failure);
    } catch (const CatalogueException &e) {
        return e.text();
    } catch (const UnsupportedOperationError &e) {
        return e.text();
    } catch (const HttpFailure &e) {
        return userMessageForFailure(e);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const UserFacingError &e) {
        return u"Exception: "_s + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return ApiMessages::unexpected;
    }
}

} // namespace brivanta

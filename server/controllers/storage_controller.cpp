/*
 * Answers a public route with a stored file's raw bytes, loaded by the first path part and given
 * out only when the second equals the file name stored with it.
 */
#include "server/controllers/storage_controller.h"

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/store/file_store.h"

namespace brivanta::server {

void StorageController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/storage/files/{name}/{fileName}"),
               [this](const ApiRequest &request, const RequestContext &) { return file(request); }, Access::Public);
}

ApiReply StorageController::file(const ApiRequest &request) const
{
    const auto stored = m_files.load(request.pathParams.value(QStringLiteral("name")));
    // A wrong file name gets the same answer as an unknown first part, so the reply does not
    // reveal that the file exists.
    if (!stored || stored->fileName != request.pathParams.value(QStringLiteral("fileName")))
        throw ApiError::notFound(QStringLiteral("File"));
    ApiReply reply;
    reply.rawBody = stored->data;
    // Comes from the stored record; nothing in the request can alter it.
    reply.rawContentType = stored->contentType;
    // The type is ours, never sniffed; and were the bytes ever opened as a page, nothing
    // in them may run.
    reply.rawHeaders = {{QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                        {QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("default-src 'none'; sandbox")},
                        {QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("inline")}};
    return reply;
}

} // namespace brivanta::server

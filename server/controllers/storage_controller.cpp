#include "server/controllers/storage_controller.h"

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/store/file_store.h"

namespace brivanta::server {

void StorageController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/storage/files/{id}/{name}"),
               [this](const ApiRequest &request, const RequestContext &) { return file(request); }, Access::Public);
}

ApiReply StorageController::file(const ApiRequest &request) const
{
    const auto stored = m_files.load(request.pathId(QStringLiteral("id")));
    if (!stored || stored->fileName != request.pathParams.value(QStringLiteral("name")))
        throw ApiError::notFound(QStringLiteral("File"));
    ApiReply reply;
    reply.rawBody = stored->data;
    reply.rawContentType = stored->contentType;
    return reply;
}

} // namespace brivanta::server

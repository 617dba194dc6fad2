#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class FileStore;
struct ApiRequest;

//! GET /storage/files/{id}/{name}: uploaded logos, as raw bytes, without a token.
class StorageController : public Controller
{
public:
    explicit StorageController(const FileStore &files) : m_files(files) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply file(const ApiRequest &request) const;

    const FileStore &m_files;
};

} // namespace brivanta::server

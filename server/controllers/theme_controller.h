#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class Database;
class FileStore;
struct ApiRequest;
struct RequestContext;

//! /api/settings/theme: the tenant's guest-menu branding (colour, font, template, logo,
//! corner radius, banner and category styles, image and price switches).
class ThemeController : public Controller
{
public:
    ThemeController(Database &db, FileStore &files) : m_db(db), m_files(files) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply show(const RequestContext &context) const;
    ApiReply save(const ApiRequest &request, const RequestContext &context);
    QJsonObject load(qint64 tenantId) const;

    Database &m_db;
    FileStore &m_files;
};

} // namespace brivanta::server

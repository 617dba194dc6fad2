#pragma once

#include <functional>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueAdminRepository;
class CatalogueRepository;
class FileStore;
class RequestFields;
struct ApiRequest;
struct MenuItemRecord;
struct RequestContext;

//! Menu item writes of the branch ("manage_menu_items"), as multipart forms (JSON is
//! read the same way): POST /api/menu-items, POST /api/menu-items/{id} with "_method"
//! = "PUT", DELETE /api/menu-items/{id}. Variations come as "variations[i][id|name|
//! price|is_available]" in display order; the photo as the file part "image", kept by
//! the file store and answered as an address on this server's own origin. Unknown
//! ids, items, categories and variation types of another branch or tenant, and
//! variations of another item, are refused with 422.
class MenuItemAdminController : public Controller
{
public:
    MenuItemAdminController(const CatalogueRepository &catalogue, CatalogueAdminRepository &admin, FileStore &files,
                            std::function<QString()> origin)
        : m_catalogue(catalogue), m_admin(admin), m_files(files), m_origin(std::move(origin)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    //! Applies the fields sent and stores the item with its variations; answers its id.
    qint64 save(const RequestFields &fields, const RequestContext &context, MenuItemRecord item, bool creating);
    QJsonObject itemJson(const RequestContext &context, qint64 id) const;

    const CatalogueRepository &m_catalogue;
    CatalogueAdminRepository &m_admin;
    FileStore &m_files;
    std::function<QString()> m_origin;
};

} // namespace brivanta::server

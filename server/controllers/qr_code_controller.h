#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
class QrCodeRepository;
class QrPngCache;
struct ApiRequest;
struct QrCodeRecord;
struct RequestContext;

//! The QR codes of a branch's tables, for holders of "manage_qr_codes":
//! GET and POST /api/qr-codes, POST /api/qr-codes-bulk, DELETE /api/qr-codes/{id} and
//! GET /api/qr-codes/{uuid}/download. Each code opens the guest menu at its link; its
//! image (a PNG of that link) is served without a token at /qr-images/{uuid} on this
//! server's own origin, since a guest link is no secret and an image view sends no
//! headers; each image is drawn once and then kept. A table holds at most one active code.
class QrCodeController : public Controller
{
public:
    QrCodeController(const CatalogueRepository &catalogue, QrCodeRepository &codes, QrPngCache &images,
                     std::function<QString()> origin, std::function<QDateTime()> now)
        : m_catalogue(catalogue), m_codes(codes), m_images(images), m_origin(std::move(origin)), m_now(std::move(now)) {}

    void registerRoutes(Router &router) override;

    //! The guest-menu link of a code on the server at `origin`.
    static QString guestLink(const QString &origin, const QString &uuid);

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply bulkCreate(const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    ApiReply download(const ApiRequest &request, const RequestContext &context) const;
    ApiReply image(const ApiRequest &request) const;
    QJsonObject codeJson(const QrCodeRecord &code) const;

    const CatalogueRepository &m_catalogue;
    QrCodeRepository &m_codes;
    QrPngCache &m_images;
    std::function<QString()> m_origin;
    std::function<QDateTime()> m_now;
};

} // namespace brivanta::server

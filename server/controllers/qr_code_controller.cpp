/*
 * Creates, lists and deletes the QR codes of a branch's tables and serves their images. The staff
 * handlers test the permission first and then keep to the caller's tenant and branch, whereas the
 * public image route finds a code by its uuid alone. Links are not taken from the record but built
 * for each reply from the current origin and the uuid. guestLink gives both the link shown to
 * staff and the content of the image, so the two agree as long as the origin stays the same.
 */
#include "server/controllers/qr_code_controller.h"

#include <QJsonArray>
#include <QUrl>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_repository.h"
#include "server/store/qr_code_repository.h"
#include "server/util/json_values.h"
#include "server/util/qr_png.h"

namespace brivanta::server {

namespace {

const QString Permission = QStringLiteral("manage_qr_codes");

// Percent-encoding keeps the text within one path segment: "a/b" becomes "a%2Fb". The result is
// plain ASCII, so reading it as Latin-1 loses nothing.
QString encoded(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

QString QrCodeController::guestLink(const QString &origin, const QString &uuid)
{
    // The origin is joined as it stands, so it must come without a trailing slash or the link
    // would contain a double one.
    return origin + QStringLiteral("/menu/") + encoded(uuid);
}

void QrCodeController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/qr-codes"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("POST", QStringLiteral("/api/qr-codes"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("POST", QStringLiteral("/api/qr-codes-bulk"),
               [this](const ApiRequest &, const RequestContext &context) { return bulkCreate(context); });
    router.add("DELETE", QStringLiteral("/api/qr-codes/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
    router.add("GET", QStringLiteral("/api/qr-codes/{uuid}/download"),
               [this](const ApiRequest &request, const RequestContext &context) { return download(request, context); });
    // This is the one route here registered as public, and its handler ignores the request
    // context.
    router.add("GET", QStringLiteral("/qr-images/{uuid}"),
               [this](const ApiRequest &request, const RequestContext &) { return image(request); }, Access::Public);
}

QJsonObject QrCodeController::codeJson(const QrCodeRecord &code) const
{
    // The origin is asked for on each call, so codes made earlier are listed with links to the
    // present origin.
    const QString origin = m_origin();
    return {{"id", code.id},
            {"uuid", code.uuid},
            {"table_id", code.tableId},
            {"table_number", code.tableNumber},
            {"is_active", code.active},
            {"expires_at", nullable(code.expiresAt)},
            {"qr_url", guestLink(origin, code.uuid)},
            {"download_url", origin + QStringLiteral("/api/qr-codes/") + encoded(code.uuid) + QStringLiteral("/download")},
            {"created_at", code.createdAt}};
}

ApiReply QrCodeController::list(const RequestContext &context) const
{
    context.requirePermission(Permission);
    QJsonArray rows;
    for (const QrCodeRecord &code : m_codes.codes(context.requireTenant(), context.requireBranch()))
        rows.append(codeJson(code));
    return ApiReply::ok(rows);
}

ApiReply QrCodeController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(Permission);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const auto tableId = RequestFields(request).integer(QStringLiteral("table_id"));
    if (!tableId)
        throw ApiError::invalidField(QStringLiteral("table_id"), QStringLiteral("The table id field is required."));
    // The table is looked up within the tenant and branch, so a table of another branch is refused
    // like an unknown one.
    if (!m_catalogue.table(tenantId, branchId, *tableId))
        throw ApiError::invalidField(QStringLiteral("table_id"), QStringLiteral("The selected table is invalid."));
    // This must come before createCode: it is the step here that stops a table from getting a
    // second active code.
    if (m_codes.tablesWithActiveCode(tenantId, branchId).contains(*tableId))
        throw ApiError::invalidField(QStringLiteral("table_id"), QStringLiteral("This table already has an active QR code."));
    const qint64 id = m_codes.createCode(tenantId, branchId, *tableId, m_now());
    // The new code is read back by its id because createCode returns nothing else, and the reply
    // needs its uuid and table number.
    return ApiReply::created(codeJson(*m_codes.code(tenantId, branchId, id)), QStringLiteral("QR code generated"));
}

ApiReply QrCodeController::bulkCreate(const RequestContext &context)
{
    context.requirePermission(Permission);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const QList<qint64> taken = m_codes.tablesWithActiveCode(tenantId, branchId);
    QJsonArray created;
    for (const TableRecord &table : m_catalogue.tables(tenantId, branchId)) {
        // Tables with an active code are passed over, not reported as errors. With tables 1, 2 and
        // 3 and a code on 2, codes are made for 1 and 3 and the count is 2; if every table has
        // one, the count is 0 and the list is empty.
        if (taken.contains(table.id))
            continue;
        const qint64 id = m_codes.createCode(tenantId, branchId, table.id, m_now());
        created.append(codeJson(*m_codes.code(tenantId, branchId, id)));
    }
    return ApiReply::ok(QJsonObject{{"created_count", created.size()}, {"codes", created}},
                        QStringLiteral("%1 QR codes generated").arg(created.size()));
}

ApiReply QrCodeController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(Permission);
    // deleteCode receives just the id, so this lookup is what limits deletion to codes of the
    // caller's own branch.
    const auto code = m_codes.code(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!code)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected QR code is invalid."));
    m_codes.deleteCode(code->id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("QR code deleted"));
}

ApiReply QrCodeController::download(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(Permission);
    const auto code = m_codes.codeByUuid(request.pathParams.value(QStringLiteral("uuid")));
    // The search by uuid is not limited to a branch, so the owner is compared here. A code of
    // another tenant or branch gives the same answer as an unknown uuid, which does not reveal
    // that it exists.
    if (!code || code->tenantId != context.requireTenant() || code->branchId != context.requireBranch())
        throw ApiError::notFound(QStringLiteral("QR code"));
    const QString origin = m_origin();
    // "qr_data_url" holds the address of the public image route, not the image data itself.
    return ApiReply::ok(QJsonObject{{"uuid", code->uuid},
                                    {"url", guestLink(origin, code->uuid)},
                                    {"table_number", code->tableNumber},
                                    {"qr_data_url", origin + QStringLiteral("/qr-images/") + encoded(code->uuid)}});
}

ApiReply QrCodeController::image(const ApiRequest &request) const
{
    const auto code = m_codes.codeByUuid(request.pathParams.value(QStringLiteral("uuid")));
    if (!code)
        throw ApiError::notFound(QStringLiteral("QR code"));
    ApiReply reply;
    // The picture encodes the guest link, not the address of the image, so scanning it leads to
    // the menu.
    reply.rawBody = m_images.png(guestLink(m_origin(), code->uuid));
    reply.rawContentType = QByteArrayLiteral("image/png");
    // The image can be opened directly in a browser, so "nosniff" holds the browser to the
    // declared PNG type, and the policy forbids loading further resources and sandboxes the page.
    reply.rawHeaders = {{QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                        {QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("default-src 'none'; sandbox")}};
    return reply;
}

} // namespace brivanta::server

/*
 * Reads and saves the branding of a tenant's guest menu, kept as one JSON object per tenant in
 * theme_settings. load() lays the saved keys over the defaults and adds the tenant's name; show()
 * returns that, and save() uses it as the base for the fields that were sent. Logo images live in
 * the file store, and the settings hold just their URL, so save() has to keep the two in step:
 * store the new image, write the row, then release the old image.
 */
#include "server/controllers/theme_controller.h"

#include <QJsonDocument>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/database.h"
#include "server/store/file_store.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QStringList BannerStyles = {QStringLiteral("gradient"), QStringLiteral("solid"), QStringLiteral("image")};
const QStringList CategoryStyles = {QStringLiteral("tabs"), QStringLiteral("sticky"), QStringLiteral("sidebar")};
constexpr qsizetype LongestColor = 32;
constexpr qsizetype LongestName = 100;
//! The guest menu rounds its cards by at most this many pixels.
constexpr int LargestCornerRadius = 32;

// Base layer for load(). Because save() writes the merged object back, a tenant that has saved
// once holds its own copy of these values, and a later change here no longer reaches it.
QJsonObject defaults()
{
    return {{QStringLiteral("primary_color"), QStringLiteral("#E4572E")},
            {QStringLiteral("font"), QJsonValue::Null},
            {QStringLiteral("template"), QJsonValue::Null},
            {QStringLiteral("logo_url"), QJsonValue::Null},
            {QStringLiteral("corner_radius"), 12},
            {QStringLiteral("banner_style"), QStringLiteral("gradient")},
            {QStringLiteral("show_images"), true},
            {QStringLiteral("show_prices"), true},
            {QStringLiteral("category_style"), QStringLiteral("sticky")}};
}

//! The value when it is one of the allowed words, else the fallback.
QString themeOneOf(const QString &value, const QStringList &allowed, const QString &fallback)
{
    // Trims and lowers the word before comparing, so " Solid " is stored as "solid", while
    // "stripes" gives the fallback.
    const QString lower = value.trimmed().toLower();
    return allowed.contains(lower) ? lower : fallback;
}

} // namespace

void ThemeController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/settings/theme"),
               [this](const ApiRequest &, const RequestContext &context) { return show(context); });
    // A save may carry the logo file in its body, hence the upload limit on this route.
    router.add("POST", QStringLiteral("/api/settings/theme"),
               [this](const ApiRequest &request, const RequestContext &context) { return save(request, context); },
               Access::Scoped, BodyLimit::Upload);
}

QJsonObject ThemeController::load(qint64 tenantId) const
{
    QJsonObject settings = defaults();
    const QVariant stored = m_db.scalar(QStringLiteral("SELECT settings FROM theme_settings WHERE tenant_id = ?"), {tenantId});
    // Text that is empty or is not a JSON object parses to an empty object, so the defaults then
    // stand unchanged.
    const QJsonObject saved = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    // A saved key wins over its default even when its value is null. With {"corner_radius": 20}
    // saved, the radius is 20 and the other keys keep their defaults.
    for (auto it = saved.begin(); it != saved.end(); ++it)
        settings.insert(it.key(), it.value());
    // Inserted last so that the name in the tenants table replaces a "name" key that the saved
    // JSON might hold.
    settings.insert(QStringLiteral("name"),
                    m_db.scalar(QStringLiteral("SELECT name FROM tenants WHERE id = ?"), {tenantId}).toString());
    return settings;
}

ApiReply ThemeController::show(const RequestContext &context) const
{
    return ApiReply::ok(load(context.requireTenant()));
}

ApiReply ThemeController::save(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(QStringLiteral("manage_settings"));
    const qint64 tenantId = context.requireTenant();
    QJsonObject settings = load(tenantId);
    // The name belongs to the tenants table; load() added it for the reader, and it must not be
    // copied into the saved settings.
    settings.remove(QStringLiteral("name"));
    // Remembered before the fields are applied, because the comparison after the write needs the
    // old URL to tell whether the logo changed.
    const QJsonValue previousLogo = settings.value(QStringLiteral("logo_url"));

    // JSON or a multipart form with the logo; every field is checked before anything
    // (the logo file included) is stored.
    const RequestFields fields(request);
    for (const auto &[key, longest] : {std::pair{QStringLiteral("primary_color"), LongestColor},
                                       std::pair{QStringLiteral("font"), LongestName},
                                       std::pair{QStringLiteral("template"), LongestName}}) {
        // Testing for the field first separates "not sent", which keeps the current value, from
        // "sent without a value", which overwrites it.
        if (fields.has(key))
            settings.insert(key, nullable(fields.text(key, longest)));
    }
    if (fields.has(QStringLiteral("corner_radius"))) {
        const auto radius = fields.number(QStringLiteral("corner_radius"));
        // Both ends are allowed: 0 gives square corners and 32 is the largest radius, while 33 or
        // a missing number is refused rather than clamped.
        if (!radius || *radius < 0 || *radius > LargestCornerRadius)
            throw ApiError::invalidField(QStringLiteral("corner_radius"),
                                         QStringLiteral("The corner radius must be a number from 0 to %1.").arg(LargestCornerRadius));
        settings.insert(QStringLiteral("corner_radius"), *radius);
    }
    // An unknown style is not an error and does not keep the earlier choice: a tenant on "image"
    // that sends "stripes" ends up with "gradient". The category style below falls back to
    // "sticky" in the same way.
    if (fields.has(QStringLiteral("banner_style")))
        settings.insert(QStringLiteral("banner_style"),
                        themeOneOf(fields.text(QStringLiteral("banner_style")).value_or(QString()), BannerStyles, QStringLiteral("gradient")));
    if (fields.has(QStringLiteral("category_style")))
        settings.insert(QStringLiteral("category_style"),
                        themeOneOf(fields.text(QStringLiteral("category_style")).value_or(QString()), CategoryStyles, QStringLiteral("sticky")));
    for (const QString &key : {QStringLiteral("show_images"), QStringLiteral("show_prices")}) {
        if (const auto shown = fields.flag(key))
            settings.insert(key, *shown);
    }
    const bool removeLogo = fields.flag(QStringLiteral("remove_logo")).value_or(false);
    // The image is stored at this point because its URL has to be in the settings before the row
    // is written; the field checks that can refuse the request stand above.
    if (const auto logo = fields.file(QStringLiteral("logo")))
        settings.insert(QStringLiteral("logo_url"), m_files.saveImage(tenantId, QStringLiteral("logo"), logo->fileName, logo->data));
    if (removeLogo)
        settings.insert(QStringLiteral("logo_url"), QJsonValue::Null);

    // One row per tenant: the first save inserts it and later ones replace the whole JSON. The
    // conflict clause relies on tenant_id being unique in the table.
    m_db.exec(QStringLiteral("INSERT INTO theme_settings (tenant_id, settings) VALUES (?, ?)"
                             " ON CONFLICT(tenant_id) DO UPDATE SET settings = excluded.settings"),
              {tenantId, QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
    // A replaced or removed logo stops being served.
    if (previousLogo.isString() && previousLogo != settings.value(QStringLiteral("logo_url")))
        m_files.releaseImage(tenantId, previousLogo.toString());
    // Loaded again so that the answer has the same shape as the GET, with the tenant's name put
    // back.
    return ApiReply::ok(load(tenantId), QStringLiteral("Brand settings saved"));
}

} // namespace brivanta::server

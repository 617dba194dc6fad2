/*
 * Writes the menu items of the caller's branch together with their variations and photo. create()
 * starts from an empty record and update() from the stored one; both hand it to save(), which
 * overlays the form fields, checks them, and only then opens a transaction for the photo, the item
 * and its variations. Both answer with the item as read back from the catalogue. Each handler
 * checks the permission first, and a refused field leaves through invalid() as an exception before
 * the transaction starts.
 */
#include "server/controllers/menu_item_admin_controller.h"

#include <QRegularExpression>

#include <map>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_admin_repository.h"
#include "server/store/catalogue_repository.h"
#include "server/store/file_store.h"
#include "server/util/slug.h"

namespace brivanta::server {

namespace {

const QString ManageMenuItems = QStringLiteral("manage_menu_items");

// Being noreturn, it lets callers dereference an optional right after the check that calls it.
[[noreturn]] void invalid(const QString &field, const QString &text)
{
    throw ApiError::invalidField(field, text);
}

// Reads a required money field: no value and a negative one are refused, 0 is accepted, and the
// upper bound is RequestFields::LargestAmount.
double amount(const RequestFields &fields, const QString &name)
{
    const auto value = fields.number(name);
    if (!value)
        invalid(name, QStringLiteral("The %1 field is required.").arg(name));
    if (*value < 0)
        invalid(name, QStringLiteral("The %1 must be at least 0.").arg(name));
    RequestFields::checkAtMost(name, *value, RequestFields::LargestAmount);
    return *value;
}

//! The variations as sent, in the order of their indexes.
QList<VariationWrite> variationsSent(const RequestFields &fields, const MenuItemRecord &item)
{
    // "variations[2][price]" matches with 2 as the first capture. Only the index is taken from
    // here; the values are read by their full names further down.
    static const QRegularExpression pattern(QStringLiteral("^variations\\[(\\d+)\\]\\[([a-z_]+)\\]$"));
    // The map sorts the indexes as numbers, so 10 comes after 2, and folds the several fields of
    // one variation into one entry. Gaps don't matter: indexes 0 and 5 give two variations.
    std::map<int, bool> indexes;
    for (const QString &name : fields.names()) {
        const auto match = pattern.match(name);
        if (match.hasMatch())
            indexes[match.captured(1).toInt()] = true;
    }
    QList<VariationWrite> variations;
    for (const auto &[index, unused] : indexes) {
        const QString prefix = QStringLiteral("variations[%1]").arg(index);
        VariationWrite variation;
        // An id has to be one of this item's own variations, so a form can't take over a variation
        // of another item. Without an id the entry is passed on with none.
        if (const auto id = fields.integer(prefix + QStringLiteral("[id]"))) {
            if (!item.variation(*id))
                invalid(prefix + QStringLiteral("[id]"), QStringLiteral("The selected variation is invalid."));
            variation.id = id;
        }
        // Of these three only the price is required: a missing name becomes an empty string and a
        // missing availability means available.
        variation.name = fields.text(prefix + QStringLiteral("[name]")).value_or(QString());
        variation.price = amount(fields, prefix + QStringLiteral("[price]"));
        variation.available = fields.flag(prefix + QStringLiteral("[is_available]")).value_or(true);
        variations << variation;
    }
    return variations;
}

} // namespace

void MenuItemAdminController::registerRoutes(Router &router)
{
    // The two POST routes can carry a photo and therefore ask for the upload body limit; DELETE
    // keeps the router's defaults.
    router.add("POST", QStringLiteral("/api/menu-items"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); }, Access::Scoped,
               BodyLimit::Upload);
    // Multipart updates arrive as POST with "_method" = "PUT".
    router.add("POST", QStringLiteral("/api/menu-items/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); }, Access::Scoped,
               BodyLimit::Upload);
    router.add("DELETE", QStringLiteral("/api/menu-items/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
}

// Works on its own copy of the record, so the caller's stays as loaded. On an update a field that
// was not sent keeps its stored value, which is why most steps ask has() first.
qint64 MenuItemAdminController::save(const RequestFields &fields, const RequestContext &context, MenuItemRecord item, bool creating)
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    if (creating || fields.has(QStringLiteral("name"))) {
        const auto name = fields.text(QStringLiteral("name"));
        if (!name)
            invalid(QStringLiteral("name"), QStringLiteral("The name field is required."));
        item.name = *name;
    }
    // Runs after the name step because the fallback slug is made from the name, the new one if it
    // was sent. Renaming an item without sending a slug keeps the old slug.
    if (creating || fields.has(QStringLiteral("slug")))
        item.slug = fields.text(QStringLiteral("slug")).value_or(slugFrom(item.name));
    // A category sent without a value clears it; one with a value must exist in this tenant and
    // branch.
    if (fields.has(QStringLiteral("category_id"))) {
        item.categoryId = fields.integer(QStringLiteral("category_id"));
        if (item.categoryId && !m_admin.category(tenantId, branchId, *item.categoryId))
            invalid(QStringLiteral("category_id"), QStringLiteral("The selected category is invalid."));
    }
    if (creating || fields.has(QStringLiteral("price")))
        item.price = amount(fields, QStringLiteral("price"));
    if (fields.has(QStringLiteral("description")))
        item.description = fields.text(QStringLiteral("description"), RequestFields::LongestNotes);
    if (const auto available = fields.flag(QStringLiteral("is_available")))
        item.available = *available;
    if (const auto addon = fields.flag(QStringLiteral("is_addon")))
        item.isAddon = *addon;
    // Sent without a value, the time is cleared. The range check comes before the narrowing to
    // int, so the cast can't lose digits.
    if (fields.has(QStringLiteral("prep_time_minutes"))) {
        const auto minutes = fields.integer(QStringLiteral("prep_time_minutes"));
        if (minutes && (*minutes < 0 || *minutes > 24 * 60))
            invalid(QStringLiteral("prep_time_minutes"), QStringLiteral("The preparation time must be between 0 and 1440 minutes."));
        item.prepTimeMinutes = minutes ? std::optional<int>(int(*minutes)) : std::nullopt;
    }

    // The variation fields only count for an item sold in variations; an item that
    // is not loses its variations and their type.
    std::optional<QList<VariationWrite>> variations;
    // An empty optional means "leave the variations alone", an empty list means "remove them all".
    // So an update that doesn't send has_variations keeps them, while false, or a new item without
    // the flag, ends with none.
    const std::optional<bool> hasVariations = fields.flag(QStringLiteral("has_variations"));
    if (hasVariations.value_or(false)) {
        // The type is taken from the form even when it is absent there, so an update with
        // has_variations set has to send the type again to keep it.
        item.variationTypeId = fields.integer(QStringLiteral("variation_type_id"));
        if (item.variationTypeId && !m_admin.variationType(tenantId, *item.variationTypeId))
            invalid(QStringLiteral("variation_type_id"), QStringLiteral("The selected variation type is invalid."));
        variations = variationsSent(fields, item);
    } else if (hasVariations || creating) {
        item.variationTypeId.reset();
        variations = QList<VariationWrite>();
    }

    qint64 id = item.id;
    // Taken before the transaction, since the lambda overwrites item.imagePath and the old path is
    // needed to release the old photo.
    const std::optional<QString> previousImage = item.imagePath;
    // The order matters: the photo is saved first because its path goes into the item's row, and
    // the variations come last because a new item has no id until createMenuItem() returns it.
    m_admin.inTransaction([&] {
        if (const auto image = fields.file(QStringLiteral("image")))
            item.imagePath = m_files.saveImage(tenantId, QStringLiteral("image"), image->fileName, image->data);
        if (creating)
            id = m_admin.createMenuItem(tenantId, branchId, item);
        else
            m_admin.updateMenuItem(item);
        if (variations)
            m_admin.replaceVariations(id, *variations);
        // A replaced photo stops being served.
        if (!creating && previousImage != item.imagePath)
            m_files.releaseImage(tenantId, previousImage);
    });
    return id;
}

// Dereferences the lookup unchecked, so it may only be called with the id of an item just stored
// in the context's tenant and branch.
QJsonObject MenuItemAdminController::itemJson(const RequestContext &context, qint64 id) const
{
    return m_catalogue.menuItem(context.requireTenant(), context.requireBranch(), id)->toJson(m_origin());
}

ApiReply MenuItemAdminController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageMenuItems);
    const qint64 id = save(RequestFields(request), context, MenuItemRecord{}, true);
    return ApiReply::created(itemJson(context, id), QStringLiteral("Menu item created"));
}

ApiReply MenuItemAdminController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageMenuItems);
    // updateMenuItem() is given no tenant or branch, so this lookup is what confines the update to
    // items of the caller's branch.
    auto item = m_catalogue.menuItem(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!item)
        invalid(QStringLiteral("id"), QStringLiteral("The selected menu item is invalid."));
    const RequestFields fields(request);
    // The field may be left out, and its case doesn't matter: "put" passes, "PATCH" is refused.
    const auto method = fields.text(QStringLiteral("_method"));
    if (method && method->toUpper() != QLatin1String("PUT"))
        invalid(QStringLiteral("_method"), QStringLiteral("The _method field must be PUT."));
    save(fields, context, *item, false);
    return ApiReply::ok(itemJson(context, item->id), QStringLiteral("Menu item updated"));
}

ApiReply MenuItemAdminController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageMenuItems);
    const auto item = m_catalogue.menuItem(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!item)
        invalid(QStringLiteral("id"), QStringLiteral("The selected menu item is invalid."));
    // The image path comes from the record loaded above, as the row is already deleted when the
    // photo is released.
    m_admin.inTransaction([&] {
        m_admin.deleteMenuItem(item->id);
        m_files.releaseImage(context.requireTenant(), item->imagePath);
    });
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Menu item deleted"));
}

} // namespace brivanta::server

/*
 * Turns one edited menu item into the shapes that saving it needs: the row shown in the stored
 * list, the fields of the multipart form, and the payload that is queued. The payload is built on
 * the request fields, so a direct send and a later replay carry the same values. Both the row and
 * the fields take their price from effectivePrice, which keeps what is shown in step with what is
 * sent. Nothing here changes the draft or checks its values; ManagedMenuItemsService::validate
 * does the checking beforehand.
 */
#include "features/manager/providers/managed_menu_item_draft.h"

#include "core/storage/offline_mutation_queue_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString Uncategorized = u"Uncategorized"_s;
const QString DraftImageField = u"image"_s;

// Flags travel as form text, so the request carries 1 or 0, while the shown row keeps real
// booleans.
qint64 draftFlag(bool value)
{
    return value ? 1 : 0;
}

JsonValue optionalId(const std::optional<qint64> &id)
{
    return id ? JsonValue(*id) : JsonValue(nullptr);
}

// No photo and a blank path both come out as empty text, the one case queuedPayload has to test
// for.
QString trimmedPhoto(const std::optional<QString> &path)
{
    return path ? path->trimmed() : QString();
}

} // namespace

double ManagedMenuItemDraft::effectivePrice() const
{
    // With a base price of 10 and variations at 12.5 and 15 this gives 12.5; with the flag off or
    // an empty list it gives 10. The emptiness check also guards first(), which must not be called
    // on an empty list.
    if (hasVariations && !variations.isEmpty())
        return variations.first().price;
    return price;
}

JsonMap ManagedMenuItemDraft::toOptimisticMap(qint64 rowId, const std::optional<QString> &localUuid) const
{
    JsonMap row;
    row.insert(u"id"_s, rowId);
    row.insert(u"name"_s, name);
    row.insert(u"slug"_s, slug);
    row.insert(u"description"_s, description);
    row.insert(u"price"_s, effectivePrice());
    // A picked photo wins over the existing path, so the list shows the new picture before the
    // backend has it.
    if (imageFilePath && !imageFilePath->isEmpty())
        row.insert(u"image_path"_s, *imageFilePath);
    else if (existingImagePath)
        row.insert(u"image_path"_s, *existingImagePath);
    else
        row.insert(u"image_path"_s, JsonValue(nullptr));
    row.insert(u"category_id"_s, categoryId);
    JsonMap category;
    category.insert(u"id"_s, categoryId);
    category.insert(u"name"_s, categoryName.value_or(Uncategorized));
    row.insert(u"category"_s, category);
    row.insert(u"is_available"_s, isAvailable);
    row.insert(u"is_addon"_s, isAddon);
    row.insert(u"has_variations"_s, hasVariations);
    row.insert(u"variation_type_id"_s, optionalId(variationTypeId));
    row.insert(u"prep_time_minutes"_s, qint64(prepTimeMinutes));
    JsonList rowVariations;
    for (qsizetype i = 0; i < variations.size(); ++i) {
        const MenuItemVariation &variation = variations.at(i);
        JsonMap v;
        v.insert(u"id"_s, optionalId(variation.id));
        v.insert(u"name"_s, variation.name);
        v.insert(u"price"_s, variation.price);
        v.insert(u"is_available"_s, variation.isAvailable);
        v.insert(u"sort_order"_s, qint64(i));
        rowVariations.append(v);
    }
    row.insert(u"variations"_s, rowVariations);
    JsonList rowAddons;
    for (const JsonMap &addon : addons)
        rowAddons.append(addon);
    row.insert(u"addons"_s, rowAddons);
    if (localUuid)
        row.insert(OfflineMarkers::localUuid, *localUuid);
    return row;
}

JsonMap ManagedMenuItemDraft::requestFields(bool isUpdate) const
{
    JsonMap fields;
    fields.insert(u"name"_s, name);
    fields.insert(u"slug"_s, slug);
    fields.insert(u"category_id"_s, categoryId);
    fields.insert(u"price"_s, effectivePrice());
    fields.insert(u"description"_s, description);
    fields.insert(u"is_available"_s, draftFlag(isAvailable));
    fields.insert(u"is_addon"_s, draftFlag(isAddon));
    fields.insert(u"has_variations"_s, draftFlag(hasVariations));
    fields.insert(u"prep_time_minutes"_s, qint64(prepTimeMinutes));
    // saveMenuItem posts updates too; this field is what marks the form as an update.
    if (isUpdate)
        fields.insert(u"_method"_s, u"PUT"_s);
    if (hasVariations && variationTypeId)
        fields.insert(u"variation_type_id"_s, *variationTypeId);
    if (!hasVariations)
        return fields;
    for (qsizetype i = 0; i < variations.size(); ++i) {
        const MenuItemVariation &variation = variations.at(i);
        // For the second variation, i = 1, the keys read variations[1][name], variations[1][price]
        // and so on.
        const QString prefix = u"variations[%1]"_s.arg(i);
        // A variation without an id gets no id key at all, rather than a null that the form would
        // send as empty text.
        if (variation.id)
            fields.insert(prefix + u"[id]"_s, *variation.id);
        fields.insert(prefix + u"[name]"_s, variation.name);
        fields.insert(prefix + u"[price]"_s, variation.price);
        fields.insert(prefix + u"[is_available]"_s, draftFlag(variation.isAvailable));
        fields.insert(prefix + u"[sort_order]"_s, qint64(i));
    }
    return fields;
}

JsonMap ManagedMenuItemDraft::queuedPayload(bool isUpdate, std::optional<qint64> temporaryId) const
{
    JsonMap payload = requestFields(isUpdate);
    payload.insert(OfflineMarkers::transport, OfflineMarkers::multipartTransport);
    const QString photo = trimmedPhoto(imageFilePath);
    if (!photo.isEmpty()) {
        JsonMap files;
        files.insert(DraftImageField, photo);
        payload.insert(OfflineMarkers::filePaths, files);
    }
    if (temporaryId)
        payload.insert(OfflineMarkers::tempId, *temporaryId);
    return payload;
}

} // namespace brivanta

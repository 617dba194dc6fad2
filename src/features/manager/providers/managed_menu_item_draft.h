#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"

namespace brivanta {

//! A menu item as the editor hands it to ManagedMenuItemsService::saveMenuItem.
struct ManagedMenuItemDraft
{
    std::optional<qint64> id;                //!< none for a new item; negative for an item made offline
    QString name;
    QString slug;
    qint64 categoryId = 0;
    std::optional<QString> categoryName;     //!< for the row shown before the backend answers
    double price = 0.0;                      //!< base price
    QString description;
    bool isAvailable = true;
    bool isAddon = false;
    bool hasVariations = false;
    std::optional<qint64> variationTypeId;
    int prepTimeMinutes = 15;
    QList<MenuItemVariation> variations;     //!< in display order
    QList<JsonMap> addons;                   //!< passed through into the shown row, never sent
    std::optional<QString> imageFilePath;    //!< a newly picked photo (a local file)
    std::optional<QString> existingImagePath; //!< the item's current "image_path"

    //! The first variation's price when the item has variations and there is
    //! one; else the price.
    double effectivePrice() const;

    //! The menu item row for the stored list, keys in this order: id, name,
    //! slug, description, price (effective), image_path (the picked photo, else
    //! the existing path), category_id, category {id, name or "Uncategorized"},
    //! is_available, is_addon, has_variations, variation_type_id, prep_time_minutes,
    //! variations (sort_order = position), addons, and "_offline_local_uuid"
    //! only when localUuid is given.
    JsonMap toOptimisticMap(qint64 rowId, const std::optional<QString> &localUuid = std::nullopt) const;

    //! The text fields of the multipart form, in this order: name, slug,
    //! category_id, price (effective), description, is_available, is_addon,
    //! has_variations (1 or 0), prep_time_minutes, "_method" = "PUT" for an
    //! update, variation_type_id (with variations only), then per variation i
    //! "variations[i][id]" (when it has one), "[name]", "[price]",
    //! "[is_available]" (1 or 0) and "[sort_order]" = i (with variations only).
    JsonMap requestFields(bool isUpdate) const;

    //! The payload that is queued and from which the form is built: the request
    //! fields plus "_offline_transport" = "multipart_form_data", the picked photo
    //! under "_offline_file_paths" {"image": path} when there is one, and
    //! "_offline_temp_id" when a temporary id is given.
    JsonMap queuedPayload(bool isUpdate, std::optional<qint64> temporaryId) const;

    bool operator==(const ManagedMenuItemDraft &) const = default;
};

} // namespace brivanta

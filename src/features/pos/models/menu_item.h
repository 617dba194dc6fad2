#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The menu as the point of sale sells from it. Readers accept the backend's
// JSON and the device's cached copies: names and the shapes of nested objects
// are strict, amounts, ids and flags are read leniently (AppParser).

//! One size or kind of an item. `price` is the item's full price in this
//! variation; it replaces the item's price rather than adding to it.
struct MenuItemVariation
{
    std::optional<qint64> id;
    QString name;
    double price = 0.0;
    bool isAvailable = true;
    int sortOrder = 0;

    struct Changes
    {
        std::optional<QString> name;
        std::optional<double> price;
    };

    //! Throws JsonError on a missing or non-text "name" or an "id" that is
    //! present but not a number.
    static MenuItemVariation fromJson(const JsonMap &json);
    //! Keys: id, name, price, is_available, sort_order.
    JsonMap toJson() const;
    //! Absent changes keep the current value.
    MenuItemVariation copyWith(const Changes &changes) const;

    bool operator==(const MenuItemVariation &) const = default;
};

//! An add-on attached to a menu item, with the attachment's limits from the
//! backend's "pivot" object.
struct AddonItem
{
    qint64 id = 0; // the add-on's own menu item id
    QString name;
    double price = 0.0; // list price
    bool isAvailable = true;
    std::optional<double> priceOverride;
    int minQuantity = 0;
    int maxQuantity = 5;
    bool isRequired = false;
    int defaultQuantity = 0;

    //! What one add-on costs on its item: the override when set (0 included),
    //! else the list price.
    double effectivePrice() const { return priceOverride.value_or(price); }

    //! Throws JsonError on a missing or non-text "name" or a "pivot" that is
    //! present but not an object. A "max_quantity" that reads as 0 gives 5.
    static AddonItem fromJson(const JsonMap &json);
    //! Keys: id, name, price, is_available, pivot {price_override, min_quantity,
    //! max_quantity, is_required, default_quantity}; the pivot is always written.
    JsonMap toJson() const;

    bool operator==(const AddonItem &) const = default;
};

//! One sellable item.
struct MenuItem
{
    qint64 id = 0;
    QString name;
    std::optional<QString> slug;
    QString description;
    double price = 0.0; // one unit without variation or add-ons
    std::optional<QString> imagePath; // web URL, file URI or local path
    qint64 categoryId = 0;
    bool isAvailable = true;
    bool isAddon = false;
    bool hasVariations = false;
    std::optional<qint64> variationTypeId;
    std::optional<int> prepTimeMinutes;
    QList<MenuItemVariation> variations;
    QList<AddonItem> addons;

    struct Changes
    {
        std::optional<double> price;
        std::optional<QList<MenuItemVariation>> variations;
        std::optional<QList<AddonItem>> addons;
    };

    //! Throws JsonError on a missing or non-text "name", on "variations" or
    //! "addons" that are not lists of objects, and on any failed variation or
    //! add-on.
    static MenuItem fromJson(const JsonMap &json);
    //! The one written form of a menu item, also embedded in order lines, cart
    //! drafts and the offline menu cache. 14 keys in a fixed order.
    JsonMap toJson() const;
    //! Replaces price, variations and add-ons (zone pricing); absent changes
    //! keep the current value.
    MenuItem copyWith(const Changes &changes) const;

    bool operator==(const MenuItem &) const = default;
};

//! The written form of a menu item (same as MenuItem::toJson).
inline JsonMap menuItemToJson(const MenuItem &item)
{
    return item.toJson();
}

//! A menu category. The menu filter reserves id 0 for "all categories".
struct Category
{
    qint64 id = 0;
    QString name;
    std::optional<QString> slug;

    //! Throws JsonError on a missing or non-text "name".
    static Category fromJson(const JsonMap &json);
    //! Keys: id, name, slug.
    JsonMap toJson() const;

    bool operator==(const Category &) const = default;
};

} // namespace brivanta

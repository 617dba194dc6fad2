/*
 * Converts menu items, their variations and add-ons, and categories between JSON maps and values.
 * Numbers and flags mostly go through lenient parsers, while a name is required and its absence
 * throws. MenuItem::fromJson() hands its two nested lists to the element types' own readers, and
 * toJson() writes them back under the same keys. The parked-cart reader also restores its menu
 * item through MenuItem::fromJson(), so a change of keys or strictness here affects stored carts.
 */
#include "features/pos/models/menu_item.h"

#include <algorithm>
#include <limits>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

using Json::field;
using Json::nullValue;
using Json::orNull;

// Counts are ints in the application; a lenient read saturates rather than wraps.
int lenientCount(const JsonValue &v)
{
    const qint64 n = AppParser::toInt(v);
    // Clamped while still 64 bits wide: 3000000000 becomes 2147483647. The explicit template
    // argument is needed because the limits are int and the value is qint64.
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<qint64> optionalLenientInt(const JsonValue &v)
{
    // Tested before parsing, so a missing value stays empty and is not mistaken for a number.
    if (Json::isAbsentOrNull(v))
        return std::nullopt;
    return AppParser::toInt(v);
}

QString menuTextOrEmpty(const JsonMap &json, QStringView key)
{
    // A missing text and an empty one become the same here; use optionalString() directly where
    // the difference matters, as for the slug.
    return Json::optionalString(json, key).value_or(QString());
}


} // namespace

// --- MenuItemVariation ---

MenuItemVariation MenuItemVariation::fromJson(const JsonMap &json)
{
    MenuItemVariation v;
    const JsonValue id = field(json, u"id");
    // A variation may have no id, so absent or null leaves it unset. A whole number is taken as it
    // is and a fractional one is cut to an integer. Any other kind throws, so this id is read more
    // strictly than those of items and add-ons.
    if (!Json::isAbsentOrNull(id)) {
        if (id.isInteger())
            v.id = id.toInteger();
        else if (id.isDouble())
            v.id = AppParser::truncateToInt(id.toDouble());
        else
            throw JsonError(u"\"id\" must be a number"_s);
    }
    v.name = Json::requireString(json, u"name");
    v.price = AppParser::toDouble(field(json, u"price"));
    // The second argument is the fallback, so a variation without the flag counts as available.
    v.isAvailable = AppParser::toBool(field(json, u"is_available"), true);
    v.sortOrder = lenientCount(field(json, u"sort_order"));
    return v;
}

JsonMap MenuItemVariation::toJson() const
{
    JsonMap json;
    // An unset id is written as null, which fromJson() reads back as unset.
    json.insert(u"id"_s, orNull(id));
    json.insert(u"name"_s, name);
    json.insert(u"price"_s, price);
    json.insert(u"is_available"_s, isAvailable);
    json.insert(u"sort_order"_s, qint64(sortOrder));
    return json;
}

// Only name and price can be replaced; id, availability and sort order carry over.
MenuItemVariation MenuItemVariation::copyWith(const Changes &changes) const
{
    MenuItemVariation copy = *this;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.price)
        copy.price = *changes.price;
    return copy;
}

// --- AddonItem ---

AddonItem AddonItem::fromJson(const JsonMap &json)
{
    AddonItem a;
    a.id = AppParser::toInt(field(json, u"id"));
    a.name = Json::requireString(json, u"name");
    a.price = AppParser::toDouble(field(json, u"price"));
    a.isAvailable = AppParser::toBool(field(json, u"is_available"), true);

    const JsonValue pivotValue = field(json, u"pivot");
    JsonMap pivot;
    // Without a pivot the map stays empty, and the reads below then treat each of its fields as
    // missing. A pivot of another kind throws rather than being ignored.
    if (!Json::isAbsentOrNull(pivotValue)) {
        if (!pivotValue.isMap())
            throw JsonError(u"\"pivot\" must be an object"_s);
        pivot = Json::asStringKeyedMap(pivotValue);
    }
    // Kept optional so that an override of 0 stays distinct from no override.
    a.priceOverride = AppParser::optionalDouble(field(pivot, u"price_override"));
    a.minQuantity = lenientCount(field(pivot, u"min_quantity"));
    // The backend leaves the limit at 0 when the attachment sets none.
    const int maxQuantity = lenientCount(field(pivot, u"max_quantity"));
    // A limit of 0 becomes 5, while 3 stays 3. toJson() writes the resolved number, so reading it
    // again gives the same limit.
    a.maxQuantity = maxQuantity == 0 ? 5 : maxQuantity;
    a.isRequired = AppParser::toBool(field(pivot, u"is_required"), false);
    a.defaultQuantity = lenientCount(field(pivot, u"default_quantity"));
    return a;
}

JsonMap AddonItem::toJson() const
{
    // The attachment's settings go back into a nested object, because fromJson() looks for them
    // only there.
    JsonMap pivot;
    pivot.insert(u"price_override"_s, orNull(priceOverride));
    pivot.insert(u"min_quantity"_s, qint64(minQuantity));
    pivot.insert(u"max_quantity"_s, qint64(maxQuantity));
    pivot.insert(u"is_required"_s, isRequired);
    pivot.insert(u"default_quantity"_s, qint64(defaultQuantity));

    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"name"_s, name);
    json.insert(u"price"_s, price);
    json.insert(u"is_available"_s, isAvailable);
    json.insert(u"pivot"_s, pivot);
    return json;
}

// --- MenuItem ---

MenuItem MenuItem::fromJson(const JsonMap &json)
{
    MenuItem m;
    m.id = AppParser::toInt(field(json, u"id"));
    m.name = Json::requireString(json, u"name");
    m.slug = Json::optionalString(json, u"slug");
    m.description = menuTextOrEmpty(json, u"description");
    m.price = AppParser::toDouble(field(json, u"price"));
    m.imagePath = Json::optionalString(json, u"image_path");
    m.categoryId = AppParser::toInt(field(json, u"category_id"));
    m.isAvailable = AppParser::toBool(field(json, u"is_available"), true);
    m.isAddon = AppParser::toBool(field(json, u"is_addon"), false);
    m.hasVariations = AppParser::toBool(field(json, u"has_variations"), false);
    m.variationTypeId = optionalLenientInt(field(json, u"variation_type_id"));
    const JsonValue prep = field(json, u"prep_time_minutes");
    // The guard keeps an unknown preparation time unset; lenientCount() alone would turn it into a
    // number.
    if (!Json::isAbsentOrNull(prep))
        m.prepTimeMinutes = lenientCount(prep);
    // Each element is built by its own type's fromJson(), so the rules above for ids, names and
    // limits hold inside the lists too.
    m.variations = Json::readObjectList<MenuItemVariation>(json, u"variations");
    m.addons = Json::readObjectList<AddonItem>(json, u"addons");
    return m;
}

JsonMap MenuItem::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"name"_s, name);
    json.insert(u"slug"_s, orNull(slug));
    json.insert(u"description"_s, description);
    json.insert(u"price"_s, price);
    json.insert(u"image_path"_s, orNull(imagePath));
    json.insert(u"category_id"_s, categoryId);
    json.insert(u"is_available"_s, isAvailable);
    json.insert(u"is_addon"_s, isAddon);
    json.insert(u"has_variations"_s, hasVariations);
    json.insert(u"variation_type_id"_s, orNull(variationTypeId));
    // Unset values are written as null, so the key is present either way.
    json.insert(u"prep_time_minutes"_s, orNull(prepTimeMinutes));
    json.insert(u"variations"_s, Json::writeList(variations));
    json.insert(u"addons"_s, Json::writeList(addons));
    return json;
}

MenuItem MenuItem::copyWith(const Changes &changes) const
{
    MenuItem copy = *this;
    if (changes.price)
        copy.price = *changes.price;
    // A given list replaces the old one whole, without merging; an empty list therefore removes
    // all variations. The add-ons below work the same way.
    if (changes.variations)
        copy.variations = *changes.variations;
    if (changes.addons)
        copy.addons = *changes.addons;
    return copy;
}

// --- Category ---

Category Category::fromJson(const JsonMap &json)
{
    // Only the name is mandatory; the slug may stay unset and is then written as null by toJson().
    Category c;
    c.id = AppParser::toInt(field(json, u"id"));
    c.name = Json::requireString(json, u"name");
    c.slug = Json::optionalString(json, u"slug");
    return c;
}

JsonMap Category::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"name"_s, name);
    json.insert(u"slug"_s, orNull(slug));
    return json;
}

} // namespace brivanta

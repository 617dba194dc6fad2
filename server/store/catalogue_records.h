#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace brivanta::server {

class JsonWriter;

struct CategoryRecord {
    qint64 id = 0;
    QString name;
    QString slug;
    int sortOrder = 0;

    QJsonObject toJson() const;
};

struct VariationRecord {
    qint64 id = 0;
    QString name;
    double price = 0;
    bool available = true;
    int sortOrder = 0;

    QJsonObject toJson() const;
    void write(JsonWriter &out) const;
};

//! An add-on item attached to a menu item, with the attachment's settings.
struct AddonLinkRecord {
    qint64 addonId = 0;
    QString name;
    double price = 0; //!< the add-on's list price
    bool available = true;
    std::optional<double> priceOverride; //!< charged instead of price on this item when set
    int minQuantity = 0;
    int maxQuantity = 1;
    bool required = false;
    int defaultQuantity = 0;

    double effectivePrice() const { return priceOverride.value_or(price); }
    QJsonObject toJson() const;
    void write(JsonWriter &out) const;
};

struct MenuItemRecord {
    qint64 id = 0;
    QString name;
    QString slug;
    std::optional<QString> description;
    double price = 0;
    std::optional<QString> imagePath;
    std::optional<qint64> categoryId;
    std::optional<QString> categoryName;
    bool available = true;
    bool isAddon = false;
    std::optional<qint64> variationTypeId;
    std::optional<int> prepTimeMinutes;
    QList<VariationRecord> variations;
    QList<AddonLinkRecord> addons;

    bool hasVariations() const { return !variations.isEmpty(); }
    const VariationRecord *variation(qint64 variationId) const;
    const AddonLinkRecord *addon(qint64 addonId) const;
    //! The wire form. "category" is {id, name} (null without a category); an image
    //! stored under a path of this server is sent as an address on `origin`
    //! ("http://host:port").
    QJsonObject toJson(const QString &origin = {}) const;
    //! The same bytes as toJson's object, streamed: for menus of tens of thousands of items.
    void write(JsonWriter &out, const QString &origin = {}) const;

private:
    std::optional<QString> imageAddress(const QString &origin) const;
};

struct PricingZoneRecord {
    qint64 id = 0;
    QString name;
    bool active = true;
    QString defaultAdjustmentType = QStringLiteral("percentage"); //!< "percentage" or "fixed_amount"
    double defaultAdjustmentValue = 0;
    std::optional<QString> description;

    //! The snapshot a table carries: id, name, is_active and the default markup.
    QJsonObject toJson() const;
    //! A row of the zone list: the snapshot with the description.
    QJsonObject toListJson() const;
};

//! A zone's own price rule for one menu item.
struct ZoneItemPriceRecord {
    qint64 id = 0;
    qint64 pricingZoneId = 0;
    qint64 menuItemId = 0;
    QString adjustmentType; //!< "percentage", "fixed_amount" or "manual_price"
    double adjustmentValue = 0;

    QJsonObject toJson() const;
};

struct TableRecord {
    qint64 id = 0;
    QString tableNumber;
    int capacity = 4;
    QString status = QStringLiteral("Available"); //!< stored status; open orders make it "Occupied"
    double positionX = 0;
    double positionY = 0;
    double width = 100;
    double height = 100;
    QString shape = QStringLiteral("square");
    std::optional<QString> zone;
    std::optional<qint64> pricingZoneId;

    //! The wire form; "pricing_zone" is left out when zone is empty.
    QJsonObject toJson(const QString &status, std::optional<double> activeOrderTotal,
                       const std::optional<PricingZoneRecord> &zone) const;
};

struct TaxRecord {
    qint64 id = 0;
    QString name;
    double rate = 0;
    QString type = QStringLiteral("percentage"); //!< "percentage" or "fixed"
    bool active = true;
    bool inclusive = false;
    std::optional<QString> description;

    QJsonObject toJson() const;
};

} // namespace brivanta::server

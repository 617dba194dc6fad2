#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// Tables come from the floor-plan editor as well as from the backend and carry
// loosely typed values (numbers as text, text as numbers). Their readers never
// fail: every unreadable value takes its default, so one odd table cannot hide
// the whole floor plan.

//! The pricing zone as embedded in a table.
struct PricingZoneSnapshot
{
    qint64 id = 0;
    std::optional<QString> name;
    bool isActive = false;
    QString defaultAdjustmentType = QStringLiteral("none"); // "percentage" or "fixed_amount" when set
    double defaultAdjustmentValue = 0.0;

    //! Never throws. "is_active" is true only for true, 1, 1.0 and the text "1".
    static PricingZoneSnapshot fromJson(const JsonMap &json);
    //! Keys: id, name, is_active, default_adjustment_type, default_adjustment_value.
    JsonMap toJson() const;

    bool operator==(const PricingZoneSnapshot &) const = default;
};

//! One table of the floor plan. Orders name their table by `tableNumber`.
struct RestaurantTable
{
    qint64 id = 0;
    QString tableNumber;
    int capacity = 0;
    QString status = QStringLiteral("Available"); // "Available", "Occupied" or "Reserved"
    double positionX = 0.0; // logical pixels on the floor plan
    double positionY = 0.0;
    double width = 80.0;
    double height = 80.0;
    QString shape = QStringLiteral("rectangle"); // or "square", "round"
    std::optional<QString> zone; // free display label of the floor area
    std::optional<qint64> pricingZoneId;
    std::optional<double> activeOrderTotal; // total of the order open at the table
    std::optional<PricingZoneSnapshot> pricingZone;

    //! Never throws; see the reading rules in the source.
    static RestaurantTable fromJson(const JsonMap &json);
    //! Keys: id, table_number, capacity, status, position_x, position_y, width,
    //! height, shape, zone, pricing_zone_id, active_order_total, and
    //! pricing_zone only when the table has one.
    JsonMap toJson() const;

    //! Exact, case-sensitive comparisons of `status`.
    bool isOccupied() const { return status == u"Occupied"; }
    bool isReserved() const { return status == u"Reserved"; }

    bool operator==(const RestaurantTable &) const = default;
};

} // namespace brivanta

#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/restaurant_table.h"

namespace brivanta {

//! A pricing zone of the branch as the zone list sends it. The id, texts and
//! the flag are read strictly (another JSON type throws JsonError, failing the
//! whole list); the markup value leniently.
struct PricingZone
{
    qint64 id = 0;
    QString name;
    std::optional<QString> description;
    QString defaultAdjustmentType = QStringLiteral("none"); //!< "none", "percentage" or "fixed_amount"
    double defaultAdjustmentValue = 0;
    bool isActive = true;

    static PricingZone fromJson(const JsonMap &json);

    //! "+13%" for a percentage of 12.5, "+₹40" for a fixed amount of 40 (the value
    //! rounded to a whole number, halves away from zero); "Standard" otherwise.
    QString adjustmentLabel() const;

    //! The zone as a table carries it, for the POS's pricing.
    PricingZoneSnapshot snapshot() const;

    bool operator==(const PricingZone &) const = default;
};

} // namespace brivanta

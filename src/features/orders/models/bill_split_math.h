#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

// The bill split sheet's arithmetic: the guests' shares, the item
// assignments and the guests list sent to the order service.

namespace SplitTexts {
inline const QString customTotalPrefix = QStringLiteral("Total of custom amounts must equal ₹");
inline const QString customSharePrefix = QStringLiteral("Enter an amount above ₹0.00 for Guest ");
inline const QString assignGuestPrefix = QStringLiteral("Please assign at least one item to Guest ");
inline const QString assignAllPrefix = QStringLiteral("Please assign all quantities of ");
inline const QString totalMatches = QStringLiteral("✓ Total matches");
inline const QString remainingPrefix = QStringLiteral("Remaining: ₹");
inline const QString failed = QStringLiteral("Failed to create splits");
} // namespace SplitTexts

namespace SplitTypes {
inline const QString equal = QStringLiteral("equal");
inline const QString byItems = QStringLiteral("by_items");
inline const QString custom = QStringLiteral("custom");
} // namespace SplitTypes

inline constexpr int minGuests = 2;
inline constexpr int maxGuests = 20;

//! What each guest pays in an equal split, as previewed.
double equalShare(double remaining, int guests);

//! The starting custom amounts: every guest but the last the rounded equal
//! share, the last what is left, so they add up to the remaining amount to
//! the paisa.
QList<double> initialCustomShares(double remaining, int guests);

//! The custom amounts as typed (text that is not a number counts 0).
QList<double> customAmounts(const QStringList &texts);
//! Remaining less the sum of the amounts.
double customDifference(double remaining, const QList<double> &amounts);
//! The amounts add up to the remaining amount to the paisa.
bool customTotalMatches(double remaining, const QList<double> &amounts);

//! Per guest (index from 0), the quantity of each order line given to that
//! guest, in the order the lines were first given.
class ItemAssignments
{
public:
    explicit ItemAssignments(int guests = 0);
    int guests() const { return int(m_guests.size()); }
    double quantity(int guest, qint64 orderItemId) const;
    double assigned(qint64 orderItemId) const;
    //! What the guest may hold at most: the line's quantity less the others'.
    double maxFor(int guest, qint64 orderItemId, int lineQuantity) const;
    //! One step of 0.5 up or down, kept between 0 and maxFor.
    void step(int guest, qint64 orderItemId, int lineQuantity, bool up);
    //! The guest's lines with a quantity above 0, in the order first given.
    QList<QPair<qint64, double>> linesOf(int guest) const;

private:
    QList<QList<QPair<qint64, double>>> m_guests;
};

//! The guests list of a split, or the text that stops it.
struct SplitRequest
{
    std::optional<QString> error;
    QList<JsonMap> guests;
};
SplitRequest buildEqualSplit(int guests);
SplitRequest buildCustomSplit(double remaining, const QList<double> &amounts);
SplitRequest buildByItemsSplit(const OrderData &order, const ItemAssignments &assignments);

} // namespace brivanta

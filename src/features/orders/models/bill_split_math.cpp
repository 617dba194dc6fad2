/*
 * Divides a bill's remaining amount among guests and builds the guests list for an equal, custom
 * or by-items split. Amounts arrive as doubles, but the checks that decide compare whole paise, so
 * binary fractions cannot upset them. ItemAssignments keeps the quantities given to each guest,
 * and buildByItemsSplit turns them into lines. A builder that fails sets the error and returns no
 * guests, so callers should test the error first.
 */
#include "features/orders/models/bill_split_math.h"

#include <cmath>

#include "core/utils/decimal_text.h"
#include "features/orders/models/payment_math.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {
QString guestLabel(int index)
{
    return u"Guest "_s + QString::number(index + 1);
}
} // namespace

// Left unrounded, unlike the custom shares: 100 for 3 guests gives 33.333... A guest count of 0 or
// less gives 0 instead of a division by zero.
double equalShare(double remaining, int guests)
{
    return guests > 0 ? remaining / guests : 0.0;
}

QList<double> initialCustomShares(double remaining, int guests)
{
    QList<double> shares;
    if (guests <= 0)
        return shares;
    const double share = roundCurrency(remaining / guests);
    // Counts in paise what the earlier guests get, so the last one absorbs the rounding either
    // way. For 100 and 3 guests, two get 33.33, given is 6666 and the last gets 10000 - 6666 =
    // 3334, that is 33.34. For 200 the last gets 66.66 after two of 66.67.
    qint64 given = 0;
    for (int i = 0; i < guests - 1; ++i) {
        shares << share;
        given += wholePaise(share);
    }
    shares << double(wholePaise(remaining) - given) / 100.0;
    return shares;
}

QList<double> customAmounts(const QStringList &texts)
{
    QList<double> amounts;
    for (const QString &text : texts) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        amounts << (ok && std::isfinite(v) ? v : 0.0);
    }
    return amounts;
}

double customDifference(double remaining, const QList<double> &amounts)
{
    double sum = 0;
    for (double a : amounts)
        sum += a;
    // Negative when too much was entered: 100 less 60 and 50 gives -10. This is a plain double
    // sum; customTotalMatches makes the exact test.
    return remaining - sum;
}

bool customTotalMatches(double remaining, const QList<double> &amounts)
{
    qint64 sum = 0;
    for (double a : amounts)
        sum += wholePaise(a);
    return sum == wholePaise(remaining);
}

ItemAssignments::ItemAssignments(int guests)
    : m_guests(guests)
{
}

double ItemAssignments::quantity(int guest, qint64 orderItemId) const
{
    if (guest < 0 || guest >= m_guests.size())
        return 0;
    for (const auto &[id, q] : m_guests.at(guest)) {
        if (id == orderItemId)
            return q;
    }
    return 0;
}

double ItemAssignments::assigned(qint64 orderItemId) const
{
    double sum = 0;
    for (int g = 0; g < m_guests.size(); ++g)
        sum += quantity(g, orderItemId);
    return sum;
}

double ItemAssignments::maxFor(int guest, qint64 orderItemId, int lineQuantity) const
{
    // The guest's own share is taken out of the assigned total first. With a line of 3, 1 held
    // here and 1.5 by others, the result is 3 - (2.5 - 1) = 1.5.
    return lineQuantity - (assigned(orderItemId) - quantity(guest, orderItemId));
}

void ItemAssignments::step(int guest, qint64 orderItemId, int lineQuantity, bool up)
{
    if (guest < 0 || guest >= m_guests.size())
        return;
    const double max = maxFor(guest, orderItemId, lineQuantity);
    // maxFor can be negative if the others hold more than lineQuantity, and std::clamp needs an
    // upper bound not below the lower one, hence the inner max.
    const double next = std::clamp(quantity(guest, orderItemId) + (up ? 0.5 : -0.5), 0.0, std::max(0.0, max));
    auto &lines = m_guests[guest];
    for (auto &line : lines) {
        if (line.first == orderItemId) {
            // A line stepped down to 0 stays in the list and so keeps its place; linesOf leaves it
            // out.
            line.second = next;
            return;
        }
    }
    lines.append({orderItemId, next});
}

QList<QPair<qint64, double>> ItemAssignments::linesOf(int guest) const
{
    QList<QPair<qint64, double>> out;
    if (guest < 0 || guest >= m_guests.size())
        return out;
    for (const auto &line : m_guests.at(guest)) {
        if (line.second > 0)
            out << line;
    }
    return out;
}

SplitRequest buildEqualSplit(int guests)
{
    SplitRequest request;
    for (int g = 0; g < guests; ++g) {
        JsonMap guest;
        guest.insert(u"label"_s, guestLabel(g));
        request.guests << guest;
    }
    return request;
}

SplitRequest buildCustomSplit(double remaining, const QList<double> &amounts)
{
    SplitRequest request;
    // All amounts are checked before a guest is added, so an error leaves the list empty. An
    // amount of 0.004 is 0 whole paise and is refused.
    for (int g = 0; g < amounts.size(); ++g) {
        if (wholePaise(amounts.at(g)) <= 0) {
            request.error = SplitTexts::customSharePrefix + QString::number(g + 1);
            return request;
        }
    }
    if (!customTotalMatches(remaining, amounts)) {
        request.error = SplitTexts::customTotalPrefix + moneyFigure(remaining, 2);
        return request;
    }
    for (int g = 0; g < amounts.size(); ++g) {
        JsonMap guest;
        guest.insert(u"label"_s, guestLabel(g));
        guest.insert(u"amount"_s, double(wholePaise(amounts.at(g))) / 100.0);
        request.guests << guest;
    }
    return request;
}

SplitRequest buildByItemsSplit(const OrderData &order, const ItemAssignments &assignments)
{
    SplitRequest request;
    for (int g = 0; g < assignments.guests(); ++g) {
        const auto lines = assignments.linesOf(g);
        if (lines.isEmpty()) {
            request.error = SplitTexts::assignGuestPrefix + QString::number(g + 1);
            request.guests.clear();
            return request;
        }
        JsonList items;
        for (const auto &[id, q] : lines) {
            JsonMap item;
            item.insert(u"order_item_id"_s, id);
            item.insert(u"quantity"_s, q);
            items.append(item);
        }
        JsonMap guest;
        guest.insert(u"label"_s, guestLabel(g));
        guest.insert(u"items"_s, items);
        request.guests << guest;
    }
    // The first pass made sure that each guest has something; this one makes sure that each order
    // line is fully handed out. Guests are already filled in by now, so a failure has to clear
    // them.
    for (const OrderItemData &line : order.items) {
        const double assigned = assignments.assigned(line.id);
        // The tolerance absorbs floating-point noise yet is far below the 0.5 step, so 1.5 given
        // out of 2 is still refused.
        if (std::abs(assigned - line.quantity) > 0.01) {
            request.error = SplitTexts::assignAllPrefix + u'"' + line.name + u"\" ("_s + DecimalText::withFraction(assigned) + u'/'
                + QString::number(line.quantity) + u')';
            request.guests.clear();
            return request;
        }
    }
    return request;
}

} // namespace brivanta

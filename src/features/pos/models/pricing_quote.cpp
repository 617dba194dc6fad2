/*
 * Converts a cart's amounts to and from JSON and builds the possible answers to placing an order.
 * The factories fix the flag pairs: a queued order counts as a success with queuedOffline set, and
 * an order is carried only by an online placement.
 */
#include "features/pos/models/pricing_quote.h"

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

PricingQuote PricingQuote::fromJson(const JsonMap &json)
{
    // Filled by position, so the values must keep the order of the struct's fields; two swapped
    // doubles would still compile.
    return {AppParser::toDouble(json.value(u"subtotal"_s)), AppParser::toDouble(json.value(u"discount_total"_s)),
            AppParser::toDouble(json.value(u"tax_amount"_s)), AppParser::toDouble(json.value(u"total"_s))};
}

PricingQuote PricingQuote::fallback(double subtotal)
{
    return {subtotal, 0.0, 0.0, subtotal};
}

JsonMap PricingQuote::toJson() const
{
    JsonMap json;
    json.insert(u"subtotal"_s, subtotal);
    json.insert(u"discount_total"_s, discountTotal);
    json.insert(u"tax_amount"_s, taxAmount);
    json.insert(u"total"_s, total);
    return json;
}

OrderPlacementResult OrderPlacementResult::placedOnline(std::optional<JsonMap> order)
{
    return {true, false, OrderPlacementMessages::placedOnline, std::move(order)};
}

OrderPlacementResult OrderPlacementResult::queued()
{
    return {true, true, OrderPlacementMessages::queuedOffline, std::nullopt};
}

OrderPlacementResult OrderPlacementResult::noSession()
{
    return {false, false, OrderPlacementMessages::noSession, std::nullopt};
}

OrderPlacementResult OrderPlacementResult::failed(QString message)
{
    return {false, false, std::move(message), std::nullopt};
}

} // namespace brivanta

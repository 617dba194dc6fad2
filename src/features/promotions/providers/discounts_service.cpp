/*
 * Connects the promotion screens' providers to the backend and to the stored lists of discounts
 * and offer campaigns. A read runs from a list provider through the service to
 * SimpleOfflineWrite::readList, which is given the path, the stored list, the error text and the
 * model's fromJson. A write passes the body with a route, a fixed record of path, error texts and
 * a function that builds a stored row from a body. Reads and writes name the same PromotionLists
 * entry, so both work on one stored list.
 */
#include "features/promotions/providers/discounts_service.h"

#include "core/network/api_client.h"
#include "features/admin/providers/branches_provider.h"
#include "core/storage/simple_offline_write.h"
#include "features/promotions/providers/promotion_lists.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The fallback applies only when the key is missing. A null the body sends on purpose is kept:
// {"code": null} gives null, and {"type": null} gives null too, not "percentage".
JsonValue discountValueOr(const JsonMap &body, const QString &key, const JsonValue &fallback)
{
    const JsonValue value = body.value(key);
    return value.isUndefined() ? fallback : value;
}

//! The body's list copied, or an empty list when it sent none.
JsonValue listOf(const JsonMap &body, const QString &key)
{
    const JsonValue value = body.value(key);
    // A null or a value of another type also becomes an empty list, unlike in discountValueOr, so
    // the row's list keys hold an array whatever the body sent.
    return value.isArray() ? value : JsonValue(JsonList());
}

// Builds the stored form of a discount from a request body, under the keys Discount::fromJson
// reads. It sets no id, which fromJson requires, so one has to be added before the row can be read
// back. The fallbacks for type, value and is_active match those in fromJson; keep the two in step.
JsonMap discountRow(const JsonMap &body)
{
    JsonMap row;
    row.insert(u"name"_s, discountValueOr(body, u"name"_s, QString()));
    row.insert(u"code"_s, discountValueOr(body, u"code"_s, JsonValue(nullptr)));
    row.insert(u"type"_s, discountValueOr(body, u"type"_s, u"percentage"_s));
    row.insert(u"value"_s, discountValueOr(body, u"value"_s, qint64(0)));
    row.insert(u"min_order_value"_s, discountValueOr(body, u"min_order_value"_s, JsonValue(nullptr)));
    row.insert(u"max_discount"_s, discountValueOr(body, u"max_discount"_s, JsonValue(nullptr)));
    row.insert(u"description"_s, discountValueOr(body, u"description"_s, JsonValue(nullptr)));
    row.insert(u"is_active"_s, discountValueOr(body, u"is_active"_s, true));
    // Starts at 0 whatever the body holds: a usage count in the body is not copied.
    row.insert(u"usage_count"_s, qint64(0));
    return row;
}

// The campaign counterpart of discountRow, also without an id. Its keys must stay spelled as in
// OfferCampaign::fromJson, since a misspelt one would read back as the field's fallback without an
// error.
JsonMap campaignRow(const JsonMap &body)
{
    const JsonValue none(nullptr);
    JsonMap row;
    row.insert(u"name"_s, discountValueOr(body, u"name"_s, QString()));
    row.insert(u"code"_s, discountValueOr(body, u"code"_s, none));
    row.insert(u"type"_s, discountValueOr(body, u"type"_s, u"buy_x_get_y"_s));
    row.insert(u"auto_apply"_s, discountValueOr(body, u"auto_apply"_s, false));
    row.insert(u"priority"_s, discountValueOr(body, u"priority"_s, qint64(0)));
    row.insert(u"buy_quantity"_s, discountValueOr(body, u"buy_quantity"_s, none));
    row.insert(u"get_quantity"_s, discountValueOr(body, u"get_quantity"_s, none));
    row.insert(u"combo_price"_s, discountValueOr(body, u"combo_price"_s, none));
    row.insert(u"eligible_item_ids"_s, listOf(body, u"eligible_item_ids"_s));
    row.insert(u"reward_item_ids"_s, listOf(body, u"reward_item_ids"_s));
    row.insert(u"valid_from"_s, discountValueOr(body, u"valid_from"_s, none));
    row.insert(u"valid_until"_s, discountValueOr(body, u"valid_until"_s, none));
    row.insert(u"days_of_week"_s, listOf(body, u"days_of_week"_s));
    row.insert(u"start_time"_s, discountValueOr(body, u"start_time"_s, none));
    row.insert(u"end_time"_s, discountValueOr(body, u"end_time"_s, none));
    row.insert(u"usage_limit"_s, discountValueOr(body, u"usage_limit"_s, none));
    row.insert(u"is_active"_s, discountValueOr(body, u"is_active"_s, true));
    row.insert(u"usage_count"_s, qint64(0));
    row.insert(u"stackable"_s, discountValueOr(body, u"stackable"_s, true));
    row.insert(u"description"_s, discountValueOr(body, u"description"_s, none));
    row.insert(u"branch_id"_s, discountValueOr(body, u"branch_id"_s, none));
    return row;
}

// The route is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid for tasks that are still running.
const SimpleWriteRoute &discountWrites()
{
    // The initializers are positional and four of them are plain strings in a row: path, then the
    // create, update and delete messages. Swapping two would still compile and show the wrong
    // text.
    static const SimpleWriteRoute route{PromotionLists::discounts, u"/discounts"_s, u"Failed to create discount"_s,
                                      u"Failed to update discount"_s, u"Failed to delete discount"_s, discountRow};
    return route;
}

// Differs from discountWrites in its last member, which names the body keys that hold menu item
// ids. Another key that refers to such items would have to be listed there as well.
const SimpleWriteRoute &campaignWrites()
{
    // A campaign names the menu items it is about, which may be made offline.
    static const SimpleWriteRoute route{PromotionLists::campaigns,
                                        u"/offer-campaigns"_s,
                                        u"Failed to create campaign"_s,
                                        u"Failed to update campaign"_s,
                                        u"Failed to delete campaign"_s,
                                        campaignRow,
                                        {{u"eligible_item_ids"_s, {}}, {u"reward_item_ids"_s, {}}}};
    return route;
}

} // namespace

const Provider<std::shared_ptr<DiscountsService>> discountsServiceProvider{
    "discountsServiceProvider",
    [](Ref &ref) { return std::make_shared<DiscountsService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<Discount>> discountsProvider{"discountsProvider",
                                                       [](Ref ref) -> QCoro::Task<QList<Discount>> {
                                                           // The branch id itself is not used; watching it is
                                                           // what ties this list to the branch. Without this
                                                           // line a branch switch would leave the previous
                                                           // branch's discounts in place.
                                                           ref.watch(currentBranchIdProvider);
                                                           // The local shared_ptr keeps the service alive while
                                                           // getDiscounts is suspended, since that coroutine
                                                           // uses the service's members.
                                                           auto service = ref.watch(discountsServiceProvider);
                                                           co_return co_await service->getDiscounts();
                                                       },
                                                       Keep::WhileWatched};

const FutureProvider<QList<OfferCampaign>> campaignsProvider{"campaignsProvider",
                                                             [](Ref ref) -> QCoro::Task<QList<OfferCampaign>> {
                                                                 // As in discountsProvider, watched only so that a
                                                                 // branch switch reads the list again.
                                                                 ref.watch(currentBranchIdProvider);
                                                                 auto service = ref.watch(discountsServiceProvider);
                                                                 co_return co_await service->getCampaigns();
                                                             },
                                                             Keep::WhileWatched};

DiscountsService::DiscountsService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<QList<Discount>> DiscountsService::getDiscounts()
{
    std::function<Discount(const JsonMap &)> read = Discount::fromJson;
    QCoro::Task<QList<Discount>> reading =
        SimpleOfflineWrite::readList<Discount>(m_container, m_api, u"/discounts"_s, PromotionLists::discounts, u"Failed to load discounts"_s, read);
    // Errors from the read surface at this co_await and pass on to the caller; nothing is caught
    // here.
    QList<Discount> rows = co_await std::move(reading);
    co_return rows;
}

QCoro::Task<QList<OfferCampaign>> DiscountsService::getCampaigns()
{
    std::function<OfferCampaign(const JsonMap &)> read = OfferCampaign::fromJson;
    QCoro::Task<QList<OfferCampaign>> reading = SimpleOfflineWrite::readList<OfferCampaign>(
        m_container, m_api, u"/offer-campaigns"_s, PromotionLists::campaigns, u"Failed to load campaigns"_s, read);
    QList<OfferCampaign> rows = co_await std::move(reading);
    co_return rows;
}

// Not a coroutine itself: it hands back the task SimpleOfflineWrite made, as the other five write
// methods do. m_api.get() passes no ownership, so keep the service alive until the returned task
// has finished.
QCoro::Task<> DiscountsService::createDiscount(JsonMap data)
{
    return SimpleOfflineWrite::create(m_container, m_api.get(), discountWrites(), std::move(data));
}

QCoro::Task<> DiscountsService::updateDiscount(qint64 id, JsonMap data)
{
    return SimpleOfflineWrite::update(m_container, m_api.get(), discountWrites(), id, std::move(data));
}

// A delete carries no body, so the route and the id are all that describe it.
QCoro::Task<> DiscountsService::deleteDiscount(qint64 id)
{
    return SimpleOfflineWrite::remove(m_container, m_api.get(), discountWrites(), id);
}

QCoro::Task<> DiscountsService::createCampaign(JsonMap data)
{
    return SimpleOfflineWrite::create(m_container, m_api.get(), campaignWrites(), std::move(data));
}

QCoro::Task<> DiscountsService::updateCampaign(qint64 id, JsonMap data)
{
    return SimpleOfflineWrite::update(m_container, m_api.get(), campaignWrites(), id, std::move(data));
}

QCoro::Task<> DiscountsService::deleteCampaign(qint64 id)
{
    return SimpleOfflineWrite::remove(m_container, m_api.get(), campaignWrites(), id);
}

} // namespace brivanta

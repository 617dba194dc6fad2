/*
 * Registers the cache warm-up, refresh and offline id handling of promotions with the
 * application's registries. Discounts and campaigns are warmed through one shared service, and
 * later refreshes only invalidate providers.
 */
#include "features/promotions/providers/promotions_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/simple_offline_write.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/promotion_lists.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The dates passed in are not used and the list returned is dropped; the call is made for what the
// service does while fetching.
QCoro::Task<> warmDiscounts(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(discountsServiceProvider);
    co_await service->getDiscounts();
}

QCoro::Task<> warmCampaigns(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(discountsServiceProvider);
    co_await service->getCampaigns();
}

// A branch switch outdates both lists, so they are dropped together, while the sync refreshes
// below drop one list per resource key.
void invalidatePromotionLists(ProviderContainer &c)
{
    c.invalidate(discountsProvider);
    c.invalidate(campaignsProvider);
}

} // namespace

void registerPromotionsFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"discounts cache"_s, WarmupGroup::Branch, Audience::Admin, warmDiscounts});
    registries.addWarmupTask({u"campaigns cache"_s, WarmupGroup::Branch, Audience::Admin, warmCampaigns});
    registries.addSyncInvalidation({u"Promotions Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(discountsProvider); },
                                    {PromotionLists::discounts.resourceKey}});
    registries.addSyncInvalidation({u"Campaigns Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(campaignsProvider); },
                                    {PromotionLists::campaigns.resourceKey}});
    registries.addBranchSwitchInvalidation({u"Promotions Branch Refresh"_s, invalidatePromotionLists});
    // Pricing zones are included here although they have no warm-up or refresh above: ids of zones
    // made offline are recorded along with the promotions' ids.
    registries.addReplayedCreateListener({u"Promotions Id Map"_s, [](ProviderContainer &c, const ReplayedCreate &create) {
                                              SimpleOfflineWrite::recordReplayedCreate(
                                                  c, create, {PromotionLists::discounts, PromotionLists::campaigns, PromotionLists::pricingZones});
                                          }});
}

} // namespace brivanta

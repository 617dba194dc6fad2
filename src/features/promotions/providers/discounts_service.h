#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/promotions/models/promotion_models.h"

namespace brivanta {

class ApiClient;

//! The branch's discounts and offer campaigns. Lists are read through the
//! resource cache ("discounts", "offer_campaigns", per branch) and fall back to
//! the last good copy; writes are SimpleOfflineWrite's: sent once, queued and
//! shown in the stored list when the backend cannot be reached. The bodies are
//! sent as the screens build them. Invalidates no provider.
class DiscountsService
{
public:
    DiscountsService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/discounts"; fails with "Failed to load discounts" (or the network or
    //! decoding error) without a good stored copy.
    QCoro::Task<QList<Discount>> getDiscounts();
    //! GET "/offer-campaigns"; fails with "Failed to load campaigns" likewise.
    QCoro::Task<QList<OfferCampaign>> getCampaigns();

    //! Each fails with the backend's message, else "Failed to create discount",
    //! "Failed to update discount", "Failed to delete discount" (and the same for
    //! "campaign"); a write queued offline completes normally.
    QCoro::Task<> createDiscount(JsonMap data);
    QCoro::Task<> updateDiscount(qint64 id, JsonMap data);
    QCoro::Task<> deleteDiscount(qint64 id);
    QCoro::Task<> createCampaign(JsonMap data);
    QCoro::Task<> updateCampaign(qint64 id, JsonMap data);
    QCoro::Task<> deleteCampaign(qint64 id);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<DiscountsService>> discountsServiceProvider;
//! The branch's discounts; read again after a branch switch.
extern const FutureProvider<QList<Discount>> discountsProvider;
//! The branch's offer campaigns; read again after a branch switch.
extern const FutureProvider<QList<OfferCampaign>> campaignsProvider;

} // namespace brivanta

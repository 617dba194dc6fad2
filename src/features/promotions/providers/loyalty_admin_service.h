#pragma once

#include <memory>

#include <QCoroTask>

#include "core/providers/provider_container.h"
#include "features/promotions/models/loyalty_models.h"

namespace brivanta {

class ApiClient;

//! The tenant's loyalty programme. Its data belongs to no branch: every stored
//! copy and queued write is kept under branch 0, so a branch switch changes
//! nothing of it. Reads fall back to the stored copy ("loyalty_settings",
//! "loyalty_balance_<customer id>"); writes are SimpleOfflineWrite's. A settings
//! save queued offline replaces the stored settings; an adjustment queued
//! offline adds its change to the stored balance (totals and movements stay
//! until the backend is read again). Invalidates no provider.
class LoyaltyAdminService
{
public:
    LoyaltyAdminService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/loyalty/settings"; fails with the reply's message, else "Failed to
    //! load loyalty settings", without a stored copy.
    QCoro::Task<LoyaltySettings> getSettings();
    //! PUT "/loyalty/settings" with settings.toJson(); fails with the reply's
    //! message, else "Failed to update loyalty settings".
    QCoro::Task<> updateSettings(LoyaltySettings settings);
    //! GET "/loyalty/customers/<id>/balance"; fails like getSettings with "Failed
    //! to load loyalty balance".
    QCoro::Task<CustomerLoyaltyBalance> getCustomerBalance(qint64 customerId);
    //! POST "/loyalty/adjust" {customer_id, points, reason}; points is the signed
    //! change. Fails with the reply's message, else "Failed to adjust points".
    QCoro::Task<> adjustPoints(qint64 customerId, qint64 points, QString reason);

    static QString balanceKey(qint64 customerId);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<LoyaltyAdminService>> loyaltyAdminServiceProvider;
//! The programme's settings; not tied to the branch.
extern const FutureProvider<LoyaltySettings> loyaltySettingsProvider;
//! One customer's balance, by customer id; not tied to the branch.
extern const Family<qint64, FutureProvider<CustomerLoyaltyBalance>> customerLoyaltyBalanceProvider;

} // namespace brivanta

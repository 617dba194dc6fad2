#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

//! One branch of the restaurant. Held as std::shared_ptr<const Branch> wherever
//! identity matters: a new object of the same branch is a change of the current
//! branch (branch-scoped lists fetch again), so there is no value equality.
struct Branch
{
    qint64 id = 0;
    QString name;
    QString slug;
    std::optional<QString> address;
    std::optional<QString> phone;
    //! As the backend gives it; a local file path on a row made offline.
    std::optional<QString> logoPath;
    std::optional<QString> razorpayAccountId;
    std::optional<QString> paymentOnboardingStatus;
    std::optional<QString> paymentGatewayMode;
    bool isActive = true;

    //! Strict: "id" must be an integer, the texts text or null, "is_active" a
    //! boolean or null; anything else throws JsonError. Absent or null texts
    //! give an empty name and slug and no optional value; is_active defaults to true.
    static Branch fromJson(const JsonMap &json);
    //! The ten keys in order, nulls included.
    JsonMap toJson() const;

    //! The payment onboarding finished: status exactly "active".
    bool isPaymentConnected() const { return paymentOnboardingStatus == QStringLiteral("active"); }
    //! Payments go straight to the restaurant's own account: mode exactly "direct".
    bool isDirectPaymentMode() const { return paymentGatewayMode == QStringLiteral("direct"); }
};

} // namespace brivanta

#pragma once

#include <QJsonObject>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class PromotionsRepository;
struct ApiRequest;
struct PromotionTable;
struct RequestContext;

//! The branch's discounts (/api/discounts) and offer campaigns (/api/offer-campaigns):
//! GET lists every row; POST, PUT and DELETE need "manage_offers". A name is
//! required, a percentage is at most 100, amounts are never negative and a
//! campaign's items are menu items of the branch; each refusal is a 422 with its
//! message. A field sent as null (or an empty list) is cleared. A row of another
//! branch or tenant, or an unknown id, is a 422 and changes nothing.
class PromotionController : public Controller
{
public:
    explicit PromotionController(PromotionsRepository &promotions) : m_promotions(promotions) {}

    void registerRoutes(Router &router) override;

private:
    //! The values of the request that the table keeps, checked.
    QJsonObject discountValues(const ApiRequest &request, bool creating, const QJsonObject &current) const;
    QJsonObject campaignValues(const ApiRequest &request, const RequestContext &context, bool creating, const QJsonObject &current) const;

    ApiReply list(const PromotionTable &table, const RequestContext &context) const;
    ApiReply create(const PromotionTable &table, const ApiRequest &request, const RequestContext &context);
    ApiReply update(const PromotionTable &table, const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const PromotionTable &table, const ApiRequest &request, const RequestContext &context);
    QJsonObject requireRow(const PromotionTable &table, const ApiRequest &request, const RequestContext &context) const;
    QJsonObject valuesFor(const PromotionTable &table, const ApiRequest &request, const RequestContext &context, bool creating,
                          const QJsonObject &current) const;

    PromotionsRepository &m_promotions;
};

} // namespace brivanta::server

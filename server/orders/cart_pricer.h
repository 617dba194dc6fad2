#pragma once

#include <QJsonArray>
#include <QList>

#include <optional>

#include "server/orders/order_records.h"

namespace brivanta::server {

class CatalogueRepository;

//! Turns the "items" of an order or quote body ([{"id", "quantity", "variation_id"?,
//! "addons"?: [{"id", "quantity"}]}]) into priced order lines, at the prices the menu
//! shows for the table: item or variation by the table's pricing zone, add-ons by
//! their override on the item, else by the zone's default.
class CartPricer
{
public:
    //! The most units one order line (or one add-on per unit) holds.
    static constexpr int LargestQuantity = 100000;

    CartPricer(const CatalogueRepository &catalogue, qint64 tenantId, qint64 branchId, std::optional<qint64> tableId);

    //! The lines, in body order, with unit price, line subtotal, names and add-ons.
    //! Throws ApiError 422 naming the offending field ("items.2.variation_id") for an
    //! unknown menu item, variation or add-on, or a quantity that is not a whole number of at least 1.
    //! field: the body key the lines came from, for the error names ("items", "new_items").
    QList<OrderItemRecord> price(const QJsonValue &items, const QString &field = QStringLiteral("items")) const;

    //! Sum of the line subtotals.
    static double subtotal(const QList<OrderItemRecord> &lines);

private:
    const CatalogueRepository &m_catalogue;
    qint64 m_tenantId;
    qint64 m_branchId;
    std::optional<qint64> m_tableId;
};

} // namespace brivanta::server

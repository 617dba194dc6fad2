/*
 * Adds zone descriptions, two discounts and two campaigns to each branch, then loyalty settings
 * and two accounts to the tenant as a whole. Pricing zones and menu items must exist beforehand,
 * because zones are updated in place and campaigns store the ids of dishes found by name.
 * Everything goes through the caller's Database, and no transaction is opened here.
 */
#include "server/seed/promotions_seeder.h"

#include <QDateTime>
#include <QJsonArray>

#include "server/store/database.h"
#include "server/store/promotions_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// Names are resolved per branch, since the same dish has a different id in each branch's menu.
qint64 itemNamed(Database &db, qint64 branchId, const QString &name)
{
    return db.scalar(QStringLiteral("SELECT id FROM menu_items WHERE branch_id = ? AND name = ?"), {branchId, name}).toLongLong();
}

} // namespace

void seedPromotions(Database &db, qint64 tenantId, const QList<qint64> &branchIds)
{
    PromotionsRepository promotions(db);
    for (const qint64 branchId : branchIds) {
        // An update, not an insert: a branch without a zone of this name is left as it is, with no
        // error.
        db.exec(QStringLiteral("UPDATE pricing_zones SET description = ? WHERE branch_id = ? AND name = 'Indoor'"),
                {QStringLiteral("Main dining hall at menu prices"), branchId});
        db.exec(QStringLiteral("UPDATE pricing_zones SET description = ? WHERE branch_id = ? AND name = 'Patio'"),
                {QStringLiteral("Open-air seating with table service"), branchId});
        // The percentage and the cap work together: ten percent reaches 150 at an order of 1500,
        // while the 300 minimum gives 30.
        promotions.insert(PromotionTables::discounts, tenantId, branchId,
                          {{"name", "Weekday Lunch"}, {"code", "LUNCH10"}, {"type", "percentage"}, {"value", 10},
                           {"min_order_value", 300}, {"max_discount", 150}, {"valid_from", "2025-01-01"}, {"usage_limit", 500},
                           {"usage_count", 42}, {"is_active", true}, {"description", "Ten percent off lunch orders on weekdays"}});
        // The inactive counterpart, with the cap, start date, usage limit and description left
        // out, so the data also holds a discount with those fields unset.
        promotions.insert(PromotionTables::discounts, tenantId, branchId,
                          {{"name", "Welcome Back"}, {"code", "WELCOME50"}, {"type", "fixed"}, {"value", 50}, {"min_order_value", 250},
                           {"usage_count", 7}, {"is_active", false}});
        const qint64 chai = itemNamed(db, branchId, QStringLiteral("Masala Chai"));
        const qint64 brownie = itemNamed(db, branchId, QStringLiteral("Chocolate Brownie"));
        const qint64 pizza = itemNamed(db, branchId, QStringLiteral("Margherita Pizza"));
        const qint64 soda = itemNamed(db, branchId, QStringLiteral("Fresh Lime Soda"));
        // Applies without a code and is bound to weekdays from 16:00 to 18:00; the combo below is
        // the opposite case, with a code and no time window.
        promotions.insert(PromotionTables::campaigns, tenantId, branchId,
                          {{"name", "Chai Time"}, {"type", "buy_x_get_y"}, {"auto_apply", true}, {"priority", 100}, {"buy_quantity", 2},
                           {"get_quantity", 1}, {"eligible_item_ids", QJsonArray{chai}}, {"is_active", true},
                           {"days_of_week", QJsonArray{"mon", "tue", "wed", "thu", "fri"}}, {"start_time", "16:00"}, {"end_time", "18:00"},
                           {"stackable", false}, {"description", "Buy two chais, the third is on us"}});
        promotions.insert(PromotionTables::campaigns, tenantId, branchId,
                          {{"name", "Pizza Night Combo"}, {"code", "PIZZA399"}, {"type", "combo_fixed_price"}, {"auto_apply", false},
                           {"priority", 50}, {"combo_price", 399}, {"eligible_item_ids", QJsonArray{pizza, soda}},
                           {"reward_item_ids", QJsonArray{brownie}}, {"is_active", true}, {"usage_limit", 200}, {"usage_count", 12},
                           {"stackable", true}});
    }
    // Saved once, outside the branch loop, because the settings belong to the tenant. At 0.25 per
    // point the 100-point minimum is worth 25, so of the two accounts below the one with 240
    // points is above it and the one with 80 is not.
    promotions.saveLoyaltySettings(tenantId, {{"enabled", true}, {"points_per_currency", 2}, {"currency_per_point", 0.25},
                                              {"min_redeem_points", 100}, {"max_redeem_percent", 50}});
    // A fixed instant rather than the current time, so the ledger entries carry the same date on
    // every run.
    const QString when = isoUtc(QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC));
    int customer = 0;
    for (const auto &[name, points] : {std::pair{QStringLiteral("Asha Menon"), 240}, std::pair{QStringLiteral("Ravi Kumar"), 80}}) {
        const qint64 customerId = ++customer;
        // The account is created without points; adjustPoints then adds them under a reason and a
        // date, and needs the account row to be there first.
        db.exec(QStringLiteral("INSERT INTO loyalty_accounts (tenant_id, customer_id, customer_name) VALUES (?, ?, ?)"),
                {tenantId, customerId, name});
        promotions.adjustPoints(tenantId, customerId, points, QStringLiteral("Welcome points"), 0, when);
    }
}

} // namespace brivanta::server

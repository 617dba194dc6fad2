#pragma once

#include <QList>

namespace brivanta::server {

class Database;

//! Demo promotions of every branch (a percentage and a fixed discount, a buy-2-get-1
//! and a combo campaign over the branch's menu, a description on each pricing zone)
//! and the tenant's loyalty programme with two customer accounts and their ledger.
//! Runs inside the demo seed's transaction.
void seedPromotions(Database &db, qint64 tenantId, const QList<qint64> &branchIds);

} // namespace brivanta::server

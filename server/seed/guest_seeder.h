#pragma once

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace brivanta::server {

class Database;

//! The demo tenant's customers (with points and spending across the three points
//! bands) and reservations for today and tomorrow in each branch, "today" being
//! the day of `now` in `zone`. Run inside the demo seed's transaction.
void seedGuests(Database &db, qint64 tenantId, const QList<qint64> &branchIds, const QDateTime &now, const QTimeZone &zone);

//! Adds `count` generated customers to the tenant in one transaction (benchmarks
//! and load checks): names, phones and e-mails are distinct and searchable.
void seedManyCustomers(Database &db, qint64 tenantId, int count, const QDateTime &now);

} // namespace brivanta::server

#pragma once

#include <QList>

namespace brivanta::server {

class Database;
class PasswordHasher;

//! Named demo staff for every branch (the first branch, which already holds the
//! four demo sign-ins, gets four more; each other branch six), each with a
//! random password, and payment onboarding states that differ by branch.
//! Runs inside the demo seed's transaction.
void seedStaff(Database &db, const PasswordHasher &hasher, qint64 tenantId, const QList<qint64> &branchIds);

} // namespace brivanta::server

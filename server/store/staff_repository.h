#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivanta::server {

class Database;
class PasswordHasher;

//! One staff account as the staff screens see it: a user of a branch with its
//! one role, its phone and its active flag.
struct StaffRecord {
    qint64 id = 0;
    qint64 tenantId = 0;
    std::optional<qint64> branchId;
    QString name;
    QString email;
    std::optional<QString> phone;
    QStringList roles;
    bool active = true;
    QString createdAt;

    bool isSuperAdmin() const { return roles.contains(QStringLiteral("super_admin")); }
    //! id, name, email, phone, role, roles (objects with id and name), branch_id, is_active, created_at.
    QJsonObject toJson() const;
};

//! The roles a staff account can hold, with the permission keys each grants.
namespace StaffRoles {
//! The role names in the order "/roles" lists them.
QStringList names();
//! The permission keys granted with the role; empty for an unknown role.
QStringList permissionsOf(const QString &role);
//! The role's number in "/roles" (1 upwards), 0 for an unknown role.
int idOf(const QString &role);
//! The "/roles" list: id, name, permissions.
QJsonArray toJson();
} // namespace StaffRoles

//! The staff accounts of a tenant's branches: users with their role, phone and
//! active flag. Passwords are hashed with the sign-in hasher.
class StaffRepository
{
public:
    StaffRepository(Database &db, const PasswordHasher &hasher);

    //! Creates the table of staff phones when the database has none yet.
    static void ensureSchema(Database &db);

    //! The staff of one branch of the tenant, in order of creation.
    QList<StaffRecord> listForBranch(qint64 tenantId, qint64 branchId) const;
    //! The account when it belongs to the tenant and the branch; none otherwise.
    std::optional<StaffRecord> find(qint64 id, qint64 tenantId, qint64 branchId) const;
    bool emailTaken(const QString &email, qint64 exceptId = 0) const;

    struct NewStaff {
        QString name;
        QString email;
        QString password;
        std::optional<QString> phone;
        QString role;
        bool active = true;
    };
    //! Answers the new account's id.
    qint64 create(qint64 tenantId, qint64 branchId, const NewStaff &staff);
    //! Writes name, email, phone and active flag; a new role replaces the old
    //! one with its permissions.
    void update(const StaffRecord &staff, bool roleChanged);
    void remove(qint64 id);

private:
    Database &m_db;
    const PasswordHasher &m_hasher;
};

} // namespace brivanta::server

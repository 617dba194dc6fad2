#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivanta::server {

class Database;
class PasswordHasher;

struct UserRecord {
    qint64 id = 0;
    QString name;
    QString email;
    std::optional<qint64> tenantId;
    std::optional<qint64> branchId;
    QStringList roles;
    QStringList permissions;
    bool active = true;
    QString passwordHash;

    //! The wire form: id, name, email, branch_id, tenant_id, roles, permissions.
    QJsonObject toJson() const;
};

struct NewUser {
    QString name;
    QString email;
    QString password;
    std::optional<qint64> tenantId;
    std::optional<qint64> branchId;
    QStringList roles;
    QStringList permissions;
    bool active = true;
};

//! Users with their roles and permission keys.
class UserRepository
{
public:
    UserRepository(Database &db, const PasswordHasher &hasher) : m_db(db), m_hasher(hasher) {}

    //! Creates the user with a freshly hashed password; answers its id.
    //! Throws DatabaseError when the e-mail address is taken.
    qint64 create(const NewUser &user);
    std::optional<UserRecord> findById(qint64 id) const;
    //! E-mail addresses compare without regard to case.
    std::optional<UserRecord> findByEmail(const QString &email) const;
    void setActive(qint64 id, bool active);
    void setPassword(qint64 id, const QString &password);

private:
    std::optional<UserRecord> load(const QString &where, const QVariant &value) const;

    Database &m_db;
    const PasswordHasher &m_hasher;
};

} // namespace brivanta::server

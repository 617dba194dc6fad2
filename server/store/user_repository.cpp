/*
 * Stores users in one table and their roles and permissions in two more, and reads them back as
 * whole records. Creating a user writes all three tables in one transaction. Both finders go
 * through load() and differ only in the condition they pass, and a password goes through the
 * hasher before it is written.
 */
#include "server/store/user_repository.h"

#include <QDateTime>
#include <QJsonArray>

#include "server/store/database.h"
#include "server/store/password_hasher.h"
#include "server/util/json_values.h"

namespace brivanta::server {

QJsonObject UserRecord::toJson() const
{
    // passwordHash and active are left out, so the hash does not reach a reply built from this.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("branch_id"), nullable(branchId)},
        {QStringLiteral("tenant_id"), nullable(tenantId)},
        {QStringLiteral("roles"), QJsonArray::fromStringList(roles)},
        {QStringLiteral("permissions"), QJsonArray::fromStringList(permissions)},
    };
}

qint64 UserRepository::create(const NewUser &user)
{
    // Lives outside the lambda, which fills it by reference: the role and permission rows need the
    // new user's id, and so does the caller.
    qint64 id = 0;
    m_db.transaction([&] {
        id = m_db.insert(QStringLiteral("INSERT INTO users (tenant_id, branch_id, name, email, password_hash, is_active, created_at)"
                                        " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         {orNull(user.tenantId), orNull(user.branchId), user.name, user.email.trimmed(),
                          m_hasher.hash(user.password), user.active ? 1 : 0, isoUtc(QDateTime::currentDateTimeUtc())});
        // OR IGNORE skips a row that would violate a uniqueness constraint instead of failing the
        // whole transaction.
        for (const QString &role : user.roles)
            m_db.exec(QStringLiteral("INSERT OR IGNORE INTO user_roles (user_id, role) VALUES (?, ?)"), {id, role});
        for (const QString &permission : user.permissions)
            m_db.exec(QStringLiteral("INSERT OR IGNORE INTO user_permissions (user_id, permission) VALUES (?, ?)"),
                      {id, permission});
    });
    return id;
}

std::optional<UserRecord> UserRepository::findById(qint64 id) const
{
    return load(QStringLiteral("id = ?"), id);
}

std::optional<UserRecord> UserRepository::findByEmail(const QString &email) const
{
    // Trimmed as in create(), so spaces around a typed address do not prevent a match. SQLite's
    // NOCASE folds ASCII letters only.
    return load(QStringLiteral("email = ? COLLATE NOCASE"), email.trimmed());
}

void UserRepository::setActive(qint64 id, bool active)
{
    m_db.exec(QStringLiteral("UPDATE users SET is_active = ? WHERE id = ?"), {active ? 1 : 0, id});
}

void UserRepository::setPassword(qint64 id, const QString &password)
{
    m_db.exec(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {m_hasher.hash(password), id});
}

std::optional<UserRecord> UserRepository::load(const QString &where, const QVariant &value) const
{
    // The condition becomes part of the SQL text, so callers pass fixed text with one placeholder,
    // to which value is bound. Inactive users are returned too, with active false.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, tenant_id, branch_id, name, email, password_hash, is_active"
                                               " FROM users WHERE ") + where,
                                {value});
    if (!query.next())
        return std::nullopt;
    UserRecord user;
    user.id = query.value(0).toLongLong();
    user.tenantId = optionalId(query.value(1));
    user.branchId = optionalId(query.value(2));
    user.name = query.value(3).toString();
    user.email = query.value(4).toString();
    user.passwordHash = query.value(5).toString();
    user.active = query.value(6).toInt() != 0;

    // Uses the id just read, since value may be an e-mail address.
    QSqlQuery roles = m_db.exec(QStringLiteral("SELECT role FROM user_roles WHERE user_id = ? ORDER BY rowid"), {user.id});
    while (roles.next())
        user.roles << roles.value(0).toString();
    QSqlQuery permissions = m_db.exec(
        QStringLiteral("SELECT permission FROM user_permissions WHERE user_id = ? ORDER BY rowid"), {user.id});
    while (permissions.next())
        user.permissions << permissions.value(0).toString();
    return user;
}

} // namespace brivanta::server

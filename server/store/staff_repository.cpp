/*
 * Keeps staff accounts across four tables: users, staff_phones, user_roles and user_permissions.
 * The role functions define which permission keys a role grants, and the repository copies those
 * keys into rows when an account is created or its role changes. Both writes run in a transaction,
 * so an account is not left with only part of its rows. Reads gather a branch's users first and
 * then fetch the roles of each.
 */
#include "server/store/staff_repository.h"

#include <QDateTime>
#include <QSqlQuery>

#include "server/store/database.h"
#include "server/store/password_hasher.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// The left join keeps users without a phone row. There is no trailing space, so a clause added to
// it must begin with one.
const QString StaffColumns = QStringLiteral(
    "SELECT u.id, u.tenant_id, u.branch_id, u.name, u.email, p.phone, u.is_active, u.created_at"
    " FROM users u LEFT JOIN staff_phones p ON p.user_id = u.id");

} // namespace

QJsonObject StaffRecord::toJson() const
{
    QJsonArray roleObjects;
    for (const QString &role : roles)
        roleObjects.append(QJsonObject{{QStringLiteral("id"), StaffRoles::idOf(role)}, {QStringLiteral("name"), role}});
    QJsonObject row{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("phone"), nullable(phone)},
        {QStringLiteral("roles"), roleObjects},
        {QStringLiteral("branch_id"), nullable(branchId)},
        {QStringLiteral("is_active"), active},
        {QStringLiteral("created_at"), createdAt},
    };
    // Repeats the first role as a plain text beside the list. The check for an empty list matters
    // because first() must not be called on one.
    row.insert(QStringLiteral("role"), roles.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(roles.first()));
    return row;
}

namespace StaffRoles {

QStringList names()
{
    return {QStringLiteral("super_admin"), QStringLiteral("admin"), QStringLiteral("manager"), QStringLiteral("waiter"),
            QStringLiteral("kds_staff")};
}

QStringList permissionsOf(const QString &role)
{
    // The lists build on each other: a waiter gets these 3 keys, a manager these plus 13 more, and
    // both admin roles a further 5, which makes 21. Accounts hold copies of the keys, so an edit
    // here does not by itself alter permission rows already written.
    const QStringList pos{QStringLiteral("manage_pos"), QStringLiteral("view_order_history"), QStringLiteral("view_tables")};
    if (role == QLatin1String("waiter"))
        return pos;
    if (role == QLatin1String("kds_staff"))
        return {QStringLiteral("view_kds")};
    QStringList manager = pos;
    manager << QStringLiteral("view_dashboard") << QStringLiteral("view_kds") << QStringLiteral("manage_categories")
            << QStringLiteral("manage_menu_items") << QStringLiteral("view_reports") << QStringLiteral("manage_inventory")
            << QStringLiteral("manage_recipes") << QStringLiteral("manage_wastage") << QStringLiteral("manage_customers")
            << QStringLiteral("manage_reservations") << QStringLiteral("manage_offers") << QStringLiteral("manage_payments")
            << QStringLiteral("manage_loyalty");
    if (role == QLatin1String("manager"))
        return manager;
    if (role == QLatin1String("admin") || role == QLatin1String("super_admin")) {
        manager << QStringLiteral("manage_settings") << QStringLiteral("manage_staff") << QStringLiteral("manage_taxes")
                << QStringLiteral("manage_qr_codes") << QStringLiteral("manage_branches");
        return manager;
    }
    return {};
}

int idOf(const QString &role)
{
    // An unknown role gives -1 from indexOf() and so 0; "waiter" at index 3 gives 4. The number
    // follows the position in names(), so reordering that list renumbers the roles.
    return int(names().indexOf(role)) + 1;
}

QJsonArray toJson()
{
    QJsonArray rows;
    for (const QString &role : names()) {
        rows.append(QJsonObject{{QStringLiteral("id"), idOf(role)},
                                {QStringLiteral("name"), role},
                                {QStringLiteral("permissions"), QJsonArray::fromStringList(permissionsOf(role))}});
    }
    return rows;
}

} // namespace StaffRoles

StaffRepository::StaffRepository(Database &db, const PasswordHasher &hasher)
    : m_db(db)
    , m_hasher(hasher)
{
}

void StaffRepository::ensureSchema(Database &db)
{
    if (!db.isOpen())
        return;
    // The primary key on user_id allows one phone per user, and IF NOT EXISTS lets this run again
    // on a database that has the table.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS staff_phones ("
                           " user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
                           " phone TEXT NOT NULL)"));
}

QList<StaffRecord> StaffRepository::listForBranch(qint64 tenantId, qint64 branchId) const
{
    QSqlQuery query = m_db.exec(StaffColumns + QStringLiteral(" WHERE u.tenant_id = ? AND u.branch_id = ? ORDER BY u.id"),
                                {tenantId, branchId});
    QList<StaffRecord> rows;
    while (query.next()) {
        StaffRecord staff;
        staff.id = query.value(0).toLongLong();
        staff.tenantId = query.value(1).toLongLong();
        staff.branchId = optionalId(query.value(2));
        staff.name = query.value(3).toString();
        staff.email = query.value(4).toString();
        // Leaves the phone unset when the join found no row, so that toJson() can tell a missing
        // phone from an empty text.
        if (!query.value(5).isNull())
            staff.phone = query.value(5).toString();
        staff.active = query.value(6).toInt() != 0;
        staff.createdAt = query.value(7).toString();
        rows << staff;
    }
    // Runs one more query per account. Ordering by rowid keeps the first role steady between
    // reads, which toJson() answers as "role".
    for (StaffRecord &staff : rows) {
        QSqlQuery roles = m_db.exec(QStringLiteral("SELECT role FROM user_roles WHERE user_id = ? ORDER BY rowid"), {staff.id});
        while (roles.next())
            staff.roles << roles.value(0).toString();
    }
    return rows;
}

std::optional<StaffRecord> StaffRepository::find(qint64 id, qint64 tenantId, qint64 branchId) const
{
    // Searches the whole branch list, so it costs as much as listing the branch, but the tenant
    // and branch checks and the loaded roles are the same.
    for (const StaffRecord &staff : listForBranch(tenantId, branchId)) {
        if (staff.id == id)
            return staff;
    }
    return std::nullopt;
}

bool StaffRepository::emailTaken(const QString &email, qint64 exceptId) const
{
    // Looks across all tenants, not just one. NOCASE folds ASCII letters only, and the trimming
    // matches what create() and update() store. On an edit, exceptId keeps the account from
    // clashing with its own address.
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE email = ? COLLATE NOCASE AND id <> ?"),
                       {email.trimmed(), exceptId})
               .toLongLong()
        > 0;
}

qint64 StaffRepository::create(qint64 tenantId, qint64 branchId, const NewStaff &staff)
{
    qint64 id = 0;
    // The user row comes first because the other rows need its id. If a later insert throws, the
    // new user should not remain without its role or permissions.
    m_db.transaction([&] {
        id = m_db.insert(QStringLiteral("INSERT INTO users (tenant_id, branch_id, name, email, password_hash, is_active, created_at)"
                                        " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         {tenantId, branchId, staff.name, staff.email.trimmed(), m_hasher.hash(staff.password),
                          staff.active ? 1 : 0, isoUtc(QDateTime::currentDateTimeUtc())});
        // The phone column is NOT NULL, so an account without a phone gets no row at all.
        if (staff.phone)
            m_db.exec(QStringLiteral("INSERT INTO staff_phones (user_id, phone) VALUES (?, ?)"), {id, *staff.phone});
        m_db.exec(QStringLiteral("INSERT INTO user_roles (user_id, role) VALUES (?, ?)"), {id, staff.role});
        for (const QString &permission : StaffRoles::permissionsOf(staff.role))
            m_db.exec(QStringLiteral("INSERT OR IGNORE INTO user_permissions (user_id, permission) VALUES (?, ?)"), {id, permission});
    });
    return id;
}

void StaffRepository::update(const StaffRecord &staff, bool roleChanged)
{
    m_db.transaction([&] {
        // The branch, the tenant and the password hash are not written here, so changes to the
        // record's branch or tenant have no effect.
        m_db.exec(QStringLiteral("UPDATE users SET name = ?, email = ?, is_active = ? WHERE id = ?"),
                  {staff.name, staff.email.trimmed(), staff.active ? 1 : 0, staff.id});
        // Deleting first covers a new, a changed and a cleared phone alike; with an empty optional
        // the row simply stays away.
        m_db.exec(QStringLiteral("DELETE FROM staff_phones WHERE user_id = ?"), {staff.id});
        if (staff.phone)
            m_db.exec(QStringLiteral("INSERT INTO staff_phones (user_id, phone) VALUES (?, ?)"), {staff.id, *staff.phone});
        // Leaves the lambda only, after the name, email, flag and phone have been written. The
        // role and permission rows then stay as they are.
        if (!roleChanged)
            return;
        m_db.exec(QStringLiteral("DELETE FROM user_roles WHERE user_id = ?"), {staff.id});
        // Clears every permission of the user, including any that did not come from the old role,
        // before the new set is written.
        m_db.exec(QStringLiteral("DELETE FROM user_permissions WHERE user_id = ?"), {staff.id});
        for (const QString &role : staff.roles) {
            m_db.exec(QStringLiteral("INSERT INTO user_roles (user_id, role) VALUES (?, ?)"), {staff.id, role});
            // Roles overlap, for example waiter and manager both grant "view_tables", so OR IGNORE
            // lets a key that is already there pass.
            for (const QString &permission : StaffRoles::permissionsOf(role))
                m_db.exec(QStringLiteral("INSERT OR IGNORE INTO user_permissions (user_id, permission) VALUES (?, ?)"),
                          {staff.id, permission});
        }
    });
}

void StaffRepository::remove(qint64 id)
{
    // The phone row goes by its ON DELETE CASCADE, which SQLite applies only when foreign keys are
    // enabled on the connection.
    m_db.exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {id});
}

} // namespace brivanta::server

/*
 * Reads and writes the rows of qr_codes and waiter_calls through one shared Database. Each read
 * joins a fixed column list to its own WHERE clause and turns the rows into records by column
 * position. A code is looked up first, and its record then supplies the tenant, branch and table
 * number stored with a new call. A call starts as active and is moved on by separate updates,
 * while the figures are worked out in memory from the same list that calls() answers.
 */
#include "server/store/qr_code_repository.h"

#include <QSqlQuery>
#include <QUuid>

#include <cmath>

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// codeFrom() reads these columns by position, so a change of order here needs the same change
// there. The trailing space lets callers append "WHERE" directly. The inner join leaves out a code
// whose table row no longer exists.
const QString CodeColumns = QStringLiteral(
    "SELECT q.id, q.tenant_id, q.branch_id, q.table_id, t.table_number, q.uuid, q.is_active, q.expires_at, q.created_at"
    " FROM qr_codes q JOIN restaurant_tables t ON t.id = q.table_id ");

// Positions 0 to 9 are read by callFrom(). The table number comes from the call's own row, not
// from a join.
const QString CallColumns = QStringLiteral(
    "SELECT id, qr_code_id, table_number, customer_name, notes, status, acknowledged_by, acknowledged_at,"
    " completed_at, created_at FROM waiter_calls ");

QrCodeRecord codeFrom(const QSqlQuery &q)
{
    // The query must already stand on a row, so callers run next() first.
    QrCodeRecord r;
    r.id = q.value(0).toLongLong();
    r.tenantId = q.value(1).toLongLong();
    r.branchId = q.value(2).toLongLong();
    r.tableId = q.value(3).toLongLong();
    r.tableNumber = q.value(4).toString();
    r.uuid = q.value(5).toString();
    r.active = q.value(6).toInt() != 0;
    r.expiresAt = optionalText(q.value(7));
    r.createdAt = q.value(8).toString();
    return r;
}

WaiterCallRecord callFrom(const QSqlQuery &q)
{
    WaiterCallRecord r;
    r.id = q.value(0).toLongLong();
    r.qrCodeId = q.value(1).toLongLong();
    r.tableNumber = q.value(2).toString();
    r.customerName = optionalText(q.value(3));
    r.notes = optionalText(q.value(4));
    r.status = q.value(5).toString();
    r.acknowledgedBy = optionalText(q.value(6));
    r.acknowledgedAt = optionalText(q.value(7));
    r.completedAt = optionalText(q.value(8));
    r.createdAt = q.value(9).toString();
    return r;
}

} // namespace

QList<QrCodeRecord> QrCodeRepository::codes(qint64 tenantId, qint64 branchId) const
{
    QSqlQuery q = m_db.exec(CodeColumns + QStringLiteral("WHERE q.tenant_id = ? AND q.branch_id = ? ORDER BY q.id"),
                            {tenantId, branchId});
    QList<QrCodeRecord> list;
    while (q.next())
        list << codeFrom(q);
    return list;
}

std::optional<QrCodeRecord> QrCodeRepository::code(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery q = m_db.exec(CodeColumns + QStringLiteral("WHERE q.tenant_id = ? AND q.branch_id = ? AND q.id = ?"),
                            {tenantId, branchId, id});
    return q.next() ? std::optional(codeFrom(q)) : std::nullopt;
}

std::optional<QrCodeRecord> QrCodeRepository::codeByUuid(const QString &uuid) const
{
    // Inactive and expired codes are answered too; the record carries both fields for the caller
    // to judge.
    QSqlQuery q = m_db.exec(CodeColumns + QStringLiteral("WHERE q.uuid = ?"), {uuid});
    return q.next() ? std::optional(codeFrom(q)) : std::nullopt;
}

QList<qint64> QrCodeRepository::tablesWithActiveCode(qint64 tenantId, qint64 branchId) const
{
    // DISTINCT lists a table once even if it has several active codes. Only is_active is tested
    // here, not expires_at.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT DISTINCT table_id FROM qr_codes WHERE tenant_id = ? AND branch_id = ? AND is_active = 1"),
                            {tenantId, branchId});
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

qint64 QrCodeRepository::createCode(qint64 tenantId, qint64 branchId, qint64 tableId, const QDateTime &now)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The new row is active from the start, and expires_at is not among the columns written.
    return m_db.insert(QStringLiteral("INSERT INTO qr_codes (tenant_id, branch_id, table_id, uuid, is_active, created_at)"
                                      " VALUES (?, ?, ?, ?, 1, ?)"),
                       {tenantId, branchId, tableId, uuid, isoUtc(now)});
}

void QrCodeRepository::deleteCode(qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM qr_codes WHERE id = ?"), {id});
}

QList<WaiterCallRecord> QrCodeRepository::calls(qint64 tenantId, qint64 branchId, const QDateTime &since) const
{
    // An open call stays in the list however old it is; the moment limits completed calls only.
    // The times are compared as text, which works because isoUtc() writes both sides in the same
    // form. The id settles the order of calls raised at the same instant.
    QSqlQuery q = m_db.exec(CallColumns + QStringLiteral("WHERE tenant_id = ? AND branch_id = ? AND (status != 'completed' OR created_at >= ?)"
                                                         " ORDER BY created_at DESC, id DESC"),
                            {tenantId, branchId, isoUtc(since)});
    QList<WaiterCallRecord> list;
    while (q.next())
        list << callFrom(q);
    return list;
}

std::optional<WaiterCallRecord> QrCodeRepository::call(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery q = m_db.exec(CallColumns + QStringLiteral("WHERE tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id});
    return q.next() ? std::optional(callFrom(q)) : std::nullopt;
}

std::optional<WaiterCallRecord> QrCodeRepository::latestCallOf(qint64 qrCodeId) const
{
    // Uses the same ordering as calls(), so two calls with equal times give the one with the
    // higher id.
    QSqlQuery q = m_db.exec(CallColumns + QStringLiteral("WHERE qr_code_id = ? ORDER BY created_at DESC, id DESC LIMIT 1"), {qrCodeId});
    return q.next() ? std::optional(callFrom(q)) : std::nullopt;
}

qint64 QrCodeRepository::createCall(const QrCodeRecord &code, const std::optional<QString> &customerName,
                                    const std::optional<QString> &notes, const QDateTime &now)
{
    // The table number is copied into the call, so renumbering the table later leaves this call as
    // it was raised. Absent texts go through orNull().
    return m_db.insert(QStringLiteral("INSERT INTO waiter_calls (tenant_id, branch_id, qr_code_id, table_number, customer_name, notes,"
                                      " status, created_at) VALUES (?, ?, ?, ?, ?, ?, 'active', ?)"),
                       {code.tenantId, code.branchId, code.id, code.tableNumber, orNull(customerName), orNull(notes), isoUtc(now)});
}

void QrCodeRepository::acknowledgeCall(qint64 id, const QString &by, const QDateTime &now)
{
    // Matches on the id alone and does not look at the present status, so a repeated run replaces
    // the earlier name and time.
    m_db.exec(QStringLiteral("UPDATE waiter_calls SET status = 'acknowledged', acknowledged_by = ?, acknowledged_at = ? WHERE id = ?"),
              {by, isoUtc(now), id});
}

void QrCodeRepository::completeCall(qint64 id, const QDateTime &now)
{
    // Leaves the acknowledgement columns untouched, so a completed call still counts towards the
    // average response time if it was acknowledged before.
    m_db.exec(QStringLiteral("UPDATE waiter_calls SET status = 'completed', completed_at = ? WHERE id = ?"), {isoUtc(now), id});
}

WaiterCallFigures QrCodeRepository::figures(qint64 tenantId, qint64 branchId, const QDateTime &since) const
{
    WaiterCallFigures f;
    // Because the list comes from calls(), the total also includes open calls raised before the
    // given moment.
    const QList<WaiterCallRecord> list = calls(tenantId, branchId, since);
    double minutes = 0;
    int answered = 0;
    for (const WaiterCallRecord &call : list) {
        ++f.total;
        if (call.status == QLatin1String("active"))
            ++f.pending;
        else if (call.status == QLatin1String("acknowledged"))
            ++f.acknowledged;
        else
            ++f.completed;
        // A call completed without being acknowledged has no time here: it adds to the completed
        // count but not to the average. Times that do not parse are left out in the same way.
        if (call.acknowledgedAt) {
            const QDateTime raised = QDateTime::fromString(call.createdAt, Qt::ISODateWithMs);
            const QDateTime acknowledged = QDateTime::fromString(*call.acknowledgedAt, Qt::ISODateWithMs);
            if (raised.isValid() && acknowledged.isValid()) {
                minutes += raised.msecsTo(acknowledged) / 60000.0;
                ++answered;
            }
        }
    }
    // Rounds to one decimal: waits of 1.5 and 4 minutes average 2.75, times 10 is 27.5, rounded
    // 28, so 2.8. With no answered call the division is skipped and the value stays unset, which
    // differs from an average of 0.
    if (answered > 0)
        f.averageResponseMinutes = std::round(minutes / answered * 10) / 10;
    return f;
}

} // namespace brivanta::server

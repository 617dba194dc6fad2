#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! One table's QR code; the table's number is read with it.
struct QrCodeRecord {
    qint64 id = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    qint64 tableId = 0;
    QString tableNumber;
    QString uuid;
    bool active = true;
    std::optional<QString> expiresAt;
    QString createdAt;
};

//! A call for a waiter raised by a guest through a table's QR code.
struct WaiterCallRecord {
    qint64 id = 0;
    qint64 qrCodeId = 0;
    QString tableNumber;
    std::optional<QString> customerName;
    std::optional<QString> notes;
    QString status; //!< "active", "acknowledged" or "completed"
    std::optional<QString> acknowledgedBy;
    std::optional<QString> acknowledgedAt;
    std::optional<QString> completedAt;
    QString createdAt;
};

//! The figures of a branch's waiter calls since a moment.
struct WaiterCallFigures {
    int total = 0;
    int pending = 0;
    int acknowledged = 0;
    int completed = 0;
    std::optional<double> averageResponseMinutes; //!< raised to acknowledged, over answered calls
};

//! The QR codes and waiter calls of a branch. Callers check the tenant and branch of a
//! row before they change it; every statement binds its values.
class QrCodeRepository
{
public:
    explicit QrCodeRepository(Database &db) : m_db(db) {}

    QList<QrCodeRecord> codes(qint64 tenantId, qint64 branchId) const;
    std::optional<QrCodeRecord> code(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! A code of any branch by its uuid (the guest side knows nothing else).
    std::optional<QrCodeRecord> codeByUuid(const QString &uuid) const;
    //! The table ids of the branch that have an active code.
    QList<qint64> tablesWithActiveCode(qint64 tenantId, qint64 branchId) const;
    //! Adds an active code with a new random uuid; answers its id.
    qint64 createCode(qint64 tenantId, qint64 branchId, qint64 tableId, const QDateTime &now);
    void deleteCode(qint64 id);

    //! The branch's calls still open or raised since `since`, newest first.
    QList<WaiterCallRecord> calls(qint64 tenantId, qint64 branchId, const QDateTime &since) const;
    std::optional<WaiterCallRecord> call(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! The newest call raised through the code, if any.
    std::optional<WaiterCallRecord> latestCallOf(qint64 qrCodeId) const;
    qint64 createCall(const QrCodeRecord &code, const std::optional<QString> &customerName,
                      const std::optional<QString> &notes, const QDateTime &now);
    void acknowledgeCall(qint64 id, const QString &by, const QDateTime &now);
    void completeCall(qint64 id, const QDateTime &now);
    WaiterCallFigures figures(qint64 tenantId, qint64 branchId, const QDateTime &since) const;

private:
    Database &m_db;
};

} // namespace brivanta::server

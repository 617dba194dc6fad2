/*
 * Stores and loads the rows of the branches table. Every read that returns records goes through
 * select(), which maps columns to a BranchRecord by position. create() and update() write the
 * ordinary columns, while the payment key id and its secret are written apart from them, by
 * setPaymentCredentials() and sealClearSecrets(). The secret is never loaded into a record, in
 * clear or sealed form.
 */
#include "server/store/branch_repository.h"

#include <QDateTime>
#include <QTimeZone>

#include "server/store/database.h"
#include "server/store/payment_secret_box.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

} // namespace

// The payment key id and the time zone are in the record but are left out here, so they do not
// reach whoever receives this JSON.
QJsonObject BranchRecord::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("tenant_id"), tenantId},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("address"), nullable(address)},
        {QStringLiteral("phone"), nullable(phone)},
        {QStringLiteral("logo_path"), nullable(logoPath)},
        {QStringLiteral("razorpay_account_id"), nullable(razorpayAccountId)},
        {QStringLiteral("payment_onboarding_status"), nullable(paymentOnboardingStatus)},
        {QStringLiteral("payment_gateway_mode"), paymentGatewayMode},
        {QStringLiteral("is_active"), active},
    };
}

// razorpayKeyId is not written even when the record has one; setPaymentCredentials() is the way to
// store it. created_at comes from the system clock in UTC.
qint64 BranchRepository::create(const BranchRecord &branch)
{
    return m_db.insert(QStringLiteral("INSERT INTO branches (tenant_id, name, slug, address, phone, logo_path,"
                                      " razorpay_account_id, payment_onboarding_status, payment_gateway_mode, is_active, created_at, time_zone)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {branch.tenantId, branch.name, branch.slug, orNull(branch.address), orNull(branch.phone),
                        orNull(branch.logoPath), orNull(branch.razorpayAccountId), orNull(branch.paymentOnboardingStatus),
                        branch.paymentGatewayMode, branch.active ? 1 : 0, isoUtc(QDateTime::currentDateTimeUtc()),
                        orNull(branch.timeZone)});
}

// Overwrites all the listed columns, so start from a record loaded with find() and change that.
// The tenant stays as it is, and so do the key id and the secret. The row is matched by id alone,
// so the caller must already know that the branch belongs to its tenant.
void BranchRepository::update(const BranchRecord &branch)
{
    m_db.exec(QStringLiteral("UPDATE branches SET name = ?, slug = ?, address = ?, phone = ?, logo_path = ?,"
                             " razorpay_account_id = ?, payment_onboarding_status = ?, payment_gateway_mode = ?, is_active = ?,"
                             " time_zone = ? WHERE id = ?"),
              {branch.name, branch.slug, orNull(branch.address), orNull(branch.phone), orNull(branch.logoPath),
               orNull(branch.razorpayAccountId), orNull(branch.paymentOnboardingStatus), branch.paymentGatewayMode,
               branch.active ? 1 : 0, orNull(branch.timeZone), branch.id});
}

// Matches by id alone, like update(); an unknown id deletes nothing.
void BranchRepository::remove(qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM branches WHERE id = ?"), {id});
}

// A branch of another tenant gives the same empty result as an id that does not exist.
std::optional<BranchRecord> BranchRepository::find(qint64 id, qint64 tenantId) const
{
    const auto rows = select(QStringLiteral("id = ? AND tenant_id = ?"), {id, tenantId});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

// Has no tenant condition, so use the other overload when the id comes from a request made for one
// tenant.
std::optional<BranchRecord> BranchRepository::find(qint64 id) const
{
    const auto rows = select(QStringLiteral("id = ?"), {id});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

QList<BranchRecord> BranchRepository::listForTenant(qint64 tenantId) const
{
    return select(QStringLiteral("tenant_id = ?"), {tenantId});
}

// The fallback is returned in three cases: the tenant has no such branch, the branch has no zone,
// or its stored text is not a zone that QTimeZone knows.
QTimeZone BranchRepository::zoneOf(qint64 branchId, qint64 tenantId, const QTimeZone &fallback) const
{
    if (const auto branch = find(branchId, tenantId); branch && branch->timeZone) {
        if (QTimeZone own(branch->timeZone->toLatin1()); own.isValid())
            return own;
    }
    return fallback;
}

// Expects a secret that is already sealed, as it is stored unchanged. The same statement empties
// the clear-text column and makes the branch 'active', so these never get out of step.
void BranchRepository::setPaymentCredentials(qint64 id, const QString &keyId, const QByteArray &sealedSecret)
{
    m_db.exec(QStringLiteral("UPDATE branches SET razorpay_key_id = ?, razorpay_key_secret = NULL, razorpay_key_secret_sealed = ?,"
                             " payment_onboarding_status = 'active' WHERE id = ?"),
              {keyId, sealedSecret, id});
}

// In SQL a comparison with NULL is not true, so branches lacking either value are left alone.
void BranchRepository::dropCopiedKeyIds()
{
    // An onboarding account id never equals a key id: such a value is a copy.
    m_db.exec(QStringLiteral("UPDATE branches SET razorpay_account_id = NULL WHERE razorpay_account_id = razorpay_key_id"));
}

// Moves secrets still held as clear text into the sealed column. The order matters: secure_delete
// must be on before the rows change, and the checkpoint must follow the transaction so that it
// includes the new rows. A later run finds no clear text and returns early.
void BranchRepository::sealClearSecrets(const PaymentSecretBox &box)
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, razorpay_key_secret FROM branches WHERE razorpay_key_secret IS NOT NULL"));
    // The rows are collected first, so the table is not updated while it is still being read.
    QList<std::pair<qint64, QByteArray>> rows;
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString().toUtf8()});
    if (rows.isEmpty())
        return;
    // The pages that held the clear text are overwritten, not just let go.
    m_db.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // Each UPDATE stores the sealed value and clears the plain one together, so no row is left
    // without its secret in between.
    m_db.transaction([&] {
        for (const auto &[id, secret] : rows)
            m_db.exec(QStringLiteral("UPDATE branches SET razorpay_key_secret_sealed = ?, razorpay_key_secret = NULL WHERE id = ?"),
                      {box.seal(secret, id), id});
    });
    // Into the database file now, and out of the write-ahead log.
    m_db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// `where` is inserted into the SQL as text, so it must be a fixed condition with its values passed
// as placeholders. Sorting by id gives lists a steady order.
QList<BranchRecord> BranchRepository::select(const QString &where, const QVariantList &values) const
{
    // The column order fixes the indexes 0 to 12 used below, so a column added in the middle means
    // renumbering those after it.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, tenant_id, name, slug, address, phone, logo_path, razorpay_account_id,"
                                               " razorpay_key_id, payment_onboarding_status, payment_gateway_mode, is_active,"
                                               " time_zone FROM branches WHERE ") + where + QStringLiteral(" ORDER BY id"),
                                values);
    QList<BranchRecord> rows;
    while (query.next()) {
        BranchRecord branch;
        branch.id = query.value(0).toLongLong();
        branch.tenantId = query.value(1).toLongLong();
        branch.name = query.value(2).toString();
        branch.slug = query.value(3).toString();
        branch.address = optionalText(query.value(4));
        branch.phone = optionalText(query.value(5));
        branch.logoPath = optionalText(query.value(6));
        branch.razorpayAccountId = optionalText(query.value(7));
        branch.razorpayKeyId = optionalText(query.value(8));
        branch.paymentOnboardingStatus = optionalText(query.value(9));
        branch.paymentGatewayMode = query.value(10).toString();
        branch.active = query.value(11).toInt() != 0;
        branch.timeZone = optionalText(query.value(12));
        rows << branch;
    }
    return rows;
}

} // namespace brivanta::server

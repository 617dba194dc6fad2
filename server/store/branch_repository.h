#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QTimeZone;

namespace brivanta::server {

class Database;
class PaymentSecretBox;

struct BranchRecord {
    qint64 id = 0;
    qint64 tenantId = 0;
    QString name;
    QString slug;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> logoPath;
    std::optional<QString> razorpayAccountId;
    std::optional<QString> razorpayKeyId;
    std::optional<QString> paymentOnboardingStatus;
    QString paymentGatewayMode = QStringLiteral("direct");
    bool active = true;
    //! IANA name of the restaurant's zone, whose days the order filters use; none: the
    //! server's default zone.
    std::optional<QString> timeZone;

    //! The wire form. Never carries the payment key secret.
    QJsonObject toJson() const;
};

class BranchRepository
{
public:
    explicit BranchRepository(Database &db) : m_db(db) {}

    qint64 create(const BranchRecord &branch);
    void update(const BranchRecord &branch);
    void remove(qint64 id);
    //! The branch when it belongs to the tenant.
    std::optional<BranchRecord> find(qint64 id, qint64 tenantId) const;
    //! The branch of any tenant (super admins without a tenant).
    std::optional<BranchRecord> find(qint64 id) const;
    QList<BranchRecord> listForTenant(qint64 tenantId) const;
    //! The zone whose days are the restaurant's: the branch's own when it names a valid
    //! one, else the fallback (the server's).
    QTimeZone zoneOf(qint64 branchId, qint64 tenantId, const QTimeZone &fallback) const;
    //! Stores the payment gateway keys; the secret arrives sealed (PaymentSecretBox) and is
    //! write-only from the API's point of view. Neither is copied anywhere a branch reply
    //! carries: the account id stays what the onboarding gave.
    void setPaymentCredentials(qint64 id, const QString &keyId, const QByteArray &sealedSecret);
    //! Seals the secrets that older builds kept in clear, and wipes the clear copies.
    void sealClearSecrets(const PaymentSecretBox &box);
    //! Clears the account ids that older builds filled with the branch's key id.
    void dropCopiedKeyIds();

private:
    QList<BranchRecord> select(const QString &where, const QVariantList &values) const;

    Database &m_db;
};

} // namespace brivanta::server

/*
 * Adds staff accounts to every given branch from a fixed table, then goes over the branches again
 * to set their payment onboarding state. The accounts are created through StaffRepository, whose
 * schema must be ensured first. Each password is generated on the spot and not handed back to the
 * caller.
 */
#include "server/seed/staff_seeder.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

#include "server/store/database.h"
#include "server/store/staff_repository.h"

namespace brivanta::server {

namespace {

// Three 32-bit values fill the 12 bytes exactly, so the size and the count must change together.
// In Base64 they become 16 characters without padding.
QString staffSeedPassword()
{
    QByteArray bytes(12, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 3);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A null phone means the person has none.
struct SeededStaff {
    const char *name;
    const char *role;
    const char *phone;
    bool active;
};

} // namespace

void seedStaff(Database &db, const PasswordHasher &hasher, qint64 tenantId, const QList<qint64> &branchIds)
{
    StaffRepository::ensureSchema(db);
    StaffRepository staff(db, hasher);
    // The first row is for the first branch; the second row serves all the others.
    const QList<QList<SeededStaff>> perBranch = {
        {{"Priya Sharma", "waiter", "+91 98450 11001", true},
         {"Arjun Mehta", "waiter", "+91 98450 11002", true},
         {"Kavya Nair", "kds_staff", nullptr, true},
         {"Rohan Das", "waiter", "+91 98450 11004", false}},
        {{"Neha Kapoor", "manager", "+91 98450 22001", true},
         {"Vikram Rao", "waiter", "+91 98450 22002", true},
         {"Ananya Iyer", "waiter", nullptr, true},
         {"Farhan Ali", "kds_staff", "+91 98450 22004", true},
         {"Sneha Pillai", "waiter", "+91 98450 22005", true},
         {"Karan Joshi", "kds_staff", nullptr, false}},
    };
    for (int b = 0; b < branchIds.size(); ++b) {
        // A third branch has b = 2, which is capped to 1 and uses the second row again.
        for (const SeededStaff &seed : perBranch.value(qMin(b, int(perBranch.size()) - 1))) {
            StaffRepository::NewStaff account;
            account.name = QString::fromUtf8(seed.name);
            QString local = account.name.toLower().replace(QLatin1Char(' '), QLatin1Char('.'));
            // Later branches share the same names, so the branch id keeps their emails apart: in
            // branch 7 the local part is neha.kapoor.b7.
            account.email = b == 0 ? local + QStringLiteral("@brivanta.test")
                                   : QStringLiteral("%1.b%2@brivanta.test").arg(local).arg(branchIds.at(b));
            account.password = staffSeedPassword();
            if (seed.phone)
                account.phone = QString::fromUtf8(seed.phone);
            account.role = QString::fromUtf8(seed.role);
            account.active = seed.active;
            staff.create(tenantId, branchIds.at(b), account);
        }
    }

    // Branches at different steps of the payment onboarding, so each status shows.
    const QStringList states = {QStringLiteral("submitted"), QStringLiteral("needs_clarification"), QStringLiteral("rejected")};
    // The states repeat after three branches. Only the second branch gets an account id; the
    // others are set to NULL.
    for (int b = 0; b < branchIds.size(); ++b) {
        db.exec(QStringLiteral("UPDATE branches SET payment_onboarding_status = ?, razorpay_account_id = ? WHERE id = ?"),
                {states.at(b % states.size()), b == 1 ? QVariant(QStringLiteral("acc_RVS%1").arg(branchIds.at(b))) : QVariant(),
                 branchIds.at(b)});
    }
}

} // namespace brivanta::server

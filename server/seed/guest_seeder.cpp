/*
 * Fills one tenant's customer list and its branches' reservation books with direct INSERT
 * statements. seedGuests writes two fixed tables: customers once for the tenant, reservations once
 * per branch, all dated relative to the caller's `now`. It opens no transaction itself, while
 * seedManyCustomers wraps its generated rows in one. Neither looks for rows that already exist, so
 * a second run issues the same inserts again.
 */
#include "server/seed/guest_seeder.h"

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

struct DemoCustomer {
    const char *name;
    const char *phone;
    const char *email; // may be null
    qint64 points;
    // Whole paise, so no rounding occurs: 4236050 is 42,360.50 rupees.
    qint64 spentPaise;
    // Subtracted from `now` to give both created_at and updated_at, so the ages stay the same
    // whenever the seed runs.
    int joinedDaysAgo;
};

const DemoCustomer DemoCustomers[] = {
    {"Aarav Sharma", "9876500001", "aarav.sharma@example.com", 1850, 4236050, 320},
    {"Diya Patel", "9876500002", "diya.patel@example.com", 1240, 2899000, 290},
    {"Kabir Mehta", "9876500003", nullptr, 980, 1875000, 210},
    {"Ananya Iyer", "9876500004", "ananya.iyer@example.com", 760, 1520075, 180},
    {"Rohan Gupta", "9876500005", "rohan.g@example.com", 540, 1104000, 150},
    {"Meera Nair", "9876500006", nullptr, 430, 890050, 120},
    {"Vivaan Reddy", "9876500007", "vivaan.reddy@example.com", 310, 645000, 95},
    {"Ishita Banerjee", "9876500008", "ishita.b@example.com", 220, 480000, 60},
    {"Arjun Singh", "9876500009", nullptr, 120, 250000, 40},
    {"Saanvi Joshi", "9876500010", "saanvi.joshi@example.com", 75, 150050, 21},
    {"Neel Kapoor", "9876500011", "neel.kapoor@example.com", 30, 62000, 7},
    {"Tara Fernandes", "9876500012", nullptr, 0, 0, 1},
};

// Guests are tied to DemoCustomers only by repeating the same name and phone; the insert stores no
// customer id. Two of the guests, Ritika Das and Sameer Khan, have no customer row at all.
struct DemoReservation {
    const char *name;
    const char *phone;
    const char *email;
    int partySize;
    int dayOffset; // 0 today, 1 tomorrow
    // Wall-clock time at the restaurant, stored as this text beside the date and never converted
    // to UTC.
    const char *time;
    const char *status;
    // May be null, like the e-mail; both are then stored as SQL NULL rather than as an empty
    // string.
    const char *notes;
};

const DemoReservation DemoReservations[] = {
    {"Aarav Sharma", "9876500001", "aarav.sharma@example.com", 4, 0, "12:30", "Confirmed", "Window seat, if possible"},
    {"Meera Nair", "9876500006", nullptr, 2, 0, "13:15", "Seated", nullptr},
    {"Kabir Mehta", "9876500003", nullptr, 6, 0, "19:00", "Pending", "Birthday: bring the cake at 20:00"},
    {"Ritika Das", "9811100044", "ritika.das@example.com", 3, 0, "20:30", "Pending", nullptr},
    {"Diya Patel", "9876500002", "diya.patel@example.com", 2, 1, "19:30", "Confirmed", "Anniversary"},
    {"Sameer Khan", "9811100077", nullptr, 8, 1, "20:00", "Pending", "Needs a high chair"},
};

} // namespace

void seedGuests(Database &db, qint64 tenantId, const QList<qint64> &branchIds, const QDateTime &now, const QTimeZone &zone)
{
    for (const DemoCustomer &c : DemoCustomers) {
        const QString joined = isoUtc(now.addDays(-c.joinedDaysAgo));
        db.insert(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at, updated_at)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {tenantId, QString::fromUtf8(c.name), QString::fromUtf8(c.phone),
                   c.email ? QVariant(QString::fromUtf8(c.email)) : QVariant(), c.points, c.spentPaise, joined, joined});
    }
    // The booking day is the restaurant's day, not the UTC one: at 20:00 UTC on 1 March a zone at
    // +05:30 is already on 2 March, and the bookings for "today" must carry that date.
    const QDate today = now.toTimeZone(zone).date();
    const QString created = isoUtc(now);
    for (qint64 branchId : branchIds) {
        // The first branch in the list gets all six bookings, every later one just the two with
        // dayOffset 1. The order of branchIds therefore matters.
        for (const DemoReservation &r : DemoReservations) {
            // The second branch gets a smaller book: tomorrow's bookings only.
            if (branchId != branchIds.first() && r.dayOffset == 0)
                continue;
            db.insert(QStringLiteral("INSERT INTO reservations (tenant_id, branch_id, customer_name, phone, email, party_size, date, time,"
                                     " status, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {tenantId, branchId, QString::fromUtf8(r.name), QString::fromUtf8(r.phone),
                       r.email ? QVariant(QString::fromUtf8(r.email)) : QVariant(), r.partySize,
                       today.addDays(r.dayOffset).toString(QStringLiteral("yyyy-MM-dd")), QString::fromUtf8(r.time),
                       QString::fromUtf8(r.status), r.notes ? QVariant(QString::fromUtf8(r.notes)) : QVariant(), created, created});
        }
    }
}

// Rows depend only on the index and `now`, so equal arguments give equal data. A count of zero or
// less inserts nothing.
void seedManyCustomers(Database &db, qint64 tenantId, int count, const QDateTime &now)
{
    static const char *const FirstNames[] = {"Aditi", "Bhavesh", "Chitra", "Dev", "Esha", "Farhan", "Gauri", "Harsh",
                                             "Indu", "Jai", "Kavya", "Laksh", "Mira", "Nikhil", "Ojas", "Pooja"};
    static const char *const LastNames[] = {"Agarwal", "Bose", "Chopra", "Desai", "Ghosh", "Jain", "Kulkarni", "Malhotra",
                                            "Pillai", "Rao", "Saxena", "Thakur", "Verma", "Yadav"};
    const QString created = isoUtc(now);
    db.transaction([&] {
        for (int i = 0; i < count; ++i) {
            const QString first = QString::fromLatin1(FirstNames[i % std::size(FirstNames)]);
            // The last name advances once per full round of first names, giving 16 * 14 = 224
            // pairs before they repeat. Index 17 gives first name 1 and last name 1, "Bhavesh
            // Bose".
            const QString last = QString::fromLatin1(LastNames[(i / std::size(FirstNames)) % std::size(LastNames)]);
            // The index at the end keeps names distinct after the pairs repeat; the e-mail below
            // uses it the same way.
            const QString name = QStringLiteral("%1 %2 %3").arg(first, last).arg(i);
            // Zero-padded to nine digits after the 7, so index 17 becomes 7000000017. The leading
            // 7 keeps these numbers apart from the fixed customers, whose phones start with 9.
            const QString phone = QStringLiteral("7%1").arg(i, 9, 10, QLatin1Char('0'));
            const QString email = QStringLiteral("%1.%2.%3@guests.example").arg(first.toLower(), last.toLower()).arg(i);
            // The multipliers spread points and spending over the rows without a random source:
            // index 100 gets 3700 % 2500 = 1200 points and 791900 paise.
            db.insert(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at, updated_at)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                      {tenantId, name, phone, email, qint64((i * 37) % 2500), qint64((i * 7919) % 5000000), created, created});
        }
    });
}

} // namespace brivanta::server

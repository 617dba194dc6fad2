#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace brivanta::server {

class BackendServer;

struct SeedOptions {
    QString password;                  //!< the password of every demo account when set
    QHash<QString, QString> passwords; //!< per e-mail address; wins over `password`
    std::optional<int> passwordIterations; //!< empty: the server's own setting
};

struct SeededAccount {
    QString email;
    QString name;
    QString role;
    QString password; //!< as given or generated; only the seed command prints it
    qint64 userId = 0;
};

struct SeedResult {
    qint64 tenantId = 0;
    QList<qint64> branchIds; //!< "Main Branch", then "Riverside"
    QList<SeededAccount> accounts;
};

//! The demo e-mail addresses, one per role.
namespace demo {
inline const QString AdminEmail = QStringLiteral("admin@brivanta.test");
inline const QString ManagerEmail = QStringLiteral("manager@brivanta.test");
inline const QString WaiterEmail = QStringLiteral("waiter@brivanta.test");
inline const QString KitchenEmail = QStringLiteral("kitchen@brivanta.test");
} // namespace demo

//! Creates the demo tenant "Brivanta Demo" with its branches, one user per role, and a
//! menu, tables, pricing zones and taxes in each branch. Passwords never come from the
//! code: they are taken from options or generated at random. Expects an empty database.
//! Throws DatabaseError on a failure (nothing is kept then).
SeedResult seedDemo(BackendServer &server, const SeedOptions &options = {});

//! What seedServiceFloor added in the first branch.
struct FloorSeed {
    QList<qint64> openOrderIds; //!< the open orders, each with two rounds
    QStringList occupiedTables; //!< their table numbers
};

//! Fills the first branch's floor so every state of the table screens shows:
//! four tables without a pricing zone (one of them reserved) beside the eight
//! of the two zones, and open orders of two rounds on tables T2 and T6 placed
//! and edited through the order rules by the demo waiter. Expects seedDemo's
//! data. Throws ApiError or DatabaseError on a failure.
FloorSeed seedServiceFloor(BackendServer &server, const SeedResult &seed);

//! What seedOrderHistory added in the first branch.
struct HistorySeed {
    QList<qint64> orderIds; //!< newest first
    int paid = 0;
    int cancelled = 0;
    int split = 0;
};

struct HistoryOptions {
    //! An order that would still be open (pending, preparing or served, or a split
    //! bill partly paid) and is older than this at `now` is paid and completed
    //! instead, as a service leaves its past days. Empty: every order keeps its state
    //! at any age (lists that page through every state).
    std::optional<std::chrono::minutes> openWithin = std::chrono::minutes(30);
};

//! Fills the first branch's order history with `count` takeaway orders, one
//! every 20 minutes back from `now`, in every state: pending, preparing,
//! served, cancelled, paid by cash with change, paid with a percentage or a
//! fixed discount, by card, and split equally, by items and by custom amounts
//! (some guests paid); open or partly paid ones only within options.openWithin. Every order
//! goes through the order rules as the demo manager. Expects seedDemo's data.
//! Throws ApiError or DatabaseError.
HistorySeed seedOrderHistory(BackendServer &server, const SeedResult &seed, int count, const QDateTime &now,
                             const HistoryOptions &options = {});

//! What seedKitchen added in the first branch, oldest first.
struct KitchenSeed {
    QList<qint64> orderIds;
};

//! Fills the first branch's kitchen as a service leaves it mid-shift: four orders
//! placed within the half hour before `now`, one pending, two preparing and one
//! served, dine-in at T1, T3 and T5 and one takeaway. Their lines include
//! variations with add-ons (a large pizza with extra cheese and olives, a large
//! latte with an extra shot), a required add-on (biryani with raita) and a
//! second round. Placed through the order rules by the demo waiter and moved
//! on by the kitchen. Expects seedDemo's data. Throws ApiError or DatabaseError.
KitchenSeed seedKitchen(BackendServer &server, const SeedResult &seed, const QDateTime &now);

//! Every permission key the application knows (the admin drawer's entries).
QStringList allPermissionKeys();

} // namespace brivanta::server

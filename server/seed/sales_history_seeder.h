#pragma once

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

namespace brivanta::server {

class BackendServer;
struct SeedResult;

//! How much sales history to make.
struct SalesHistoryOptions {
    int days = 90;          //!< today and the days before it
    int ordersPerDay = 40;  //!< an ordinary weekday of the first branch; weekends are busier
    QDateTime now;          //!< the end of the history (the server's clock when invalid)
    quint32 seed = 20260315; //!< the same seed gives the same orders
    //! Whose hours the peaks fall on (the server's zone when invalid).
    QTimeZone zone;
};

//! What seedSalesHistory added.
struct SalesHistorySeed {
    QHash<qint64, int> ordersByBranch; //!< cancelled ones included
    int cancelled = 0;
};

//! Fills every demo branch with `days` of finished orders up to `now`: lunch
//! and dinner peaks, busier weekends, dine-in, takeaway and delivery, paid by
//! cash, card and UPI, taken by several waiters (three history-only staff
//! accounts are added, signed in with random passwords that are never shown),
//! a few cancelled, lines across the menu's categories. The orders come from a
//! generator of their own, so one seed always gives the same history. Expects
//! seedDemo's data. Throws DatabaseError.
SalesHistorySeed seedSalesHistory(BackendServer &server, const SeedResult &seed, const SalesHistoryOptions &options = {});

} // namespace brivanta::server

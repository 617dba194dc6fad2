/*
 * Converts between amounts and whole paise, and divides amounts so that the shares add up to the
 * rounded total.
 */
#include "server/util/money.h"

#include <algorithm>
#include <cmath>

namespace brivanta::server {

qint64 toPaise(double amount)
{
    return std::llround(amount * 100.0);
}

double fromPaise(qint64 paise)
{
    return double(paise) / 100.0;
}

QList<qint64> splitInPaise(double amount, int parts)
{
    QList<qint64> shares;
    if (parts <= 0)
        return shares;
    const qint64 due = std::max<qint64>(0, toPaise(amount));
    const qint64 base = due / parts;
    // 10.00 among 3 is 1000 paise: base 333, extra 1, giving 334, 333, 333.
    const qint64 extra = due % parts;
    for (int i = 0; i < parts; ++i)
        shares.append(base + (i < extra ? 1 : 0));
    return shares;
}

QList<qint64> paiseOfRunningTotals(const QList<double> &exactShares)
{
    QList<qint64> shares;
    double running = 0;
    qint64 before = 0;
    for (const double exact : exactShares) {
        running += exact;
        // Rounding the total keeps errors from piling up: three shares of 10/3 reach 333, 667,
        // 1000, giving 333, 334, 333.
        const qint64 upTo = toPaise(running);
        shares.append(upTo - before);
        before = upTo;
    }
    return shares;
}

} // namespace brivanta::server

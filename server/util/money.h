#pragma once

#include <QList>

namespace brivanta::server {

//! Whole paise of an amount (rounded to the nearest).
qint64 toPaise(double amount);
//! The amount of whole paise, as a money value.
double fromPaise(qint64 paise);

//! An amount shared equally in whole paise: every part gets the same paise, and the
//! first (total mod parts) parts one paisa more. Nothing due (or less) gives zeros.
//! 63.00 among 8: 7.88 four times, then 7.87 four times. The terminal splits the same way.
QList<qint64> splitInPaise(double amount, int parts);

//! Shares whose exact values are given, in whole paise: each takes the paise between
//! the rounded running totals before and after it, so none is off by more than a
//! paisa and together they make the rounded sum.
QList<qint64> paiseOfRunningTotals(const QList<double> &exactShares);

} // namespace brivanta::server

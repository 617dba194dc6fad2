#pragma once

#include "core/printer/receipt_order.h"

namespace brivanta {

struct BillSplitData;
struct OrderData;

// The order as the printed documents read it: the print operations of
// PrinterService take these, e.g.
//   printer->printBill(toReceiptOrder(order), branchName);

//! The printed fields of the order: displayId, table, type, creation time,
//! guest, lines (name, variation, quantity, unit price, line subtotal, add-ons)
//! and the totals.
ReceiptOrder toReceiptOrder(const OrderData &order);

//! The printed fields of one guest's split.
ReceiptSplit toReceiptSplit(const BillSplitData &split);

} // namespace brivanta

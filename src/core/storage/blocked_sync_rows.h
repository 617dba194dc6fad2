#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/offline_order_store.h"

namespace brivanta {

// The texts the list of refused rows is written in.
namespace BlockedSyncWords {
//! A refused row whose refusal left no text.
inline const QString noReason = QStringLiteral("The server refused this change.");
//! An order whose stored form says nothing more of it.
inline const QString someOrder = QStringLiteral("An order taken offline");
//! A write whose path names nothing.
inline const QString someChange = QStringLiteral("A change made offline");
} // namespace BlockedSyncWords

//! One queued row that a sync run refused for good: it is never sent again
//! and stays queued until the user discards it.
struct BlockedSyncRow
{
    OfflineQueueKind queue = OfflineQueueKind::Mutations;
    QString localUuid;
    //! What the row changes, in the user's words ("New ingredient "Saffron"",
    //! "Change of table T4", "Order OFF-900000123 at table T4, ₹250.00").
    QString change;
    //! Why it was refused (the refusal as the run stored it).
    QString reason;
    //! When it was refused: the stored text, and as a local time.
    QString blockedAtText;
    QDateTime blockedAt;

    bool operator==(const BlockedSyncRow &) const = default;
};

//! The refused rows as the user reads them, in the order given. An order is
//! named by its local copy (localOrderJson of its local uuid: the order as
//! the order lists show it), else by what its queued body holds; a write by
//! its method and path, with the name or number its body carries, else the
//! name of the refused create whose row it changes, else the id its path
//! names. Rows whose stored texts do not read are named all the same.
QList<BlockedSyncRow> describeBlockedRows(const QList<OfflineOrderStore::BlockedQueueRow> &rows,
                                          const std::function<std::optional<QString>(const QString &localUuid)> &localOrderJson);

//! What one row of a resource is called, from the path segment that names
//! the resource: in plain words and in the singular ("categories" gives
//! "category", "menu-items" "menu item", "qr-codes" "QR code").
QString queuedRowNoun(const QString &pathSegment);

//! The signed-in user's refused rows that the pending count counts: orders of
//! the current branch (else of the user's own branch; of every branch when
//! neither is known), then writes of every branch, each in queue order.
//! Empty when nobody is signed in. Reloads with the pending count.
extern const FutureProvider<QList<BlockedSyncRow>> offlineBlockedSyncRowsProvider;

} // namespace brivanta

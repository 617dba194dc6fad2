#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

#include "core/providers/provider_container.h"

namespace brivanta {

//! One optional field of a copyWith: left out (the default) keeps the current
//! value, std::nullopt clears it, a value replaces it.
template<class T>
class FieldChange
{
public:
    FieldChange() = default;
    FieldChange(std::nullopt_t)
        : m_given(true)
    {
    }
    FieldChange(T value)
        : m_given(true)
        , m_value(std::move(value))
    {
    }
    FieldChange(std::optional<T> value)
        : m_given(true)
        , m_value(std::move(value))
    {
    }

    bool isGiven() const { return m_given; }
    std::optional<T> applyTo(const std::optional<T> &current) const { return m_given ? m_value : current; }

private:
    bool m_given = false;
    std::optional<T> m_value;
};

//! What the connectivity health indicator shows of the sync engine's work.
struct OfflineSyncActivity
{
    bool isSyncing = false;
    //! Local time of the last run that synced at least one queued row.
    std::optional<QDateTime> lastSuccessfulSyncAt;
    //! The last run's failure text; none when the current or last run had none.
    std::optional<QString> lastError;

    struct Changes
    {
        FieldChange<QDateTime> lastSuccessfulSyncAt;
        FieldChange<QString> lastError;
    };
    //! activity.copyWith(true) keeps both fields;
    //! activity.copyWith(false, {.lastError = std::nullopt}) clears the error.
    OfflineSyncActivity copyWith(bool isSyncing, Changes changes = {}) const;

    bool operator==(const OfflineSyncActivity &) const = default;
};

//! Written only by the sync engine; kept across sign-outs.
extern const StateProvider<OfflineSyncActivity> offlineSyncActivityProvider;

//! Raised whenever synced or realtime order changes should make order lists and
//! details reload; the value itself means nothing.
extern const StateProvider<int> offlineOrderSyncTickProvider;

//! The signed-in user's queued offline orders in the current branch (else the
//! user's own branch; every branch when neither is known), every status; 0 when
//! nobody is signed in.
extern const FutureProvider<int> offlinePendingOrderCountProvider;

//! Queued orders (as counted above) plus queued writes of every branch.
extern const FutureProvider<int> offlinePendingSyncItemCountProvider;

//! The signed-in user's queued rows that a run refused for good and will
//! never send, as offlineBlockedSyncRowsProvider lists them (counted among the
//! pending items above): how many, and why the last of them was refused.
//! Reloads with the pending count.
struct BlockedSyncItems
{
    int count = 0;
    QString lastReason;
    bool operator==(const BlockedSyncItems &) const = default;
};
extern const FutureProvider<BlockedSyncItems> offlineBlockedSyncItemsProvider;

} // namespace brivanta

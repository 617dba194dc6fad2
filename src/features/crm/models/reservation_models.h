#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/utils/json.h"

namespace brivanta {

//! The six reservation statuses, in the order the screens offer them; compared
//! exactly, case included.
namespace ReservationStatuses {
inline const QString pending = QStringLiteral("Pending");
inline const QString confirmed = QStringLiteral("Confirmed");
inline const QString seated = QStringLiteral("Seated");
inline const QString completed = QStringLiteral("Completed");
inline const QString cancelled = QStringLiteral("Cancelled");
inline const QString noShow = QStringLiteral("No-show");
inline const QStringList all{pending, confirmed, seated, completed, cancelled, noShow};
} // namespace ReservationStatuses

//! One table booking as the backend sends it. Every key is read with its type
//! checked: a value of another type fails the decode (JsonError).
struct Reservation
{
    qint64 id = 0;
    QString customerName;
    QString phone;
    std::optional<QString> email;
    qint64 partySize = 1;
    QString date; //!< yyyy-MM-dd
    QString time; //!< HH:mm
    std::optional<qint64> tableId;
    std::optional<QString> tableNumber; //!< any JSON value in its text form
    QString status = ReservationStatuses::pending;
    std::optional<QString> notes;
    std::optional<QString> createdAt;

    static Reservation fromJson(const JsonMap &json);
    bool operator==(const Reservation &) const = default;
};

//! Counts of reservations; each an integer, or none when sent as null or missing.
struct ReservationStats
{
    std::optional<qint64> total;
    std::optional<qint64> pending;
    std::optional<qint64> confirmed;
    std::optional<qint64> seated;
    std::optional<qint64> completed;
    std::optional<qint64> cancelled;

    static ReservationStats fromJson(const JsonMap &json);
    bool operator==(const ReservationStats &) const = default;
};

} // namespace brivanta

#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The records of the QR codes page. Readers are strict: an id must be a JSON
// integer, a text a JSON string, a flag a JSON boolean (absent or null take the
// default); a value of another kind throws JsonError, failing the whole list it
// sits in. Keys read "as text" take any JSON value in its text form (12 gives
// "12"); absent or null gives the empty text or none.

//! One table's QR code, a row of "/qr-codes".
struct QRCode
{
    qint64 id = 0;
    QString uuid;
    QString tableNumber;
    bool isActive = true;
    std::optional<QString> expiresAt;
    std::optional<QString> qrUrl; //!< the guest-menu link
    std::optional<QString> downloadUrl;
    std::optional<QString> createdAt;

    static QRCode fromJson(const JsonMap &json);
    bool operator==(const QRCode &) const = default;
};

//! The reply of the download request of one code.
struct QRCodeDownload
{
    std::optional<QString> uuid;
    QString url; //!< the guest-menu link
    QString tableNumber;
    QString qrDataUrl; //!< the web address of the QR image

    static QRCodeDownload fromJson(const JsonMap &json);
    bool operator==(const QRCodeDownload &) const = default;
};

//! One call for a waiter raised by a guest, a row of "/waiter-calls".
struct WaiterCall
{
    //! The status of a row that names none: no known state, so no action is offered.
    static inline const QString PendingStatus = QStringLiteral("pending");

    qint64 id = 0;
    QString tableNumber;
    std::optional<QString> customerName;
    std::optional<QString> notes;
    QString status = PendingStatus; //!< "active", "acknowledged", "completed"
    std::optional<QString> acknowledgedBy;
    std::optional<QString> acknowledgedAt;
    std::optional<QString> completedAt;
    std::optional<QString> waitTime;
    std::optional<QString> createdAt; //!< ISO-8601

    static WaiterCall fromJson(const JsonMap &json);
    bool operator==(const WaiterCall &) const = default;
};

//! When a call was raised, in local time as "HH:mm" (24-hour clock); "Unknown"
//! when the time is absent or does not read as ISO-8601.
QString waiterCallTimeText(const std::optional<QString> &createdAt);

//! The reply of "/waiter-calls-stats".
struct WaiterCallStats
{
    std::optional<qint64> totalCalls;
    qint64 pendingCalls = 0;
    qint64 acknowledgedCalls = 0;
    std::optional<qint64> completedCalls;
    std::optional<QString> averageResponseTime; //!< minutes, as text

    static WaiterCallStats fromJson(const JsonMap &json);
    bool operator==(const WaiterCallStats &) const = default;
};

} // namespace brivanta

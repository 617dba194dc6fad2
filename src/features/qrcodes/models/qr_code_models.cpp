/*
 * Builds the QR code and waiter call records from JSON maps, and formats the time a call was
 * raised. Each fromJson starts from a default record and fills it key by key. Keys whose value may
 * come as a number or a string go through two local helpers, which differ in how they report
 * absence: one gives none, the other an empty text.
 */
#include "features/qrcodes/models/qr_code_models.h"

#include <QDateTime>
#include <QRegularExpression>

namespace brivanta {

namespace {

// Absence is tested before the conversion, so a null stays none and does not become a text of its
// own.
std::optional<QString> qrOptionalText(const JsonMap &json, QStringView key)
{
    const JsonValue value = json.value(key);
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return Json::textOf(value);
}

QString text(const JsonMap &json, QStringView key)
{
    return qrOptionalText(json, key).value_or(QString());
}

} // namespace

QRCode QRCode::fromJson(const JsonMap &json)
{
    QRCode code;
    // The id is the one key without a fallback; a row lacking any of the others still gives a
    // code.
    code.id = Json::requireInt(json, u"id");
    // An empty uuid marks a code that cannot be downloaded yet: downloadQR refuses it before
    // sending anything.
    code.uuid = Json::optionalString(json, u"uuid").value_or(QString());
    code.tableNumber = text(json, u"table_number");
    code.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    code.expiresAt = Json::optionalString(json, u"expires_at");
    code.qrUrl = Json::optionalString(json, u"qr_url");
    code.downloadUrl = Json::optionalString(json, u"download_url");
    code.createdAt = Json::optionalString(json, u"created_at");
    return code;
}

QRCodeDownload QRCodeDownload::fromJson(const JsonMap &json)
{
    QRCodeDownload download;
    download.uuid = Json::optionalString(json, u"uuid");
    download.url = Json::optionalString(json, u"url").value_or(QString());
    download.tableNumber = text(json, u"table_number");
    download.qrDataUrl = Json::optionalString(json, u"qr_data_url").value_or(QString());
    return download;
}

WaiterCall WaiterCall::fromJson(const JsonMap &json)
{
    WaiterCall call;
    call.id = Json::requireInt(json, u"id");
    call.tableNumber = text(json, u"table_number");
    call.customerName = Json::optionalString(json, u"customer_name");
    call.notes = Json::optionalString(json, u"notes");
    call.status = Json::optionalString(json, u"status").value_or(PendingStatus);
    call.acknowledgedBy = Json::optionalString(json, u"acknowledged_by");
    call.acknowledgedAt = Json::optionalString(json, u"acknowledged_at");
    call.completedAt = Json::optionalString(json, u"completed_at");
    call.waitTime = qrOptionalText(json, u"wait_time");
    call.createdAt = Json::optionalString(json, u"created_at");
    return call;
}

QString waiterCallTimeText(const std::optional<QString> &createdAt)
{
    if (!createdAt)
        return QStringLiteral("Unknown");
    // Backends write fractions of a second to the microsecond (or more);
    // the reader takes at most milliseconds, so the rest is dropped first.
    static const QRegularExpression longFraction(QStringLiteral("(T\\d{2}:\\d{2}:\\d{2}\\.\\d{3})\\d+"));
    QString text = createdAt->trimmed();
    // "T18:30:15.123456Z" becomes "T18:30:15.123Z". The pattern needs at least four digits after
    // the point, so shorter fractions stay as they are, and the zone suffix is kept.
    text.replace(longFraction, QStringLiteral("\\1"));
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return QStringLiteral("Unknown");
    // At UTC+2 a time of 18:30Z shows as "20:30". A text without a zone is read as local time
    // already and keeps its hour.
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

WaiterCallStats WaiterCallStats::fromJson(const JsonMap &json)
{
    WaiterCallStats stats;
    // The total and the completed count stay none when absent, so "not reported" differs from
    // zero; pending and acknowledged fall back to 0.
    stats.totalCalls = Json::optionalInt(json, u"total_calls");
    stats.pendingCalls = Json::optionalInt(json, u"pending_calls").value_or(0);
    stats.acknowledgedCalls = Json::optionalInt(json, u"acknowledged_calls").value_or(0);
    stats.completedCalls = Json::optionalInt(json, u"completed_calls");
    stats.averageResponseTime = qrOptionalText(json, u"average_response_time");
    return stats;
}

} // namespace brivanta

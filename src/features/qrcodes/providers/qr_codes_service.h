#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/storage/stored_list.h"
#include "features/qrcodes/models/qr_code_models.h"

namespace brivanta {

class ApiClient;

//! The stored lists of the QR codes page (per user and branch).
namespace QrCodeLists {
inline const StoredList codes{QStringLiteral("qr_codes"), true};
inline const StoredList calls{QStringLiteral("waiter_calls"), true};
} // namespace QrCodeLists

//! The QR codes of the branch's tables and the waiter calls guests raise
//! through them. Reads go through the resource cache ("qr_codes",
//! "waiter_calls", "waiter_call_stats", per user and branch) and serve the
//! stored copy when the backend cannot be reached. Writes that fail for lack of
//! a network are queued and shown at once in the stored lists (the stored
//! figures are never patched), and complete as if sent. Replies whose
//! "success" is not true fail with the backend's message or the operation's
//! own text. Invalidates no provider.
class QRCodesService
{
public:
    QRCodesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/qr-codes": the rows of data, or of data.data; in the order received.
    QCoro::Task<QList<QRCode>> getQRCodes();
    //! GET "/waiter-calls", read as getQRCodes.
    QCoro::Task<QList<WaiterCall>> getWaiterCalls();
    //! GET "/waiter-calls-stats": the map in data.
    QCoro::Task<WaiterCallStats> getWaiterCallStats();
    //! GET "/qr-codes/<uuid>/download" (the uuid as one percent-encoded path
    //! segment); not cached. Fails with the reply's message or "Failed to
    //! download QR", also without a request for a code that has no uuid yet
    //! (or one that is a dot segment).
    QCoro::Task<QRCodeDownload> downloadQR(QString uuid);

    //! POST "/qr-codes" {table_id}. Offline a row {id: temporary, table_id,
    //! table_number (when given), is_active: true, created_at} is put last.
    QCoro::Task<> generateQR(qint64 tableId, std::optional<QString> tableNumber = std::nullopt);
    //! POST "/qr-codes-bulk" without a body; offline the stored list is left as it is.
    QCoro::Task<> bulkGenerateQR();
    //! DELETE "/qr-codes/<id>"; offline the rows with that id are dropped.
    QCoro::Task<> deleteQR(qint64 id);
    //! PATCH "/waiter-calls/<id>/acknowledge" without a body; done only when
    //! the reply's success is true. Offline the call's status becomes "acknowledged".
    QCoro::Task<> acknowledgeCall(qint64 id);
    //! PATCH "/waiter-calls/<id>/complete", as acknowledgeCall with "completed".
    QCoro::Task<> completeCall(qint64 id);

    //! "/qr-codes/<uuid>/download" with the uuid percent-encoded as one segment
    //! ("/", "?", "#" and "%" included), so no uuid can name another path;
    //! downloadQR sends nothing for the dot segments "." and "..", which no
    //! encoding keeps from naming one.
    static QString downloadPath(const QString &uuid);

private:
    QCoro::Task<> moveCall(qint64 id, QString step, QString status);

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<QRCodesService>> qrCodesServiceProvider;

//! The branch's QR codes; read again when the branch changes.
extern const FutureProvider<QList<QRCode>> qrCodesProvider;
//! The branch's waiter calls; read again when the branch changes.
extern const FutureProvider<QList<WaiterCall>> waiterCallsProvider;
//! The figures of the branch's waiter calls; read again when the branch changes.
extern const FutureProvider<WaiterCallStats> waiterCallStatsProvider;

} // namespace brivanta

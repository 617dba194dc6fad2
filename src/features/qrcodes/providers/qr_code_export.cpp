#include "features/qrcodes/providers/qr_code_export.h"

#include <deque>
#include <exception>

#include "core/network/api_client.h"
#include "core/platform/export_files.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/providers/qr_image_fetch.h"

namespace brivanta {

QString QrCodeExport::fileNameFor(const QRCode &code)
{
    return QStringLiteral("table-") + code.tableNumber + QStringLiteral("-qr.png");
}

QCoro::Task<QString> QrCodeExport::writeFile(ProviderContainer &container, QRCode code)
{
    auto service = container.read(qrCodesServiceProvider);
    QrImageFetch images(container.read(ApiClient::provider));
    auto files = container.read(exportFilesProvider);
    QCoro::Task<QRCodeDownload> downloading = service->downloadQR(code.uuid);
    const QRCodeDownload download = co_await std::move(downloading);
    QCoro::Task<QByteArray> fetching = images.fetch(download.qrDataUrl);
    const QByteArray png = co_await std::move(fetching);
    co_return files->write(FolderPrefix, fileNameFor(code), png);
}

QCoro::Task<QStringList> QrCodeExport::writeFiles(ProviderContainer &container, QList<QRCode> codes)
{
    // A few codes are fetched at once: each is two round trips, and one after
    // the other a large floor waits on the network rather than the backend.
    // Tasks start when made, so the window holds the ones in flight; they are
    // awaited in order, which keeps the paths in the order of the codes.
    std::deque<QCoro::Task<QString>> inFlight;
    QStringList paths;
    std::exception_ptr failure;
    qsizetype next = 0;
    while (next < codes.size() || !inFlight.empty()) {
        while (!failure && next < codes.size() && inFlight.size() < std::size_t(FetchesInFlight))
            inFlight.push_back(writeFile(container, codes.at(next++)));
        QCoro::Task<QString> writing = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            const QString path = co_await std::move(writing);
            if (!failure)
                paths << path;
        } catch (...) {
            // The first failure ends the run once the writes under way are done.
            if (!failure)
                failure = std::current_exception();
        }
        if (failure)
            next = codes.size();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return paths;
}

} // namespace brivanta

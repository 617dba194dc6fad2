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

QCoro::Task<QrCodeExport::Run> QrCodeExport::writeFiles(ProviderContainer &container, QList<QRCode> codes)
{
    // A few codes are fetched at once: each is two round trips, and one after
    // the other a large floor waits on the network rather than the backend.
    // Tasks start when made, so the window holds the ones in flight; they are
    // awaited in order, which keeps the paths in the order of the codes.
    std::deque<std::pair<QRCode, QCoro::Task<QString>>> inFlight;
    Run run;
    qsizetype next = 0;
    while (next < codes.size() || !inFlight.empty()) {
        while (next < codes.size() && inFlight.size() < std::size_t(FetchesInFlight)) {
            const QRCode &code = codes.at(next++);
            inFlight.emplace_back(code, writeFile(container, code));
        }
        auto [code, writing] = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            run.paths << co_await std::move(writing);
        } catch (...) {
            run.failed << code;
            if (!run.firstFailure)
                run.firstFailure = std::current_exception();
        }
    }
    co_return run;
}

} // namespace brivanta

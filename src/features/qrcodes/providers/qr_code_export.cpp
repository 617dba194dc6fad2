#include "features/qrcodes/providers/qr_code_export.h"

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
    Run run;
    for (const QRCode &code : std::as_const(codes)) {
        try {
            QCoro::Task<QString> writing = writeFile(container, code);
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

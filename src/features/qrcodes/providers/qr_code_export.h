#pragma once

#include <exception>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/providers/provider_container.h"
#include "features/qrcodes/models/qr_code_models.h"

namespace brivanta {

//! Writes the PNG images of QR codes to files for sharing: each code's
//! download record is asked for afresh, its image fetched (QrImageFetch) and
//! written to a new temporary folder of its own whose name begins with
//! "brivanta_qr", as "table-<number>-qr.png" with the number made safe for a
//! file name (ExportFiles::safeFileName).
class QrCodeExport
{
public:
    static inline const QString FolderPrefix = QStringLiteral("brivanta_qr");

    //! "table-" + the code's table number + "-qr.png", before it is made safe.
    static QString fileNameFor(const QRCode &code);

    //! Writes one code's image; answers the file's path. Failures of the
    //! download record, the image or the file pass on unchanged.
    //! Static, so a page that goes meanwhile takes nothing with it.
    static QCoro::Task<QString> writeFile(ProviderContainer &container, QRCode code);
    //! What a run over several codes did: the files written, in the order of
    //! the codes, and the codes that failed, with the first failure.
    struct Run
    {
        QStringList paths;
        QList<QRCode> failed;
        std::exception_ptr firstFailure;
    };
    //! How many codes writeFiles fetches at once.
    static constexpr int FetchesInFlight = 4;

    //! Writes the codes' images, FetchesInFlight at a time, answering the
    //! paths in the order of the codes; a code that fails is noted and the
    //! run goes on with the rest. Never throws for a code's failure.
    static QCoro::Task<Run> writeFiles(ProviderContainer &container, QList<QRCode> codes);
};

} // namespace brivanta

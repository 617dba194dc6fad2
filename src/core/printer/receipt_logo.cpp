/*
 * Fetches logo pictures and turns them into opaque black-and-white rasters for the receipt
 * printer. Preparation works on bytes alone and in a fixed order: check limits, decode, lay over
 * white, shrink, threshold and pad. The fetcher looks in its cache folder first and goes to the
 * network only when no usable copy is there. The address rule stands apart in isAllowedLogoUrl(),
 * which fetch() does not call.
 */
#include "core/printer/receipt_logo.h"

#include <cmath>

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/printer/escpos_encoder.h"

namespace brivanta {

// Both widths are multiples of 8, so padding a fitted logo's rows to whole bytes cannot push it
// past the box.
LogoBox logoBox(PrinterWidth width)
{
    return width == PrinterWidth::Mm80 ? LogoBox{568, 280} : LogoBox{376, 200};
}

std::optional<PreparedLogo> prepareReceiptLogo(const QByteArray &bytes, int maxWidth, int maxHeight, const ReceiptLogoLimits &limits)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxFileBytes || maxWidth < 1 || maxHeight < 1)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size decides before any pixel is allocated.
    const QSize announced = reader.size();
    // Multiplied in 64 bits: 60000 x 60000 would overflow an int and could slip under the limit.
    if (announced.isValid() && qint64(announced.width()) * announced.height() > limits.maxPixels)
        return std::nullopt;
    const QImage decoded = reader.read();
    // Checked again on the real image, because a format that announces no size passes the first
    // test.
    if (decoded.isNull() || qint64(decoded.width()) * decoded.height() > limits.maxPixels)
        return std::nullopt;

    // Transparent parts become paper white.
    QImage canvas(decoded.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, decoded);
    }
    // The tighter side decides: 800 x 400 in a 376 x 200 box gives 0.47 and 0.5, so 0.47 is used
    // and the logo becomes 376 x 188. The 1.0 keeps small logos from being enlarged.
    const double scale = std::min({double(maxWidth) / canvas.width(), double(maxHeight) / canvas.height(), 1.0});
    if (scale < 1.0) {
        // A very flat or narrow picture could round to 0 on its short side, hence the minimum of
        // 1.
        const int width = std::max(1, int(std::lround(canvas.width() * scale)));
        const int height = std::max(1, int(std::lround(canvas.height() * scale)));
        canvas = canvas.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const int width = canvas.width();
    const int height = canvas.height();
    // Rounds up to whole groups of eight: 101 becomes 108 / 8 = 13, times 8 = 104.
    const int padded = (width + 7) / 8 * 8;
    PreparedLogo logo;
    logo.width = padded;
    logo.height = height;
    // Starting with every byte at 0xFF makes all pixels opaque white, so the loop writes only the
    // black ones and the padding needs no step of its own.
    logo.rgbaBytes = QByteArray(qsizetype(padded) * height * 4, char(0xFF));
    auto *out = reinterpret_cast<uchar *>(logo.rgbaBytes.data());
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        uchar *row = out + qsizetype(y) * padded * 4;
        for (int x = 0; x < width; ++x) {
            if (!escPosPrintsWhite(qRed(line[x]), qGreen(line[x]), qBlue(line[x]))) {
                row[x * 4] = 0;
                row[x * 4 + 1] = 0;
                row[x * 4 + 2] = 0;
            }
        }
    }
    return logo;
}

QImage imageFromPreparedLogo(const PreparedLogo &logo)
{
    // The image below reads the array without a length, so an array that is too short must be
    // turned away here.
    if (logo.width < 1 || logo.height < 1 || logo.rgbaBytes.size() < qsizetype(logo.width) * logo.height * 4)
        return {};
    QImage view(reinterpret_cast<const uchar *>(logo.rgbaBytes.constData()), logo.width, logo.height, logo.width * 4, QImage::Format_RGBA8888);
    // The view only borrows the logo's bytes; the copy owns its pixels and may outlive them.
    return view.copy();
}

bool isAllowedLogoUrl(const QUrl &url, const QUrl &backendOrigin)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    if (scheme != QStringLiteral("http") || !backendOrigin.isValid())
        return false;
    // Plain http needs the same host and port, with 80 assumed where none is given, and a backend
    // that itself runs on http.
    return url.host().compare(backendOrigin.host(), Qt::CaseInsensitive) == 0 && url.port(80) == backendOrigin.port(80)
           && backendOrigin.scheme().toLower() == QStringLiteral("http");
}

namespace {

//! Keeps each downloaded logo in the cache folder under a name derived from
//! its address, and serves that copy afterwards.
class CachingLogoFetcher : public ReceiptLogoFetcher
{
public:
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64 maxBytes) override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/receipt_logos");
        const QString path =
            folder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
        // A stored copy has no expiry: a picture replaced under the same address is not seen until
        // the cached file is gone.
        if (auto cached = readCapped(path, maxBytes))
            co_return cached;
        if (!m_network)
            m_network = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request(url);
        // Redirects are followed only within the same origin, so an address cannot lead on to a
        // different host.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        QNetworkReply *reply = m_network->get(request);
        // Stops an oversized download early. The total is -1 while the server has not told it, and
        // then the received count alone decides.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if (received > maxBytes || total > maxBytes)
                reply->abort();
        });
        co_await qCoro(reply).waitForFinished(std::chrono::seconds(20));
        std::optional<QByteArray> body;
        // The wait also ends after 20 seconds, so an unfinished reply has to be told apart and
        // aborted.
        if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
            const QByteArray data = reply->readAll();
            if (!data.isEmpty() && data.size() <= maxBytes)
                body = data;
        } else {
            reply->abort();
        }
        reply->deleteLater();
        if (body && QDir().mkpath(folder)) {
            // QSaveFile puts the file in place only on commit, so a broken write leaves no partial
            // logo. A failed write costs only the cached copy; the body is still returned.
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(*body);
                file.commit();
            }
        }
        co_return body;
    }

private:
    static std::optional<QByteArray> readCapped(const QString &path, qint64 maxBytes)
    {
        QFile file(path);
        // A cached file above the limit counts as not cached.
        if (!file.exists() || file.size() > maxBytes || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace

std::shared_ptr<ReceiptLogoFetcher> makeCachingLogoFetcher()
{
    return std::make_shared<CachingLogoFetcher>();
}

} // namespace brivanta

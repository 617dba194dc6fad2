/*
 * Turns an address string into checked PNG bytes. The string must first pass allowedAddress(), and
 * a refused one throws before a request is built. The rest is a raw GET with a size cap, whose
 * reply is judged by its leading bytes, not by its content type.
 */
#include "features/qrcodes/providers/qr_image_fetch.h"

#include <stdexcept>

#include "core/network/api_client.h"

namespace brivanta {

namespace {

const char *const ImageFailed = "Failed to download QR image";
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

std::optional<QUrl> QrImageFetch::allowedAddress(const QString &address) const
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // An address without a scheme, such as "codes/5.png", counts as relative and is refused here,
    // before the scheme and origin are compared.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && m_api->isBackendRequest(url)))
        return url;
    return std::nullopt;
}

QCoro::Task<QByteArray> QrImageFetch::fetch(QString address)
{
    const std::optional<QUrl> url = allowedAddress(address);
    if (!url)
        throw std::runtime_error(ImageFailed);
    HttpRequest request;
    request.method = "GET";
    request.path = url->toString(QUrl::FullyEncoded);
    request.rawReply = true;
    request.maxReplyBytes = MaxImageBytes;
    request.setHeader("Accept", "image/png");
    QCoro::Task<HttpResponse> sending = m_api->httpClient->send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    if (response.raw.isEmpty() || !response.raw.startsWith(PngSignature))
        throw std::runtime_error(ImageFailed);
    co_return response.raw;
}

} // namespace brivanta

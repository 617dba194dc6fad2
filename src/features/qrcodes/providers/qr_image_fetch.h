#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace brivanta {

class ApiClient;

//! Fetches the PNG of a QR code from the address the backend named for it,
//! with the REST client's HTTP client (whose request hook adds the session
//! headers only to the backend's exact origin; redirects to any other origin
//! are refused by the client).
class QrImageFetch
{
public:
    //! Larger replies are refused: a QR image is a few kilobytes.
    static constexpr qint64 MaxImageBytes = 2 * 1024 * 1024;

    explicit QrImageFetch(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

    //! The address when an image may be fetched from it: the backend's own
    //! origin, or any https host; never another scheme (file:, qrc:, data:...),
    //! an address with user credentials, or plain http to another host.
    std::optional<QUrl> allowedAddress(const QString &address) const;

    //! The PNG bytes at `address`. Throws a plain error "Failed to download QR
    //! image" for an address that is not allowed, an empty body or one that is
    //! not a PNG; request failures pass as the HTTP client raised them.
    QCoro::Task<QByteArray> fetch(QString address);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace brivanta

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

template <class Key, class T>
class QCache;

namespace brivanta::server {

//! The PNG image of a QR code that holds `text` (UTF-8, error correction level M):
//! black modules `scale` pixels wide on white, with the standard quiet zone of four
//! modules. Throws std::runtime_error when the text does not fit a QR code.
QByteArray qrCodePng(const QString &text, int scale = 8);

//! QR code images kept once drawn, by the text they hold: an export of every table's
//! code asks for each image again and again, and drawing one costs far more than
//! sending it. A code whose text changes (a new code, another address of the server)
//! is drawn afresh; beyond maxBytes the least recently used images go first.
class QrPngCache
{
public:
    explicit QrPngCache(qsizetype maxBytes = 8 * 1024 * 1024);
    ~QrPngCache();
    QrPngCache(const QrPngCache &) = delete;
    QrPngCache &operator=(const QrPngCache &) = delete;

    //! qrCodePng(text), drawn on first use. Throws as qrCodePng does.
    QByteArray png(const QString &text);
    //! How many images were drawn rather than taken from the cache.
    qint64 drawn() const { return m_drawn; }

private:
    std::unique_ptr<QCache<QString, QByteArray>> m_images;
    qint64 m_drawn = 0;
};

} // namespace brivanta::server

/*
 * Draws text as a QR code and assembles the PNG by hand: libqrencode supplies the module grid, the
 * grid is enlarged into greyscale rows, qCompress packs them, and the chunk helpers add lengths
 * and checksums. The cache sits in front and draws only a text it does not hold.
 */
#include "server/util/qr_png.h"

#include <QCache>
#include <QtEndian>

#include <array>
#include <memory>
#include <stdexcept>

#include <qrencode.h>

namespace brivanta::server {

namespace {

constexpr int QuietZone = 4;

quint32 crc32(QByteArrayView bytes)
{
    // Built once, on the first call, so that the loop below advances a whole byte per lookup
    // instead of bit by bit.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    appendBigEndian(png, quint32(data.size()));
    // The checksum covers type and data but not the length, so these two are joined first.
    QByteArray typed(type, 4);
    typed += data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

} // namespace

QByteArray qrCodePng(const QString &text, int scale)
{
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        throw std::runtime_error("The text does not fit a QR code.");

    const int modules = code->width + 2 * QuietZone;
    // A 21-module code at scale 8 gives (21 + 8) * 8 = 232 pixels a side.
    const int side = modules * scale;
    // 8-bit greyscale, one filter byte (none) before every row.
    QByteArray raw;
    raw.reserve((side + 1) * side);
    for (int y = 0; y < side; ++y) {
        raw.append('\0');
        // At scale 8, pixel rows 0 to 31 map to -4 to -1, the quiet zone, and row 32 is module row
        // 0.
        const int my = y / scale - QuietZone;
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale - QuietZone;
            const bool dark = my >= 0 && my < code->width && mx >= 0 && mx < code->width
                              && (code->data[my * code->width + mx] & 1);
            raw.append(dark ? '\0' : char(0xFF));
        }
    }
    // qCompress writes a zlib stream behind a 4-byte length of its own.
    const QByteArray zlib = qCompress(raw, 9).mid(4);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(side));
    appendBigEndian(header, quint32(side));
    header.append(char(8));  // bit depth
    header.append(char(0));  // greyscale
    header.append(char(0));  // deflate
    header.append(char(0));  // adaptive filtering
    header.append(char(0));  // no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

QrPngCache::QrPngCache(qsizetype maxBytes)
    : m_images(std::make_unique<QCache<QString, QByteArray>>(maxBytes))
{
}

// Defaulted here, where QCache is a complete type: the header only forward declares it, and
// unique_ptr must be able to delete it.
QrPngCache::~QrPngCache() = default;

QByteArray QrPngCache::png(const QString &text)
{
    if (const QByteArray *kept = m_images->object(text))
        return *kept;
    const QByteArray drawnImage = qrCodePng(text);
    ++m_drawn;
    // The cache owns this copy and deletes it at once if its cost exceeds the limit, so the local
    // image is returned instead.
    m_images->insert(text, new QByteArray(drawnImage), drawnImage.size());
    return drawnImage;
}

} // namespace brivanta::server

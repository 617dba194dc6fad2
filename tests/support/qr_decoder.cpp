/*
 * Loads an image as 8-bit grey, hands its pixels to zbar and returns the first symbol's data as
 * UTF-8 text.
 */
#include "support/qr_decoder.h"

#include <QImage>

#include <zbar.h>

namespace brivanta::TestSupport {

using namespace zbar;

QString decodeQrImage(const QString &path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    // zbar wants tightly packed rows.
    QByteArray grey;
    // QImage pads rows to 4 bytes: a 10-pixel row takes 12, of which only the first 10 are copied.
    grey.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y)
        grey.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width());

    zbar_image_scanner_t *scanner = zbar_image_scanner_create();
    // Everything is switched off first, then QR alone on; the reverse order would disable QR too.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t *frame = zbar_image_create();
    zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame, unsigned(image.width()), unsigned(image.height()));
    // No cleanup handler is passed, so `grey` keeps the pixels and must outlive the frame.
    zbar_image_set_data(frame, grey.constData(), ulong(grey.size()), nullptr);
    QString text;
    if (zbar_scan_image(scanner, frame) > 0) {
        const zbar_symbol_t *symbol = zbar_image_first_symbol(frame);
        if (symbol)
            text = QString::fromUtf8(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
    }
    // The symbol belongs to the frame, so its text is copied before this.
    zbar_image_destroy(frame);
    zbar_image_scanner_destroy(scanner);
    return text;
}

} // namespace brivanta::TestSupport

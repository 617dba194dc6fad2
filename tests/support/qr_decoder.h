#pragma once

#include <QString>

namespace brivanta::TestSupport {

//! The text of the first QR code found in the image file (decoded with
//! libzbar); empty when the file is no image or holds no QR code.
QString decodeQrImage(const QString &path);

} // namespace brivanta::TestSupport

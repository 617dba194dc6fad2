#pragma once

#include <QByteArray>
#include <QString>

namespace brivanta::server {

//! The PNG image of a QR code that holds `text` (UTF-8, error correction level M):
//! black modules `scale` pixels wide on white, with the standard quiet zone of four
//! modules. Throws std::runtime_error when the text does not fit a QR code.
QByteArray qrCodePng(const QString &text, int scale = 8);

} // namespace brivanta::server

#pragma once

#include <optional>

#include <QString>
#include <QUrl>

#include "core/utils/json.h"

namespace brivanta {

struct PhotoOptions
{
    //! A wider photo is scaled down to this width, keeping its proportions.
    int maxWidth = 1200;
    //! Photos with more pixels than this are refused before they are decoded.
    qint64 maxSourcePixels = 100'000'000;
    //! JPEG quality of the re-encoded copy (photos without transparency).
    int jpegQuality = 90;
};

// Menu photos on their way to the backend. Every photo a menu item sends, now
// or from the offline queue, is a copy in the application's upload folder
// under a name of our own, so its file name can never break a multipart form
// and a queued write can only ever attach files the application made.
namespace PhotoFiles {

//! Decodes the picked image with its stored orientation applied, scales it to
//! at most maxWidth pixels wide, and writes it (PNG when it has transparency,
//! else JPEG; no metadata) into the upload folder. Answers the copy's path.
//! Throws UserFacingError when the file cannot be read as an image, is too
//! large, or the copy cannot be written.
QString prepareForUpload(const QString &sourcePath, const PhotoOptions &options = {});

//! The path to upload for a photo path (trimmed): the same path when it lies in
//! the upload folder under a safe name, else a fresh copy there. Throws
//! UserFacingError when the file cannot be read or copied.
QString stageForUpload(const QString &path);

//! The file name a form part carries for the path: its last "/" segment with
//! every character that could break a form header (quotes, backslashes,
//! control characters, anything outside printable ASCII) replaced by "_".
QString formFileName(const QString &path);

//! Where the photo of a menu item row comes from, as a screen may show it.
struct ShownPhoto
{
    std::optional<QUrl> remote;        //!< an http(s) address, exactly as stored
    std::optional<QString> localFile;  //!< a file of this application's upload folder
};

//! The photo of an "image_path" value: an address whose trimmed, lower-cased
//! form starts with "http://" or "https://" is fetched from the network; any
//! other text is shown only when it names a file in the application's upload
//! folder (the photo of a row saved on this terminal). Anything else shows no
//! photo: a stored path can never make a screen open other local files or
//! fetch over another scheme.
ShownPhoto shownPhoto(const JsonValue &imagePath);

} // namespace PhotoFiles

} // namespace brivanta

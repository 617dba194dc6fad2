#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! Uploaded files: branch and brand logos, kept in the database. Logos are public by
//! design (receipts, guest menus and plain image requests load them without a token),
//! so what keeps them apart is what is stored and how it is named:
//! - only images whose type the stand-in recognises from their bytes (PNG, JPEG, GIF,
//!   WebP) are accepted; the uploader's content type and file name extension count for
//!   nothing;
//! - the whole image must decode before it is stored (a recognised signature in front
//!   of anything else is refused), and the file name kept is short and path-safe;
//! - each file is served at "/storage/files/<name>/<file name>" where <name> is 128
//!   random bits, so no address can be guessed or counted through;
//! - a file that a newer upload replaced, or whose row went, is removed
//!   (releaseImage), so it stops being served.
class FileStore
{
public:
    struct StoredFile {
        QString fileName;
        QByteArray contentType; //!< as detected from the bytes
        QByteArray data;
    };

    explicit FileStore(Database &db) : m_db(db) {}

    //! Longest file name kept (characters, extension included).
    static constexpr int MaxFileNameLength = 100;

    //! The image type of the bytes ("image/png", ...), or an empty array for anything else.
    static QByteArray detectImageType(const QByteArray &data);
    //! Whether the bytes are one whole image of that type: it decodes to the end (a
    //! PNG also ends with its closing chunk); a WebP, which this build cannot
    //! decode, must be one well-formed RIFF container of image chunks.
    static bool isWholeImage(const QByteArray &data, const QByteArray &type);
    //! The name a file is stored under: its last path component, characters
    //! outside [A-Za-z0-9._-] as "_", at most MaxFileNameLength characters with
    //! its extension kept, never empty or hidden.
    static QString storedFileName(const QString &fileName);

    //! Stores an image; answers its backend-relative address. Throws ApiError 422 (field
    //! `field`) when the bytes are not an image of a recognised type.
    QString saveImage(qint64 tenantId, const QString &field, const QString &fileName, const QByteArray &data);
    //! The file of that public name, when it is still an image of a recognised type.
    std::optional<StoredFile> load(const QString &publicName) const;
    //! Removes the tenant's stored file at that address (as saveImage answered it)
    //! unless a menu item, a branch or the brand settings of the tenant still name
    //! it; anything else (none, a web address, another tenant's file) is left alone.
    void releaseImage(qint64 tenantId, const std::optional<QString> &address);

private:
    Database &m_db;
};

} // namespace brivanta::server

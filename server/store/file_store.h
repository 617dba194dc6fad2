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
//! - each file is served at "/storage/files/<name>/<file name>" where <name> is 128
//!   random bits, so no address can be guessed or counted through.
class FileStore
{
public:
    struct StoredFile {
        QString fileName;
        QByteArray contentType; //!< as detected from the bytes
        QByteArray data;
    };

    explicit FileStore(Database &db) : m_db(db) {}

    //! The image type of the bytes ("image/png", ...), or an empty array for anything else.
    static QByteArray detectImageType(const QByteArray &data);

    //! Stores an image; answers its backend-relative address. Throws ApiError 422 (field
    //! `field`) when the bytes are not an image of a recognised type.
    QString saveImage(qint64 tenantId, const QString &field, const QString &fileName, const QByteArray &data);
    //! The file of that public name, when it is still an image of a recognised type.
    std::optional<StoredFile> load(const QString &publicName) const;

private:
    Database &m_db;
};

} // namespace brivanta::server

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! Uploaded files (branch and brand logos), kept in the database and served at
//! "/storage/files/<id>/<name>" without a token, as image addresses are loaded by
//! plain image requests.
class FileStore
{
public:
    struct StoredFile {
        QString fileName;
        QByteArray contentType;
        QByteArray data;
    };

    explicit FileStore(Database &db) : m_db(db) {}

    //! Stores the file; answers its backend-relative address.
    QString save(qint64 tenantId, const QString &fileName, const QByteArray &contentType, const QByteArray &data);
    std::optional<StoredFile> load(qint64 id) const;

private:
    Database &m_db;
};

} // namespace brivanta::server

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace brivanta::server {

struct ApiRequest;

//! A multipart/form-data body: text fields and file parts by name.
class MultipartForm
{
public:
    struct File {
        QString fileName;
        QByteArray contentType;
        QByteArray data;
    };

    //! The most parts a form may hold: the largest form of ours (a menu item with its
    //! variations) has a few dozen, and each part costs a parse on the server's thread.
    static constexpr int MaxParts = 1000;

    //! The form of the request, or nullopt when it is not multipart/form-data.
    //! Throws ApiError 422 when the body does not follow its boundary or holds more
    //! than MaxParts parts. Takes time in proportion to the body.
    static std::optional<MultipartForm> parse(const ApiRequest &request);

    bool has(const QString &name) const { return m_fields.contains(name) || m_files.contains(name); }
    std::optional<QString> field(const QString &name) const;
    std::optional<File> file(const QString &name) const;
    const QHash<QString, QString> &fields() const { return m_fields; }
    const QHash<QString, File> &files() const { return m_files; }

private:
    QHash<QString, QString> m_fields;
    QHash<QString, File> m_files;
};

} // namespace brivanta::server

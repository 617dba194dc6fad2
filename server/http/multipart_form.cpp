#include "server/http/multipart_form.h"

#include <QRegularExpression>

#include "server/http/api_error.h"
#include "server/http/api_request.h"

namespace brivanta::server {

namespace {

QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    // name="value" or name=value, in a header such as Content-Disposition.
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|([^;]*))").arg(QString::fromLatin1(name)),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromUtf8(header));
    if (!match.hasMatch())
        return {};
    const bool quoted = match.captured(1).startsWith(QLatin1Char('"'));
    return (quoted ? match.captured(2) : match.captured(3).trimmed()).toUtf8();
}

} // namespace

std::optional<QString> MultipartForm::field(const QString &name) const
{
    const auto it = m_fields.constFind(name);
    return it == m_fields.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<MultipartForm::File> MultipartForm::file(const QString &name) const
{
    const auto it = m_files.constFind(name);
    return it == m_files.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<MultipartForm> MultipartForm::parse(const ApiRequest &request)
{
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const QByteArray boundary = headerParameter(contentType, "boundary");
    const ApiError malformed(ApiError::Kind::Validation, QStringLiteral("The form data cannot be read."));
    if (boundary.isEmpty())
        throw malformed;

    MultipartForm form;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = request.body;
    qsizetype position = body.indexOf(delimiter);
    if (position < 0)
        throw malformed;
    while (true) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break; // closing delimiter
        if (body.mid(position, 2) == "\r\n")
            position += 2;
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            throw malformed;
        const QByteArray part = body.mid(position, next - position);
        position = next + 2;

        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            throw malformed;
        QByteArray disposition;
        QByteArray partType;
        for (const QByteArray &line : part.left(headerEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            if (key == "content-disposition")
                disposition = trimmed.mid(colon + 1).trimmed();
            else if (key == "content-type")
                partType = trimmed.mid(colon + 1).trimmed();
        }
        const QString name = QString::fromUtf8(headerParameter(disposition, "name"));
        if (name.isEmpty())
            continue;
        const QByteArray data = part.mid(headerEnd + 4);
        if (disposition.contains("filename="))
            form.m_files.insert(name, File{QString::fromUtf8(headerParameter(disposition, "filename")), partType, data});
        else
            form.m_fields.insert(name, QString::fromUtf8(data));
    }
    return form;
}

} // namespace brivanta::server

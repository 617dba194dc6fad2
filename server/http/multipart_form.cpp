/*
 * Splits a multipart/form-data body into text fields and file parts held by name. parse() takes
 * the boundary from the Content-Type header, walks the body from delimiter to delimiter, reads
 * each part's headers and files its data under the part's name. Headers and parts are handled as
 * views into bytes that outlive them, so a part's data is copied only when it is stored. field()
 * and file() then look up a single name.
 */
#include "server/http/multipart_form.h"

#include <QByteArrayMatcher>

#include "server/http/api_error.h"
#include "server/http/api_request.h"

namespace brivanta::server {

namespace {

bool isFormSpace(char c)
{
    return c == ' ' || c == '\t';
}

//! The value of the parameter `name` (any case) in a header value such as
//! `form-data; name="a"; filename="b.png"`: quoted (up to the next quote, which may
//! enclose ';') or bare (up to ';', trimmed); the first occurrence wins. One pass
//! over the header.
std::optional<QByteArrayView> formHeaderParameter(QByteArrayView header, QByteArrayView name)
{
    qsizetype at = 0;
    const qsizetype size = header.size();
    while (at < size) {
        while (at < size && isFormSpace(header[at]))
            ++at;
        const qsizetype keyStart = at;
        while (at < size && header[at] != '=' && header[at] != ';')
            ++at;
        if (at < size && header[at] == '=') {
            const QByteArrayView key = header.sliced(keyStart, at - keyStart);
            ++at;
            // A quote that is never closed gives -1 as well, so the value is then read as a bare
            // one with its opening quote kept: `name="a` yields `"a`.
            const qsizetype close = at < size && header[at] == '"' ? header.indexOf('"', at + 1) : -1;
            QByteArrayView value;
            if (close >= 0) {
                value = header.sliced(at + 1, close - at - 1);
                at = close + 1;
            } else {
                const qsizetype end = header.indexOf(';', at);
                value = header.sliced(at, (end < 0 ? size : end) - at).trimmed();
                at = end < 0 ? size : end;
            }
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        // Whatever follows a quoted value is skipped up to the next ';'. A segment without '=' is
        // passed over here too, such as the leading "multipart/form-data" of a Content-Type.
        const qsizetype next = header.indexOf(';', at);
        if (next < 0)
            break;
        at = next + 1;
    }
    return std::nullopt;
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
    const QByteArray boundary = formHeaderParameter(contentType, "boundary").value_or(QByteArrayView()).toByteArray();
    const ApiError malformed(ApiError::Kind::Validation, QStringLiteral("The form data cannot be read."));
    if (boundary.isEmpty())
        throw malformed;

    // One pass over the body: each part is found by searching forward from the end of
    // the one before, and only its headers are read twice.
    MultipartForm form;
    const QByteArray delimiter = "--" + boundary;
    const QByteArrayMatcher nextPart("\r\n" + delimiter);
    const QByteArrayView body(request.body);
    // The first delimiter is searched without a line break before it, since a body may open with
    // it; bytes ahead of it are ignored.
    qsizetype position = body.indexOf(delimiter);
    if (position < 0)
        throw malformed;
    int parts = 0;
    while (true) {
        position += delimiter.size();
        if (body.sliced(position).startsWith("--"))
            break; // closing delimiter
        if (body.sliced(position).startsWith("\r\n"))
            position += 2;
        // A part ends only where another delimiter follows, so a body cut short before its closing
        // delimiter is refused instead of yielding the parts read so far.
        const qsizetype next = nextPart.indexIn(body.constData(), body.size(), position);
        if (next < 0)
            throw malformed;
        // The 1000th part is still taken and the 1001st throws; parts skipped below for want of a
        // name count as well.
        if (++parts > MaxParts)
            throw ApiError(ApiError::Kind::Validation, QStringLiteral("The form has too many parts."));
        const QByteArrayView part = body.sliced(position, next - position);
        // Steps over the line break only, which leaves `position` on the dashes of the next
        // delimiter, where the top of the loop expects it.
        position = next + 2;

        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            throw malformed;
        QByteArrayView disposition;
        QByteArrayView partType;
        const QByteArrayView headers = part.first(headerEnd);
        for (qsizetype lineStart = 0; lineStart < headers.size();) {
            qsizetype lineEnd = headers.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = headers.size();
            // Lines are cut at '\n', and trimming removes the '\r' left at the end. If a header is
            // repeated, its last value stays.
            const QByteArrayView line = headers.sliced(lineStart, lineEnd - lineStart).trimmed();
            lineStart = lineEnd + 1;
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArrayView key = line.first(colon).trimmed();
            if (key.compare("content-disposition", Qt::CaseInsensitive) == 0)
                disposition = line.sliced(colon + 1).trimmed();
            else if (key.compare("content-type", Qt::CaseInsensitive) == 0)
                partType = line.sliced(colon + 1).trimmed();
        }
        const QString name = QString::fromUtf8(formHeaderParameter(disposition, "name").value_or(QByteArrayView()));
        if (name.isEmpty())
            continue;
        const QByteArrayView data = part.sliced(headerEnd + 4);
        // The mere presence of `filename` makes the part a file, even when it is empty
        // (`filename=""`). insert() replaces, so the last part of a given name and kind wins.
        if (const auto fileName = formHeaderParameter(disposition, "filename"))
            form.m_files.insert(name, File{QString::fromUtf8(*fileName), partType.toByteArray(), data.toByteArray()});
        else
            form.m_fields.insert(name, QString::fromUtf8(data));
    }
    return form;
}

} // namespace brivanta::server

#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "server/http/multipart_form.h"

namespace brivanta::server {

struct ApiRequest;

//! The fields of a write sent as a JSON object or as a multipart form, read the same
//! way: in a form every value is text, booleans come as "1"/"0" or "true"/"false" and
//! null as an empty text. A value of the wrong kind is a 422 naming its field.
class RequestFields
{
public:
    //! Throws ApiError 422 when the body is neither a form nor a JSON object.
    explicit RequestFields(const ApiRequest &request);

    bool has(const QString &name) const;
    //! Null, an absent field and (in a form) an empty text.
    bool isBlank(const QString &name) const;
    //! The text trimmed; nullopt when blank. A JSON number is refused.
    std::optional<QString> text(const QString &name) const;
    //! nullopt when blank; 422 for anything but a boolean, 0/1 or the words.
    std::optional<bool> flag(const QString &name) const;
    //! nullopt when blank; 422 for anything that is not a finite number.
    std::optional<double> number(const QString &name) const;
    //! nullopt when blank; 422 for anything that is not a whole number.
    std::optional<qint64> integer(const QString &name) const;
    //! A file part of a form.
    std::optional<MultipartForm::File> file(const QString &name) const;
    //! Every field name sent.
    QStringList names() const;

private:
    [[noreturn]] static void invalid(const QString &name, const QString &what);

    std::optional<MultipartForm> m_form;
    QJsonObject m_json;
};

} // namespace brivanta::server

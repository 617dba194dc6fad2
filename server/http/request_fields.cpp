/*
 * Reads typed values out of a body that is either a multipart form or a JSON object, and turns
 * unfit values into errors naming the field. The constructor settles which of the two holds the
 * data, and the readers branch on whether m_form is set. text(), flag() and number() ask isBlank()
 * first, which is what lets them dereference a form's field without testing for it. integer()
 * builds on number(), while the length and range checks are static and need no instance.
 */
#include "server/http/request_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

#include "server/http/api_error.h"
#include "server/http/api_request.h"

namespace brivanta::server {

RequestFields::RequestFields(const ApiRequest &request)
    : m_form(MultipartForm::parse(request))
{
    if (!m_form)
        m_json = request.jsonBody();
}

void RequestFields::invalid(const QString &name, const QString &what)
{
    // Both values go in through one arg() call, so a "%2" inside a field name is not taken for a
    // placeholder.
    throw ApiError::invalidField(name, QStringLiteral("The %1 field must be %2.").arg(name, what));
}

bool RequestFields::has(const QString &name) const
{
    return m_form ? m_form->has(name) : m_json.contains(name);
}

bool RequestFields::isBlank(const QString &name) const
{
    if (m_form) {
        // Only text fields are looked up, so a file part counts as blank here although has()
        // reports it.
        const auto value = m_form->field(name);
        return !value || value->trimmed().isEmpty();
    }
    const QJsonValue value = m_json.value(name);
    // An empty JSON text is not blank by this test: text() trims it down to nullopt, while flag()
    // and number() refuse it as the wrong kind.
    return value.isUndefined() || value.isNull();
}

std::optional<QString> RequestFields::text(const QString &name, qsizetype longest) const
{
    if (isBlank(name))
        return std::nullopt;
    std::optional<QString> value;
    if (m_form) {
        value = m_form->field(name)->trimmed();
    } else {
        const QJsonValue json = m_json.value(name);
        if (!json.isString())
            invalid(name, QStringLiteral("text"));
        if (const QString trimmed = json.toString().trimmed(); !trimmed.isEmpty())
            value = trimmed;
    }
    checkLength(name, value, longest);
    return value;
}

namespace {

void checkJsonTexts(const QString &path, const QJsonValue &value)
{
    if (value.isString()) {
        // Trimmed as text() does it, so surrounding spaces do not count towards the cap.
        RequestFields::checkLength(path, value.toString().trimmed(), RequestFields::LongestText);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            checkJsonTexts(path + QLatin1Char('.') + QString::number(i), array.at(i));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            checkJsonTexts(path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key(), it.value());
    }
}

} // namespace

void RequestFields::checkEveryText(const ApiRequest &request)
{
    if (const std::optional<MultipartForm> form = MultipartForm::parse(request)) {
        for (auto it = form->fields().cbegin(); it != form->fields().cend(); ++it)
            checkLength(it.key(), it.value().trimmed(), LongestText);
        return;
    }
    // Anything but a JSON object is left to the route, which refuses it as it reads it.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (document.isObject())
        checkJsonTexts(QString(), document.object());
}

void RequestFields::checkLength(const QString &name, const std::optional<QString> &text, qsizetype longest)
{
    // size() counts UTF-16 units, so a character outside the basic plane counts as two. A text of
    // exactly `longest` units passes.
    if (text && text->size() > longest)
        throw ApiError::invalidField(name, QStringLiteral("The %1 may not be greater than %2 characters.").arg(label(name)).arg(longest));
}

void RequestFields::checkAtMost(const QString &name, double value, double highest)
{
    // Written as a negation so that NaN, for which every such comparison is false, is refused too.
    if (!(value <= highest))
        throw ApiError::invalidField(name, QStringLiteral("The %1 may not be greater than %2.").arg(label(name), QString::number(highest, 'g', 15)));
}

QString RequestFields::label(const QString &name)
{
    // A path names its field last ("items.0.notes", a form's "variations[0][name]");
    // an element of a list is named by its list ("tags.1", "tags[1]"), never by its index.
    static const QRegularExpression steps(QStringLiteral("[.\\[\\]]+"));
    const QStringList parts = name.split(steps, Qt::SkipEmptyParts);
    // Read from the end: "tags[1]" splits into "tags" and "1", the number is passed over and
    // "tags" is returned. A name with nothing but numbers falls through and is returned unchanged.
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        bool index = false;
        part->toLongLong(&index);
        if (!index)
            return QString(*part).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    return name;
}

std::optional<bool> RequestFields::flag(const QString &name) const
{
    if (isBlank(name))
        return std::nullopt;
    if (m_form) {
        const QString value = m_form->field(name)->trimmed().toLower();
        if (value == QLatin1String("1") || value == QLatin1String("true"))
            return true;
        if (value == QLatin1String("0") || value == QLatin1String("false"))
            return false;
        invalid(name, QStringLiteral("true or false"));
    }
    const QJsonValue value = m_json.value(name);
    if (value.isBool())
        return value.toBool();
    // Of the JSON numbers only 0 and 1 pass; 2 or 0.5 falls through to the refusal.
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    invalid(name, QStringLiteral("true or false"));
}

std::optional<double> RequestFields::number(const QString &name) const
{
    if (isBlank(name))
        return std::nullopt;
    double value = 0;
    bool ok = false;
    if (m_form) {
        value = m_form->field(name)->trimmed().toDouble(&ok);
    } else {
        const QJsonValue json = m_json.value(name);
        ok = json.isDouble();
        value = json.toDouble();
    }
    if (!ok || !std::isfinite(value))
        invalid(name, QStringLiteral("a number"));
    return value;
}

std::optional<qint64> RequestFields::integer(const QString &name) const
{
    const std::optional<double> value = number(name);
    if (!value)
        return std::nullopt;
    // The bound lies just under 2^53 (about 9.007e15), up to which a double holds every whole
    // number exactly, so the cast below neither overflows nor loses digits. 3.0 passes as 3; 3.5
    // is refused.
    if (*value != std::trunc(*value) || std::abs(*value) > 9.0e15)
        invalid(name, QStringLiteral("a whole number"));
    return qint64(*value);
}

std::optional<MultipartForm::File> RequestFields::file(const QString &name) const
{
    return m_form ? m_form->file(name) : std::nullopt;
}

QStringList RequestFields::names() const
{
    // File parts of a form are not listed, only its text fields, and those come in no particular
    // order.
    return m_form ? m_form->fields().keys() : m_json.keys();
}

} // namespace brivanta::server

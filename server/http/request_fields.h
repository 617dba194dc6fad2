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
    //! The text trimmed; nullopt when blank. A JSON number is refused, and so (422) is
    //! a text longer than `longest` characters: every text a route stores has a cap,
    //! since it is sent on to every terminal that reads it and kept in their offline
    //! copies. A text no cap is chosen for is held to a name's.
    std::optional<QString> text(const QString &name, qsizetype longest = LongestName) const;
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

    //! Names, slugs, table numbers, labels, and any text without a cap of its own.
    static constexpr qsizetype LongestName = 255;
    //! Addresses, descriptions, notes and reasons.
    static constexpr qsizetype LongestNotes = 1000;
    //! Discount and campaign codes, typed at the till.
    static constexpr qsizetype LongestCode = 50;
    //! Any text anywhere in a request body, whatever reads it: the largest cap of any
    //! field (a reservation's notes).
    static constexpr qsizetype LongestText = 2000;

    //! The largest amount of money, stock or recipe quantity a route stores.
    static constexpr double LargestAmount = 1e9;
    //! The largest count (limits, priorities, quantities of a rule): terminals read it
    //! as a 32-bit integer.
    static constexpr double LargestCount = 2147483647;

    //! Throws 422 naming the first text of the request's body (a JSON value at any depth,
    //! named by its path as in "guests.0.label", or a field of a form) longer than
    //! LongestText, before any route reads it: no text of any write is stored whole
    //! beyond that, even one a route reads without RequestFields.
    static void checkEveryText(const ApiRequest &request);
    //! Throws 422 naming the field when the text is longer than `longest` characters.
    static void checkLength(const QString &name, const std::optional<QString> &text, qsizetype longest);
    //! Throws 422 naming the field when the value is above `highest`: no stored number
    //! is left without a bound (one near the top of the double range turns into
    //! infinity as soon as it is rounded or added to).
    static void checkAtMost(const QString &name, double value, double highest);
    //! The field as a message names it: "stock quantity" for "stock_quantity", for
    //! "ingredients.0.stock_quantity" and for a form's "ingredients[0][stock_quantity]";
    //! an element of a list by its list: "tags" for "tags.1" and "tags[1]".
    static QString label(const QString &name);

private:
    [[noreturn]] static void invalid(const QString &name, const QString &what);

    std::optional<MultipartForm> m_form;
    QJsonObject m_json;
};

} // namespace brivanta::server

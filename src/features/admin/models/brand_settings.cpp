/*
 * Reads the menu branding from a reply, keeps its two style words within their fixed choices and
 * builds the bodies that save it. Values pass through the normalisers both on reading and on
 * saving. The JSON body is the single source of the saved keys: the multipart form is made from it
 * by turning each value into text and adding the logo file.
 */
#include "features/admin/models/brand_settings.h"

#include <cmath>

#include <QFileInfo>
#include <QRegularExpression>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! A radius that is not a finite number ("nan", "inf", a number too large
//! for a double) reads as one that does not parse.
double brandRadiusOf(const JsonValue &value)
{
    // QCborValue keeps integers and doubles as separate kinds, so isDouble() alone would miss a
    // plain 16 and give the default.
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return 12;
}

// An absent or null style becomes an empty text, which the normalisers then turn into their
// default word.
QString brandStyleText(const JsonMap &json, QStringView key)
{
    return Json::optionalString(json, key).value_or(QString());
}

} // namespace

BrandSettings BrandSettings::fromJson(const JsonMap &json)
{
    BrandSettings settings;
    settings.primaryColor = Json::optionalString(json, u"primary_color");
    settings.font = Json::optionalString(json, u"font");
    settings.templateName = Json::optionalString(json, u"template");
    settings.logoUrl = Json::optionalString(json, u"logo_url");
    settings.cornerRadius = brandRadiusOf(json.value(u"corner_radius"_s));
    settings.bannerStyle = normalizeBannerStyle(brandStyleText(json, u"banner_style"));
    settings.showImages = Json::optionalBool(json, u"show_images").value_or(true);
    settings.showPrices = Json::optionalBool(json, u"show_prices").value_or(true);
    settings.categoryStyle = normalizeCategoryStyle(brandStyleText(json, u"category_style"));
    return settings;
}

QString BrandSettings::normalizeBannerStyle(const QString &style)
{
    // The comparison is exact, case included: "Solid" gives "gradient".
    return style == u"solid"_s || style == u"image"_s ? style : u"gradient"_s;
}

QString BrandSettings::normalizeCategoryStyle(const QString &style)
{
    return style == u"tabs"_s || style == u"sidebar"_s ? style : u"sticky"_s;
}

BrandSettings BrandSettings::normalized() const
{
    BrandSettings copy = *this;
    copy.bannerStyle = normalizeBannerStyle(bannerStyle);
    copy.categoryStyle = normalizeCategoryStyle(categoryStyle);
    return copy;
}

BrandSettings BrandSettings::withoutLogo() const
{
    BrandSettings copy = normalized();
    // Only this copy loses the address; saveBody() writes no logo key, so saving the copy tells
    // the backend nothing about the logo.
    copy.logoUrl.reset();
    return copy;
}

JsonMap BrandSettings::saveBody() const
{
    JsonMap body;
    if (primaryColor)
        body.insert(u"primary_color"_s, *primaryColor);
    if (font)
        body.insert(u"font"_s, *font);
    if (templateName)
        body.insert(u"template"_s, *templateName);
    // The fraction is lost only in what is sent: a radius of 16.9 goes out as 16 while the struct
    // keeps 16.9.
    body.insert(u"corner_radius"_s, AppParser::truncateToInt(cornerRadius));
    // Normalised again because the fields are public and can be set without going through
    // normalized().
    body.insert(u"banner_style"_s, normalizeBannerStyle(bannerStyle));
    body.insert(u"show_images"_s, showImages);
    body.insert(u"show_prices"_s, showPrices);
    body.insert(u"category_style"_s, normalizeCategoryStyle(categoryStyle));
    return body;
}

MultipartBody BrandSettings::multipartBody(const QString &logoPath) const
{
    MultipartBody form;
    form.files.append(HttpFilePart{u"logo"_s, logoPath, uploadFileName(logoPath), {}});
    const JsonMap body = saveBody();
    for (auto it = body.begin(); it != body.end(); ++it) {
        const JsonValue value = it.value();
        QString text;
        // Booleans are taken out before textOf() because the form carries them as digits. An unset
        // colour, font or template has no key in the body and so gets no field here.
        if (value.isBool())
            text = value.isTrue() ? u"1"_s : u"0"_s;
        else
            text = Json::textOf(value);
        form.fields.append({it.key().toString(), text});
    }
    return form;
}

QString BrandSettings::uploadFileName(const QString &path)
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]"_s);
    const QFileInfo info(path);
    QString name = info.fileName();
    name.replace(unsafe, u"_"_s);
    // Only dots and underscores left says nothing of the file: give it a name.
    static const QRegularExpression meaningless(u"^[._]*$"_s);
    // The test looks at the name without its last extension, cleaned in the same way. "my
    // logo.png" gives "my_logo" and is kept as "my_logo.png"; "___.png" and ".png" both become
    // "logo.png", and an empty path becomes "logo".
    if (meaningless.match(info.completeBaseName().replace(unsafe, u"_"_s)).hasMatch()) {
        QString suffix = info.suffix();
        // Unsafe characters are dropped here, not replaced, so an extension made of nothing else
        // ends empty and the name gets no trailing dot.
        suffix.replace(unsafe, QString());
        return suffix.isEmpty() ? u"logo"_s : u"logo."_s + suffix;
    }
    return name;
}

} // namespace brivanta


#pragma once

#include <optional>

#include <QString>

#include "core/network/http_client.h"
#include "core/utils/json.h"

namespace brivanta {

//! The guest-menu branding kept under "/settings/theme": accent colour, font,
//! template, logo, corner radius, header and category styles, and the two
//! switches. The two styles always hold one of their three words.
struct BrandSettings
{
    std::optional<QString> primaryColor;
    std::optional<QString> font;
    std::optional<QString> templateName; //!< JSON "template"
    std::optional<QString> logoUrl;      //!< only ever read from a reply
    double cornerRadius = 12;
    QString bannerStyle = QStringLiteral("gradient");
    bool showImages = true;
    bool showPrices = true;
    QString categoryStyle = QStringLiteral("sticky");

    //! Strict: the six texts text or null, the switches booleans or null;
    //! anything else throws JsonError. The radius reads a finite number or
    //! decimal text, else 12; the styles are normalised.
    static BrandSettings fromJson(const JsonMap &json);

    //! "gradient", "solid" or "image"; anything else "gradient".
    static QString normalizeBannerStyle(const QString &style);
    //! "tabs", "sticky" or "sidebar"; anything else "sticky".
    static QString normalizeCategoryStyle(const QString &style);

    //! A copy with the styles normalised (every edit goes through it).
    BrandSettings normalized() const;
    //! A copy without the logo.
    BrandSettings withoutLogo() const;

    //! The JSON save body, keys in order: primary_color, font, template (each
    //! only when set), corner_radius (an integer, the fraction dropped, held
    //! within the 64-bit range), banner_style, show_images, show_prices,
    //! category_style.
    JsonMap saveBody() const;
    //! The multipart save body: the file part "logo" from the path (sent
    //! under a file name of safe characters only), then the same keys as
    //! text ("16", "1"/"0").
    MultipartBody multipartBody(const QString &logoPath) const;

    //! The last component of a path with every character outside A-Z, a-z,
    //! 0-9, ".", "-" and "_" made "_"; "logo" plus the extension when nothing
    //! of the name is left.
    static QString uploadFileName(const QString &path);
};

} // namespace brivanta


#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include "core/printer/printer_state.h"
#include "core/providers/provider_container.h"

namespace brivanta {

// The receipt logo: an ordinary picture turned into a small black-and-white
// raster no larger than the paper's logo box.

//! The largest raster a receipt prints, in dots: 376 × 200 on 58 mm paper,
//! 568 × 280 on 80 mm paper.
struct LogoBox
{
    int width = 376;
    int height = 200;
};
LogoBox logoBox(PrinterWidth width);

//! The worker's output: 4 bytes per pixel (red, green, blue, alpha), rows top
//! to bottom; every pixel opaque black or opaque white.
struct PreparedLogo
{
    QByteArray rgbaBytes;
    int width = 0; //!< always a multiple of 8
    int height = 0;
};

//! Limits that keep a hostile or broken picture from taking the terminal down.
struct ReceiptLogoLimits
{
    qint64 maxFileBytes = 5 * 1024 * 1024; //!< larger files are not read or downloaded
    qint64 maxPixels = 40'000'000;         //!< pictures that decode to more are refused
};

//! Decodes the picture, draws it over opaque white, scales it down (never up)
//! to fit the box with averaging, thresholds the luminance (above 170 white)
//! and pads each row with white to a multiple of 8 pixels. nullopt when the
//! bytes do not decode or exceed the limits. Touches nothing but its input:
//! safe on a worker thread.
std::optional<PreparedLogo> prepareReceiptLogo(const QByteArray &bytes, int maxWidth, int maxHeight, const ReceiptLogoLimits &limits = {});

//! The prepared raster as an image.
QImage imageFromPreparedLogo(const PreparedLogo &logo);

//! Where a logo at a web address comes from. The application's fetcher keeps
//! a file cache: it downloads an address the first time and serves the stored
//! copy afterwards.
class ReceiptLogoFetcher
{
public:
    virtual ~ReceiptLogoFetcher() = default;
    //! The file's bytes, or nullopt when it cannot be had (or is larger than
    //! maxBytes). Never throws.
    virtual QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64 maxBytes) = 0;
};

//! Downloads over the network into the application's cache folder.
std::shared_ptr<ReceiptLogoFetcher> makeCachingLogoFetcher();

inline const Provider<std::shared_ptr<ReceiptLogoFetcher>> receiptLogoFetcherProvider{"receiptLogoFetcherProvider",
                                                                                      [](Ref &) { return makeCachingLogoFetcher(); }};

//! Whether the logo may be fetched from this address: https, or http only
//! from the backend's own host.
bool isAllowedLogoUrl(const QUrl &url, const QUrl &backendOrigin);

} // namespace brivanta

#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/admin/models/brand_settings.h"

namespace brivanta {

class ApiClient;
struct HttpResponse;

//! A refusal of the brand settings endpoint: its text form is "Exception: "
//! and the reply's message, or "Exception" alone when it held none.
class BrandSettingsError : public std::runtime_error
{
public:
    explicit BrandSettingsError(const std::optional<QString> &message);
    const std::optional<QString> &message() const { return m_message; }

private:
    std::optional<QString> m_message;
};

//! The guest-menu branding (GET "/settings/theme"), loaded once a session:
//! not cached, not queued, and not read again on a branch switch.
extern const FutureProvider<BrandSettings> brandCustomizationProvider;

//! Loads, saves and removes the logo of the brand settings, putting what the
//! backend then holds into brandCustomizationProvider and its logo on the
//! receipts. A failure leaves both as they were.
class BrandCustomizationNotifier
{
public:
    explicit BrandCustomizationNotifier(ProviderContainer &container);

    //! GET "/settings/theme"; BrandSettingsError(message or "Failed to load
    //! brand settings") for a bad reply, transport failures as they are.
    static QCoro::Task<BrandSettings> loadSettings(std::shared_ptr<ApiClient> api);
    //! POST of the JSON body, or of the multipart one when a logo file is
    //! given, under `key` (empty: a new one; the page passes the key of its
    //! save, see FormSaveKey).
    QCoro::Task<> saveSettings(BrandSettings settings, std::optional<QString> logoPath, QByteArray key = {});
    //! POST {"remove_logo": true} under `key` as above; the loaded settings
    //! then lose their logo (every other field kept) and so does the printer.
    //! Needs loaded settings.
    QCoro::Task<> removeLogo(QByteArray key = {});

    //! The data of a good reply (an object whose "success" is true and whose
    //! "data" is an object); else throws BrandSettingsError with the reply's
    //! message when the body is an object, the fixed text otherwise.
    static JsonMap goodData(const HttpResponse &response, const QString &failed);

private:
    QCoro::Task<> syncPrinterLogo(BrandSettings settings);

    ProviderContainer &m_container;
};

//! Pushes the branding to the receipt printer: the settings' logo address and
//! the given restaurant name (none keeps the printer's). refreshBranding loads
//! the settings afresh; otherwise the loaded value is used, loaded first when
//! there is none. When the settings cannot be had, a non-blank name is still
//! set, then the error is rethrown.
//! The logo address handed to the printer: the backend names its own files
//! relative to itself, and the printer reads any address not starting with
//! "http://" or "https://" as a local file, so such a one is made absolute
//! against the backend. None for no or a blank logo.
std::optional<QString> printerLogoAddress(ProviderContainer &container, const std::optional<QString> &logo);

QCoro::Task<> syncPrinterBrandingFromTheme(ProviderContainer &container, bool refreshBranding = false, std::optional<QString> restaurantName = std::nullopt);

} // namespace brivanta

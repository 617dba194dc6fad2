/*
 * Reads, saves and clears the guest-menu theme over one endpoint and carries its logo to the
 * receipt printer. Both writes keep one order: await the reply, check it, put the new settings
 * into brandCustomizationProvider, then push the logo. A refused reply throws before the provider
 * is touched. syncPrinterBrandingFromTheme runs from the provider to the printer instead, and can
 * still set the restaurant name when the settings fail to load.
 */
#include "features/admin/providers/brand_customization_provider.h"

#include "core/network/api_client.h"
#include "core/printer/printer_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString BrandSettingsPath = u"/settings/theme"_s;

// Works from the argument because the base class takes its text before m_message is set. A present
// but empty message still gives "Exception: " with the colon.
std::string brandErrorText(const std::optional<QString> &message)
{
    return (message ? u"Exception: "_s + *message : u"Exception"_s).toStdString();
}

//! The reply's "message" when the body is an object: its text, or none
//! when it holds something else or nothing.
std::optional<QString> brandReplyMessage(const HttpResponse &response, const QString &failed)
{
    // A body that is no object, such as a plain-text error page, has no "message" to look up, so
    // the caller's fixed text stands in.
    if (!response.body.isMap())
        return failed;
    const JsonValue message = response.body.toMap().value(u"message"_s);
    if (message.isString())
        return message.toString();
    // An object without a text message, such as {"message": 5}, does not fall back to the fixed
    // text: the error then reads "Exception" alone.
    return std::nullopt;
}

} // namespace

BrandSettingsError::BrandSettingsError(const std::optional<QString> &message)
    : std::runtime_error(brandErrorText(message))
    , m_message(message)
{
}

std::optional<QString> printerLogoAddress(ProviderContainer &container, const std::optional<QString> &logo)
{
    const QString trimmed = logo.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Just a path with a single leading slash is resolved. A full address, one starting with "//"
    // and a bare "logo.png" go back trimmed but otherwise unchanged.
    if (!trimmed.startsWith(u'/') || trimmed.startsWith(u"//"_s))
        return trimmed;
    const QUrl base = container.read(apiClientOptionsProvider).baseUrl;
    if (!base.isValid() || base.isRelative())
        return trimmed;
    // A leading slash replaces the base's whole path: with a base path of /api/v1,
    // "/storage/a.png" becomes /storage/a.png on that host, not /api/v1/storage/a.png.
    return base.resolved(QUrl(trimmed)).toString();
}

const FutureProvider<BrandSettings> brandCustomizationProvider{
    "brandCustomizationProvider",
    [](Ref ref) -> QCoro::Task<BrandSettings> {
        // Called in a statement of its own: this compiler destroys twice a
        // temporary argument of a coroutine called inside a co_await.
        QCoro::Task<BrandSettings> loading = BrandCustomizationNotifier::loadSettings(ref.read(ApiClient::provider));
        co_return co_await std::move(loading);
    },
    Keep::Session};

BrandCustomizationNotifier::BrandCustomizationNotifier(ProviderContainer &container)
    : m_container(container)
{
}

JsonMap BrandCustomizationNotifier::goodData(const HttpResponse &response, const QString &failed)
{
    // Both conditions must hold, so a successful reply whose "data" is a list or null throws as
    // well.
    if (response.isSuccess() && response.data().isMap())
        return Json::asStringKeyedMap(response.data());
    throw BrandSettingsError(brandReplyMessage(response, failed));
}

QCoro::Task<BrandSettings> BrandCustomizationNotifier::loadSettings(std::shared_ptr<ApiClient> api)
{
    const HttpResponse response = co_await api->get(BrandSettingsPath);
    co_return BrandSettings::fromJson(goodData(response, u"Failed to load brand settings"_s));
}

QCoro::Task<> BrandCustomizationNotifier::saveSettings(BrandSettings settings, std::optional<QString> logoPath, QByteArray key)
{
    auto api = m_container.read(ApiClient::provider);
    const BrandSettings edited = settings.normalized();
    // The request is made in a statement of its own: this compiler destroys
    // twice a temporary argument of a coroutine called inside a co_await.
    QCoro::Task<HttpResponse> saving = logoPath && !logoPath->isEmpty() ? api->post(BrandSettingsPath, edited.multipartBody(*logoPath), key)
                                                                        : api->post(BrandSettingsPath, JsonValue(edited.saveBody()), key);
    const HttpResponse response = co_await std::move(saving);
    // The reply, not the edited copy, becomes the new state, so a logo just uploaded gets the
    // address the backend gave it.
    const BrandSettings stored = BrandSettings::fromJson(goodData(response, u"Failed to save brand settings"_s));
    m_container.setData(brandCustomizationProvider, stored);
    // Comes last: if the printer step throws, the provider already holds the saved settings.
    co_await syncPrinterLogo(stored);
}

QCoro::Task<> BrandCustomizationNotifier::removeLogo(QByteArray key)
{
    const AsyncValue<BrandSettings> current = m_container.read(brandCustomizationProvider);
    // Checked before anything is sent, because the cleared value is derived from loaded settings
    // and not from the reply.
    if (!current.data)
        throw std::runtime_error(current.error.isEmpty() ? "The brand settings are not loaded." : current.error.toStdString());
    auto api = m_container.read(ApiClient::provider);
    JsonMap body;
    body.insert(u"remove_logo"_s, true);
    QCoro::Task<HttpResponse> removing = api->post(BrandSettingsPath, JsonValue(body), key);
    const HttpResponse response = co_await std::move(removing);
    if (!response.isSuccess())
        throw BrandSettingsError(brandReplyMessage(response, u"Failed to remove logo"_s));
    // The value may have changed while the request was out: clear that one.
    const AsyncValue<BrandSettings> latest = m_container.read(brandCustomizationProvider);
    // Falls back to the value read before the request when the provider holds no data any more.
    const BrandSettings cleared = latest.data.value_or(*current.data).withoutLogo();
    m_container.setData(brandCustomizationProvider, cleared);
    co_await syncPrinterLogo(cleared);
}

QCoro::Task<> BrandCustomizationNotifier::syncPrinterLogo(BrandSettings settings)
{
    const QString logo = settings.logoUrl.value_or(QString()).trimmed();
    // The last argument tells removing from keeping: a blank logo passes no address and true,
    // while a name-only call passes no address and false.
    QCoro::Task<> branding = m_container.notifier(printerServiceProvider)->setRestaurantBranding(std::nullopt, printerLogoAddress(m_container, logo), logo.isEmpty());
    co_await std::move(branding);
}

QCoro::Task<> syncPrinterBrandingFromTheme(ProviderContainer &container, bool refreshBranding, std::optional<QString> restaurantName)
{
    auto printer = container.notifier(printerServiceProvider);
    // C++ forbids co_await inside a catch handler, so the failure is kept here and the name-only
    // attempt runs after the handler has ended.
    std::exception_ptr failure;
    try {
        std::optional<BrandSettings> settings;
        if (refreshBranding) {
            container.invalidate(brandCustomizationProvider);
        } else {
            const AsyncValue<BrandSettings> current = container.read(brandCustomizationProvider);
            // Data wins even if an error stands beside it. A finished error is thrown at once; a
            // load still running falls through to the await below.
            if (current.data)
                settings = current.data;
            else if (current.hasError() && !current.loading)
                throw std::runtime_error(current.error.toStdString());
        }
        if (!settings)
            settings = co_await container.future(brandCustomizationProvider);
        const QString logo = settings->logoUrl.value_or(QString()).trimmed();
        QCoro::Task<> branding = printer->setRestaurantBranding(restaurantName, printerLogoAddress(container, logo), logo.isEmpty());
        // A failure of the printer itself also lands in the catch, so a non-blank name is then
        // tried once more without the logo.
        co_await std::move(branding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (restaurantName && !restaurantName->trimmed().isEmpty()) {
        try {
            QCoro::Task<> naming = printer->setRestaurantBranding(restaurantName, std::nullopt, false);
            co_await std::move(naming);
        } catch (...) {
            // The settings' failure is the one the caller needs to see.
        }
    }
    std::rethrow_exception(failure);
}

} // namespace brivanta

#include "features/admin/providers/brand_customization_provider.h"

#include "core/network/api_client.h"
#include "core/printer/printer_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString BrandSettingsPath = u"/settings/theme"_s;

std::string brandErrorText(const std::optional<QString> &message)
{
    return (message ? u"Exception: "_s + *message : u"Exception"_s).toStdString();
}

//! The reply's "message" when the body is an object: its text, or none
//! when it holds something else or nothing.
std::optional<QString> brandReplyMessage(const HttpResponse &response, const QString &failed)
{
    if (!response.body.isMap())
        return failed;
    const JsonValue message = response.body.toMap().value(u"message"_s);
    if (message.isString())
        return message.toString();
    return std::nullopt;
}

} // namespace

BrandSettingsError::BrandSettingsError(const std::optional<QString> &message)
    : std::runtime_error(brandErrorText(message))
    , m_message(message)
{
}

const FutureProvider<BrandSettings> brandCustomizationProvider{
    "brandCustomizationProvider",
    [](Ref ref) -> QCoro::Task<BrandSettings> { co_return co_await BrandCustomizationNotifier::loadSettings(ref.read(ApiClient::provider)); },
    Keep::Session};

BrandCustomizationNotifier::BrandCustomizationNotifier(ProviderContainer &container)
    : m_container(container)
{
}

JsonMap BrandCustomizationNotifier::goodData(const HttpResponse &response, const QString &failed)
{
    if (response.isSuccess() && response.data().isMap())
        return Json::asStringKeyedMap(response.data());
    throw BrandSettingsError(brandReplyMessage(response, failed));
}

QCoro::Task<BrandSettings> BrandCustomizationNotifier::loadSettings(std::shared_ptr<ApiClient> api)
{
    const HttpResponse response = co_await api->get(BrandSettingsPath);
    co_return BrandSettings::fromJson(goodData(response, u"Failed to load brand settings"_s));
}

QCoro::Task<> BrandCustomizationNotifier::saveSettings(BrandSettings settings, std::optional<QString> logoPath)
{
    auto api = m_container.read(ApiClient::provider);
    const BrandSettings edited = settings.normalized();
    HttpResponse response;
    if (logoPath && !logoPath->isEmpty())
        response = co_await api->post(BrandSettingsPath, edited.multipartBody(*logoPath));
    else
        response = co_await api->post(BrandSettingsPath, JsonValue(edited.saveBody()));
    const BrandSettings stored = BrandSettings::fromJson(goodData(response, u"Failed to save brand settings"_s));
    m_container.setData(brandCustomizationProvider, stored);
    co_await syncPrinterLogo(stored);
}

QCoro::Task<> BrandCustomizationNotifier::removeLogo()
{
    const AsyncValue<BrandSettings> current = m_container.read(brandCustomizationProvider);
    if (!current.data)
        throw std::runtime_error(current.error.isEmpty() ? "The brand settings are not loaded." : current.error.toStdString());
    auto api = m_container.read(ApiClient::provider);
    JsonMap body;
    body.insert(u"remove_logo"_s, true);
    const HttpResponse response = co_await api->post(BrandSettingsPath, JsonValue(body));
    if (!response.isSuccess())
        throw BrandSettingsError(brandReplyMessage(response, u"Failed to remove logo"_s));
    // The value may have changed while the request was out: clear that one.
    const AsyncValue<BrandSettings> latest = m_container.read(brandCustomizationProvider);
    const BrandSettings cleared = latest.data.value_or(*current.data).withoutLogo();
    m_container.setData(brandCustomizationProvider, cleared);
    co_await syncPrinterLogo(cleared);
}

QCoro::Task<> BrandCustomizationNotifier::syncPrinterLogo(BrandSettings settings)
{
    const QString logo = settings.logoUrl.value_or(QString()).trimmed();
    co_await m_container.notifier(printerServiceProvider)
        ->setRestaurantBranding(std::nullopt, logo.isEmpty() ? std::nullopt : std::optional<QString>(logo), logo.isEmpty());
}

QCoro::Task<> syncPrinterBrandingFromTheme(ProviderContainer &container, bool refreshBranding, std::optional<QString> restaurantName)
{
    auto printer = container.notifier(printerServiceProvider);
    std::exception_ptr failure;
    try {
        std::optional<BrandSettings> settings;
        if (refreshBranding) {
            container.invalidate(brandCustomizationProvider);
        } else {
            const AsyncValue<BrandSettings> current = container.read(brandCustomizationProvider);
            if (current.data)
                settings = current.data;
            else if (current.hasError() && !current.loading)
                throw std::runtime_error(current.error.toStdString());
        }
        if (!settings)
            settings = co_await container.future(brandCustomizationProvider);
        const QString logo = settings->logoUrl.value_or(QString()).trimmed();
        co_await printer->setRestaurantBranding(restaurantName, logo.isEmpty() ? std::nullopt : std::optional<QString>(logo), logo.isEmpty());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (restaurantName && !restaurantName->trimmed().isEmpty()) {
        try {
            co_await printer->setRestaurantBranding(restaurantName, std::nullopt, false);
        } catch (...) {
            // The settings' failure is the one the caller needs to see.
        }
    }
    std::rethrow_exception(failure);
}

} // namespace brivanta

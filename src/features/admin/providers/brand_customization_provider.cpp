#include "features/admin/providers/brand_customization_provider.h"

#include "core/network/api_client.h"
#include "core/printer/printer_service.h"

namespace brivanta {

const FutureProvider<JsonMap> brandCustomizationProvider{
    "brandCustomizationProvider",
    [](Ref ref) -> QCoro::Task<JsonMap> {
        auto api = ref.read(ApiClient::provider);
        const QString path = QStringLiteral("/settings/theme");
        const HttpResponse response = co_await api->get(path);
        if (!response.isSuccess())
            throw std::runtime_error(response.message().value_or(QStringLiteral("Failed to load brand settings")).toStdString());
        co_return Json::asStringKeyedMap(response.data());
    },
    Keep::Session};

QCoro::Task<> syncPrinterBrandingFromTheme(ProviderContainer &container, bool refreshBranding, std::optional<QString> restaurantName)
{
    auto printer = container.notifier(printerServiceProvider);
    std::exception_ptr failure;
    try {
        if (refreshBranding)
            container.invalidate(brandCustomizationProvider);
        const JsonMap settings = co_await container.future(brandCustomizationProvider);
        QString logo;
        for (const QString &key : {QStringLiteral("logo_url"), QStringLiteral("logo_path"), QStringLiteral("logo")}) {
            const JsonValue v = settings.value(key);
            if (v.isString() && !v.toString().trimmed().isEmpty()) {
                logo = v.toString().trimmed();
                break;
            }
        }
        std::optional<QString> logoPath;
        if (!logo.isEmpty())
            logoPath = logo;
        const bool clearLogo = logo.isEmpty();
        co_await printer->setRestaurantBranding(restaurantName, logoPath, clearLogo);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (restaurantName && !restaurantName->trimmed().isEmpty()) {
        try {
            const std::optional<QString> keptLogo = printer->state().restaurantLogoPath;
            co_await printer->setRestaurantBranding(restaurantName, keptLogo, false);
        } catch (...) {
            // The settings' failure is the one the caller needs to see.
        }
    }
    std::rethrow_exception(failure);
}

} // namespace brivanta

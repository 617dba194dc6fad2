#pragma once

#include <optional>

#include <QCoroTask>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

//! The guest-menu branding settings (GET "/settings/theme"): a map with at
//! least the logo address. Dropped with the session.
extern const FutureProvider<JsonMap> brandCustomizationProvider;

//! Pushes the branding to the receipt printer: the settings' logo address and
//! the given restaurant name (none keeps the printer's). When the settings
//! cannot be loaded, a non-blank name is still set, then the error is rethrown.
QCoro::Task<> syncPrinterBrandingFromTheme(ProviderContainer &container, bool refreshBranding = false, std::optional<QString> restaurantName = std::nullopt);

} // namespace brivanta

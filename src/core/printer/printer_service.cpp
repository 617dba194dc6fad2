#include "core/printer/printer_service.h"

namespace brivanta {

namespace {
PrinterState stateFromPreferences(const PreferencesStore &prefs)
{
    PrinterState state;
    state.restaurantName = prefs.getString(PrinterPrefKeys::restaurantName);
    state.restaurantLogoPath = prefs.getString(PrinterPrefKeys::restaurantLogoPath);
    state.autoPrintKot = prefs.getBool(PrinterPrefKeys::autoPrintKot).value_or(false);
    state.paperWidth = prefs.getInt(PrinterPrefKeys::printerWidth).value_or(58) == 80 ? PrinterWidth::Mm80 : PrinterWidth::Mm58;
    return state;
}
} // namespace

PrinterService::PrinterService(std::shared_ptr<PreferencesStore> preferences)
    : Notifier(stateFromPreferences(*preferences))
    , m_preferences(std::move(preferences))
{
}

QCoro::Task<> PrinterService::clearAllSettings()
{
    for (const QString &key : {PrinterPrefKeys::lastPrinterType, PrinterPrefKeys::lastPrinterAddress, PrinterPrefKeys::lastPrinterName,
                               PrinterPrefKeys::lastPrinterVendorId, PrinterPrefKeys::lastPrinterProductId, PrinterPrefKeys::restaurantName,
                               PrinterPrefKeys::restaurantLogoPath, PrinterPrefKeys::printerWidth, PrinterPrefKeys::autoPrintKot}) {
        m_preferences->remove(key);
    }
    setState(PrinterState{});
    co_return;
}

QCoro::Task<> PrinterService::setRestaurantBranding(std::optional<QString> restaurantName, std::optional<QString> logoPath, bool clearLogo)
{
    PrinterState next = state();
    if (restaurantName) {
        m_preferences->setString(PrinterPrefKeys::restaurantName, *restaurantName);
        next.restaurantName = restaurantName;
    }
    if (clearLogo || !logoPath || logoPath->isEmpty()) {
        m_preferences->remove(PrinterPrefKeys::restaurantLogoPath);
        next.restaurantLogoPath.reset();
    } else {
        m_preferences->setString(PrinterPrefKeys::restaurantLogoPath, *logoPath);
        next.restaurantLogoPath = logoPath;
    }
    setState(next);
    co_return;
}

} // namespace brivanta

#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"

namespace brivanta {

enum class PrinterConnectionType { Usb, Bluetooth, Network, System };
enum class PrinterWidth { Mm58, Mm80 };

struct PrinterDevice
{
    QString name;
    QString address;
    PrinterConnectionType type = PrinterConnectionType::Usb;
    bool operator==(const PrinterDevice &) const = default;
};

//! The terminal's one receipt printer as screens see it.
struct PrinterState
{
    bool isConnected = false;
    bool isScanning = false;
    PrinterConnectionType connectionType = PrinterConnectionType::Usb;
    PrinterWidth paperWidth = PrinterWidth::Mm58;
    bool autoPrintKot = false;
    int pendingJobs = 0;
    bool isProcessingQueue = false;
    bool isReconnecting = false;
    std::optional<PrinterDevice> device;
    std::optional<QString> restaurantName;
    std::optional<QString> restaurantLogoPath;
    std::optional<QString> error;

    bool operator==(const PrinterState &) const = default;
};

namespace PrinterPrefKeys {
inline const QString lastPrinterType = QStringLiteral("last_printer_type");
inline const QString lastPrinterAddress = QStringLiteral("last_printer_address");
inline const QString lastPrinterName = QStringLiteral("last_printer_name");
inline const QString lastPrinterVendorId = QStringLiteral("last_printer_vendor_id");
inline const QString lastPrinterProductId = QStringLiteral("last_printer_product_id");
inline const QString restaurantName = QStringLiteral("printer_restaurant_name");
inline const QString restaurantLogoPath = QStringLiteral("printer_restaurant_logo_path");
inline const QString printerWidth = QStringLiteral("printer_width");
inline const QString autoPrintKot = QStringLiteral("auto_print_kot");
} // namespace PrinterPrefKeys

//! The receipt printer service. This build holds its settings and branding;
//! connecting and printing join it with the printing features.
class PrinterService : public Notifier<PrinterState>
{
public:
    explicit PrinterService(std::shared_ptr<PreferencesStore> preferences);

    //! Forgets every printer setting and the branding and publishes a fresh
    //! state. A failure of the preferences store reaches the caller.
    QCoro::Task<> clearAllSettings();

    //! Keeps the name (none keeps the previous one) and the logo address (or
    //! clears it) in the state and the preferences.
    QCoro::Task<> setRestaurantBranding(std::optional<QString> restaurantName, std::optional<QString> logoPath, bool clearLogo);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
};

inline const NotifierProvider<PrinterService> printerServiceProvider{
    "printerServiceProvider", [](Ref &ref) { return std::make_shared<PrinterService>(ref.read(preferencesStoreProvider)); }};

} // namespace brivanta

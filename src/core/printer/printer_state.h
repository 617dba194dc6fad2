#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace brivanta {

//! How a printer is reached. The value's name (printerConnectionTypeName) is
//! what the preferences keep.
enum class PrinterConnectionType {
    Bluetooth, //!< "bluetooth": a paired Bluetooth printer, by its device address
    Usb,       //!< "usb": a printer installed on the computer (a system printer), by name and URI
    UsbDirect, //!< "usb_direct": a raw USB connection; no back-end, connecting always fails
};

//! Paper width of every document.
enum class PrinterWidth { Mm58, Mm80 };

//! "bluetooth", "usb" or "usb_direct".
QString printerConnectionTypeName(PrinterConnectionType type);
//! The type of that stored name; nullopt for any other text.
std::optional<PrinterConnectionType> printerConnectionTypeFromName(const QString &name);
//! "mm58" or "mm80".
QString printerWidthName(PrinterWidth width);
//! "PrinterConnectionType." followed by the name.
QString toText(PrinterConnectionType type);
//! "PrinterWidth." followed by the name.
QString toText(PrinterWidth width);

//! One printer choice.
struct PrinterDevice
{
    QString name;                   //!< display name; "Unknown Printer" / "Bluetooth Printer" when the host gives none
    std::optional<QString> address; //!< system printer: URI (else network name, else name); Bluetooth: device address
    std::optional<int> vendorId;
    std::optional<int> productId;
    PrinterConnectionType type = PrinterConnectionType::Usb;

    bool operator==(const PrinterDevice &) const = default;
};

//! The terminal's one receipt printer as screens see it. Immutable: every
//! change publishes a new value built with copyWith.
struct PrinterState
{
    bool isConnected = false; //!< screens offer print actions only while true
    std::optional<PrinterDevice> connectedDevice;
    bool isScanning = false;
    PrinterConnectionType selectedType = PrinterConnectionType::Usb;
    PrinterWidth printerWidth = PrinterWidth::Mm58;
    bool autoPrintKOT = false;
    std::optional<QString> restaurantName;
    std::optional<QString> restaurantLogoPath; //!< a local file path or an http(s) address
    int pendingPrintJobs = 0;
    std::optional<QString> lastPrintError;
    std::optional<QDateTime> lastSuccessfulPrintAt;
    bool isProcessingPrintQueue = false;
    bool isAutoReconnecting = false;

    //! A given field replaces the old value; a left-out one keeps it. The
    //! clear flags win over a value given beside them.
    struct Changes
    {
        std::optional<bool> isConnected;
        std::optional<PrinterDevice> connectedDevice;
        bool clearConnectedDevice = false;
        std::optional<bool> isScanning;
        std::optional<PrinterConnectionType> selectedType;
        std::optional<PrinterWidth> printerWidth;
        std::optional<bool> autoPrintKOT;
        std::optional<QString> restaurantName;
        std::optional<QString> restaurantLogoPath;
        bool clearRestaurantLogoPath = false;
        std::optional<int> pendingPrintJobs;
        std::optional<QString> lastPrintError;
        bool clearLastPrintError = false;
        std::optional<QDateTime> lastSuccessfulPrintAt;
        std::optional<bool> isProcessingPrintQueue;
        std::optional<bool> isAutoReconnecting;
    };
    PrinterState copyWith(const Changes &changes) const;

    bool operator==(const PrinterState &) const = default;
};

// The printer preferences, written once.
namespace PrinterPrefKeys {
inline const QString lastPrinterType = QStringLiteral("last_printer_type");
inline const QString lastPrinterName = QStringLiteral("last_printer_name");
inline const QString lastPrinterAddress = QStringLiteral("last_printer_address");
inline const QString lastPrinterVendorId = QStringLiteral("last_printer_vendor_id");
inline const QString lastPrinterProductId = QStringLiteral("last_printer_product_id");
inline const QString printerWidth = QStringLiteral("printer_width");
inline const QString autoPrintKot = QStringLiteral("auto_print_kot");
inline const QString restaurantName = QStringLiteral("printer_restaurant_name");
inline const QString restaurantLogoPath = QStringLiteral("printer_restaurant_logo_path");
} // namespace PrinterPrefKeys

} // namespace brivanta

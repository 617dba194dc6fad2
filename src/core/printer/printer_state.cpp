/*
 * Converts the printer enums to text and back, and builds each new PrinterState from an old one
 * plus a set of changes. The reverse lookup compares against the names the forward conversion
 * returns, so both directions share one spelling. Nothing here keeps state between calls.
 */
#include "core/printer/printer_state.h"

namespace brivanta {

QString printerConnectionTypeName(PrinterConnectionType type)
{
    switch (type) {
    case PrinterConnectionType::Bluetooth:
        return QStringLiteral("bluetooth");
    case PrinterConnectionType::Usb:
        return QStringLiteral("usb");
    case PrinterConnectionType::UsbDirect:
        return QStringLiteral("usb_direct");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("usb");
}

std::optional<PrinterConnectionType> printerConnectionTypeFromName(const QString &name)
{
    // A new type must join this list too, or its stored name reads back as nullopt. The match is
    // exact and case-sensitive: "usb_direct" gives UsbDirect, "USB" gives nullopt.
    for (PrinterConnectionType type : {PrinterConnectionType::Bluetooth, PrinterConnectionType::Usb, PrinterConnectionType::UsbDirect}) {
        if (printerConnectionTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

QString printerWidthName(PrinterWidth width)
{
    return width == PrinterWidth::Mm80 ? QStringLiteral("mm80") : QStringLiteral("mm58");
}

QString toText(PrinterConnectionType type)
{
    return QStringLiteral("PrinterConnectionType.") + printerConnectionTypeName(type);
}

QString toText(PrinterWidth width)
{
    return QStringLiteral("PrinterWidth.") + printerWidthName(width);
}

PrinterState PrinterState::copyWith(const Changes &changes) const
{
    PrinterState next = *this;
    if (changes.isConnected)
        next.isConnected = *changes.isConnected;
    // The state's field is optional as well, so the optional is copied whole; an empty one means
    // "keep", which is why emptying the field needs its own flag.
    if (changes.connectedDevice)
        next.connectedDevice = changes.connectedDevice;
    if (changes.clearConnectedDevice)
        next.connectedDevice.reset();
    if (changes.isScanning)
        next.isScanning = *changes.isScanning;
    if (changes.selectedType)
        next.selectedType = *changes.selectedType;
    if (changes.printerWidth)
        next.printerWidth = *changes.printerWidth;
    if (changes.autoPrintKOT)
        next.autoPrintKOT = *changes.autoPrintKOT;
    if (changes.restaurantName)
        next.restaurantName = changes.restaurantName;
    if (changes.restaurantLogoPath)
        next.restaurantLogoPath = changes.restaurantLogoPath;
    if (changes.clearRestaurantLogoPath)
        next.restaurantLogoPath.reset();
    if (changes.pendingPrintJobs)
        next.pendingPrintJobs = *changes.pendingPrintJobs;
    if (changes.lastPrintError)
        next.lastPrintError = changes.lastPrintError;
    // Tested after the assignment above, so a new error text given together with this flag still
    // ends as nullopt.
    if (changes.clearLastPrintError)
        next.lastPrintError.reset();
    if (changes.lastSuccessfulPrintAt)
        next.lastSuccessfulPrintAt = changes.lastSuccessfulPrintAt;
    if (changes.isProcessingPrintQueue)
        next.isProcessingPrintQueue = *changes.isProcessingPrintQueue;
    if (changes.isAutoReconnecting)
        next.isAutoReconnecting = *changes.isAutoReconnecting;
    return next;
}

} // namespace brivanta

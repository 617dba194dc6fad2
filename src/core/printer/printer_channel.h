#pragma once

#include <memory>
#include <stdexcept>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

// The printer channel: the application's only way to printer hardware. A
// method call carries a method name and one argument (undefined, or a map with
// text keys); the answer is a bool, a text, a list of maps, or undefined. The
// host that answers lives behind this interface: the Linux host
// (core/printer/linux_printer_host.h) in the application, a fake in tests.
//
// Methods and their argument keys:
//   getAvailablePrinters    -                         list of {name, uri, networkName}
//   getBluetoothDevices     -                         list of {name, address}
//   isConnected             -                         bool
//   getConnectedPrinterName -                         text or undefined
//   connect                 {printerName, printerUri} bool
//   connectBluetooth        {address}                 bool
//   disconnect              -                         bool
//   printBytes              {data: byte string}       bool

inline const QString desktopPrinterChannelName = QStringLiteral("brivanta_mobile/desktop_printer");

namespace PrinterChannelMethods {
inline const QString getAvailablePrinters = QStringLiteral("getAvailablePrinters");
inline const QString getBluetoothDevices = QStringLiteral("getBluetoothDevices");
inline const QString isConnected = QStringLiteral("isConnected");
inline const QString getConnectedPrinterName = QStringLiteral("getConnectedPrinterName");
inline const QString connect = QStringLiteral("connect");
inline const QString connectBluetooth = QStringLiteral("connectBluetooth");
inline const QString disconnect = QStringLiteral("disconnect");
inline const QString printBytes = QStringLiteral("printBytes");
} // namespace PrinterChannelMethods

namespace PrinterChannelKeys {
inline const QString name = QStringLiteral("name");
inline const QString uri = QStringLiteral("uri");
inline const QString networkName = QStringLiteral("networkName");
inline const QString address = QStringLiteral("address");
inline const QString printerName = QStringLiteral("printerName");
inline const QString printerUri = QStringLiteral("printerUri");
inline const QString data = QStringLiteral("data");
} // namespace PrinterChannelKeys

//! A failed channel call: the host does not know the method, or failed.
class PrinterChannelError : public std::runtime_error
{
public:
    explicit PrinterChannelError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

class PrinterChannel
{
public:
    virtual ~PrinterChannel() = default;
    //! The host's answer; throws PrinterChannelError (or any error) when the
    //! call fails. An unknown method fails.
    virtual QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue arguments) = 0;
};

//! The host of this machine (system printers, USB printer devices, paired
//! Bluetooth printers).
std::shared_ptr<PrinterChannel> makeSystemPrinterChannel();

inline const Provider<std::shared_ptr<PrinterChannel>> printerChannelProvider{"printerChannelProvider",
                                                                              [](Ref &) { return makeSystemPrinterChannel(); }};

} // namespace brivanta

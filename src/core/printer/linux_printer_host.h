#pragma once

#include <memory>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/printer/printer_channel.h"

namespace brivanta {

// The printer channel's host on Linux. It reaches three kinds of printer:
// - system printers: the CUPS destinations (libcups); a document goes to the
//   queue as one raw job of its bytes;
// - USB printer device files (/dev/usb/lp*), which the host enumerates itself
//   and lists beside the system printers under the URI "usb-device:<path>";
// - paired Bluetooth printers over RFCOMM (Serial Port Profile).
// It holds at most one printer open. A machine with none of these answers
// empty lists and false, never an error. Nothing it is given (printer name,
// URI, address) ever reaches a shell: CUPS is called through its library,
// device files are opened only when the host's own enumeration listed them,
// and a Bluetooth address must have the form of six hexadecimal pairs.
class LinuxPrinterHost : public PrinterChannel, public std::enable_shared_from_this<LinuxPrinterHost>
{
public:
    struct Options
    {
        //! Where USB printer device files are looked for (tests point it at a folder of their own).
        QString usbDeviceFolder = QStringLiteral("/dev/usb");
        //! The CUPS server ("host:port" or a socket path); empty means the system's default.
        QString cupsServer;
    };

    static std::shared_ptr<LinuxPrinterHost> create(Options options);
    ~LinuxPrinterHost() override;

    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue arguments) override;

    //! "AA:BB:CC:DD:EE:FF" form (either case).
    static bool isBluetoothAddress(const QString &address);

    //! The URI under which a USB printer device file is listed.
    static QString usbDeviceUri(const QString &devicePath);
    //! The name under which a USB printer device file is listed ("USB printer lp0").
    static QString usbDeviceName(const QString &devicePath);

    struct State;

private:
    explicit LinuxPrinterHost(Options options);

    QCoro::Task<JsonValue> availablePrinters();
    QCoro::Task<JsonValue> bluetoothDevices();
    QCoro::Task<bool> connectPrinter(QString name, QString uri);
    QCoro::Task<bool> connectBluetoothPrinter(QString address);
    QCoro::Task<bool> print(QByteArray data);
    //! The device files that the host's own enumeration finds now.
    QStringList usbDevices() const;
    void closePrinter();

    Options m_options;
    std::unique_ptr<State> m_state;
};

} // namespace brivanta

#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

class PrinterChannel;

//! The thin client of the printer channel: one operation per host method.
//! No failure leaves it: each operation logs its line and answers its neutral
//! result (false, an empty list or none), so a host that lacks a method looks
//! like a host with no printers, no connection and failing sends.
class DesktopPrinter
{
public:
    explicit DesktopPrinter(std::shared_ptr<PrinterChannel> channel);

    //! The host's printers as maps with text keys (items that are not maps are dropped).
    QCoro::Task<QList<JsonMap>> getAvailablePrinters();
    QCoro::Task<QList<JsonMap>> getBluetoothDevices();
    QCoro::Task<bool> isConnected();
    QCoro::Task<std::optional<QString>> getConnectedPrinterName();
    QCoro::Task<bool> connect(QString printerName, std::optional<QString> printerUri);
    QCoro::Task<bool> connectBluetooth(QString address);
    //! Direct USB has no host method: always false, no call.
    QCoro::Task<bool> connectUsb(std::optional<QString> address);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> printBytes(QByteArray data);

private:
    QCoro::Task<JsonValue> call(QString method, JsonValue arguments);
    std::shared_ptr<PrinterChannel> m_channel;
};

} // namespace brivanta

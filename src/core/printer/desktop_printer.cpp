/*
 * Forwards printer operations to a PrinterChannel and reduces the answers to simple results. Apart
 * from connectUsb(), each operation awaits call(), and catches and logs any exception itself,
 * answering with an empty list, no name or false. A caller therefore cannot tell a failed call
 * from a negative answer except in the log. No connection state is kept here; it is asked of the
 * channel each time.
 */
#include "core/printer/desktop_printer.h"

#include <QDebug>

#include "core/printer/printer_channel.h"
#include "core/utils/async_utils.h"

namespace brivanta {

namespace {

// Called only from catch blocks, where there is a current exception to describe.
void logFailure(const QString &prefix)
{
    qDebug().noquote() << prefix + currentExceptionText();
}

QList<JsonMap> mapsOf(const JsonValue &result)
{
    QList<JsonMap> maps;
    for (const JsonValue &item : result.toArray()) {
        // Entries that are not maps are skipped, so an answer of two maps and a string gives a
        // list of two.
        if (item.isMap())
            maps.append(Json::asStringKeyedMap(item));
    }
    return maps;
}

//! An absent answer counts as false.
bool boolOf(const JsonValue &result)
{
    // The type is tested first, so a number or the text "true" counts as false instead of being
    // converted.
    return result.isBool() && result.toBool();
}

//! The argument of the methods that take none.
const JsonValue noArguments;

} // namespace

DesktopPrinter::DesktopPrinter(std::shared_ptr<PrinterChannel> channel)
    : m_channel(std::move(channel))
{
}

// The parameters are taken by value so that the coroutine frame owns them while suspended;
// references could dangle by the time it resumes.
QCoro::Task<JsonValue> DesktopPrinter::call(QString method, JsonValue arguments)
{
    // This copy lives in the coroutine frame and keeps the channel alive across the await, even if
    // this object is destroyed meanwhile.
    auto channel = m_channel;
    co_return co_await channel->invokeMethod(std::move(method), std::move(arguments));
}

QCoro::Task<QList<JsonMap>> DesktopPrinter::getAvailablePrinters()
{
    try {
        const JsonValue result = co_await call(PrinterChannelMethods::getAvailablePrinters, noArguments);
        co_return mapsOf(result);
    } catch (...) {
        logFailure(QStringLiteral("Error getting available printers: "));
    }
    // Reached only after a failure, since the try block returns on success.
    co_return QList<JsonMap>{};
}

QCoro::Task<QList<JsonMap>> DesktopPrinter::getBluetoothDevices()
{
    try {
        const JsonValue result = co_await call(PrinterChannelMethods::getBluetoothDevices, noArguments);
        // Logged before mapsOf() filters the answer, so entries it drops can still be seen in the
        // log.
        qDebug().noquote() << QStringLiteral("[DesktopPrinter] getBluetoothDevices raw result: ") + QString::fromUtf8(Json::write(result));
        const QList<JsonMap> devices = mapsOf(result);
        // An absent or null answer logs no count, which sets it apart from a real answer with 0
        // devices.
        if (!result.isUndefined() && !result.isNull())
            qDebug().noquote() << QStringLiteral("[DesktopPrinter] Found %1 Bluetooth devices").arg(devices.size());
        co_return devices;
    } catch (...) {
        logFailure(QStringLiteral("[DesktopPrinter] Error getting Bluetooth devices: "));
    }
    co_return QList<JsonMap>{};
}

QCoro::Task<bool> DesktopPrinter::isConnected()
{
    try {
        co_return boolOf(co_await call(PrinterChannelMethods::isConnected, noArguments));
    } catch (...) {
        logFailure(QStringLiteral("Error checking connection: "));
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> DesktopPrinter::getConnectedPrinterName()
{
    try {
        const JsonValue result = co_await call(PrinterChannelMethods::getConnectedPrinterName, noArguments);
        // An empty string still counts as a name; only an answer that is not a string gives none.
        if (result.isString())
            co_return result.toString();
        co_return std::nullopt;
    } catch (...) {
        logFailure(QStringLiteral("Error getting connected printer name: "));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopPrinter::connect(QString printerName, std::optional<QString> printerUri)
{
    try {
        JsonMap arguments;
        arguments.insert(PrinterChannelKeys::printerName, printerName);
        // The key is sent even without a URI, holding an explicit null, so the channel gets the
        // same set of keys on each call.
        arguments.insert(PrinterChannelKeys::printerUri, printerUri ? JsonValue(*printerUri) : JsonValue(nullptr));
        const JsonValue argumentValue(arguments);
        co_return boolOf(co_await call(PrinterChannelMethods::connect, argumentValue));
    } catch (...) {
        logFailure(QStringLiteral("Error connecting to printer: "));
    }
    co_return false;
}

QCoro::Task<bool> DesktopPrinter::connectBluetooth(QString address)
{
    try {
        JsonMap arguments;
        arguments.insert(PrinterChannelKeys::address, address);
        const JsonValue argumentValue(arguments);
        co_return boolOf(co_await call(PrinterChannelMethods::connectBluetooth, argumentValue));
    } catch (...) {
        logFailure(QStringLiteral("[DesktopPrinter] Error connecting Bluetooth: "));
    }
    co_return false;
}

QCoro::Task<bool> DesktopPrinter::connectUsb(std::optional<QString>)
{
    // The argument is ignored and the channel is not called, so nothing is logged either.
    co_return false;
}

QCoro::Task<bool> DesktopPrinter::disconnect()
{
    try {
        // False covers a failed call as well as a negative answer, so it does not prove that the
        // printer is still connected.
        co_return boolOf(co_await call(PrinterChannelMethods::disconnect, noArguments));
    } catch (...) {
        logFailure(QStringLiteral("Error disconnecting printer: "));
    }
    co_return false;
}

QCoro::Task<bool> DesktopPrinter::printBytes(QByteArray data)
{
    try {
        JsonMap arguments;
        // The whole buffer goes out in one channel call, with no splitting or retry here.
        arguments.insert(PrinterChannelKeys::data, data);
        const JsonValue argumentValue(arguments);
        co_return boolOf(co_await call(PrinterChannelMethods::printBytes, argumentValue));
    } catch (...) {
        logFailure(QStringLiteral("Error sending print data: "));
    }
    co_return false;
}

} // namespace brivanta

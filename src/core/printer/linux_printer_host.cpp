/*
 * Answers the printer channel's methods on Linux through CUPS queues, USB device files and, where
 * it is built in, Bluetooth. invokeMethod picks the operation by name; a successful connect
 * records the printer in m_state, and print chooses its way of sending from the kind stored there.
 * Both connect paths close the previous printer before they look for the new one, so a failed
 * attempt leaves none connected. CUPS requests and device writes block, so they run on worker
 * threads with copies of their arguments while the coroutine waits; m_state itself is touched only
 * by the host's own methods.
 */
#include "core/printer/linux_printer_host.h"

#include <cups/cups.h>

#include <QCoroFuture>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtConcurrent>

#ifdef BRIVANTA_HAVE_BLUETOOTH
#include <QBluetoothAddress>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QCoroSignal>
#endif

namespace brivanta {

namespace {

// Marks the URIs this host makes up for device files; connectPrinter tells them from CUPS URIs by
// this prefix.
const QString usbUriScheme = QStringLiteral("usb-device:");

//! One CUPS destination as the host lists it.
struct CupsDestination
{
    QString name;
    QString uri;
};

//! A connection to the configured scheduler, or the default one; null when
//! it cannot be reached. Blocking: call on a worker thread.
http_t *openCups(const QString &server)
{
    // Null means two things here: the library's default connection when no server is configured,
    // or a failed connect when one is. Callers therefore check the server text before they treat
    // null as a failure.
    if (server.isEmpty())
        return nullptr; // CUPS_HTTP_DEFAULT
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    const QByteArray host = (colon > 0 ? server.left(colon) : server).toUtf8();
    const int port = colon > 0 ? server.mid(colon + 1).toInt() : ippPort();
    // The last arguments ask for a blocking connection, give up after 5000 ms and pass no cancel
    // flag.
    return httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
}

QList<CupsDestination> listCupsDestinations(QString server)
{
    QList<CupsDestination> out;
    http_t *http = openCups(server);
    // Going on with null would list the default scheduler's printers instead of those of the
    // configured one.
    if (!server.isEmpty() && !http)
        return out;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    for (int i = 0; i < count; ++i) {
        CupsDestination dest;
        dest.name = QString::fromUtf8(dests[i].name);
        // An instance is listed as "queue/instance"; printRawCupsJob cuts it off again at the
        // slash.
        if (dests[i].instance)
            dest.name += QLatin1Char('/') + QString::fromUtf8(dests[i].instance);
        // The device's own address is preferred, then the queue's. With neither, the URI stays
        // empty and availablePrinters leaves the key out.
        if (const char *uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options))
            dest.uri = QString::fromUtf8(uri);
        else if (const char *printerUri = cupsGetOption("printer-uri-supported", dests[i].num_options, dests[i].options))
            dest.uri = QString::fromUtf8(printerUri);
        out.append(dest);
    }
    // Frees the whole array, which is why names and URIs were copied into QStrings above.
    cupsFreeDests(count, dests);
    // Only a connection opened here is closed; the default one belongs to the library.
    if (http)
        httpClose(http);
    return out;
}

//! One raw Print-Job request holding the bytes, sent to the scheduler the
//! host talks to (the library's destination helpers would follow the queue's
//! own address instead, which need not be that scheduler); true when the
//! scheduler accepted it.
bool printRawCupsJob(QString server, QString destination, QByteArray data)
{
    http_t *http = openCups(server);
    if (!server.isEmpty() && !http)
        return false;
    const QByteArray name = destination.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray resource = "/printers/" + name;
    // The printer-uri attribute must name the same scheduler the connection goes to, so this split
    // of host and port has to stay in step with openCups.
    QByteArray host = "localhost";
    int port = ippPort();
    if (!server.isEmpty()) {
        const int colon = server.lastIndexOf(QLatin1Char(':'));
        host = (colon > 0 ? server.left(colon) : server).toUtf8();
        port = colon > 0 ? server.mid(colon + 1).toInt() : ippPort();
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host.constData(), port, "/printers/%s", name.constData());
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    // ippNewRequest has already added the charset and language, which IPP wants first; printer-uri
    // follows them.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Receipt");
    // The raw format keeps CUPS from filtering the data, so the printer's command bytes arrive
    // unchanged.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_RAW);
    bool ok = false;
    // The document goes from a private temporary file: the library streams it.
    QTemporaryFile document;
    // The flush matters: the library opens the file by its name and would miss bytes still in Qt's
    // buffer. The file is removed when the function returns, after the request has finished.
    if (document.open() && document.write(data) == data.size() && document.flush()) {
        ipp_t *response = cupsDoFileRequest(http, request, resource.constData(), QFile::encodeName(document.fileName()).constData());
        // No response counts as failure. The comparison accepts the successful status codes,
        // including those where the scheduler ignored or replaced an attribute.
        ok = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        ippDelete(response);
    } else {
        // cupsDoFileRequest frees the request itself, so it is deleted here only when it was never
        // sent.
        ippDelete(request);
    }
    if (!ok)
        qDebug().noquote() << QStringLiteral("[PrinterHost] CUPS job failed: ") + QString::fromUtf8(cupsLastErrorString());
    if (http)
        httpClose(http);
    return ok;
}

bool writeDevice(QString path, QByteArray data)
{
    QFile device(path);
    // Append keeps Qt from truncating, which WriteOnly alone would imply; Unbuffered makes each
    // write report what the device itself took.
    if (!device.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        // A device may take only part of the data, so the loop goes on from the first unsent byte.
        // Stopping at zero or less prevents an endless loop, but part of the data may already be
        // printed by then.
        const qint64 n = device.write(data.constData() + written, data.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return device.flush() || true;
}

using DBusInterfaces = QMap<QString, QVariantMap>;
using DBusManagedObjects = QMap<QDBusObjectPath, DBusInterfaces>;

} // namespace

} // namespace brivanta

// The macro must stand outside any namespace, so the namespace is closed and reopened around it.
// The aliases are needed too: the comma in a QMap type would split the macro's argument.
Q_DECLARE_METATYPE(brivanta::DBusInterfaces)
Q_DECLARE_METATYPE(brivanta::DBusManagedObjects)

namespace brivanta {

//! The printer the host holds open: at most one.
struct LinuxPrinterHost::State
{
    enum class Kind { None, Cups, UsbDevice, Bluetooth };
    Kind kind = Kind::None;
    QString name;       //!< what getConnectedPrinterName answers
    QString target;     //!< CUPS destination or device file
#ifdef BRIVANTA_HAVE_BLUETOOTH
    // Set only after a successful Bluetooth connect, and owned here until closePrinter hands it to
    // the event loop.
    std::unique_ptr<QBluetoothSocket> socket;
#endif
};

std::shared_ptr<LinuxPrinterHost> LinuxPrinterHost::create(Options options)
{
    // invokeMethod calls shared_from_this, which works only when a shared_ptr already owns the
    // host.
    return std::shared_ptr<LinuxPrinterHost>(new LinuxPrinterHost(std::move(options)));
}

LinuxPrinterHost::LinuxPrinterHost(Options options)
    : m_options(std::move(options))
    , m_state(std::make_unique<State>())
{
}

// Defined here because State is complete only in this file.
LinuxPrinterHost::~LinuxPrinterHost() = default;

bool LinuxPrinterHost::isBluetoothAddress(const QString &address)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    return form.match(address).hasMatch();
}

QString LinuxPrinterHost::usbDeviceUri(const QString &devicePath)
{
    // "/dev/usb/lp0" becomes "usb-device:/dev/usb/lp0"; connectPrinter strips the prefix to get
    // the path back.
    return usbUriScheme + devicePath;
}

QString LinuxPrinterHost::usbDeviceName(const QString &devicePath)
{
    // connectPrinter finds a device again by this exact text, so a change of wording would stop
    // remembered printers from being matched.
    return QStringLiteral("USB printer ") + QFileInfo(devicePath).fileName();
}

QStringList LinuxPrinterHost::usbDevices() const
{
    QStringList devices;
    const QDir folder(m_options.usbDeviceFolder);
    // Device files are not regular files, so without QDir::System they would be left out. Links
    // are skipped, and a missing folder simply gives an empty list.
    for (const QFileInfo &entry : folder.entryInfoList({QStringLiteral("lp*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!entry.isSymLink())
            devices.append(entry.absoluteFilePath());
    }
    return devices;
}

void LinuxPrinterHost::closePrinter()
{
#ifdef BRIVANTA_HAVE_BLUETOOTH
    if (m_state->socket) {
        // This is QObject's disconnect: it cuts the signal connections, so the abort that follows
        // notifies nobody.
        m_state->socket->disconnect();
        m_state->socket->abort();
        // Deletion waits for the event loop, as a coroutine may still be using the socket. The
        // QPointer held by print turns null once it is gone.
        m_state->socket.release()->deleteLater();
    }
#endif
    m_state->kind = State::Kind::None;
    m_state->name.clear();
    m_state->target.clear();
}

QCoro::Task<JsonValue> LinuxPrinterHost::invokeMethod(QString method, JsonValue arguments)
{
    using namespace PrinterChannelMethods;
    auto self = shared_from_this(); // alive until the answer
    const JsonMap args = Json::asStringKeyedMap(arguments);
    if (method == getAvailablePrinters)
        co_return co_await availablePrinters();
    if (method == getBluetoothDevices)
        co_return co_await bluetoothDevices();
    if (method == isConnected) {
        // A CUPS queue counts as connected from the moment it is chosen, without asking the
        // scheduler. For a device file the file must still exist, so an unplugged printer shows as
        // not connected.
        bool open = m_state->kind != State::Kind::None;
        if (m_state->kind == State::Kind::UsbDevice)
            open = QFileInfo::exists(m_state->target);
#ifdef BRIVANTA_HAVE_BLUETOOTH
        if (m_state->kind == State::Kind::Bluetooth)
            open = m_state->socket && m_state->socket->state() == QBluetoothSocket::SocketState::ConnectedState;
#endif
        co_return JsonValue(open);
    }
    if (method == getConnectedPrinterName)
        co_return m_state->kind == State::Kind::None ? JsonValue(nullptr) : JsonValue(m_state->name);
    if (method == connect) {
        const JsonValue name = args.value(PrinterChannelKeys::printerName);
        const JsonValue uri = args.value(PrinterChannelKeys::printerUri);
        // Refused before connectPrinter runs, so a call without a name leaves the present printer
        // connected.
        if (!name.isString())
            co_return JsonValue(false);
        const QString printerName = name.toString();
        // Any other type counts as no URI, and the printer is then looked up by name alone.
        const QString printerUri = uri.isString() ? uri.toString() : QString();
        const bool opened = co_await connectPrinter(printerName, printerUri);
        co_return JsonValue(opened);
    }
    if (method == connectBluetooth) {
        const JsonValue address = args.value(PrinterChannelKeys::address);
        if (!address.isString())
            co_return JsonValue(false);
        const QString text = address.toString();
        const bool opened = co_await connectBluetoothPrinter(text);
        co_return JsonValue(opened);
    }
    if (method == disconnect) {
        closePrinter();
        co_return JsonValue(true);
    }
    if (method == printBytes) {
        const JsonValue data = args.value(PrinterChannelKeys::data);
        if (!data.isByteArray())
            co_return JsonValue(false);
        const QByteArray bytes = data.toByteArray();
        const bool sent = co_await print(bytes);
        co_return JsonValue(sent);
    }
    // A failing operation answers false, but an unknown method name reaches the awaiting caller as
    // an exception.
    throw PrinterChannelError(QStringLiteral("No such printer method: ") + method);
}

QCoro::Task<JsonValue> LinuxPrinterHost::availablePrinters()
{
    QFuture<QList<CupsDestination>> listing = QtConcurrent::run(listCupsDestinations, m_options.cupsServer);
    const QList<CupsDestination> destinations = co_await listing;
    JsonList printers;
    for (const CupsDestination &dest : destinations) {
        JsonMap printer;
        printer.insert(PrinterChannelKeys::name, dest.name);
        if (!dest.uri.isEmpty())
            printer.insert(PrinterChannelKeys::uri, dest.uri);
        printers.append(printer);
    }
    // Added whatever CUPS answered, so USB printers are listed even when the scheduler cannot be
    // reached.
    for (const QString &device : usbDevices()) {
        JsonMap printer;
        printer.insert(PrinterChannelKeys::name, usbDeviceName(device));
        printer.insert(PrinterChannelKeys::uri, usbDeviceUri(device));
        printers.append(printer);
    }
    co_return JsonValue(printers);
}

QCoro::Task<bool> LinuxPrinterHost::connectPrinter(QString name, QString uri)
{
    closePrinter();
    // Only a device file that the host's own enumeration lists is opened: by
    // its URI, or by the name it is listed under, since that is all a
    // printer remembered for reconnecting carries (as a CUPS queue is found
    // by its name). CUPS names hold no spaces, so the two never clash.
    QString path;
    if (uri.startsWith(usbUriScheme)) {
        path = uri.mid(usbUriScheme.size());
        // A device that is no longer listed fails here; there is no second try by name or among
        // the CUPS queues.
        if (!usbDevices().contains(path))
            co_return false;
    } else {
        const QStringList devices = usbDevices();
        const auto named = std::find_if(devices.begin(), devices.end(), [&](const QString &device) { return usbDeviceName(device) == name; });
        if (named != devices.end())
            path = *named;
    }
    if (!path.isEmpty()) {
        // Only tests that the file can be opened for writing. Nothing is sent, the probe closes on
        // return, and writeDevice opens the path again for each print.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            co_return false;
        m_state->kind = State::Kind::UsbDevice;
        m_state->name = name;
        m_state->target = path;
        co_return true;
    }
    QFuture<QList<CupsDestination>> listing = QtConcurrent::run(listCupsDestinations, m_options.cupsServer);
    const QList<CupsDestination> destinations = co_await listing;
    for (const CupsDestination &dest : destinations) {
        // A match by URI may carry another name than the caller's. The caller's name is kept for
        // display, while the queue's own name becomes the target that jobs are sent to.
        if (dest.name == name || (!uri.isEmpty() && dest.uri == uri)) {
            m_state->kind = State::Kind::Cups;
            m_state->name = name;
            m_state->target = dest.name;
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> LinuxPrinterHost::print(QByteArray data)
{
    switch (m_state->kind) {
    case State::Kind::None:
        co_return false;
    case State::Kind::Cups: {
        // The worker gets its own copies, so closing the printer meanwhile does not disturb a
        // running job. True means the scheduler took the job, not that paper came out.
        QFuture<bool> job = QtConcurrent::run(printRawCupsJob, m_options.cupsServer, m_state->target, data);
        co_return co_await job;
    }
    case State::Kind::UsbDevice: {
        QFuture<bool> write = QtConcurrent::run(writeDevice, m_state->target, data);
        co_return co_await write;
    }
    case State::Kind::Bluetooth:
#ifdef BRIVANTA_HAVE_BLUETOOTH
    {
        // closePrinter may run while this coroutine waits, so the pointer is checked again after
        // each wait.
        QPointer<QBluetoothSocket> socket = m_state->socket.get();
        if (!socket || socket->write(data) != data.size())
            co_return false;
        // write only fills the socket's buffer, so wait until it has drained. The 8 s apply to
        // each step, so a long receipt may take longer in total as long as data keeps moving.
        while (socket && socket->bytesToWrite() > 0) {
            const auto written = co_await qCoro(socket.data(), &QBluetoothSocket::bytesWritten, std::chrono::seconds(8));
            if (!written)
                co_return false;
        }
        co_return bool(socket);
    }
#else
        co_return false;
#endif
    }
    co_return false;
}

QCoro::Task<JsonValue> LinuxPrinterHost::bluetoothDevices()
{
    JsonList devices;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return JsonValue(devices);
    // Qt must know how to read these nested maps before the reply arrives. Registering again on
    // later calls does no harm.
    qDBusRegisterMetaType<DBusInterfaces>();
    qDBusRegisterMetaType<DBusManagedObjects>();
    // One call returns all BlueZ objects at once, as object path, then interface, then properties.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    QDBusPendingReply<DBusManagedObjects> reply = bus.asyncCall(call, 5000);
    QDBusPendingCallWatcher watcher(reply);
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    if (reply.isError())
        co_return JsonValue(devices);
    const DBusManagedObjects objects = reply.value();
    for (const DBusInterfaces &interfaces : objects) {
        // Adapters and other objects lack this interface and are skipped, as are devices that are
        // not paired.
        const auto device = interfaces.constFind(QStringLiteral("org.bluez.Device1"));
        if (device == interfaces.constEnd() || !device->value(QStringLiteral("Paired")).toBool())
            continue;
        const QString address = device->value(QStringLiteral("Address")).toString();
        // connectBluetoothPrinter applies the same test, so an entry that failed it could never be
        // connected.
        if (!isBluetoothAddress(address))
            continue;
        JsonMap entry;
        const QString alias = device->value(QStringLiteral("Alias")).toString();
        // The alias is preferred to the device's own name. With neither, the entry carries only
        // its address.
        const QString name = alias.isEmpty() ? device->value(QStringLiteral("Name")).toString() : alias;
        if (!name.isEmpty())
            entry.insert(PrinterChannelKeys::name, name);
        entry.insert(PrinterChannelKeys::address, address);
        devices.append(entry);
    }
    co_return JsonValue(devices);
}

QCoro::Task<bool> LinuxPrinterHost::connectBluetoothPrinter(QString address)
{
    closePrinter();
    if (!isBluetoothAddress(address))
        co_return false;
#ifdef BRIVANTA_HAVE_BLUETOOTH
    // Held locally until the connection stands, so an early return destroys the socket and m_state
    // stays empty.
    auto socket = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
    QPointer<QBluetoothSocket> watched = socket.get();
    socket->connectToService(QBluetoothAddress(address), QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
    // Service lookup and connecting pass through several states; give up
    // after 15 s without a change or once the socket falls back to unconnected.
    while (watched && watched->state() != QBluetoothSocket::SocketState::ConnectedState
           && watched->state() != QBluetoothSocket::SocketState::UnconnectedState) {
        const auto changed = co_await qCoro(watched.data(), &QBluetoothSocket::stateChanged, std::chrono::seconds(15));
        if (!changed)
            break;
    }
    // Both a timeout and a refused connection end up here.
    if (!watched || watched->state() != QBluetoothSocket::SocketState::ConnectedState)
        co_return false;
    m_state->kind = State::Kind::Bluetooth;
    // No alias is looked up, so getConnectedPrinterName answers the address for a Bluetooth
    // printer.
    m_state->name = address;
    m_state->target = address;
    m_state->socket = std::move(socket);
    co_return true;
#else
    co_return false;
#endif
}

// Each call makes a new host with its own state, so a printer connected through one channel is
// unknown to another.
std::shared_ptr<PrinterChannel> makeSystemPrinterChannel()
{
    return LinuxPrinterHost::create({});
}

} // namespace brivanta

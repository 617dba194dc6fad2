/*
 * Keeps the application connected to one receipt printer and prints documents through a queue. A
 * document call appends a job that renders itself later; drainQueuedPrintJobs takes jobs from the
 * front, renders and sends them one at a time, and removes a job once it has printed. Polling, the
 * reconnect loop and a resumed window bring the state into line with the host through
 * refreshDesktopConnectionStatus and attemptSilentReconnect, and a regained connection starts the
 * drain again. These coroutines interleave on shared members, so m_draining and
 * m_silentReconnecting keep a second run out, and a QPointer to m_lifetime shows after a wait
 * whether the service still exists.
 */
#include "core/printer/printer_service.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include "core/config/env_config.h"
#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/printer/android_usb_printer.h"
#include "core/printer/desktop_printer.h"
#include "core/printer/escpos_encoder.h"
#include "core/printer/printer_channel.h"
#include "core/printer/printer_timers.h"
#include "core/printer/receipt_documents.h"
#include "core/printer/receipt_logo.h"
#include "core/storage/upload_folder.h"
#include "core/utils/async_utils.h"

namespace brivanta {

namespace {

void log(const QString &line)
{
    // noquote() keeps QDebug from wrapping the QString in quotation marks and escaping its special
    // characters.
    qDebug().noquote() << line;
}

//! The text form of the failure being handled: "Exception: " and the message.
QString failureText()
{
    // The bare throw raises the exception in flight again so that it can be sorted by type. This
    // works only inside a catch block; with no exception being handled it would end the program.
    try {
        throw;
    } catch (const PrinterError &e) {
        // A PrinterError already carries the "Exception: " prefix in what(), so it is not added a
        // second time. Each branch returns a non-empty text, which lets the drain read an empty
        // failure as success.
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

//! Runs a task without waiting; its failure was logged where it happened.
QCoro::Task<> swallow(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// A QCoro task starts running at once and its coroutine goes on after the Task object is
// destroyed, so dropping the result of swallow does not cancel the work.
void detach(QCoro::Task<> task)
{
    swallow(std::move(task));
}

// Compares without regard to case or outer spaces, and accepts the host's name as either the
// device's name or its address. For example, a host name "Kitchen " matches a device named
// "kitchen" and also one whose address is "KITCHEN".
bool matchesDesktopPrinter(const PrinterDevice &device, const QString &hostName)
{
    const QString wanted = hostName.trimmed().toLower();
    return device.name.trimmed().toLower() == wanted || (device.address && device.address->trimmed().toLower() == wanted);
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

//! The printer's answer to one send, or false when the time limit passes first.
struct SendRace
{
    // Empty while the race is open; the first settle fills it and it never changes afterwards.
    std::optional<bool> answer;
    std::coroutine_handle<> waiter;
    // Owned by the race itself, so the timer cannot outlive the object its callback points to.
    std::unique_ptr<PrinterTimer> timer;

    void settle(bool value)
    {
        // The loser of the race ends here: an answer that arrives after the time limit, or a timer
        // that fires after the answer, changes nothing.
        if (answer)
            return;
        answer = value;
        // The handle is taken out before it is resumed, since the resumed coroutine may run far
        // ahead and the same handle must not be resumed twice. It is empty when the send answered
        // before anyone waited.
        if (auto waiting = std::exchange(waiter, {}))
            waiting.resume();
    }
};

// Carries the send's result into the race. The shared pointer in this coroutine's frame keeps the
// race alive when the waiting side has given up and gone, and a send that throws counts as false.
QCoro::Task<> feedAnswer(std::shared_ptr<SendRace> race, QCoro::Task<bool> send)
{
    bool ok = false;
    try {
        ok = co_await std::move(send);
    } catch (...) {
    }
    race->settle(ok);
}

struct SendRaceAwaiter
{
    std::shared_ptr<SendRace> race;
    PrinterTimerSource &timers;
    std::chrono::milliseconds limit;

    // When the send finished without suspending, the answer is already there: the waiter goes
    // straight on and no timer is started.
    bool await_ready() const noexcept { return race->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        race->waiter = waiting;
        // The callback gets a plain pointer because the race owns the timer; a shared pointer here
        // would form a cycle and the race would never be freed.
        SendRace *raw = race.get();
        race->timer = timers.start(limit, false, [raw] { raw->settle(false); });
    }
    bool await_resume() const noexcept { return race->answer.value_or(false); }
};

// The two halves enclose a job's label, as in "Printer offline. Bill #42 queued for retry."
const QString offlinePrefix = QStringLiteral("Printer offline. ");
const QString offlineSuffix = QStringLiteral(" queued for retry.");

} // namespace

// The base class gets the prefixed text for what(), while m_message keeps the bare message.
PrinterError::PrinterError(const QString &message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString())
    , m_message(message)
{
}

PrinterService::PrinterService(Dependencies dependencies)
    : Notifier(PrinterState{})
    , m_preferences(std::move(dependencies.preferences))
    , m_channel(std::move(dependencies.channel))
    , m_timers(std::move(dependencies.timers))
    , m_clock(std::move(dependencies.clock))
    , m_logoFetcher(std::move(dependencies.logoFetcher))
    , m_options(std::move(dependencies.options))
    , m_desktop(std::make_unique<DesktopPrinter>(m_channel))
    , m_usbPrinter(std::make_unique<AndroidUsbPrinter>())
{
    // The order matters: loadPreferences contains no wait of its own, so the stored settings are
    // in the state before the first connection attempt begins. That attempt and its retries then
    // run on without holding up the constructor.
    detach(loadPreferences());
    detach(autoConnect(m_options.startupAutoConnectRetries));
    startDesktopConnectionPolling();
    startAutoReconnectLoop();
}

PrinterService::~PrinterService() = default;

void PrinterService::update(const PrinterState::Changes &changes)
{
    setState(state().copyWith(changes));
}

// Builds the one error text of the state from two sources: the messages of jobs given up, then the
// message about the queue as it is now, one per line. With neither present the error is cleared.
// Code that changes either member calls this, or clears the error itself, to keep the state in
// step.
void PrinterService::updateWithQueueMessage(PrinterState::Changes changes)
{
    QStringList lines = m_setAsideMessages;
    if (m_queueMessage)
        lines.append(*m_queueMessage);
    if (lines.isEmpty())
        changes.clearLastPrintError = true;
    else
        changes.lastPrintError = lines.join(QLatin1Char('\n'));
    update(changes);
}

// --- preferences ---------------------------------------------------------------

QCoro::Task<> PrinterService::loadPreferences()
{
    try {
        const std::optional<QString> width = m_preferences->getString(PrinterPrefKeys::printerWidth);
        const std::optional<bool> autoKot = m_preferences->getBool(PrinterPrefKeys::autoPrintKot);
        const std::optional<QString> name = m_preferences->getString(PrinterPrefKeys::restaurantName);
        const std::optional<QString> logo = m_preferences->getString(PrinterPrefKeys::restaurantLogoPath);
        const std::optional<QString> type = m_preferences->getString(PrinterPrefKeys::lastPrinterType);
        PrinterState::Changes changes;
        // A missing or unknown stored type falls back to Usb. The width below works alike:
        // anything but "mm80" gives Mm58.
        changes.selectedType = type ? printerConnectionTypeFromName(*type).value_or(PrinterConnectionType::Usb) : PrinterConnectionType::Usb;
        changes.printerWidth = width == QStringLiteral("mm80") ? PrinterWidth::Mm80 : PrinterWidth::Mm58;
        changes.autoPrintKOT = autoKot.value_or(false);
        changes.restaurantName = name;
        changes.restaurantLogoPath = logo;
        // The state must hold the stored width before the logo is loaded below, because the logo's
        // size and its cache key are both taken from the state.
        update(changes);
        m_preferencesAreLoaded = true;
        if (!isBlank(logo)) {
            // Fills the logo cache before the first receipt.
            QCoro::Task<QImage> warm = loadReceiptLogoImage(logo);
            detach([](QCoro::Task<QImage> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(warm)));
        }
    } catch (...) {
        // Set after a failure too: the service then carries on with the values the state already
        // had.
        m_preferencesAreLoaded = true;
        log(QStringLiteral("Failed to load printer preferences: ") + currentExceptionText());
    }
    co_return;
}

QCoro::Task<> PrinterService::preferencesLoaded()
{
    // The store answers at once, so the load the constructor started is done.
    co_return;
}

QCoro::Task<> PrinterService::setPrinterWidth(PrinterWidth width)
{
    // The cached logo was scaled for the old width, so a real change discards it; setting the same
    // width again keeps it.
    if (width != state().printerWidth)
        dropLogoCache();
    update({.printerWidth = width});
    m_preferences->setString(PrinterPrefKeys::printerWidth, printerWidthName(width));
    co_return;
}

QCoro::Task<> PrinterService::setAutoPrintKOT(bool enabled)
{
    update({.autoPrintKOT = enabled});
    m_preferences->setBool(PrinterPrefKeys::autoPrintKot, enabled);
    co_return;
}

// Changes the state alone and stores nothing. The type that is remembered for reconnecting is
// written by connect, after it has succeeded.
void PrinterService::setSelectedType(PrinterConnectionType type)
{
    update({.selectedType = type});
}

// Updates the state first and then stores what the state now holds, so an argument left out keeps
// its earlier value in the preferences as well. A blank name is not written and leaves the stored
// one in place, while a blank logo path, or clearLogo, removes the stored path.
QCoro::Task<> PrinterService::setRestaurantBranding(std::optional<QString> name, std::optional<QString> logoPath, bool clearLogo)
{
    PrinterState::Changes changes;
    changes.restaurantName = name;
    changes.restaurantLogoPath = logoPath;
    changes.clearRestaurantLogoPath = clearLogo;
    update(changes);

    const std::optional<QString> nameToStore = name ? name : state().restaurantName;
    if (!isBlank(nameToStore))
        m_preferences->setString(PrinterPrefKeys::restaurantName, *nameToStore);

    std::optional<QString> logoToStore;
    // clearLogo wins over a path given in the same call: nothing is left to store and the key is
    // removed.
    if (!clearLogo)
        logoToStore = logoPath ? logoPath : state().restaurantLogoPath;
    if (!isBlank(logoToStore))
        m_preferences->setString(PrinterPrefKeys::restaurantLogoPath, *logoToStore);
    else
        m_preferences->remove(PrinterPrefKeys::restaurantLogoPath);

    // Done even when the path is unchanged, because the file or address behind it may hold another
    // picture now, which the cache key cannot show.
    dropLogoCache();
    co_return;
}

// Removing lastPrinterType is what stops automatic reconnecting: autoConnect and
// attemptSilentReconnect both give up when that key is missing.
void PrinterService::clearConnectionSettings()
{
    for (const QString &key : {PrinterPrefKeys::lastPrinterType, PrinterPrefKeys::lastPrinterName, PrinterPrefKeys::lastPrinterAddress,
                               PrinterPrefKeys::lastPrinterVendorId, PrinterPrefKeys::lastPrinterProductId})
        m_preferences->remove(key);
}

QCoro::Task<> PrinterService::clearAllSettings()
{
    // Jobs of the user who signs out never print in the next session.
    clearQueue();
    clearConnectionSettings();
    for (const QString &key :
         {PrinterPrefKeys::restaurantName, PrinterPrefKeys::restaurantLogoPath, PrinterPrefKeys::printerWidth, PrinterPrefKeys::autoPrintKot})
        m_preferences->remove(key);
    dropLogoCache();
    // Both message sources are emptied along with the state; otherwise the next
    // updateWithQueueMessage would bring the old errors back.
    m_queueMessage.reset();
    m_setAsideMessages.clear();
    setState(PrinterState{});
    co_return;
}

// Clears key, image and raster together. The raster has no key of its own, so it must not outlive
// the image and key it belongs to.
void PrinterService::dropLogoCache()
{
    m_logoCacheKey.reset();
    m_logoCacheImage = QImage();
    m_logoCacheRaster.clear();
}

// --- connection ------------------------------------------------------------------

QCoro::Task<QList<PrinterDevice>> PrinterService::getDevices()
{
    // Turns null when m_lifetime is destroyed with the service. The coroutine can be resumed after
    // that, so members are touched after a wait only once this has been checked.
    QPointer<QObject> alive(&m_lifetime);
    update({.isScanning = true});
    QList<PrinterDevice> devices;
    bool failed = false;
    try {
        if (state().selectedType == PrinterConnectionType::Bluetooth) {
            const QList<JsonMap> maps = co_await m_desktop->getBluetoothDevices();
            for (const JsonMap &map : maps) {
                const JsonValue name = map.value(QStringLiteral("name"));
                if (!Json::isAbsentOrNull(name) && !name.isString())
                    throw std::runtime_error("a device name is not text");
                PrinterDevice device;
                device.name = name.isString() ? name.toString() : QStringLiteral("Bluetooth Printer");
                if (const JsonValue address = map.value(QStringLiteral("address")); address.isString())
                    device.address = address.toString();
                device.type = PrinterConnectionType::Bluetooth;
                devices.append(device);
            }
        } else {
            // Bluetooth has its own list; the other two types share this one, and its entries are
            // all marked Usb.
            const QList<JsonMap> maps = co_await m_desktop->getAvailablePrinters();
            for (const JsonMap &map : maps) {
                const JsonValue name = map.value(QStringLiteral("name"));
                if (!Json::isAbsentOrNull(name) && !name.isString())
                    throw std::runtime_error("a printer name is not text");
                PrinterDevice device;
                device.name = name.isString() ? name.toString() : QStringLiteral("Unknown Printer");
                // The first key that holds text becomes the address. An entry with no uri but with
                // networkName "kitchen" and name "Till" gets the address "kitchen"; with neither
                // of the first two it gets "Till".
                for (const QString &key : {QStringLiteral("uri"), QStringLiteral("networkName"), QStringLiteral("name")}) {
                    if (const JsonValue value = map.value(key); value.isString()) {
                        device.address = value.toString();
                        break;
                    }
                }
                device.type = PrinterConnectionType::Usb;
                devices.append(device);
            }
        }
        if (!alive)
            co_return {};
        // Handing over the list just read keeps the refresh from calling getDevices again, which
        // would otherwise send the two methods round in circles.
        co_await refreshDesktopConnectionStatus(devices);
    } catch (...) {
        failed = true;
        log(QStringLiteral("Error getting devices: ") + currentExceptionText());
    }
    if (!alive)
        co_return {};
    update({.isScanning = false});
    if (failed)
        co_return {};
    co_return devices;
}

// Opens the device through the host and remembers it once that has worked. On failure the state is
// first set to not connected, then the error goes on to the caller, so the state and the exception
// agree.
QCoro::Task<> PrinterService::connect(PrinterDevice device)
{
    QPointer<QObject> alive(&m_lifetime);
    std::exception_ptr failure;
    try {
        bool ok = false;
        QString prefix;
        // Bluetooth and UsbDirect need an address. Without one the host is not asked, ok stays
        // false, and the call fails with the same message as a refused connection.
        const bool hasAddress = device.address && !device.address->isEmpty();
        switch (device.type) {
        case PrinterConnectionType::Bluetooth:
            prefix = PrinterMessages::connectBluetoothFailed;
            if (hasAddress)
                ok = co_await m_desktop->connectBluetooth(*device.address);
            break;
        case PrinterConnectionType::Usb:
            prefix = PrinterMessages::connectDesktopFailed;
            ok = co_await m_desktop->connect(device.name, device.address);
            break;
        case PrinterConnectionType::UsbDirect:
            prefix = PrinterMessages::connectUsbDirectFailed;
            if (hasAddress)
                ok = co_await m_desktop->connectUsb(device.address);
            break;
        }
        if (!alive)
            co_return;
        if (!ok)
            throw PrinterError(prefix + device.name);
        update({.isConnected = true, .connectedDevice = device});
        m_preferences->setString(PrinterPrefKeys::lastPrinterType, printerConnectionTypeName(device.type));
        m_preferences->setString(PrinterPrefKeys::lastPrinterName, device.name);
        // No address is stored for Usb, since autoConnect uses the name in its place. The vendor
        // and product numbers are stored as a pair or not at all.
        if (device.type == PrinterConnectionType::Usb) {
            if (device.vendorId && device.productId) {
                m_preferences->setInt(PrinterPrefKeys::lastPrinterVendorId, *device.vendorId);
                m_preferences->setInt(PrinterPrefKeys::lastPrinterProductId, *device.productId);
            }
        } else {
            m_preferences->setString(PrinterPrefKeys::lastPrinterAddress, device.address.value_or(QString()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive)
            update({.isConnected = false, .clearConnectedDevice = true});
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> PrinterService::disconnect()
{
    QPointer<QObject> alive(&m_lifetime);
    co_await m_desktop->disconnect();
    if (!alive)
        co_return;
    // Besides the connection, this forgets the remembered printer, so a printer closed on purpose
    // is not reopened. The restarted loop keeps ticking but does nothing until a later connect
    // stores a printer again.
    update({.isConnected = false, .clearConnectedDevice = true, .isAutoReconnecting = false});
    clearConnectionSettings();
    startAutoReconnectLoop();
}

// Tries the remembered printer up to retries + 1 times and starts the queue on success. It returns
// without an error when no printer is remembered, so a normal return does not prove a connection.
// After the last attempt the failure is thrown to the caller.
QCoro::Task<> PrinterService::autoConnect(int retries)
{
    QPointer<QObject> alive(&m_lifetime);
    const std::optional<QString> typeName = m_preferences->getString(PrinterPrefKeys::lastPrinterType);
    if (!typeName)
        co_return;
    const PrinterConnectionType type = printerConnectionTypeFromName(*typeName).value_or(PrinterConnectionType::Usb);
    update({.selectedType = type});
    const std::optional<QString> name = m_preferences->getString(PrinterPrefKeys::lastPrinterName);
    if (!name || name->isEmpty())
        co_return;
    const std::optional<QString> address = m_preferences->getString(PrinterPrefKeys::lastPrinterAddress);
    PrinterDevice device;
    device.name = *name;
    device.address = type == PrinterConnectionType::Usb ? name : address;
    device.type = type;

    // A copy held by this coroutine keeps the timer source alive through the waits, even if the
    // service goes away meanwhile.
    auto timers = m_timers;
    const int attempts = retries + 1;
    for (int n = 1; n <= attempts; ++n) {
        if (n > 1) {
            const int k = n - 1;
            log(QStringLiteral("[Printer] Auto-connect retry %1/%2 in %3s…").arg(k).arg(retries).arg(2 * k));
            // The pause grows by two seconds each time: with 3 retries the attempts are separated
            // by 2, 4 and 6 seconds, 12 seconds of waiting in all.
            PrinterDelay wait{*timers, std::chrono::seconds(2 * k)};
            co_await wait;
            if (!alive)
                co_return;
            // Another path, such as the user choosing a printer, may have connected during the
            // pause; trying again would replace that printer with the remembered one.
            if (state().isConnected)
                co_return;
        }
        std::exception_ptr failure;
        try {
            co_await connect(device);
        } catch (...) {
            failure = std::current_exception();
            log(QStringLiteral("[Printer] Auto-connect attempt %1/%2 failed: ").arg(n).arg(attempts) + currentExceptionText());
        }
        if (!alive)
            co_return;
        if (!failure) {
            log(QStringLiteral("[Printer] Auto-connect succeeded on attempt %1.").arg(n));
            co_await drainQueuedPrintJobs();
            co_return;
        }
        if (n == attempts)
            std::rethrow_exception(failure);
    }
}

QCoro::Task<> PrinterService::triggerReconnect()
{
    co_await attemptSilentReconnect();
}

void PrinterService::didChangeAppLifecycleState(PrinterLifecycleState lifecycle)
{
    if (lifecycle == PrinterLifecycleState::Resumed)
        detach(refreshDesktopConnectionStatus(std::nullopt));
}

void PrinterService::startDesktopConnectionPolling()
{
    // The old timer is dropped before the new one starts, so two never tick side by side. The
    // member also ties the timer to the service whose pointer the callback captures.
    m_pollTimer.reset();
    m_pollTimer = m_timers->start(m_options.statusPollInterval, true, [this] { detach(refreshDesktopConnectionStatus(std::nullopt)); });
}

void PrinterService::startAutoReconnectLoop()
{
    m_reconnectTimer.reset();
    m_reconnectTimer = m_timers->start(m_options.reconnectLoopInterval, true, [this] { detach(attemptSilentReconnect()); });
    log(QStringLiteral("[Printer] Auto-reconnect loop started (10 s interval)"));
}

// Makes the state agree with the host, which decides. The printer it reports is matched first
// against the connected device, then against the given list or a fresh scan; a match is adopted.
// Otherwise the state becomes not connected and a reconnect is started without waiting for it.
QCoro::Task<> PrinterService::refreshDesktopConnectionStatus(std::optional<QList<PrinterDevice>> availableDevices)
{
    QPointer<QObject> alive(&m_lifetime);
    const bool hostConnected = co_await m_desktop->isConnected();
    if (!alive)
        co_return;
    if (hostConnected) {
        const std::optional<QString> name = co_await m_desktop->getConnectedPrinterName();
        if (!alive)
            co_return;
        if (!isBlank(name)) {
            // The usual case for a poll: the host still holds the known device, so no scan is
            // needed.
            if (state().connectedDevice && matchesDesktopPrinter(*state().connectedDevice, *name)) {
                update({.isConnected = true});
                co_return;
            }
            QList<PrinterDevice> devices;
            if (availableDevices)
                devices = *availableDevices;
            else
                devices = co_await getDevices();
            if (!alive)
                co_return;
            for (const PrinterDevice &device : devices) {
                if (matchesDesktopPrinter(device, *name)) {
                    update({.isConnected = true, .connectedDevice = device});
                    co_return;
                }
            }
            // The host holds a printer that the list does not contain, which includes a scan that
            // failed and came back empty. It is closed so that the remembered printer can be
            // opened instead.
            co_await m_desktop->disconnect();
            if (!alive)
                co_return;
        }
    } else if (!state().isConnected && !state().connectedDevice) {
        // The state already says not connected, so it is left as it is and its listeners are not
        // notified on every poll; only the reconnect is tried.
        detach(attemptSilentReconnect());
        co_return;
    }
    // Reached when the host lost the printer the state still showed, when it gave a blank name, or
    // after an unlisted printer was closed above.
    update({.isConnected = false, .clearConnectedDevice = true});
    detach(attemptSilentReconnect());
}

QCoro::Task<> PrinterService::attemptSilentReconnect()
{
    // Polls, loop ticks and manual triggers may all arrive while an attempt is under way. The flag
    // turns them away, as it stays set through both tries, the pause between them and any printing
    // that follows.
    if (state().isConnected || m_silentReconnecting || !m_preferences->contains(PrinterPrefKeys::lastPrinterType))
        co_return;
    QPointer<QObject> alive(&m_lifetime);
    m_silentReconnecting = true;
    update({.isAutoReconnecting = true});
    log(QStringLiteral("[Printer] Silent reconnect attempt started…"));
    try {
        co_await autoConnect(1);
        if (alive && state().isConnected) {
            log(QStringLiteral("[Printer] Silent reconnect succeeded."));
            // autoConnect drains the queue after its own success, and then this finds little to
            // do. It matters when the connection came from elsewhere during the pause, where
            // autoConnect returns without draining.
            co_await drainQueuedPrintJobs();
        }
    } catch (...) {
        log(QStringLiteral("[Printer] Silent reconnect failed: ") + currentExceptionText());
    }
    if (!alive)
        co_return;
    m_silentReconnecting = false;
    update({.isAutoReconnecting = false});
}

// --- queue ---------------------------------------------------------------------------

QCoro::Task<> PrinterService::queuePrintJob(QString label, RenderJob render)
{
    // The ever-growing id lets the drain find its job again after a wait, when positions in the
    // queue may have changed.
    m_queue.push_back(QueuedPrintJob{.id = ++m_lastJobId, .label = label, .render = std::move(render), .failures = 0});
    if (state().isConnected) {
        update({.pendingPrintJobs = int(m_queue.size())});
    } else {
        m_queueMessage = offlinePrefix + label + offlineSuffix;
        updateWithQueueMessage({.pendingPrintJobs = int(m_queue.size())});
    }
    co_await drainQueuedPrintJobs();
}

QCoro::Task<> PrinterService::retryQueuedPrints()
{
    // Takes back the messages of jobs already given up, which a retry cannot bring back. The
    // message about jobs still waiting stays until the drain changes it.
    if (!m_setAsideMessages.isEmpty()) {
        m_setAsideMessages.clear();
        updateWithQueueMessage({});
    }
    co_await drainQueuedPrintJobs();
}

// Clears the messages only; waiting jobs stay queued and still print.
void PrinterService::acknowledgePrintError()
{
    m_setAsideMessages.clear();
    m_queueMessage.reset();
    update({.clearLastPrintError = true});
}

// Also stops the pending retry. A drain may be in the middle of a job at this moment; it works on
// its own copy and copes with the job being gone from the queue.
void PrinterService::clearQueue()
{
    m_queue.clear();
    m_retryTimer.reset();
    update({.pendingPrintJobs = 0});
}

// Prints jobs in order while the printer stays connected. One failed job ends the run and stays at
// the front, so later jobs do not overtake it, unless its rendering has failed too often and it is
// removed. Only one drain runs at a time; otherwise two could send the same front job.
QCoro::Task<> PrinterService::drainQueuedPrintJobs()
{
    if (m_draining || !state().isConnected || m_queue.empty())
        co_return;
    QPointer<QObject> alive(&m_lifetime);
    m_draining = true;
    m_retryTimer.reset();
    update({.isProcessingPrintQueue = true});
    // The connection is checked again for every job, because a failed send or a poll during a wait
    // may have changed it.
    while (alive && state().isConnected && !m_queue.empty()) {
        // A copy, not a reference: clearQueue may empty the queue while the job renders or is
        // being sent.
        const QueuedPrintJob job = m_queue.front();
        QString failure;
        // Only a document that cannot be rendered is the job's own fault; a
        // send that fails is the printer's, however often it happens.
        bool jobsOwnFault = false;
        QByteArray bytes;
        try {
            bytes = co_await job.render();
        } catch (...) {
            failure = failureText();
            jobsOwnFault = true;
        }
        if (!alive)
            co_return;
        if (failure.isEmpty()) {
            try {
                co_await sendBytes(bytes);
            } catch (...) {
                failure = failureText();
            }
            if (!alive)
                co_return;
        }
        // Looked up again by id after the waits; it is absent when the queue was cleared
        // meanwhile.
        const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedPrintJob &queued) { return queued.id == job.id; });
        if (failure.isEmpty()) {
            if (it != m_queue.end())
                m_queue.erase(it);
            m_queueMessage.reset();
            updateWithQueueMessage({.pendingPrintJobs = int(m_queue.size()), .lastSuccessfulPrintAt = m_clock->now()});
            continue;
        }
        // The increment comes after the jobsOwnFault test, so a failed send never adds to the
        // count. With a limit of 3, the first two failed renderings fall through to the message
        // and break below, and the third removes the job and goes on to the next.
        if (it != m_queue.end() && jobsOwnFault && ++it->failures >= m_options.maxJobAttempts) {
            // Set aside so one job that can never print does not hold back the rest.
            const QString message = PrinterMessages::setAside.arg(job.label, failure).arg(it->failures);
            log(message);
            m_queue.erase(it);
            m_setAsideMessages.append(message);
            m_queueMessage.reset();
            updateWithQueueMessage({.pendingPrintJobs = int(m_queue.size())});
            continue;
        }
        m_queueMessage = QStringLiteral("Failed to print %1: %2").arg(job.label, failure);
        updateWithQueueMessage({.pendingPrintJobs = int(m_queue.size())});
        break;
    }
    if (!alive)
        co_return;
    // The flag must be down before the retry timer can fire, or the new drain would turn back at
    // its first line.
    m_draining = false;
    update({.pendingPrintJobs = int(m_queue.size()), .isProcessingPrintQueue = false});
    // The loop left jobs behind with the printer there only when one failed:
    // a printer whose connect answers at once is back before the failed send
    // has returned, and the reconnect found this drain running. Go on after a
    // pause rather than leave the jobs until someone prints again.
    if (state().isConnected && !m_queue.empty())
        m_retryTimer = m_timers->start(m_options.retryPause, false, [this] { detach(drainQueuedPrintJobs()); });
}

// Sends one document and throws unless the printer confirms it within the time limit. The
// connection is checked with the host first, since the state may be as old as the last poll.
QCoro::Task<> PrinterService::sendBytes(QByteArray bytes)
{
    QPointer<QObject> alive(&m_lifetime);
    if (!state().isConnected)
        throw PrinterError(PrinterMessages::noLongerAvailable);
    const std::optional<QList<PrinterDevice>> scan;
    co_await refreshDesktopConnectionStatus(scan);
    if (!alive)
        co_return;
    if (!state().isConnected || !state().connectedDevice)
        throw PrinterError(PrinterMessages::noLongerAvailable);

    auto race = std::make_shared<SendRace>();
    QCoro::Task<bool> send = m_desktop->printBytes(bytes);
    // The send is already running and reports to the race, while this coroutine waits for
    // whichever comes first, its answer or the timer.
    feedAnswer(race, std::move(send));
    SendRaceAwaiter answer{race, *m_timers, m_options.sendTimeout};
    const bool ok = co_await answer;
    if (!alive)
        co_return;
    if (!ok) {
        // A refused or unanswered send closes the printer. The refresh then finds the host without
        // one, marks the state not connected and starts a reconnect, while the exception keeps the
        // job in the queue.
        co_await m_desktop->disconnect();
        if (!alive)
            co_return;
        co_await refreshDesktopConnectionStatus(scan);
        throw PrinterError(PrinterMessages::sendFailed);
    }
}

// --- documents ---------------------------------------------------------------------------

QCoro::Task<> PrinterService::printBill(ReceiptOrder order, std::optional<QString> restaurantName)
{
    const QString label = QStringLiteral("Bill #") + order.displayId;
    // The job owns copies of its data because it may wait long after the caller has gone. The
    // lambda is a plain function: renderBill takes its parameters by value into its own coroutine
    // frame, so the running task does not lean on the captures. Rendering happens on each attempt,
    // with the width, name and logo valid then.
    RenderJob job = [this, order, restaurantName] { return renderBill(order, restaurantName); };
    co_await queuePrintJob(label, std::move(job));
}

QCoro::Task<> PrinterService::printKOT(ReceiptOrder order)
{
    const QString label = QStringLiteral("KOT #") + order.displayId;
    RenderJob job = [this, order] { return renderKOT(order); };
    co_await queuePrintJob(label, std::move(job));
}

QCoro::Task<> PrinterService::printKOTFromMap(JsonMap order)
{
    const QString label = QStringLiteral("KOT #") + Json::textOf(order.value(QStringLiteral("id")));
    RenderJob job = [this, order] { return renderKOTFromMap(order); };
    co_await queuePrintJob(label, std::move(job));
}

QCoro::Task<> PrinterService::printSplitBill(int guestNumber, ReceiptOrder order, ReceiptSplit split, int guestCount)
{
    // Both texts go in with one arg() call, so a percent sign inside the first is not taken for a
    // place marker. Order 42 with split "Ana" gives "Split bill #42 - Ana".
    const QString label = QStringLiteral("Split bill #%1 - %2").arg(order.displayId, split.label);
    RenderJob job = [this, guestNumber, order, split, guestCount] { return renderSplitBill(guestNumber, order, split, guestCount); };
    co_await queuePrintJob(label, std::move(job));
}

QCoro::Task<> PrinterService::printTestReceipt(std::optional<QString> restaurantName)
{
    const QString label = QStringLiteral("Test receipt");
    RenderJob job = [this, restaurantName] { return renderTestReceipt(restaurantName); };
    co_await queuePrintJob(label, std::move(job));
}

// Gives the logo as printer bytes, or an empty array when there is none or it cannot be loaded; a
// missing logo does not stop the receipt.
QCoro::Task<QByteArray> PrinterService::headerLogoRaster()
{
    co_await preferencesLoaded();
    const std::optional<QString> path = state().restaurantLogoPath;
    co_return co_await loadReceiptLogoRaster(path);
}

QCoro::Task<QByteArray> PrinterService::renderBill(ReceiptOrder order, std::optional<QString> restaurantName)
{
    QPointer<QObject> alive(&m_lifetime);
    const QByteArray logo = co_await headerLogoRaster();
    // A vanished service cannot supply the width and stored name needed below. The task has to end
    // with bytes or an error, so it throws rather than return an empty document.
    if (!alive)
        throw PrinterError(PrinterMessages::noLongerAvailable);
    const ReceiptHeader header{.logoRaster = logo, .restaurantName = restaurantName, .storedName = state().restaurantName};
    co_return ReceiptDocuments::bill(state().printerWidth, header, order);
}

QCoro::Task<QByteArray> PrinterService::renderKOT(ReceiptOrder order)
{
    // Kitchen tickets carry no logo, so nothing is waited for here. The clock is read when the
    // ticket is rendered, not when it was queued.
    co_return ReceiptDocuments::kitchenTicket(state().printerWidth, order, m_clock->now());
}

QCoro::Task<QByteArray> PrinterService::renderKOTFromMap(JsonMap order)
{
    co_return ReceiptDocuments::kitchenTicketFromMap(state().printerWidth, order, m_clock->now());
}

QCoro::Task<QByteArray> PrinterService::renderSplitBill(int guestNumber, ReceiptOrder order, ReceiptSplit split, int guestCount)
{
    QPointer<QObject> alive(&m_lifetime);
    const QByteArray logo = co_await headerLogoRaster();
    if (!alive)
        throw PrinterError(PrinterMessages::noLongerAvailable);
    const ReceiptHeader header{.logoRaster = logo, .restaurantName = std::nullopt, .storedName = state().restaurantName};
    co_return ReceiptDocuments::splitShare(state().printerWidth, header, guestNumber, order, split, guestCount);
}

QCoro::Task<QByteArray> PrinterService::renderTestReceipt(std::optional<QString> restaurantName)
{
    QPointer<QObject> alive(&m_lifetime);
    const QByteArray logo = co_await headerLogoRaster();
    if (!alive)
        throw PrinterError(PrinterMessages::noLongerAvailable);
    const ReceiptHeader header{.logoRaster = logo, .restaurantName = restaurantName, .storedName = state().restaurantName};
    co_return ReceiptDocuments::testReceipt(state().printerWidth, header, m_clock->now());
}

// --- logo ------------------------------------------------------------------------------------

QCoro::Task<QImage> PrinterService::loadReceiptLogoImage(std::optional<QString> path)
{
    const QString trimmed = path ? path->trimmed() : QString();
    if (trimmed.isEmpty())
        co_return QImage();
    QPointer<QObject> alive(&m_lifetime);
    const LogoBox box = logoBox(state().printerWidth);
    // Taken before any wait. If the width changes while the logo loads, the result is stored under
    // the old key, and a later lookup for the new width misses it and loads again.
    const QString key = logoCacheKey(trimmed);
    if (m_logoCacheKey == key && !m_logoCacheImage.isNull()) {
        const QImage cached = m_logoCacheImage; // co_return would move from the member
        co_return cached;
    }
    try {
        std::optional<QByteArray> bytes;
        if (trimmed.startsWith(QStringLiteral("http://")) || trimmed.startsWith(QStringLiteral("https://"))) {
            const QUrl url(trimmed);
            // An address that is not allowed leaves bytes empty, which ends in a null image below
            // without any request.
            if (isAllowedLogoUrl(url, m_options.backendOrigin)) {
                auto fetcher = m_logoFetcher;
                bytes = co_await fetcher->fetch(url, m_options.maxLogoFileBytes);
            }
        } else if (UploadFolder::contains(trimmed)) {
            // Only a file the user picked (copied into the upload folder) is read.
            QFile file(trimmed);
            // The size is checked before reading, so an oversized file is never brought into
            // memory.
            if (file.exists() && file.size() <= m_options.maxLogoFileBytes && file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        if (!alive || !bytes || bytes->isEmpty())
            co_return QImage();
        const ReceiptLogoLimits limits{.maxFileBytes = m_options.maxLogoFileBytes, .maxPixels = m_options.maxLogoPixels};
        const QByteArray input = *bytes;
        // Preparing the picture runs on a worker thread and keeps the event loop free. It works on
        // its own copy of the bytes and limits and touches no member of the service.
        QFuture<std::optional<PreparedLogo>> work = QtConcurrent::run(prepareReceiptLogo, input, box.width, box.height, limits);
        const std::optional<PreparedLogo> prepared = co_await work;
        if (!alive || !prepared)
            co_return QImage();
        const QImage image = imageFromPreparedLogo(*prepared);
        m_logoCacheKey = key;
        m_logoCacheImage = image;
        // The old raster belongs to the image just replaced; left in place it would be printed
        // under the new key.
        m_logoCacheRaster.clear();
        co_return image;
    } catch (...) {
        log(QStringLiteral("Failed to load receipt logo: ") + currentExceptionText());
    }
    co_return QImage();
}

// A second cache level above the image: the printer command is built once and reused for later
// receipts. A null image gives an empty array.
QCoro::Task<QByteArray> PrinterService::loadReceiptLogoRaster(std::optional<QString> path)
{
    const QString trimmed = path ? path->trimmed() : QString();
    if (trimmed.isEmpty())
        co_return QByteArray();
    if (m_logoCacheKey == logoCacheKey(trimmed) && !m_logoCacheRaster.isEmpty()) {
        const QByteArray cached = m_logoCacheRaster; // co_return would move from the member
        co_return cached;
    }
    QPointer<QObject> alive(&m_lifetime);
    const QImage image = co_await loadReceiptLogoImage(trimmed);
    if (!alive || image.isNull())
        co_return QByteArray();
    const QByteArray command = EscPosEncoder::rasterCommand(image);
    // Kept beside the image it was made from, unless a load that finished
    // meanwhile (another width, new branding) has replaced that image.
    if (image.cacheKey() == m_logoCacheImage.cacheKey())
        m_logoCacheRaster = command;
    co_return command;
}

// Joins path, width name and box size, so the same file prepared for another paper width counts as
// another entry. The width comes from the state at the moment of the call.
QString PrinterService::logoCacheKey(const QString &trimmedPath) const
{
    const PrinterWidth width = state().printerWidth;
    const LogoBox box = logoBox(width);
    return QStringLiteral("%1|%2|%3|%4").arg(trimmedPath, printerWidthName(width)).arg(box.width).arg(box.height);
}

std::shared_ptr<PrinterService> makePrinterService(Ref &ref)
{
    PrinterServiceOptions options = ref.read(printerServiceOptionsProvider);
    // An origin set in the options is kept; an empty QUrl is invalid and is filled from the
    // environment. It must be set before construction, because the constructor may already start
    // loading the logo and check its address against this origin.
    if (!options.backendOrigin.isValid())
        options.backendOrigin = QUrl(EnvConfig::backendOrigin());
    return std::make_shared<PrinterService>(PrinterService::Dependencies{.preferences = ref.read(preferencesStoreProvider),
                                                                         .channel = ref.read(printerChannelProvider),
                                                                         .timers = ref.read(printerTimerSourceProvider),
                                                                         .clock = ref.read(clockProvider),
                                                                         .logoFetcher = ref.read(receiptLogoFetcherProvider),
                                                                         .options = options});
}

} // namespace brivanta

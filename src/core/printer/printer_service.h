#pragma once

// The terminal's one receipt printer.
//
// Contract:
// - A print request never fails for lack of a printer: it becomes a labelled
//   job of one FIFO queue, waits while the printer is away, and prints in
//   order once the printer is back. A job renders its document only when its
//   turn comes (the paper width, name and logo of that moment).
// - One job runs at a time. A job that fails stays first in line and is tried
//   again at the next drain. Only a job whose document cannot be rendered is
//   ever set aside (after maxJobAttempts such failures in a row), so one bad
//   job never blocks every later one; its message stays in lastPrintError,
//   beside later ones, until the user has seen it. A send that fails (the
//   printer away, or not taking the bytes) is never held against the job:
//   the queue waits for the printer and lastPrintError says why.
// - A drain that ends with the printer there and jobs still waiting (a job
//   failed while the printer stayed, or came back before the failed send had
//   returned) drains again after retryPause, without waiting for a request.
// - The printer is brought back without user action: auto-connect at start,
//   a status poll every 3 s, a silent reconnect every 10 s and after a failed
//   send. Only a reconnect made that way works the queue off by itself.
// - A send waits at most 8 s for the host; then the printer counts as gone.
// - clearQueue() (sign-out) drops every waiting job: nothing one user queued
//   prints in the next user's session.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/printer/printer_state.h"
#include "core/printer/receipt_order.h"
#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

class AndroidUsbPrinter;
class Clock;
class DesktopPrinter;
class PreferencesStore;
class PrinterChannel;
class PrinterTimer;
class PrinterTimerSource;
class ReceiptLogoFetcher;

struct PrinterServiceOptions
{
    std::chrono::milliseconds statusPollInterval{3000};
    std::chrono::milliseconds reconnectLoopInterval{10000};
    std::chrono::milliseconds sendTimeout{8000};
    int startupAutoConnectRetries = 3;
    //! Render failures in a row after which a job is set aside (removed) with a message.
    int maxJobAttempts = 3;
    //! How long the queue waits before trying a failed job again while the
    //! printer is there: a printer that refuses every send is not hammered.
    std::chrono::milliseconds retryPause{3000};
    //! Where http (not https) logo addresses are allowed from.
    QUrl backendOrigin;
    qint64 maxLogoFileBytes = 5 * 1024 * 1024;
    qint64 maxLogoPixels = 40'000'000;
};

inline const Provider<PrinterServiceOptions> printerServiceOptionsProvider{"printerServiceOptionsProvider",
                                                                           [](Ref &) { return PrinterServiceOptions{}; }};

//! What a lifecycle change means to the printer: only a resume matters.
enum class PrinterLifecycleState { Resumed, Inactive, Paused };

// Exact texts, written once.
namespace PrinterMessages {
inline const QString noLongerAvailable = QStringLiteral("Desktop printer is no longer available");
inline const QString sendFailed = QStringLiteral("Failed to send bytes to desktop printer");
inline const QString connectBluetoothFailed = QStringLiteral("Failed to connect to Bluetooth printer: ");
inline const QString connectDesktopFailed = QStringLiteral("Failed to connect to desktop printer: ");
inline const QString connectUsbDirectFailed = QStringLiteral("Failed to connect to direct USB printer: ");
//! A job removed after failing maxJobAttempts times in a row: label, failure text, attempts.
inline const QString setAside = QStringLiteral("Failed to print %1: %2 (set aside after %3 attempts)");
} // namespace PrinterMessages

//! A printer failure; its text form is "Exception: " followed by the message.
class PrinterError : public std::runtime_error
{
public:
    explicit PrinterError(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class PrinterService : public Notifier<PrinterState>
{
public:
    struct Dependencies
    {
        std::shared_ptr<PreferencesStore> preferences;
        std::shared_ptr<PrinterChannel> channel;
        std::shared_ptr<PrinterTimerSource> timers;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<ReceiptLogoFetcher> logoFetcher;
        PrinterServiceOptions options;
    };

    //! Starts the preference load, the start-up auto-connect, the status poll
    //! and the reconnect loop; waits for none of them.
    explicit PrinterService(Dependencies dependencies);
    ~PrinterService() override;

    // --- preferences -------------------------------------------------------

    //! Completes when the preferences are loaded into the state.
    QCoro::Task<> preferencesLoaded();
    //! Publishes and stores the width; a different width drops the logo cache.
    QCoro::Task<> setPrinterWidth(PrinterWidth width);
    QCoro::Task<> setAutoPrintKOT(bool enabled);
    //! Publishes the kind of printer the settings screen lists; stores nothing.
    void setSelectedType(PrinterConnectionType type);
    //! The receipt header's name and logo (see the preference rules of the
    //! state). A blank name is published but never stored.
    QCoro::Task<> setRestaurantBranding(std::optional<QString> name, std::optional<QString> logoPath, bool clearLogo);
    //! Forgets every printer setting and publishes a fresh state. Leaves the
    //! host connection, the timers and the queue alone.
    QCoro::Task<> clearAllSettings();

    // --- connection ----------------------------------------------------------

    //! Printers of the selected kind; an empty list on any failure.
    QCoro::Task<QList<PrinterDevice>> getDevices();
    //! Opens the printer and remembers it; throws PrinterError when the host refuses.
    QCoro::Task<> connect(PrinterDevice device);
    //! Closes the printer and forgets it.
    QCoro::Task<> disconnect();
    //! Reconnects the remembered printer, trying retries + 1 times; the last
    //! failure reaches the caller.
    QCoro::Task<> autoConnect(int retries);
    //! One silent reconnect now.
    QCoro::Task<> triggerReconnect();
    void didChangeAppLifecycleState(PrinterLifecycleState state);

    // --- queue -------------------------------------------------------------

    //! Renders a job's document when its turn comes. Must not be a coroutine
    //! lambda with captures: return a call of a coroutine that takes its
    //! inputs by value.
    using RenderJob = std::function<QCoro::Task<QByteArray>()>;
    //! Appends a job and works the queue off; completes when that drain ends,
    //! at once when the printer is away or a drain is already running.
    QCoro::Task<> queuePrintJob(QString label, RenderJob render);
    //! Works the queue off now (the settings screen's retry, next to the
    //! queue's message: the messages of jobs set aside count as seen).
    QCoro::Task<> retryQueuedPrints();
    //! The user has seen the queue's message: clears lastPrintError, the
    //! messages of jobs set aside included.
    void acknowledgePrintError();
    //! Drops every waiting job (sign-out).
    void clearQueue();

    // --- documents -----------------------------------------------------------

    //! Queues "Bill #<displayId>".
    QCoro::Task<> printBill(ReceiptOrder order, std::optional<QString> restaurantName);
    //! Queues "KOT #<displayId>".
    QCoro::Task<> printKOT(ReceiptOrder order);
    //! Queues "KOT #<id>" for a raw kitchen-display order map.
    QCoro::Task<> printKOTFromMap(JsonMap order);
    //! Queues "Split bill #<displayId> - <label>"; guestNumber counts from 1.
    QCoro::Task<> printSplitBill(int guestNumber, ReceiptOrder order, ReceiptSplit split, int guestCount);
    //! Queues "Test receipt".
    QCoro::Task<> printTestReceipt(std::optional<QString> restaurantName);

    //! The documents' bytes as the queue would send them now (previews, benches).
    QCoro::Task<QByteArray> renderBill(ReceiptOrder order, std::optional<QString> restaurantName);
    QCoro::Task<QByteArray> renderKOT(ReceiptOrder order);
    QCoro::Task<QByteArray> renderKOTFromMap(JsonMap order);
    QCoro::Task<QByteArray> renderSplitBill(int guestNumber, ReceiptOrder order, ReceiptSplit split, int guestCount);
    QCoro::Task<QByteArray> renderTestReceipt(std::optional<QString> restaurantName);

    //! The prepared logo for the path at the current width (cached per path
    //! and width); a null image when there is none or it cannot be made.
    QCoro::Task<QImage> loadReceiptLogoImage(std::optional<QString> path);
    //! The logo's raster command (EscPosEncoder::rasterCommand) for the path
    //! at the current width, made once and kept with the prepared logo, so
    //! every receipt after the first reuses the same bytes; empty when there
    //! is no logo.
    QCoro::Task<QByteArray> loadReceiptLogoRaster(std::optional<QString> path);

private:
    struct QueuedPrintJob
    {
        quint64 id = 0;
        QString label;
        RenderJob render;
        int failures = 0;
    };

    QCoro::Task<> loadPreferences();
    QCoro::Task<> drainQueuedPrintJobs();
    QCoro::Task<> sendBytes(QByteArray bytes);
    QCoro::Task<> refreshDesktopConnectionStatus(std::optional<QList<PrinterDevice>> availableDevices);
    QCoro::Task<> attemptSilentReconnect();
    void startDesktopConnectionPolling();
    void startAutoReconnectLoop();
    void clearConnectionSettings();
    void dropLogoCache();
    QString logoCacheKey(const QString &trimmedPath) const;
    void update(const PrinterState::Changes &changes);
    //! Publishes the changes with lastPrintError made of the unseen set-aside
    //! messages and the queue's current message.
    void updateWithQueueMessage(PrinterState::Changes changes);
    QCoro::Task<QByteArray> headerLogoRaster();

    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<PrinterChannel> m_channel;
    std::shared_ptr<PrinterTimerSource> m_timers;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ReceiptLogoFetcher> m_logoFetcher;
    PrinterServiceOptions m_options;
    std::unique_ptr<DesktopPrinter> m_desktop;
    std::unique_ptr<AndroidUsbPrinter> m_usbPrinter;

    bool m_preferencesAreLoaded = false;
    std::deque<QueuedPrintJob> m_queue;
    quint64 m_lastJobId = 0;
    bool m_draining = false;
    bool m_silentReconnecting = false;
    std::unique_ptr<PrinterTimer> m_pollTimer;
    std::unique_ptr<PrinterTimer> m_reconnectTimer;
    std::unique_ptr<PrinterTimer> m_retryTimer;
    std::optional<QString> m_queueMessage;
    QStringList m_setAsideMessages; //!< not yet seen by the user
    std::optional<QString> m_logoCacheKey;
    QImage m_logoCacheImage;
    QByteArray m_logoCacheRaster; //!< made from m_logoCacheImage when first printed
    //! Coroutines test it after every wait: the service may be gone by then.
    QObject m_lifetime;
};

//! Builds the service when first read and keeps it while the container lives.
std::shared_ptr<PrinterService> makePrinterService(Ref &ref);

inline const NotifierProvider<PrinterService> printerServiceProvider{"printerServiceProvider",
                                                                     [](Ref &ref) { return makePrinterService(ref); }};

} // namespace brivanta

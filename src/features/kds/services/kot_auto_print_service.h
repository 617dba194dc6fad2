#pragma once

// Automatic kitchen tickets. Contract:
//  - Every new pending order of the current branch prints its ticket once; an
//    order printed before prints again only with the quantities added since.
//  - Orders already pending when printing becomes possible (first check, the
//    setting switched on, a branch reset) are taken as known: seeded, never
//    printed.
//  - While the printer is briefly away (automatic tickets on, printer not
//    connected) the service keeps what it has seen and keeps handing new
//    tickets to the print queue, which prints them when the printer is back;
//    switching automatic tickets off forgets everything.
//  - An order's key is recorded only together with its ticket being handed to
//    the printer service; a malformed order (unreadable id or quantity) is
//    skipped alone and looked at again by the next check.
//  - Checks never overlap; requests during a check cause exactly one more.

#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"


namespace brivanta {

struct OrderPlacementResult;
class PrinterTimer;
class PrinterTimerSource;

struct KOTAutoPrintOptions
{
    //! Period of the background poll while the application is paused.
    std::chrono::milliseconds backgroundPollInterval{30000};
};

//! The options of the build; tests override this provider to shorten them.
extern const Provider<KOTAutoPrintOptions> kotAutoPrintOptionsProvider;

class KOTAutoPrintService : public QObject
{
    Q_OBJECT
public:
    //! The background poll runs on a timer of `timers` (tests move time by hand).
    KOTAutoPrintService(ProviderContainer &container, std::shared_ptr<PrinterTimerSource> timers, KOTAutoPrintOptions options = {});
    ~KOTAutoPrintService() override;

    //! Starts a check without waiting for it; during a running check it only
    //! asks for one more.
    void scheduleCheck();

    //! Starts the periodic check (once; a second call does nothing).
    void startBackgroundPoll();
    //! Stops it; logs also when none was running.
    void stopBackgroundPoll();
    bool isBackgroundPollRunning() const;

    //! Forgets everything for a new branch: a check in flight drops its
    //! result and the next check seeds the new branch's pending orders.
    void resetForCurrentBranch();

    //! Prints an order the terminal itself just placed on the backend (its
    //! JSON map as the order service returned it), unless automatic tickets
    //! are off. Without an id or item maps it runs a check instead. Never throws.
    QCoro::Task<> printPlacedOrderIfEnabled(std::optional<JsonMap> order);

    //! Stops the poll and forgets what was seen.
    void dispose();

    //! The part of a check after the fetch: seeds, or hands the tickets of
    //! new pending orders and added quantities to the printer. Does nothing
    //! once `generation` is no longer current. Waits for each ticket.
    QCoro::Task<> processActiveOrders(QList<JsonMap> orders, quint64 generation);
    quint64 generation() const { return m_generation; }

    bool isInitialized() const { return m_isInitialized; }
    bool isChecking() const { return m_isChecking; }
    int seenOrderCount() const { return int(m_seenOrderKeys.size()); }
    bool hasSeen(const QString &orderKey) const { return m_seenOrderKeys.contains(orderKey); }

    //! "<id>:<updated_at>"; a new updated_at makes a new key.
    static QString orderKey(const JsonMap &order);
    //! "<menu item>:<variation>:<sorted add-on keys joined with ,>".
    static QString itemKey(const JsonMap &item);
    //! The lines of `current` whose quantity per item key grew since
    //! `previous`, each a copy of its first line with the quantity added.
    //! Throws JsonError on a quantity that cannot be read as an integer.
    static QList<JsonMap> computeItemDiff(const QList<JsonMap> &previous, const QList<JsonMap> &current);

Q_SIGNALS:
    //! One check ended (whatever its outcome).
    void checkFinished();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> checkForNewOrders(quint64 generation);
    //! Handles one kept order of a seeded check; false when the check must end.
    QCoro::Task<bool> handleOrder(JsonMap order, quint64 generation);
    QCoro::Task<> sendTicket(JsonMap order);
    void forget();

    ProviderContainer &m_container;
    std::shared_ptr<PrinterTimerSource> m_timers;
    KOTAutoPrintOptions m_options;
    std::unique_ptr<PrinterTimer> m_backgroundPollTimer;
    QSet<QString> m_seenOrderKeys;
    QHash<qint64, QList<JsonMap>> m_lastItemsByOrderId;
    bool m_isInitialized = false;
    bool m_isChecking = false;
    bool m_rerunRequested = false;
    quint64 m_generation = 0;
};

extern const Provider<std::shared_ptr<KOTAutoPrintService>> kotAutoPrintServiceProvider;

//! What the kitchen does with an order the POS placed (the kitchen's
//! PlacedOrderListener): an order that reached the backend goes to automatic
//! kitchen printing without being waited for; an order saved offline or
//! refused is not handed over (handsOffToKitchen).
void handOffPlacedOrder(ProviderContainer &container, const OrderPlacementResult &result);

} // namespace brivanta

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QTimer>

#include "core/utils/json.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brivanta {

class BusyButton;
class Clock;
class ThinProgressBar;

//! One active order on the kitchen display: table, number and item count, a
//! clock since the order was placed with a bar towards the expected
//! preparation time and an overdue warning, the items by round, and the
//! buttons that reprint its ticket and advance it. It reads only its order map
//! and reports actions through its callbacks.
class KDSOrderCard : public QFrame
{
    Q_OBJECT
public:
    //! Completes when the status change is done (order id, new status).
    using StatusCallback = std::function<QCoro::Task<>(qint64, QString)>;
    //! Completes when the ticket was handed to the printer service.
    using PrintCallback = std::function<QCoro::Task<>(JsonMap)>;

    static constexpr int defaultExpectedMinutes = 15;
    static inline const QString Pending = QStringLiteral("Pending");
    static inline const QString Preparing = QStringLiteral("Preparing");
    static inline const QString Served = QStringLiteral("Served");

    //! `onPrintKOT` absent: no "KOT" button. `clock` gives "now" for the card clock.
    KDSOrderCard(JsonMap order, StatusCallback onStatusChange, PrintCallback onPrintKOT, bool canUpdateStatus,
                 std::shared_ptr<Clock> clock, QWidget *parent = nullptr);
    ~KDSOrderCard() override;

    const JsonMap &order() const { return m_order; }
    //! Shows another version of the order (same card, clock kept running).
    void setOrder(JsonMap order);

    //! Recomputes the clock from the order's creation time (the 1-second timer
    //! calls it; so does a test that moved its clock).
    void refreshClock();

    qint64 elapsedSeconds() const { return m_elapsedSeconds; }
    int expectedMinutes() const { return m_expectedMinutes; }
    bool isOverdue() const;
    bool isPending() const;
    bool isUpdating() const { return m_isUpdating; }
    bool canUpdateStatus() const { return m_canUpdateStatus; }
    bool hasPrintAction() const { return static_cast<bool>(m_onPrintKOT); }
    //! Offers "KOT" with that action, or takes it away when absent (the
    //! printer came or went while the card was shown).
    void setPrintAction(PrintCallback onPrintKOT);
    //! "<minutes>:<seconds, two digits>"; minutes are not capped.
    static QString formatTime(qint64 elapsedSeconds);

    QLabel *clockLabel() const { return m_clockLabel; }
    QPushButton *kotButton() const { return m_kotButton; }
    BusyButton *statusButton() const { return m_statusButton; }

    //! Runs a status change unless one is running or the user may not: the
    //! status button calls it. Completes when the change is done.
    QCoro::Task<> updateStatus(QString status);

    struct ItemRowLabels;

private:
    void rebuild();
    void buildItems();
    void applyLook();
    QColor accentColour() const;
    void applyClock();
    static QDateTime startOf(const JsonMap &order, const QDateTime &now);

    JsonMap m_order;
    StatusCallback m_onStatusChange;
    PrintCallback m_onPrintKOT;
    bool m_canUpdateStatus = false;
    std::shared_ptr<Clock> m_clock;
    QDateTime m_start;
    qint64 m_elapsedSeconds = 0;
    int m_expectedMinutes = defaultExpectedMinutes;
    bool m_isUpdating = false;
    //! Which colours the card wears (overdue, pending) as last applied; -1 before the first.
    int m_look = -1;
    QTimer m_timer;

    QFrame *m_header = nullptr;
    QLabel *m_tableTile = nullptr;
    QLabel *m_orderLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QFrame *m_timeChip = nullptr;
    QLabel *m_timeIcon = nullptr;
    QLabel *m_clockLabel = nullptr;
    ThinProgressBar *m_progress = nullptr;
    QWidget *m_items = nullptr;
    QVBoxLayout *m_itemsLayout = nullptr;
    QList<qint64> m_itemLayout;
    QList<ItemRowLabels> m_itemRows;
    QFrame *m_overdueStrip = nullptr;
    QLabel *m_overdueLabel = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_kotButton = nullptr;
    BusyButton *m_statusButton = nullptr;
};

} // namespace brivanta

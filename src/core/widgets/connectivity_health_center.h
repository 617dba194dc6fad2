#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/offline_sync_activity.h"

class QKeyEvent;
class QLabel;
class QMouseEvent;

namespace brivanta {
class ProgressSpinner;

//! One light of the health indicator: a glowing dot (or a small spinner while
//! work is under way) followed by a short label. It carries its tooltip text.
class HealthDot : public QWidget
{
    Q_OBJECT
public:
    HealthDot(const QString &label, QWidget *parent = nullptr);

    //! Green when healthy; else intermediateColor when isIntermediate is set
    //! and a colour is given; else color.
    void setState(const QColor &color, bool isHealthy, const QString &tooltip, bool isIntermediate = false,
                  const QColor &intermediateColor = {}, bool showSpinner = false);

    QColor color() const { return m_color; }
    bool showsSpinner() const { return m_showSpinner; }
    QString label() const;
    void setLabelVisible(bool visible);
    //! A clickable light shows a pointing hand, takes keyboard focus and
    //! emits clicked() on a click, Space or Return.
    void setClickable(bool clickable);
    bool isClickable() const { return m_clickable; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_mark = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_label = nullptr;
    QColor m_color;
    bool m_showSpinner = false;
    bool m_clickable = false;
};

//! The app bar's compact health indicator: three lights for the receipt
//! printer, the offline sync queue and the cloud connection. It starts
//! nothing; only while queued rows were refused for good can the Sync light
//! be clicked, and it then asks for the list of them
//! (blockedChangesRequested), for the user to review and discard.
class ConnectivityHealthCenter : public QFrame
{
    Q_OBJECT
public:
    static inline const QString PrinterReady = QStringLiteral("Printer Ready");
    static inline const QString PrinterOffline = QStringLiteral("Printer Offline");
    static inline const QString SyncRunning = QStringLiteral("Syncing data…");
    static inline const QString AllSynced = QStringLiteral("All data synced");
    //! The rows that wait to be sent, counted apart from those refused for
    //! good: "1 item pending sync", "2 items pending sync".
    static inline const QString PendingSuffixOne = QStringLiteral(" item pending sync");
    static inline const QString PendingSuffix = QStringLiteral(" items pending sync");
    //! The rows refused for good, on a line of their own with why the last
    //! was refused: "1 item not sent: ...", "2 items not sent: ...".
    static inline const QString NotSentInfixOne = QStringLiteral(" item not sent: ");
    static inline const QString NotSentInfix = QStringLiteral(" items not sent: ");
    //! The last line while rows were refused: the light opens their list.
    static inline const QString ReviewHintOne = QStringLiteral("Click to review or discard it.");
    static inline const QString ReviewHint = QStringLiteral("Click to review or discard them.");
    static inline const QString CloudOnline = QStringLiteral("Connected to Cloud");
    static inline const QString CloudOffline = QStringLiteral("Offline Mode (Local Only)");

    explicit ConnectivityHealthCenter(ProviderContainer &container, QWidget *parent = nullptr);

    HealthDot *printerLight() const { return m_printer; }
    HealthDot *syncLight() const { return m_sync; }
    HealthDot *cloudLight() const { return m_cloud; }
    //! Narrow windows: the lights without their labels (the tooltips stay).
    void setCompact(bool compact);

Q_SIGNALS:
    //! The Sync light was clicked while refused rows are queued.
    void blockedChangesRequested();

private:
    void render();

    HealthDot *m_printer = nullptr;
    HealthDot *m_sync = nullptr;
    HealthDot *m_cloud = nullptr;
    bool m_printerConnected = false;
    bool m_online = false;
    bool m_backendReachable = true;
    bool m_isSyncing = false;
    int m_pending = 0;
    BlockedSyncItems m_blocked;
};

} // namespace brivanta

#pragma once

#include <memory>

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QWidget>

#include "core/printer/printer_state.h"
#include "core/providers/provider_container.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brivanta {

class BusyButton;
class PrinterTimer;
class ProgressSpinner;

//! The receipt printer's settings page: status and queue, the printers of the
//! selected kind (rescanned every 3 seconds while the page exists), connect
//! and disconnect, paper width, automatic kitchen tickets, the test page and
//! the receipt branding. It owns no printer logic: everything it shows is the
//! printer service's state and every control calls the service.
class PrinterSettingsView : public QWidget
{
    Q_OBJECT
public:
    //! Period of the device rescan.
    static constexpr std::chrono::milliseconds rescanInterval{3000};

    explicit PrinterSettingsView(ProviderContainer &container, QWidget *parent = nullptr);
    ~PrinterSettingsView() override;

    //! The printers of the last scan, as listed.
    const QList<PrinterDevice> &devices() const { return m_devices; }
    bool isNarrow() const { return m_narrow; }
    //! Asks for the printers of the selected kind unless a scan runs.
    QCoro::Task<> scanDevices();
    //! Scans of this page that have ended.
    int completedScans() const { return m_completedScans; }

    // What the page shows, for tests.
    QLabel *statusTitle() const { return m_statusTitle; }
    QLabel *statusLine() const { return m_statusLine; }
    QStringList statusChips() const;
    QLabel *lastPrintLabel() const { return m_lastPrint; }
    QPushButton *reconnectButton() const { return m_reconnect; }
    QWidget *queueCard() const { return m_queueCard; }
    QLabel *queueLine() const { return m_queueLine; }
    BusyButton *queueButton() const { return m_queueButton; }
    QLabel *queueError() const { return m_queueError; }
    QPushButton *queueErrorDismiss() const { return m_queueErrorDismiss; }
    QPushButton *bluetoothButton() const { return m_bluetooth; }
    QPushButton *systemButton() const { return m_system; }
    QPushButton *width58Button() const { return m_width58; }
    QPushButton *width80Button() const { return m_width80; }
    QCheckBox *autoPrintSwitch() const { return m_autoPrint; }
    QLabel *deviceHeader() const { return m_deviceHeader; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyHint() const { return m_emptyHint; }
    //! One button per listed printer, in list order.
    QList<QPushButton *> deviceButtons() const { return m_deviceButtons; }
    //! Which listed printers are shown as the connected one.
    QList<bool> connectedMarks() const { return m_connectedMarks; }
    QPushButton *testPageButton() const { return m_testPage; }
    QToolButton *refreshButton() const { return m_refresh; }
    QLabel *brandName() const { return m_brandName; }
    QLabel *logoTile() const { return m_logoTile; }

    //! "yyyy-MM-dd HH:mm" of the local time.
    static QString formatHealthTimestamp(const QDateTime &moment);
    //! Whether a listed printer is the one the state says is connected.
    static bool isConnectedDevice(const PrinterState &state, const PrinterDevice &device);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render(const PrinterState &state);
    void renderBranding();
    void renderDevices();
    void applyLayout();
    void applyLook();
    void onDeviceTapped(int index);
    QCoro::Task<> toggleDevice(PrinterDevice device, bool connected);
    void selectType(PrinterConnectionType type);
    void loadLogo(const QString &path);

    ProviderContainer &m_container;
    PrinterState m_state;
    QList<PrinterDevice> m_devices;
    std::unique_ptr<PrinterTimer> m_rescanTimer;
    bool m_scanInProgress = false;
    int m_completedScans = 0;
    bool m_narrow = false;
    QString m_logoPath;

    QToolButton *m_refresh = nullptr;
    QWidget *m_wide = nullptr;
    QVBoxLayout *m_leftColumn = nullptr;
    QScrollArea *m_leftScroll = nullptr;
    QWidget *m_rightColumn = nullptr;
    QWidget *m_narrowColumn = nullptr;
    QVBoxLayout *m_narrowLayout = nullptr;
    QFrame *m_divider = nullptr;
    QFrame *m_vline = nullptr;

    QFrame *m_brandingCard = nullptr;
    QLabel *m_logoTile = nullptr;
    QLabel *m_brandName = nullptr;
    QWidget *m_typeSelector = nullptr;
    QPushButton *m_bluetooth = nullptr;
    QPushButton *m_system = nullptr;
    QFrame *m_statusCard = nullptr;
    QLabel *m_statusBadgeIcon = nullptr;
    ProgressSpinner *m_statusSpinner = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusLine = nullptr;
    QWidget *m_chips = nullptr;
    QLabel *m_stateChip = nullptr;
    QLabel *m_printingChip = nullptr;
    QLabel *m_queuedChip = nullptr;
    QLabel *m_lastPrint = nullptr;
    QPushButton *m_reconnect = nullptr;
    QFrame *m_queueCard = nullptr;
    QLabel *m_queueLine = nullptr;
    BusyButton *m_queueButton = nullptr;
    QLabel *m_queueError = nullptr;
    QPushButton *m_queueErrorDismiss = nullptr;
    QWidget *m_widthSelector = nullptr;
    QPushButton *m_width58 = nullptr;
    QPushButton *m_width80 = nullptr;
    QFrame *m_autoPrintCard = nullptr;
    QCheckBox *m_autoPrint = nullptr;
    QWidget *m_deviceHeaderRow = nullptr;
    QLabel *m_deviceHeader = nullptr;
    ProgressSpinner *m_scanSpinner = nullptr;
    QScrollArea *m_deviceScroll = nullptr;
    QVBoxLayout *m_deviceLayout = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QList<QPushButton *> m_deviceButtons;
    QList<bool> m_connectedMarks;
    QPushButton *m_testPage = nullptr;
};

} // namespace brivanta

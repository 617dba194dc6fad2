/*
 * Turns six watched provider values into the colours, tooltips and spinner of a small status bar.
 * A watch callback stores its value in a member and calls render(), which works out all three
 * lights again from those members, so the order in which the values arrive does not matter. A
 * light decides nothing itself: it keeps what setState() and setClickable() gave it. A click
 * travels the other way, from clicked() on the Sync light to blockedChangesRequested() on the bar.
 */
#include "core/widgets/connectivity_health_center.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>

#include "core/network/backend_reachability.h"
#include "core/network/connectivity.h"
#include "core/printer/printer_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/status_dot.h"

namespace brivanta {

namespace {

constexpr int DotSize = 8;
constexpr int SpinnerSize = 12;

QColor green() { return QColor::fromRgba(AppTheme::successRgb); }
QColor red() { return QColor::fromRgba(AppTheme::dangerRgb); }
QColor amber() { return QColor::fromRgba(AppTheme::warningRgb); }

} // namespace

HealthDot::HealthDot(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_mark = new StatusDot(DotSize, true, this);
    layout->addWidget(m_mark);
    m_spinner = new ProgressSpinner(SpinnerSize, this);
    m_spinner->setFixedSize(SpinnerSize, SpinnerSize);
    // The spinner and the dot take turns in front of the label. setState() shows one and hides the
    // other, so the spinner has to start hidden.
    m_spinner->hide();
    layout->addWidget(m_spinner);
    m_label = new QLabel(label, this);
    m_label->setFont(AppTheme::font(10, QFont::ExtraBold));
    layout->addWidget(m_label);
}

QString HealthDot::label() const
{
    return m_label->text();
}

void HealthDot::setLabelVisible(bool visible)
{
    m_label->setVisible(visible);
}

void HealthDot::setClickable(bool clickable)
{
    // render() calls this on every update, so an unchanged value leaves the cursor and focus
    // policy alone.
    if (clickable == m_clickable)
        return;
    m_clickable = clickable;
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // TabFocus lets the keyboard reach the light, while a mouse click does not take the focus from
    // another widget.
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
}

void HealthDot::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so that the release comes back to this light.
    if (m_clickable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HealthDot::mouseReleaseEvent(QMouseEvent *event)
{
    // The click counts on release and only inside the light, so pressing, dragging off and letting
    // go cancels it.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HealthDot::keyPressEvent(QKeyEvent *event)
{
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tested.
    if (m_clickable && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HealthDot::setState(const QColor &color, bool isHealthy, const QString &tooltip, bool isIntermediate, const QColor &intermediateColor,
                         bool showSpinner)
{
    // The order decides: healthy wins over intermediate, and an intermediate state without a valid
    // colour falls through to the plain one.
    if (isHealthy)
        m_color = green();
    else if (isIntermediate && intermediateColor.isValid())
        m_color = intermediateColor;
    else
        m_color = color;
    m_showSpinner = showSpinner;
    static_cast<StatusDot *>(m_mark)->setColor(m_color);
    m_mark->setVisible(!showSpinner);
    m_spinner->setColor(m_color);
    m_spinner->setVisible(showSpinner);
    setToolTip(tooltip);
}

ConnectivityHealthCenter::ConnectivityHealthCenter(ProviderContainer &container, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("healthCenter"));
    setProperty("radius", 14);
    AppTheme::setSurface(this, Surface::Pill);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(8);
    m_printer = new HealthDot(QStringLiteral("Printer"), this);
    m_printer->setObjectName(QStringLiteral("printerLight"));
    m_sync = new HealthDot(QStringLiteral("Sync"), this);
    m_sync->setObjectName(QStringLiteral("syncLight"));
    m_cloud = new HealthDot(QStringLiteral("Cloud"), this);
    m_cloud->setObjectName(QStringLiteral("cloudLight"));
    layout->addWidget(m_printer);
    layout->addWidget(m_sync);
    layout->addWidget(m_cloud);
    connect(m_sync, &HealthDot::clicked, this, [this] {
        if (m_blocked.count > 0)
            Q_EMIT blockedChangesRequested();
    });

    // Each input is compared before re-rendering: the printer state changes
    // for many reasons, and only its connected flag matters here.
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) {
        // An invalid colour means render() has not run yet, so a first value passes even when it
        // equals the initial false.
        if (state.isConnected == m_printerConnected && m_printer->color().isValid())
            return;
        m_printerConnected = state.isConnected;
        render();
    });
    container.watch(connectivityStatusProvider, this, [this](AppConnectivityStatus status) {
        m_online = status == AppConnectivityStatus::Online;
        render();
    });
    container.watch(backendReachableProvider, this, [this](bool reachable) {
        m_backendReachable = reachable;
        render();
    });
    container.watch(offlineSyncActivityProvider, this, [this](const OfflineSyncActivity &activity) {
        m_isSyncing = activity.isSyncing;
        render();
    });
    container.watch(offlinePendingSyncItemCountProvider, this, [this](const AsyncValue<int> &count) {
        // Without data the count falls back to 0, so render() needs no case for a missing value.
        m_pending = count.data.value_or(0);
        render();
    });
    container.watch(offlineBlockedSyncItemsProvider, this, [this](const AsyncValue<BlockedSyncItems> &blocked) {
        m_blocked = blocked.data.value_or(BlockedSyncItems{});
        render();
    });
    // Gives the lights their first state from the members, whether or not a watch above has
    // already called back.
    render();
}

void ConnectivityHealthCenter::setCompact(bool compact)
{
    for (HealthDot *light : {m_printer, m_sync, m_cloud})
        light->setLabelVisible(!compact);
    layout()->setContentsMargins(compact ? 8 : 10, 5, compact ? 8 : 10, 5);
}

void ConnectivityHealthCenter::render()
{
    m_printer->setState(red(), m_printerConnected, m_printerConnected ? PrinterReady : PrinterOffline);

    // A row refused for good stays among the pending ones and is never sent
    // again: the tip counts it apart from the rows that wait, says why it
    // was refused rather than showing a count that never drops, and the
    // light opens the list of them.
    const int refused = m_isSyncing ? 0 : std::max(0, m_blocked.count);
    // With 5 pending rows of which 2 are refused, 3 are waiting. The two counts arrive through
    // separate watches, so refused may exceed pending for a moment; the clamp keeps the result
    // from going negative.
    const int waiting = std::max(0, m_pending - refused);
    QStringList lines;
    // At most one of these lines is added. With 2 rows pending and both refused there is none:
    // nothing waits, yet not everything is synced.
    if (m_isSyncing)
        lines << SyncRunning;
    else if (waiting > 0)
        lines << QString::number(waiting) + (waiting == 1 ? PendingSuffixOne : PendingSuffix);
    else if (refused == 0)
        lines << AllSynced;
    if (refused > 0) {
        lines << QString::number(refused) + (refused == 1 ? NotSentInfixOne : NotSentInfix) + m_blocked.lastReason;
        lines << (refused == 1 ? ReviewHintOne : ReviewHint);
    }
    const QString syncTip = lines.join(u'\n');
    // Refused rows still count as pending here, so they keep the light amber. A sync that runs
    // with nothing pending shows a green spinner, since healthy comes first in setState().
    m_sync->setState(amber(), m_pending == 0, syncTip, m_pending >= 1 || m_isSyncing, amber(), m_isSyncing);
    m_sync->setClickable(m_blocked.count > 0);

    // Green only while the backend answers: a network without it is offline.
    const bool cloud = m_online && m_backendReachable;
    m_cloud->setState(amber(), cloud, cloud ? CloudOnline : CloudOffline);
}

} // namespace brivanta

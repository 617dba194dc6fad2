/*
 * Turns the system's network state into Online, Offline or Unknown. A monitor answers check() and
 * signals later changes; the snapshot stream takes one check first, then the signals, and the
 * status follows from the latest snapshot. isDeviceOffline() uses that same snapshot and asks the
 * monitor itself only while there is none. A reading the system cannot give is reported as a
 * connection, not as offline.
 */
#include "core/network/connectivity.h"

#include <algorithm>
#include <stdexcept>

#include <QCoroSignal>
#include <QDebug>
#include <QNetworkInformation>
#include <QPointer>

#include "core/utils/async_utils.h"

namespace brivanta {

// all_of is true for an empty list, which makes no entries offline. {None, Wifi} is online, since
// one entry differs from None.
bool isOfflineResults(const QList<ConnectionKind> &results)
{
    return std::all_of(results.cbegin(), results.cend(), [](ConnectionKind kind) { return kind == ConnectionKind::None; });
}

// ---------------------------------------------------------------- system monitor

namespace {

// Called only when the system is not disconnected, so it never answers None: a medium without a
// case of its own becomes Other and still counts as online.
ConnectionKind kindForMedium(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::Wifi;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::Mobile;
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::Ethernet;
    default:
        return ConnectionKind::Other;
    }
}

} // namespace

SystemConnectivityMonitor::SystemConnectivityMonitor(QObject *parent)
    : ConnectivityMonitor(parent)
{
    // instance() is null until a backend is loaded. When none loads, nothing is connected: this
    // monitor never signals, and currentResults() keeps answering Other.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        qDebug().noquote() << QStringLiteral("[Connectivity] No network information backend; assuming a connection");
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    // Reads the whole state again instead of using the signal's argument, so both signals announce
    // the same kind of reading. A change of reachability and medium together may be announced
    // twice.
    const auto announce = [this]() { Q_EMIT connectivityChanged(currentResults()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, announce);
    connect(info, &QNetworkInformation::transportMediumChanged, this, announce);
}

QCoro::Task<QList<ConnectionKind>> SystemConnectivityMonitor::check()
{
    co_return currentResults();
}

QList<ConnectionKind> SystemConnectivityMonitor::currentResults() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return {ConnectionKind::Other};
    // The default covers every reachability in between as well, so a machine that reaches only its
    // local network is reported by its medium and counts as online.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectionKind::None};
    case QNetworkInformation::Reachability::Unknown:
        return {ConnectionKind::Other};
    default:
        return {kindForMedium(info->transportMedium())};
    }
}

// ---------------------------------------------------------------- manual monitor

ManualConnectivityMonitor::ManualConnectivityMonitor(QList<ConnectionKind> results, QObject *parent)
    : ConnectivityMonitor(parent)
    , m_results(std::move(results))
{
}

QCoro::Task<QList<ConnectionKind>> ManualConnectivityMonitor::check()
{
    ++m_checkCount;
    // The flag is cleared before the wait, so only this check is held and one started meanwhile
    // answers at once. Error and results are read after the wait: what is set while the check is
    // held decides its answer.
    if (m_holdNext) {
        m_holdNext = false;
        co_await qCoro(this, &ManualConnectivityMonitor::heldCheckReleased);
    }
    if (m_checkError)
        throw std::runtime_error(m_checkError->toStdString());
    const QList<ConnectionKind> results = m_results; // a copy: returning the member would move it out
    co_return results;
}

void ManualConnectivityMonitor::setResults(QList<ConnectionKind> results)
{
    // Stored before the signal, so a slot that calls check() gets the new reading.
    m_results = std::move(results);
    Q_EMIT connectivityChanged(m_results);
}

void ManualConnectivityMonitor::setCheckError(std::optional<QString> error)
{
    m_checkError = std::move(error);
}

// ---------------------------------------------------------------- providers

namespace {

// Feeds the snapshot stream until the stream fails or the provider is disposed
// (which deletes context and with it the connections).
QCoro::Task<> feedSnapshots(std::shared_ptr<ConnectivityMonitor> monitor, StreamSink<ConnectivitySnapshot> sink, QPointer<QObject> context)
{
    QList<ConnectionKind> first;
    try {
        // The by-value shared_ptr keeps the monitor alive while the check is pending. A failure
        // ends the stream here, before any signal is connected.
        first = co_await monitor->check();
    } catch (...) {
        sink.addError(currentExceptionText());
        co_return;
    }
    // The provider may have been disposed during the check; the QPointer is null then and the sink
    // is left alone.
    if (!context)
        co_return;
    sink.add(ConnectivitySnapshot::fromResults(first));
    // Raw pointers are enough in the connections below, which end with either object. Capturing
    // the shared_ptr would let the monitor's own connection keep it alive.
    ConnectivityMonitor *source = monitor.get();
    QObject *receiver = context.data();
    QObject::connect(source, &ConnectivityMonitor::connectivityChanged, receiver,
                     [sink](const QList<ConnectionKind> &results) { sink.add(ConnectivitySnapshot::fromResults(results)); });
    QObject::connect(source, &ConnectivityMonitor::monitorFailed, receiver, [sink, source, receiver](const QString &error) {
        // Drops every connection between the two, this one included, so no snapshot can follow the
        // error.
        QObject::disconnect(source, nullptr, receiver, nullptr);
        sink.addError(error);
    });
}

} // namespace

const Provider<std::shared_ptr<ConnectivityMonitor>> connectivityMonitorProvider{
    "connectivityMonitorProvider", [](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return std::make_shared<SystemConnectivityMonitor>(); }};

const StreamProvider<ConnectivitySnapshot> connectivitySnapshotProvider{"connectivitySnapshotProvider",
                                                                        [](Ref &ref, StreamSink<ConnectivitySnapshot> sink) {
                                                                            auto monitor = ref.watch(connectivityMonitorProvider);
                                                                            // Stands for the lifetime of this run of the
                                                                            // provider: deleting it on dispose cuts the signal
                                                                            // connections and tells a pending feedSnapshots() to
                                                                            // stop.
                                                                            QPointer<QObject> context(new QObject());
                                                                            ref.onDispose([context] { delete context.data(); });
                                                                            // The task is not kept: a QCoro task starts at once
                                                                            // and runs on without its handle.
                                                                            feedSnapshots(std::move(monitor), std::move(sink), context);
                                                                        },
                                                                        Keep::Alive};

const Provider<AppConnectivityStatus> connectivityStatusProvider{"connectivityStatusProvider", [](Ref &ref) {
                                                                     const AsyncValue<ConnectivitySnapshot> snapshot = ref.watch(connectivitySnapshotProvider);
                                                                     // The error is tested first, so a snapshot still
                                                                     // held beside an error does not count. Before the
                                                                     // first reading there is neither, which is Unknown
                                                                     // too.
                                                                     if (snapshot.hasError() || !snapshot.data)
                                                                         return AppConnectivityStatus::Unknown;
                                                                     return snapshot.data->status();
                                                                 }};

QCoro::Task<bool> isDeviceOffline(ProviderContainer &container)
{
    const AsyncValue<ConnectivitySnapshot> snapshot = container.read(connectivitySnapshotProvider);
    if (snapshot.data)
        co_return snapshot.data->isOffline();
    // The container is last used here, before the first suspension. The local shared_ptr holds the
    // monitor during the check.
    const std::shared_ptr<ConnectivityMonitor> monitor = container.read(connectivityMonitorProvider);
    try {
        co_return isOfflineResults(co_await monitor->check());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Connectivity check failed: %1").arg(currentExceptionText());
    }
    // Reached only after a failed check: not knowing counts as online, as in currentResults().
    co_return false;
}

} // namespace brivanta

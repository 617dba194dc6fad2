#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "core/providers/provider_container.h"

namespace brivanta {

enum class AppConnectivityStatus { Online, Offline, Unknown };

//! One kind of network connection the system reports; None is "no connection".
enum class ConnectionKind { None, Wifi, Mobile, Ethernet, Vpn, Other };

//! True when the list is empty or holds only None: a single connection of any
//! other kind (a VPN alone, an unclassified one) counts as online.
bool isOfflineResults(const QList<ConnectionKind> &results);

//! One reading of the connectivity monitor.
class ConnectivitySnapshot
{
public:
    static ConnectivitySnapshot fromResults(QList<ConnectionKind> results) { return ConnectivitySnapshot(std::move(results)); }

    const QList<ConnectionKind> &results() const { return m_results; }
    bool isOffline() const { return isOfflineResults(m_results); }
    //! Online or Offline; a snapshot is never Unknown.
    AppConnectivityStatus status() const { return isOffline() ? AppConnectivityStatus::Offline : AppConnectivityStatus::Online; }

    bool operator==(const ConnectivitySnapshot &) const = default;

private:
    explicit ConnectivitySnapshot(QList<ConnectionKind> results)
        : m_results(std::move(results))
    {
    }
    QList<ConnectionKind> m_results;
};

//! The system's network-connectivity monitor: a one-off check and a stream of
//! changes. Only reports what the system knows; it never contacts the backend.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    //! The current connections. Throws when the system cannot be asked.
    virtual QCoro::Task<QList<ConnectionKind>> check() = 0;

Q_SIGNALS:
    //! A new reading, in arrival order.
    void connectivityChanged(const QList<ConnectionKind> &results);
    //! The change stream failed and delivers nothing more.
    void monitorFailed(const QString &error);
};

//! The system's reading through QNetworkInformation. Without a backend for this
//! machine, or while the system does not know, it reports one Other connection
//! so that the application still tries the network: only an explicit
//! disconnection counts as offline.
class SystemConnectivityMonitor : public ConnectivityMonitor
{
    Q_OBJECT
public:
    explicit SystemConnectivityMonitor(QObject *parent = nullptr);
    QCoro::Task<QList<ConnectionKind>> check() override;
    QList<ConnectionKind> currentResults() const;
};

//! A monitor tests drive: readings are set by hand, checks can be held back or
//! made to fail.
class ManualConnectivityMonitor : public ConnectivityMonitor
{
    Q_OBJECT
public:
    explicit ManualConnectivityMonitor(QList<ConnectionKind> results = {ConnectionKind::Wifi}, QObject *parent = nullptr);
    QCoro::Task<QList<ConnectionKind>> check() override;

    //! Becomes the answer of later checks and is announced as a change.
    void setResults(QList<ConnectionKind> results);
    //! Later checks fail with this text; none makes them answer again.
    void setCheckError(std::optional<QString> error);
    //! The next check waits until releaseHeldCheck().
    void holdNextCheck() { m_holdNext = true; }
    void releaseHeldCheck() { Q_EMIT heldCheckReleased(); }
    //! Ends the change stream with an error.
    void fail(const QString &error) { Q_EMIT monitorFailed(error); }
    int checkCount() const { return m_checkCount; }

Q_SIGNALS:
    void heldCheckReleased();

private:
    QList<ConnectionKind> m_results;
    std::optional<QString> m_checkError;
    bool m_holdNext = false;
    int m_checkCount = 0;
};

//! The one monitor of the process: the system's; tests override it.
extern const Provider<std::shared_ptr<ConnectivityMonitor>> connectivityMonitorProvider;

//! The monitor's first check, then one snapshot per change. A failed check or
//! change stream ends it with that error.
extern const StreamProvider<ConnectivitySnapshot> connectivitySnapshotProvider;

//! The latest snapshot's status; Unknown before the first reading and after the
//! readings failed.
extern const Provider<AppConnectivityStatus> connectivityStatusProvider;

//! Whether the device has no network connection: the latest snapshot when there
//! is one, else one check of the monitor. A failed check is logged as
//! "Connectivity check failed: <error>" and answers false (online). Never throws.
QCoro::Task<bool> isDeviceOffline(ProviderContainer &container);

} // namespace brivanta

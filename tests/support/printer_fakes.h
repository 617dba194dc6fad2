#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/printer/printer_channel.h"
#include "core/printer/printer_timers.h"

namespace brivanta {

// Stand-ins for the printer host and the timers, so printer tests drive the
// service through its real channel and wait on nothing real.

//! A scriptable host: printers to list, which connects succeed, what a send
//! answers, calls held until released (a send that never answers), and a
//! record of every call and every byte printed.
class FakePrinterHost : public PrinterChannel
{
public:
    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue arguments) override;

    // Script.
    JsonList printers;          //!< getAvailablePrinters
    JsonList bluetoothDevices;  //!< getBluetoothDevices
    QSet<QString> connectable;  //!< printer names / addresses that connect succeeds for
    bool sendSucceeds = true;
    QSet<QString> heldMethods;  //!< calls of these suspend until release()
    QSet<QString> failingMethods; //!< calls of these throw
    QSet<QString> unknownMethods; //!< calls of these fail as an unknown method
    QHash<QString, JsonValue> answers; //!< fixed answers that win over the script

    // What the host holds.
    bool hostConnected = false;
    QString connectedName;

    // Record.
    QStringList calls;
    QList<JsonValue> arguments;
    QList<QByteArray> printed;

    //! Resumes every held call of the method (they then answer as scripted).
    void release(const QString &method);
    int heldCount(const QString &method) const;
    int callCount(const QString &method) const { return int(calls.count(method)); }
    //! The host drops the printer on its own (unplugged, switched off).
    void dropPrinter();

private:
    struct Hold
    {
        FakePrinterHost *host;
        QString method;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { host->m_held.push_back({method, waiting}); }
        void await_resume() const noexcept {}
    };
    std::vector<std::pair<QString, std::coroutine_handle<>>> m_held;
};

//! Timers that fire only when the test moves time forward.
class ManualPrinterTimerSource : public PrinterTimerSource
{
public:
    std::unique_ptr<PrinterTimer> start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout) override;

    //! Moves time forward, firing every timer that falls due on the way, in order.
    void advance(std::chrono::milliseconds by);
    qint64 nowMs() const { return m_now; }
    //! Running timers with that interval.
    int activeCount(std::chrono::milliseconds interval) const;

private:
    struct Entry
    {
        qint64 due = 0;
        qint64 interval = 0;
        bool repeating = false;
        std::function<void()> onTimeout;
    };
    class Handle;
    std::map<quint64, Entry> m_entries;
    quint64 m_nextId = 1;
    qint64 m_now = 0;
};

} // namespace brivanta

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
    //! Resumes every held call of the method with this answer instead (a
    //! printer that never took the bytes of a send already given up on).
    void releaseAnswering(const QString &method, const JsonValue &answer);
    int heldCount(const QString &method) const;
    int callCount(const QString &method) const { return int(calls.count(method)); }
    //! The host drops the printer on its own (unplugged, switched off).
    void dropPrinter();

private:
    //! Set by releaseAnswering; shared by the held call and its record.
    using HeldAnswer = std::shared_ptr<std::optional<JsonValue>>;
    //! Only pointers into the waiting frame: the coroutine machinery may copy
    //! an awaiter, and a copy must not own anything.
    struct Hold
    {
        FakePrinterHost *host;
        const QString *method;
        const HeldAnswer *answer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { host->m_held.push_back({*method, waiting, *answer}); }
        void await_resume() const noexcept {}
    };
    struct HeldCall
    {
        QString method;
        std::coroutine_handle<> waiting;
        HeldAnswer answer;
    };
    std::vector<HeldCall> m_held;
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

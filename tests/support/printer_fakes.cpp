/*
 * Plays the printer host and the printer timers in memory. A host call is recorded, may be
 * suspended until the test releases it, and is then answered from the script or from a small
 * connection state that connecting, disconnecting and dropping change. Timers sit in a map keyed
 * by rising ids and fire only inside advance(), on the caller's stack.
 */
#include "support/printer_fakes.h"

namespace brivanta {

QCoro::Task<JsonValue> FakePrinterHost::invokeMethod(QString method, JsonValue args)
{
    using namespace PrinterChannelMethods;
    // Recorded before anything can suspend or throw, so held and failing calls count too.
    calls.append(method);
    arguments.append(args);
    if (heldMethods.contains(method)) {
        const HeldAnswer answer = std::make_shared<std::optional<JsonValue>>();
        // The pointers aim at this coroutine's own frame, which stays alive while suspended;
        // await_suspend copies what the record needs.
        Hold hold{this, &method, &answer};
        co_await hold;
        // An answer given on release skips everything below, so a held print answered this way
        // adds nothing to `printed`.
        if (*answer)
            co_return **answer;
    }
    // Checked after the hold, so script changes made while the call was waiting apply to it.
    // Unknown wins over failing, and failing over a fixed answer.
    if (unknownMethods.contains(method))
        throw PrinterChannelError(QStringLiteral("No implementation found for method ") + method);
    if (failingMethods.contains(method))
        throw PrinterChannelError(QStringLiteral("host failure in ") + method);
    if (answers.contains(method))
        co_return answers.value(method);
    const JsonMap map = Json::asStringKeyedMap(args);
    if (method == getAvailablePrinters)
        co_return JsonValue(printers);
    if (method == getBluetoothDevices)
        co_return JsonValue(bluetoothDevices);
    if (method == isConnected)
        co_return JsonValue(hostConnected);
    if (method == getConnectedPrinterName)
        co_return hostConnected ? JsonValue(connectedName) : JsonValue(nullptr);
    if (method == connect || method == connectBluetooth) {
        const QString key = method == connect ? map.value(PrinterChannelKeys::printerName).toString() : map.value(PrinterChannelKeys::address).toString();
        // A refused connect leaves an earlier connection as it was.
        if (!connectable.contains(key))
            co_return JsonValue(false);
        hostConnected = true;
        connectedName = key;
        co_return JsonValue(true);
    }
    if (method == disconnect) {
        hostConnected = false;
        connectedName.clear();
        co_return JsonValue(true);
    }
    if (method == printBytes) {
        if (!hostConnected || !sendSucceeds)
            co_return JsonValue(false);
        printed.append(map.value(PrinterChannelKeys::data).toByteArray());
        co_return JsonValue(true);
    }
    throw PrinterChannelError(QStringLiteral("No implementation found for method ") + method);
}

void FakePrinterHost::release(const QString &method)
{
    // Calls are taken out of m_held before any is resumed, because a resumed caller may call the
    // host again and append to that list.
    std::vector<HeldCall> ready;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->method == method) {
            ready.push_back(*it);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    // Lifted before resuming, so a repeated call made by a resumed caller is not held again.
    heldMethods.remove(method);
    for (const HeldCall &call : ready)
        call.waiting.resume();
}

void FakePrinterHost::releaseAnswering(const QString &method, const JsonValue &answer)
{
    for (const HeldCall &call : m_held) {
        // Writes into the optional shared with the suspended call, which reads it once release()
        // resumes it.
        if (call.method == method)
            *call.answer = answer;
    }
    release(method);
}

int FakePrinterHost::heldCount(const QString &method) const
{
    return int(std::count_if(m_held.begin(), m_held.end(), [&](const HeldCall &held) { return held.method == method; }));
}

void FakePrinterHost::dropPrinter()
{
    hostConnected = false;
    connectedName.clear();
}

// Owns a timer's entry: destroying the handle stops the timer, so the source must outlive its
// handles.
class ManualPrinterTimerSource::Handle : public PrinterTimer
{
public:
    Handle(ManualPrinterTimerSource *source, quint64 id)
        : m_source(source)
        , m_id(id)
    {
    }
    ~Handle() override { m_source->m_entries.erase(m_id); }

private:
    ManualPrinterTimerSource *m_source;
    quint64 m_id;
};

std::unique_ptr<PrinterTimer> ManualPrinterTimerSource::start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
{
    const quint64 id = m_nextId++;
    m_entries[id] = Entry{m_now + interval.count(), interval.count(), repeating, std::move(onTimeout)};
    return std::make_unique<Handle>(this, id);
}

// With a repeating timer of 100 started at 0, advance(250) fires it at 100 and 200, then leaves
// the time at 250 and the next due at 300. The search starts afresh after each callback, since a
// callback may start or destroy timers.
void ManualPrinterTimerSource::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + by.count();
    for (;;) {
        // The earliest due timer; ties fire in the order they were started.
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.due <= target && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_entries.end())
            break;
        // Time stands at the due moment during the callback, so a timer started there counts from
        // that moment and may still fire in this same advance.
        m_now = std::max(m_now, next->second.due);
        const quint64 id = next->first;
        // Copied, because the callback may destroy its own handle and with it the entry.
        std::function<void()> callback = next->second.onTimeout;
        // Rescheduled before the callback runs, while the entry surely exists. The step of at
        // least 1 lets a repeating timer with interval 0 get past the target instead of looping
        // forever.
        if (next->second.repeating)
            next->second.due += std::max<qint64>(1, next->second.interval);
        else
            next->second.due = std::numeric_limits<qint64>::max(); // fired; the handle still owns the entry
        Q_UNUSED(id);
        callback();
    }
    m_now = target;
}

int ManualPrinterTimerSource::activeCount(std::chrono::milliseconds interval) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto &entry) {
        // A one-shot that has fired keeps its entry until its handle goes, marked by the largest
        // due value, and is not counted as running.
        return entry.second.interval == interval.count() && entry.second.due != std::numeric_limits<qint64>::max();
    }));
}

} // namespace brivanta

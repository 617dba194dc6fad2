// Cost of following the kitchen's active orders: the kitchen display's refresh
// and the automatic kitchen-ticket check, each beside a bare parse of the
// same reply.
//
//   bench_kitchen [runs]     (default 200)
//
// The reply holds 200 active orders of three lines each (variations, add-ons,
// categories), as GET "/kds/active-orders" sends them. Between two runs five
// orders change (a new "updated_at", one line one unit more, and every fifth
// run one of them starts cooking), as a busy kitchen sees it.
//
//   display refresh  parse the reply, read the order maps, hand the list to
//                    the kitchen display, which diffs it against its cards and
//                    updates only the cards whose order changed (aim: at most
//                    3x the bare parse);
//   ticket check     parse the reply, read the order maps and run the check
//                    over them: five update tickets each run, handed to the
//                    printer service's queue (aim: at most 2x the bare parse);
//   bare parse       QJsonDocument::fromJson of the same bytes.
//   bare display     the bare parse, then the first 24 orders' table, status
//                    and line count set on a grid of 24 labels in a window of
//                    the display's size, laid out and painted.
//
// The display refresh is timed through the layout and paint of its window, as
// is the bare display; the display is compared with the bare display, the
// ticket check with the bare parse. Runs are interleaved after a warm-up, ours
// (display, check) first on even runs and the bare sides first on odd ones;
// median and 99th percentile per side. Only an optimised build gives
// meaningful ratios.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include "core/platform/preferences_store.h"
#include "core/printer/printer_channel.h"
#include "core/printer/printer_service.h"
#include "core/printer/printer_timers.h"
#include "core/utils/async_utils.h"
#include "features/kds/providers/kds_providers.h"
#include "features/kds/services/kot_auto_print_service.h"
#include "features/kds/views/kds_order_card.h"
#include "features/kds/views/kds_view.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;
using namespace brivanta;

namespace {

constexpr int OrderCount = 200;
constexpr int ChangedPerRun = 5;
constexpr int WarmUp = 10;

const QStringList Dishes{u"Paneer Tikka"_s, u"Chicken Wings"_s, u"Veg Biryani"_s, u"Margherita Pizza"_s, u"Butter Chicken"_s,
                         u"Mango Lassi"_s, u"Tomato Soup"_s, u"Fish Curry"_s, u"Latte"_s, u"Dal Makhani"_s};
const QStringList Categories{u"Starters"_s, u"Mains"_s, u"Drinks"_s, u"Desserts"_s};

//! What a run's reply holds of one order.
struct OrderVersion
{
    int version = 0;
    int extra = 0; //!< units added to the first line so far
    bool cooking = false;
};

JsonMap orderJson(int n, const OrderVersion &v)
{
    JsonList items;
    for (int l = 0; l < 3; ++l) {
        const int dish = (n + l) % Dishes.size();
        JsonMap menuItem{{u"id"_s, 100 + dish},
                         {u"name"_s, Dishes[dish]},
                         {u"prep_time_minutes"_s, 10 + dish},
                         {u"category"_s, JsonMap{{u"id"_s, dish % 4}, {u"name"_s, Categories[dish % 4]}}}};
        JsonList addons;
        if (l == 1)
            addons.append(JsonMap{{u"id"_s, 900 + dish}, {u"name"_s, u"Extra Cheese"_s}, {u"price"_s, 35.0}, {u"quantity"_s, 1},
                                  {u"quantity_per_unit"_s, 1}});
        JsonMap item{{u"id"_s, n * 10 + l},
                     {u"order_id"_s, n},
                     {u"menu_item_id"_s, 100 + dish},
                     {u"quantity"_s, 1 + l + (l == 0 ? v.extra : 0)},
                     {u"price"_s, 120.0 + dish * 15},
                     {u"line_subtotal"_s, 240.0},
                     {u"menu_item"_s, menuItem},
                     {u"menu_item_variation_id"_s, l == 2 ? JsonValue(7) : JsonValue(QCborValue::Null)},
                     {u"variation"_s, l == 2 ? JsonValue(JsonMap{{u"id"_s, 7}, {u"name"_s, u"Half"_s}}) : JsonValue(QCborValue::Null)},
                     {u"addons"_s, addons},
                     {u"round"_s, v.extra > 0 && l == 0 ? 2 : 1}};
        items.append(item);
    }
    return JsonMap{{u"id"_s, n},
                   {u"branch_id"_s, 1},
                   {u"table_number"_s, u"T%1"_s.arg(n % 30 + 1)},
                   {u"status"_s, v.cooking ? u"Preparing"_s : u"Pending"_s},
                   {u"order_type"_s, u"Dine-in"_s},
                   {u"total_price"_s, 840.0},
                   {u"created_at"_s, u"2026-12-14T19:%1:00.000Z"_s.arg(n % 60, 2, 10, QLatin1Char('0'))},
                   {u"updated_at"_s, u"2026-12-14T20:00:00.%1Z"_s.arg(v.version, 3, 10, QLatin1Char('0'))},
                   {u"items"_s, items}};
}

QByteArray replyOf(const std::vector<OrderVersion> &versions)
{
    JsonList data;
    for (int n = 0; n < OrderCount; ++n)
        data.append(orderJson(n + 1, versions[size_t(n)]));
    return Json::write(JsonMap{{u"success"_s, true}, {u"data"_s, data}});
}

//! A printer host that accepts everything at once.
class BenchPrinterHost : public PrinterChannel
{
public:
    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue) override
    {
        using namespace PrinterChannelMethods;
        if (method == getAvailablePrinters)
            co_return JsonValue(JsonList{JsonMap{{u"name"_s, u"Bench"_s}}});
        if (method == getConnectedPrinterName)
            co_return JsonValue(u"Bench"_s);
        if (method == getBluetoothDevices)
            co_return JsonValue(JsonList{});
        if (method == printBytes)
            ++printed;
        co_return JsonValue(true);
    }
    int printed = 0;
};

//! Timers that never fire: the bench drives everything itself.
class StillTimers : public PrinterTimerSource
{
public:
    std::unique_ptr<PrinterTimer> start(std::chrono::milliseconds, bool, std::function<void()>) override
    {
        return std::make_unique<PrinterTimer>();
    }
};

QList<JsonMap> readOrders(const QByteArray &reply)
{
    return KDSService::decodeActiveOrders(Json::parse(reply).toMap().value(u"data"_s));
}

QCoro::Task<> run(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

//! Runs the task to its end on this thread's event loop.
void drive(QCoro::Task<> task)
{
    bool done = false;
    run(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents();
}

//! A window of labels, one per card the display has room for.
class BareDisplay
{
public:
    static constexpr int Cards = 24;
    BareDisplay()
    {
        m_window.resize(1366, 768);
        auto *grid = new QGridLayout(&m_window);
        for (int i = 0; i < Cards; ++i) {
            m_cards.append(new QLabel(&m_window));
            grid->addWidget(m_cards.last(), i / 6, i % 6);
        }
        m_window.show();
    }

    //! Parses the reply, shows its first orders and paints; false when the
    //! reply is not an object.
    bool show(const QByteArray &reply)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(reply);
        if (!doc.isObject())
            return false;
        const QJsonArray orders = doc.object().value(u"data"_s).toArray();
        for (int i = 0; i < Cards && i < orders.size(); ++i) {
            const QJsonObject order = orders.at(i).toObject();
            m_cards.at(i)->setText(u"%1 · %2 · %3 lines"_s.arg(order.value(u"table_number"_s).toString(), order.value(u"status"_s).toString())
                                       .arg(order.value(u"items"_s).toArray().size()));
        }
        brivanta::bench::layOutAndPaint(&m_window);
        return true;
    }

private:
    QWidget m_window;
    QList<QLabel *> m_cards;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *name, const std::vector<double> &values, double bareMedian, const char *aim)
{
    const double med = percentile(values, 0.5);
    std::printf("  %-16s median %7.3f ms   p99 %7.3f ms", name, med, percentile(values, 0.99));
    if (bareMedian > 0)
        std::printf("   (%.2fx, aim %s)", med / bareMedian, aim);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;

    ProviderContainer container;
    auto host = std::make_shared<BenchPrinterHost>();
    container.overrideWith(printerChannelProvider,
                           Provider<std::shared_ptr<PrinterChannel>>{"printerChannelProvider", [host](Ref &) -> std::shared_ptr<PrinterChannel> { return host; }});
    container.overrideWith(printerTimerSourceProvider, Provider<std::shared_ptr<PrinterTimerSource>>{
                                                           "printerTimerSourceProvider", [](Ref &) -> std::shared_ptr<PrinterTimerSource> { return std::make_shared<StillTimers>(); }});
    container.overrideWith(preferencesStoreProvider, Provider<std::shared_ptr<PreferencesStore>>{
                                                         "preferencesStoreProvider", [](Ref &) -> std::shared_ptr<PreferencesStore> { return std::make_shared<InMemoryPreferencesStore>(); }});
    // The display's list is what the bench hands it; nothing is fetched.
    container.overrideWith(activeKDSOrdersProvider, FutureProvider<QList<JsonMap>>{
                                                        "activeKDSOrdersProvider", [](Ref) -> QCoro::Task<QList<JsonMap>> { co_return QList<JsonMap>{}; }});

    const std::shared_ptr<PrinterService> printer = container.notifier(printerServiceProvider);
    drive(printer->preferencesLoaded());
    drive(printer->setAutoPrintKOT(true));
    drive(printer->connect(PrinterDevice{.name = u"Bench"_s, .address = u"Bench"_s, .vendorId = {}, .productId = {}, .type = PrinterConnectionType::Usb}));
    if (!printer->state().isConnected)
        return 1;

    KDSView view(container);
    view.resize(1366, 768);
    view.show();
    while (container.read(activeKDSOrdersProvider).loading)
        QCoreApplication::processEvents();

    const std::shared_ptr<KOTAutoPrintService> kot = container.read(kotAutoPrintServiceProvider);
    std::vector<OrderVersion> versions(OrderCount);
    QByteArray reply = replyOf(versions);
    container.setData(activeKDSOrdersProvider, readOrders(reply));
    drive(kot->processActiveOrders(readOrders(reply), kot->generation())); // seeds
    const int cardsAtStart = view.cardsBuilt();

    BareDisplay bareView;
    std::vector<double> bare;
    std::vector<double> bareDisplay;
    std::vector<double> display;
    std::vector<double> check;
    for (int i = 0; i < WarmUp + runs; ++i) {
        for (int k = 0; k < ChangedPerRun; ++k) {
            OrderVersion &v = versions[size_t((i * ChangedPerRun + k * 37) % OrderCount)];
            ++v.version;
            ++v.extra;
            if (k == 0 && i % 5 == 0)
                v.cooking = !v.cooking;
        }
        reply = replyOf(versions);

        double bareMs = 0;
        double bareDisplayMs = 0;
        double displayMs = 0;
        double checkMs = 0;
        bool isObject = true;
        brivanta::bench::inTurn(i, [&] {
            QElapsedTimer timer;
            timer.start();
            container.setData(activeKDSOrdersProvider, readOrders(reply));
            brivanta::bench::layOutAndPaint(&view);
            displayMs = elapsedMs(timer);

            timer.restart();
            drive(kot->processActiveOrders(readOrders(reply), kot->generation()));
            checkMs = elapsedMs(timer);
            // Cards removed by the display go on the next turn, outside the figures.
            QCoreApplication::processEvents();
        }, [&] {
            QElapsedTimer timer;
            timer.start();
            {
                const QJsonDocument doc = QJsonDocument::fromJson(reply);
                isObject = isObject && doc.isObject();
            }
            bareMs = elapsedMs(timer);

            timer.restart();
            isObject = bareView.show(reply) && isObject;
            bareDisplayMs = elapsedMs(timer);
            QCoreApplication::processEvents();
        });
        if (!isObject)
            return 1;
        if (i >= WarmUp) {
            bare.push_back(bareMs);
            bareDisplay.push_back(bareDisplayMs);
            display.push_back(displayMs);
            check.push_back(checkMs);
        }
    }
    drive(printer->retryQueuedPrints());

    const double bareMedian = percentile(bare, 0.5);
    std::printf("kitchen reply: %d active orders, %.1f KiB, %d changed per run, %d runs\n", OrderCount, reply.size() / 1024.0,
                ChangedPerRun, runs);
    report("bare parse", bare, 0, "");
    report("bare display", bareDisplay, 0, "");
    report("display refresh", display, percentile(bareDisplay, 0.5), "<= 3x of the bare display");
    report("ticket check", check, bareMedian, "<= 2x of the bare parse");
    std::printf("  cards built: %d at the start, %d more over every run; tickets printed: %d\n", cardsAtStart,
                view.cardsBuilt() - cardsAtStart, host->printed);
    return 0;
}

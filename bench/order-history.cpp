// Cost of the orders page over a long history: opening it, paging through it
// and opening one large order's detail.
//
//   bench_order-history [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in runs in this process on its own thread, its database in the
// working folder, with 10,000 orders in the signed-in manager's branch, all in
// the page's default range (yesterday and today). The newest holds 50 lines
// in 5 rounds of 10. The page is the real OrderHistoryView in a 1366 x 850
// window, so the list sits beside the detail panel; the window stays open
// for the whole run, as the application's does, and each open builds a page
// in it. Each run:
//
//   open         a fresh page (the history provider dropped first, as on the
//                first visit of a session, so page 1 is fetched inside the
//                timing) until the page is painted and the 20 tiles of page 1
//                are laid out and the list painted;
//   next page    the list scrolled to its end, until the 20 more tiles of the
//                next page are laid out (the list reaches further) and the
//                list painted, pages 2 to 11;
//   detail       the 50-line order selected (another one selected before,
//                untimed) until the panel shows its rounds, the tile shows
//                the selection, and the panel is painted; 5 times a run.
//
// The bare side of open and next page GETs the same page with the same
// parameters through the same HTTP client (ApiClient), the reply parsed; the
// bare side of detail GETs the same order the same way. Sides alternate after
// a warm-up run. Aims: open and next page at most 1.5x, detail at most 3x.
// Only an optimised build gives meaningful figures.

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/network/api_client.h"
#include "core/network/order_requests.h"
#include "features/orders/views/order_detail_panel.h"
#include "features/orders/views/order_history_view.h"
#include "features/orders/views/order_tile_list.h"
#include "features/pos/providers/order_providers.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int Orders = 10'000;
constexpr int PageSize = 20;
constexpr int NextPages = 10;
constexpr int DetailOpenings = 5;
constexpr int Rounds = 5;
constexpr int LinesPerRound = 10;
const QString BigOrderUuid = u"bench-history-big"_s;

// The history, written straight into the stand-in's tables in one transaction:
// an order every 7 seconds back from a minute ago (under 20 hours, so all of
// it falls in yesterday and today), three lines each and an add-on on the
// first; the newest order has the 50 lines.
void addHistory(server::BackendServer &server)
{
    server::Database &db = server.database();
    const QVariant tenant = db.scalar(u"SELECT tenant_id FROM branches ORDER BY id LIMIT 1"_s);
    const QVariant branch = db.scalar(u"SELECT id FROM branches ORDER BY id LIMIT 1"_s);
    const qint64 dish = db.scalar(u"SELECT id FROM menu_items WHERE branch_id = ? ORDER BY id LIMIT 1"_s, {branch}).toLongLong();
    const QString newest = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
    const QString at = u"strftime('%Y-%m-%dT%H:%M:%fZ', ?, '-' || (n * 7) || ' seconds')"_s;
    db.transaction([&] {
        // Order n is n * 7 seconds older than the large one.
        db.exec(u"WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < ?)"
               " INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_number, status, payment_status, order_type,"
               " guest_name, guest_phone, subtotal, tax_amount, total_price, paid_amount, created_at, updated_at)"
               " SELECT ?, ?, 'bench-history-' || n, 'T' || (n % 30 + 1),"
               " CASE n % 5 WHEN 0 THEN 'Pending' WHEN 1 THEN 'Preparing' WHEN 2 THEN 'Served' WHEN 3 THEN 'Completed' ELSE 'Cancelled' END,"
               " CASE n % 5 WHEN 3 THEN 'Paid' ELSE 'Unpaid' END, 'Dine-in', 'Guest ' || n, '98' || (10000000 + n),"
               " 840.0, 42.0, 882.0, CASE n % 5 WHEN 3 THEN 882.0 ELSE 0 END, "_s
                   + at + u", "_s + at + u" FROM seq"_s,
               {Orders - 1, tenant, branch, newest, newest});
        db.exec(u"WITH lines(line) AS (VALUES (0), (1), (2))"
               " INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price, line_subtotal, round, line_id)"
               " SELECT o.id, ?, 'Dish ' || line, 1 + line, 140.0, 140.0 * (1 + line), 1, o.id || '-' || line"
               " FROM orders o, lines WHERE o.client_order_uuid LIKE 'bench-history-%'"_s,
               {dish});
        db.exec(u"INSERT INTO order_item_addons (order_item_id, addon_item_id, name, price, quantity_per_unit)"
               " SELECT i.id, ?, 'Extra cheese', 30.0, 1 FROM order_items i JOIN orders o ON o.id = i.order_id"
               " WHERE o.client_order_uuid LIKE 'bench-history-%' AND i.line_id LIKE '%-0'"_s,
               {dish});
        db.exec(u"UPDATE order_items SET source_order_item_id = id WHERE source_order_item_id IS NULL"_s, {});

        // The large order: 5 rounds of 10 lines, no two of them merging.
        const qint64 order = db.insert(
            u"INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_number, status, payment_status, order_type,"
            " guest_name, subtotal, tax_amount, total_price, current_round, created_at, updated_at)"
            " VALUES (?, ?, ?, 'T7', 'Preparing', 'Unpaid', 'Dine-in', 'Large party', 0, 0, 0, ?, ?, ?)"_s,
            {tenant, branch, BigOrderUuid, Rounds, newest, newest});
        double subtotal = 0;
        for (int round = 1; round <= Rounds; ++round) {
            for (int line = 0; line < LinesPerRound; ++line) {
                const double price = 100.0 + round * 10 + line;
                const int quantity = 1 + line % 3;
                const qint64 id = db.insert(u"INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price,"
                                            " line_subtotal, round, line_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                                            {order, dish, u"Dish %1.%2"_s.arg(round).arg(line), quantity, price, price * quantity,
                                             round, u"big-%1-%2"_s.arg(round).arg(line)});
                db.exec(u"UPDATE order_items SET source_order_item_id = id WHERE id = ?"_s, {id});
                subtotal += price * quantity;
            }
        }
        db.exec(u"UPDATE orders SET subtotal = ?, tax_amount = ?, total_price = ? WHERE id = ?"_s,
               {subtotal, subtotal * 0.05, subtotal * 1.05, order});
    });
}

//! Runs the event loop until done() holds; dies after 60 s.
void waitUntil(const std::function<bool()> &done, const char *what)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            die(u"timed out waiting for %1"_s.arg(QLatin1String(what)));
        // Blocks until something happens (the heartbeat at the latest).
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

//! The rows of the split view's list.
int shownTiles(const OrderHistoryView *view)
{
    return view->tileList()->tileModel()->rowCount();
}

bool tileSelected(const OrderHistoryView *view, qint64 orderId)
{
    const OrderTileModel *model = view->tileList()->tileModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->order(row).id == orderId)
            return model->isSelected(row);
    }
    return false;
}

//! Lets queued follow-ups run between the timed sections, deletions included:
//! outside an event loop's exec() they would otherwise wait for ever.
void settleAll()
{
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

//! What the user sees once the rows are in: the layout settled and the widget painted.
void layOutAndPaint(QWidget *painted)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    painted->repaint();
}

QCoro::Task<qsizetype> bareGet(std::shared_ptr<ApiClient> api, QString path, QueryParams params, QString listKey)
{
    QCoro::Task<HttpResponse> reading = api->get(path, params);
    const HttpResponse response = co_await std::move(reading);
    if (!response.isSuccess())
        die(u"GET %1 answered %2"_s.arg(path).arg(response.status));
    const JsonMap data = response.data().toMap();
    co_return data.value(listKey).toMap().value(u"data"_s).toArray().size() + data.value(u"items"_s).toArray().size();
}

//! The page's list request, with the parameters the page sends.
QueryParams pageParams(const OrderListQuery &query)
{
    return {{u"date_from"_s, *query.dateFrom}, {u"date_to"_s, *query.dateTo}, {u"page"_s, QString::number(query.page)},
            {u"per_page"_s, QString::number(PageSize)}};
}

class Page
{
public:
    //! Opens the window the pages are built in.
    explicit Page(ProviderContainer &container)
        : m_container(container)
    {
        m_window = std::make_unique<QWidget>();
        m_layout = new QVBoxLayout(m_window.get());
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_window->resize(1366, 850);
        m_window->show();
    }

    //! Drops the page and what it showed, as before the first visit.
    void close()
    {
        delete m_view;
        m_view = nullptr;
        settleAll();
        m_container.invalidate(orderHistoryProvider);
        settleAll();
    }

    void open()
    {
        m_view = new OrderHistoryView(m_container);
        m_layout->addWidget(m_view);
        m_view->show();
        // Shown once the rows are in and laid out: they overflow the list.
        QScrollBar *bar = m_view->list()->verticalScrollBar();
        waitUntil([this, bar] { return shownTiles(m_view) == PageSize && bar->maximum() > 0; }, "page 1");
        layOutAndPaint(m_view->list()->viewport());
    }

    void nextPage()
    {
        const int expected = shownTiles(m_view) + PageSize;
        QScrollBar *bar = m_view->list()->verticalScrollBar();
        const int end = bar->maximum();
        if (end <= 0)
            die(u"the list does not scroll"_s);
        bar->setValue(end);
        // Shown once the new rows are in and laid out: the list reaches further.
        waitUntil([this, expected, bar, end] { return shownTiles(m_view) == expected && bar->maximum() > end; }, "the next page");
        layOutAndPaint(m_view->list()->viewport());
    }

    void openDetail(qint64 orderId)
    {
        m_view->selectOrder(orderId);
        // Shown once the order as the stand-in has it now is in the panel (the
        // copy of an earlier visit may show first) and its tile is selected.
        waitUntil([this, orderId] {
            const OrderDetailPanel *panel = m_view->detailPanel();
            const AsyncValue<std::optional<OrderData>> detail = m_container.read(orderDetailProvider(orderId));
            return panel && panel->orderId() == orderId && panel->state() == u"order" && !detail.loading && detail.data
                && panel->order() == *detail.data && tileSelected(m_view, orderId);
        }, "the detail");
        layOutAndPaint(m_view->detailPanel());
    }

    OrderHistoryView *view() const { return m_view; }
    bool isViewWide() const { return m_view && m_view->isSplitView(); }

private:
    ProviderContainer &m_container;
    std::unique_ptr<QWidget> m_window;
    QVBoxLayout *m_layout = nullptr;
    OrderHistoryView *m_view = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setProgramName("bench_order-history");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder work("order-history", dirArgument(argc, argv));
    QTimer heartbeat;
    heartbeat.start(100);
    QDir(work.path()).mkpath(u"store"_s);

    QElapsedTimer seeding;
    seeding.start();
    Terminal terminal(work.filePath(u"store"_s), addHistory, server::demo::ManagerEmail);
    const qint64 seededMs = seeding.elapsed();
    ProviderContainer &c = terminal.container();
    auto api = c.read(ApiClient::provider);
    qint64 bigOrder = 0;
    terminal.onServer([&](server::BackendServer &server) {
        bigOrder = server.database().scalar(u"SELECT id FROM orders WHERE client_order_uuid = ?"_s, {BigOrderUuid}).toLongLong();
    });

    Page page(c);
    // The bare side's query, read once here: read between dropping the
    // history provider and opening the page, it would build the provider
    // again and start page 1's fetch before the open is timed.
    const OrderListQuery first = c.notifier(orderHistoryProvider)->state().query(1);
    std::vector<qint64> openOurs, openBare, nextOurs, nextBare, detailOurs, detailBare;
    int total = 0;
    qsizetype detailLines = 0;
    for (int run = -1; run < runs; ++run) { // one warm-up run
        const bool keep = run >= 0;
        const bool bareFirst = run % 2 != 0;
        auto measure = [&](const std::function<void()> &ours, const std::function<qsizetype()> &bare, std::vector<qint64> &oursOut,
                           std::vector<qint64> &bareOut) {
            qint64 a = 0;
            qint64 b = 0;
            if (bareFirst)
                b = timed([&] { bare(); });
            settleAll();
            a = timed(ours);
            settleAll();
            if (!bareFirst)
                b = timed([&] { bare(); });
            settleAll();
            if (keep) {
                oursOut.push_back(a);
                bareOut.push_back(b);
            }
        };

        page.close();
        measure([&] { page.open(); }, [&] { return finish(bareGet(api, OrderEndpoints::orders(), pageParams(first), u"orders"_s)); },
                openOurs, openBare);
        if (!page.isViewWide())
            die(u"the page does not show the split view at 1366 px"_s);
        if (page.view()->tileOrders().first().id != bigOrder)
            die(u"the large order is not the newest"_s);
        total = c.notifier(orderHistoryProvider)->state().lastPage * PageSize;

        const qint64 other = page.view()->tileOrders().at(1).id;
        for (int i = 0; i < DetailOpenings; ++i) {
            page.openDetail(other);
            settleAll();
            measure([&] { page.openDetail(bigOrder); },
                    [&] { return detailLines = finish(bareGet(api, OrderEndpoints::order(bigOrder), {}, u"-"_s)); }, detailOurs,
                    detailBare);
        }

        for (int p = 2; p <= NextPages + 1; ++p) {
            const OrderListQuery next = c.notifier(orderHistoryProvider)->state().query(p);
            measure([&] { page.nextPage(); },
                    [&] { return finish(bareGet(api, OrderEndpoints::orders(), pageParams(next), u"orders"_s)); }, nextOurs, nextBare);
        }
    }
    if (total < Orders)
        die(u"the history holds %1 pages of %2, fewer than the seeded orders"_s.arg(total / PageSize).arg(PageSize));
    if (detailLines != Rounds * LinesPerRound)
        die(u"the large order came back with %1 lines"_s.arg(detailLines));
    page.close();

    std::printf("bench_order-history: %d orders (+ the demo's) seeded in %lld ms, %d runs after a warm-up, 1366 x 850, folder %s\n",
                Orders, seededMs, runs, qPrintable(work.path()));
    std::printf("  open: page 1 (%d tiles); next page: pages 2-%d; detail: %d lines in %d rounds, %d openings a run\n", PageSize,
                NextPages + 1, Rounds * LinesPerRound, Rounds, DetailOpenings);
    printComparisonHeader("ms");
    bool within = printComparison("open (page 1)", statsOf(openOurs, 1e6), statsOf(openBare, 1e6), 1.5);
    within = printComparison("next page", statsOf(nextOurs, 1e6), statsOf(nextBare, 1e6), 1.5) && within;
    within = printComparison("detail (50 lines)", statsOf(detailOurs, 1e6), statsOf(detailBare, 1e6), 3.0) && within;
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}

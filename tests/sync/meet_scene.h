#pragma once

// A terminal of the admin against a fresh backend, as the tests of orders
// changed offline use it: the menu as the POS reads it, the floor, the order
// screens' calls, the network cut and back.

#include <memory>
#include <stdexcept>

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "features/pos/providers/order_providers.h"
#include "server/store/database.h"
#include "support/order_terminal.h"
#include "sync/sync_test_support.h"

namespace SyncTest {

using TestSupport::await;
namespace demo = brivanta::server::demo;

//! A terminal of the admin against a fresh backend, with what the steps ask of
//! it: the menu as the POS reads it, the floor, the order screens' calls.
class MeetScene
{
public:
    MeetScene()
        : m_backend(std::make_unique<TestBackend>())
        , m_terminal(std::make_unique<Terminal>(*m_backend, demo::AdminEmail))
    {
        readMenu();
        // The tax rules kept as the warm-up keeps them: offline the terminal
        // prices what it changes as the backend will.
        await(orders()->quoteCart({cartLine(dish(u"Latte"_s), 1, dish(u"Latte"_s).price)}, std::nullopt, false));
        const QueryParams all{{u"per_page"_s, u"-1"_s}};
        for (const JsonValue &row : await(api()->get(u"/tables"_s, all)).data().toMap().value(u"tables"_s).toArray())
            m_tables.insert(row.toMap().value(u"table_number"_s).toString(), row.toMap().value(u"id"_s).toInteger());
    }

    Terminal &t() { return *m_terminal; }
    TestBackend &backend() { return *m_backend; }
    ProviderContainer &c() { return m_terminal->c(); }
    std::shared_ptr<ApiClient> api() { return c().read(ApiClient::provider); }
    std::shared_ptr<OrderService> orders() { return c().read(orderServiceProvider); }
    server::Database &db() { return m_backend->server().database(); }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) { return db().scalar(sql, values); }

    //! The menu as the POS reads it again (after a dish was made or repriced).
    void readMenu()
    {
        const QueryParams all{{u"per_page"_s, u"-1"_s}};
        m_menu.clear();
        for (const JsonValue &v : await(api()->get(u"/menu-items"_s, all)).data().toArray()) {
            const MenuItem item = MenuItem::fromJson(Json::asStringKeyedMap(v));
            m_menu.insert(item.name, item);
        }
    }
    MenuItem dish(const QString &name) const { return m_menu.value(name); }
    //! The dish the backend lists under that id.
    MenuItem dishWithId(qint64 id) const
    {
        for (const MenuItem &item : m_menu) {
            if (item.id == id)
                return item;
        }
        return {};
    }
    qint64 table(const QString &number) const { return m_tables.value(number); }
    QString tableWithId(qint64 id) const { return m_tables.key(id); }

    //! No network: the terminal says so, and nothing reaches the backend.
    void offline()
    {
        m_terminal->monitor().setResults({ConnectionKind::None});
        if (m_backend->server().isListening())
            m_backend->server().stop();
    }
    //! The network is back, with nothing sent or read yet.
    void networkBack()
    {
        if (!m_backend->server().isListening() && !m_backend->server().start())
            throw std::runtime_error("the backend did not start again");
        m_terminal->monitor().setResults({ConnectionKind::Wifi});
    }
    //! The network is back: the engine replays what waits, as it does then,
    //! and the POS reads its order list again.
    void online()
    {
        networkBack();
        m_terminal->settle();
        m_terminal->runSync();
        lookAtOrders();
    }
    //! The POS keeps its order list on screen, read again after every step.
    void lookAtOrders()
    {
        try {
            await(orders()->fetchOrders(OrderListQuery{}));
        } catch (...) {
        }
        m_terminal->settle();
    }

    //! The next write matching them is stored by the backend, which then
    //! stops before it answers; the terminal keeps the write to send again.
    void stopAfterStoring(const QString &method, const QString &path)
    {
        server::FaultRule rule;
        rule.method = method;
        rule.path = QRegularExpression(path);
        rule.afterRoute = true;
        rule.stopListening = true;
        rule.times = 1;
        m_backend->server().addFault(rule);
    }
    //! The backend answers the next write matching them with 503.
    void refuseOnce(const QString &method, const QString &path)
    {
        server::FaultRule rule;
        rule.method = method;
        rule.path = QRegularExpression(path);
        rule.status = 503;
        rule.body = R"({"success":false,"message":"Service unavailable"})";
        rule.times = 1;
        m_backend->server().addFault(rule);
    }
    void clearFaults() { m_backend->server().clearFaults(); }

    //! Places the lines as the cart does; answers the order's id as the
    //! terminal shows it (the backend's online, the local one offline).
    qint64 place(const QList<CartItem> &lines, const QString &table = {})
    {
        const std::optional<qint64> tableId = table.isEmpty() ? std::nullopt : std::optional<qint64>(this->table(table));
        const OrderPlacementResult placed = await(orders()->placeOrder(lines, table.isEmpty() ? u"Takeaway"_s : u"Dine-in"_s, tableId,
                                                                       table.isEmpty() ? std::nullopt : std::optional<QString>(table)));
        if (!placed.success)
            throw std::runtime_error("the order was not placed: " + placed.message.toStdString());
        lookAtOrders();
        if (placed.order)
            return placed.order->value(u"id"_s).toInteger();
        qint64 newest = 0;
        for (const OfflineLocalOrderRecord &local : t().store()->getLocalOrders(t().user().id, t().branchId()))
            newest = std::max(newest, local.localOrderId);
        return newest;
    }

    //! The order as its screen shows it now.
    OrderData shown(qint64 id)
    {
        const std::optional<OrderData> order = await(orders()->fetchOrderDetail(id));
        if (!order)
            throw std::runtime_error("the order is not shown");
        return *order;
    }

    //! A round of the lines, as the order screen's edit saves it: the order
    //! as shown goes into the cart, the lines are pressed in.
    void addRound(qint64 id, const QList<CartItem> &lines)
    {
        const OrderData order = shown(id);
        QList<CartItem> cart = cartOf(order);
        cart.append(lines);
        const std::optional<qint64> tableId = order.tableNumber ? std::optional<qint64>(table(*order.tableNumber)) : std::nullopt;
        if (!await(orders()->updateOrder(order, cart, order.id, tableId)))
            throw std::runtime_error("the round was not saved");
    }

    void move(qint64 id, const QString &to)
    {
        const OrderWriteResult moved = await(orders()->transferOrder(id, table(to), to));
        if (!moved.success)
            throw std::runtime_error("the move was refused: " + moved.message.toStdString());
    }

    //! The lines of the backend's order as the kitchen and the bill see
    //! them, oldest first: "n × dish at price".
    QString backendLines(qint64 backendId)
    {
        QStringList lines;
        QSqlQuery q = db().exec(u"SELECT menu_item_name, quantity, price FROM order_items WHERE order_id = ? ORDER BY id"_s, {backendId});
        while (q.next())
            lines << u"%1 × %2 at %3"_s.arg(q.value(1).toInt()).arg(q.value(0).toString(), QString::number(q.value(2).toDouble(), 'f', 2));
        return lines.join(u", "_s);
    }
    //! The order's table, status and total.
    QString backendHeader(qint64 backendId)
    {
        return scalar(u"SELECT COALESCE(table_number, '-') || ', ' || status || ', total ' || printf('%.2f', total_price) FROM orders WHERE id = ?"_s,
                      {backendId})
            .toString();
    }
    //! The backend's id of the n-th order placed (1 = the first).
    qint64 nthOrder(int n) { return scalar(u"SELECT id FROM orders ORDER BY id LIMIT 1 OFFSET ?"_s, {n - 1}).toLongLong(); }

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<Terminal> m_terminal;
    QHash<QString, MenuItem> m_menu;
    QHash<QString, qint64> m_tables;
};

} // namespace SyncTest

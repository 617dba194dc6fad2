// Cost of searching the customers of a large restaurant group.
//
//   bench_customers [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in runs in this process on its own thread with 50,000 customers in
// the demo tenant. Each run types a 6-character search one character at a time;
// for every keystroke the query the customers page sends (page 1, 10 rows, the
// default band and sort) is answered:
//
//   ours   CRMService::getCustomers: the request, the reply decoded into the
//          page's records, and the page stored in the offline cache under its
//          query key, as the page waits for it before it shows the cards.
//   bare   the same GET with the same parameters through the same HTTP client,
//          the reply only parsed.
//
// Aim: at most 1.5x the bare side, the bare side (the stand-in's answer)
// under 50 ms. Runs alternate between the sides after a warm-up; medians and
// 99th percentiles over every keystroke.

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "core/network/api_client.h"
#include "features/crm/models/customer_models.h"
#include "features/crm/providers/crm_service.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int Customers = 50'000;
const QString Typed = u"priya4"_s;

void addCustomers(server::BackendServer &server)
{
    server::Database &db = server.database();
    const qint64 tenant = db.scalar(u"SELECT tenant_id FROM branches ORDER BY id"_s).toLongLong();
    const QStringList first = {u"Priya"_s, u"Rahul"_s, u"Anita"_s, u"Vikram"_s, u"Meena"_s, u"Arjun"_s, u"Kavya"_s, u"Rohan"_s};
    const QStringList last = {u"Sharma"_s, u"Iyer"_s, u"Nair"_s, u"Reddy"_s, u"Das"_s, u"Patel"_s, u"Khan"_s, u"Menon"_s};
    const QString at = u"2025-01-01T00:00:00Z"_s;
    db.transaction([&] {
        for (int i = 0; i < Customers; ++i) {
            const QString name = first.at(i % first.size()) + u' ' + last.at((i / first.size()) % last.size()) + u' ' + QString::number(i);
            db.exec(u"INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at, updated_at)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    {tenant, name, u"98%1"_s.arg(10'000'000 + i), u"guest%1@example.com"_s.arg(i), i % 700, qint64(i % 9000) * 100, at, at});
        }
    });
}

CustomerQuery queryFor(const QString &search)
{
    CustomerQuery query;
    query.search = search;
    return query;
}

QCoro::Task<qint64> bareSearch(std::shared_ptr<ApiClient> api, QString search)
{
    QCoro::Task<HttpResponse> reading = api->get(u"/customers"_s, queryFor(search).toQueryParameters());
    const HttpResponse response = co_await std::move(reading);
    if (!response.isSuccess())
        die(u"bare search failed with %1"_s.arg(response.status));
    co_return qint64(response.data().toMap().value(u"customers"_s).toMap().value(u"data"_s).toArray().size());
}

QCoro::Task<qint64> ourSearch(std::shared_ptr<CRMService> service, QString search)
{
    QCoro::Task<CustomerListResponse> reading = service->getCustomers(queryFor(search));
    const CustomerListResponse page = co_await std::move(reading);
    co_return qint64(page.customers.size());
}

} // namespace

int main(int argc, char **argv)
{
    setProgramName("bench_customers");
    QCoreApplication app(argc, argv);
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder work("customers", dirArgument(argc, argv));
    QDir(work.path()).mkpath(u"store"_s);

    Terminal terminal(work.filePath(u"store"_s), addCustomers, server::demo::AdminEmail);
    ProviderContainer &c = terminal.container();
    auto api = c.read(ApiClient::provider);
    auto service = c.read(crmServiceProvider);

    std::vector<qint64> ours;
    std::vector<qint64> bare;
    for (int run = 0; run <= runs; ++run) {
        for (int typed = 1; typed <= Typed.size(); ++typed) {
            const QString search = Typed.left(typed);
            qint64 shownOurs = 0;
            qint64 shownBare = 0;
            const qint64 a = timed([&] { shownOurs = finish(ourSearch(service, search)); });
            settle();
            const qint64 b = timed([&] { shownBare = finish(bareSearch(api, search)); });
            settle();
            if (shownOurs != shownBare)
                die(u"the sides found %1 and %2 customers for \"%3\""_s.arg(shownOurs).arg(shownBare).arg(search));
            if (run > 0) {
                ours.push_back(a);
                bare.push_back(b);
            }
        }
    }

    std::printf("Customer search: %d customers, \"%s\" typed one character at a time, %d runs after a warm-up\n",
                Customers, qPrintable(Typed), runs);
    printComparisonHeader("ms");
    printComparison("keystroke to page", statsOf(ours, 1e6), statsOf(bare, 1e6), 1.5);
    const Stats answer = statsOf(bare, 1e6);
    std::printf("stand-in's answer: median %.1f ms, p99 %.1f ms (aim under 50 ms)\n", answer.median, answer.p99);
    return 0;
}

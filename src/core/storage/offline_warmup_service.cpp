#include "core/storage/offline_warmup_service.h"

#include <vector>

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QPointer>
#include <QTime>

#include "core/platform/preferences_store.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/auth/providers/auth_providers.h"
#include "features/kds/providers/kds_providers.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

bool isAdmin(const User &user)
{
    return user.hasRole(u"admin"_s) || user.hasRole(u"super_admin"_s);
}

bool isManagerOrAbove(const User &user)
{
    return user.hasRole(u"manager"_s) || isAdmin(user);
}

//! The date part of the local time's ISO-8601 text.
QString isoDate(const QDateTime &time)
{
    return time.toString(Qt::ISODate).left(10);
}

// One task: the call's result is dropped; a failure is logged and ends it.
// Each read is its own function taking its inputs by value, so nothing a
// suspended task needs lives in a caller's frame.
template<class T>
QCoro::Task<> warm(QString label, QCoro::Task<T> call, std::shared_ptr<int> inFlight)
{
    ++*inFlight;
    try {
        co_await std::move(call);
    } catch (...) {
        qDebug().noquote() << u"[OfflineWarmup] %1 warm-up failed: %2"_s.arg(label, currentExceptionText());
    }
    --*inFlight;
}

QCoro::Task<QList<JsonMap>> activeTaxes(QPointer<ProviderContainer> c)
{
    auto service = c->read(managedTaxesServiceProvider);
    co_return co_await service->getActiveTaxes();
}

QCoro::Task<BranchList> branches(QPointer<ProviderContainer> c)
{
    auto service = c->read(branchesServiceProvider);
    co_return co_await service->getBranches();
}

QCoro::Task<QList<Category>> posCategories(QPointer<ProviderContainer> c)
{
    auto service = c->read(menuServiceProvider);
    co_return co_await service->fetchCategories();
}

QCoro::Task<QList<MenuItem>> posMenu(QPointer<ProviderContainer> c)
{
    auto service = c->read(menuServiceProvider);
    const std::optional<RestaurantTable> noTable;
    co_return co_await service->fetchMenuItems(noTable);
}

QCoro::Task<QList<RestaurantTable>> posTables(QPointer<ProviderContainer> c)
{
    auto service = c->read(tableServiceProvider);
    co_return co_await service->fetchTables();
}

QCoro::Task<OrderPage> orderHistory(QPointer<ProviderContainer> c, QString from, QString to)
{
    auto service = c->read(orderServiceProvider);
    OrderListQuery query;
    query.dateFrom = from;
    query.dateTo = to;
    query.page = 1;
    co_return co_await service->fetchOrders(query);
}

QCoro::Task<bool> pricingZones(QPointer<ProviderContainer> c)
{
    auto service = c->read(pricingZonesServiceProvider);
    co_await service->warmZonePricingCache();
    co_return true;
}

QCoro::Task<QList<JsonMap>> kdsActiveOrders(QPointer<ProviderContainer> c)
{
    auto service = c->read(kdsServiceProvider);
    co_return co_await service->getActiveOrders();
}

// Reads that exist only as providers: reading one builds it, and its build
// reads through the resource cache.
template<class T>
QCoro::Task<T> providerValue(QPointer<ProviderContainer> c, const FutureProvider<T> *provider)
{
    co_return co_await c->future(*provider);
}

} // namespace

const Provider<std::shared_ptr<OfflineWarmupService>> offlineWarmupServiceProvider{
    "offlineWarmupServiceProvider", [](Ref &ref) { return std::make_shared<OfflineWarmupService>(ref.container()); }};

OfflineWarmupService::OfflineWarmupService(ProviderContainer &container)
    : m_container(container)
    , m_inFlight(std::make_shared<int>(0))
{
}

QCoro::Task<> OfflineWarmupService::warmAllCaches()
{
    QCoro::Task<> shared = warmSharedCaches();
    QCoro::Task<> global = warmAdminGlobalCaches();
    QCoro::Task<> branch = warmBranchCaches();
    co_await std::move(shared);
    co_await std::move(global);
    co_await std::move(branch);
}

QCoro::Task<> OfflineWarmupService::warmSharedCaches()
{
    QPointer<ProviderContainer> c(&m_container);
    QCoro::Task<> task = warm(u"active tax cache"_s, activeTaxes(c), m_inFlight);
    co_await std::move(task);
}

QCoro::Task<> OfflineWarmupService::warmAdminGlobalCaches()
{
    QPointer<ProviderContainer> c(&m_container);
    const std::optional<User> user = c->read(authStateProvider);
    if (!user || !isAdmin(*user))
        co_return;
    QCoro::Task<> task = warm(u"branches cache"_s, branches(c), m_inFlight);
    co_await std::move(task);
}

QCoro::Task<> OfflineWarmupService::warmBranchCaches()
{
    QPointer<ProviderContainer> c(&m_container);
    const std::optional<User> user = c->read(authStateProvider);
    if (!user)
        co_return;
    if (isAdmin(*user) && !c->read(currentBranchProvider))
        co_return;
    const bool hasBranchContext = user->branchId.has_value() || c->read(preferencesStoreProvider)->getInt(PrefKeys::branchId).has_value();
    if (!hasBranchContext)
        co_return;

    // Earlier dates are today's local midnight minus whole days of seconds.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date(), QTime(0, 0));
    const QString today = isoDate(now);
    const QString yesterday = isoDate(midnight.addSecs(-86400));

    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(warm(u"POS categories cache"_s, posCategories(c), m_inFlight));
    tasks.push_back(warm(u"POS menu cache"_s, posMenu(c), m_inFlight));
    tasks.push_back(warm(u"POS tables cache"_s, posTables(c), m_inFlight));
    tasks.push_back(warm(u"order history cache"_s, orderHistory(c, yesterday, today), m_inFlight));
    tasks.push_back(warm(u"pricing zone cache"_s, pricingZones(c), m_inFlight));
    if (isManagerOrAbove(*user)) {
        tasks.push_back(warm(u"managed tables cache"_s, providerValue(c, &managedTablesProvider), m_inFlight));
        tasks.push_back(warm(u"analytics summary cache"_s, providerValue(c, &analyticsSummaryProvider), m_inFlight));
        tasks.push_back(warm(u"sales trend cache"_s, providerValue(c, &salesTrendProvider), m_inFlight));
        tasks.push_back(warm(u"kds active orders cache"_s, kdsActiveOrders(c), m_inFlight));
    }
    if (isAdmin(*user)) {
        // The reports of the range the reports screen opens with (the last
        // seven days up to today).
        tasks.push_back(warm(u"report summary cache"_s, providerValue(c, &reportSummaryProvider), m_inFlight));
        tasks.push_back(warm(u"report category cache"_s, providerValue(c, &categoryPerformanceProvider), m_inFlight));
        tasks.push_back(warm(u"report staff cache"_s, providerValue(c, &staffPerformanceProvider), m_inFlight));
    }
    for (QCoro::Task<> &task : tasks)
        co_await std::move(task);
}

} // namespace brivanta

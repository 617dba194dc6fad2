/*
 * Ties customers and reservations into the app's registries: warm-up reads, refreshes after a sync
 * or a branch switch, and the mapping of ids once an offline create is replayed. Warm-up steps
 * call the services, whose reads go through the resource cache; what a screen shows is refreshed
 * through its provider. The resource keys link the two: the services build them and the functions
 * here compare them.
 */
#include "features/crm/providers/crm_registration.h"

#include <QDate>

#include "core/services/app_registries.h"
#include "core/storage/tracked_offline_write.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QCoro::Task<> warmCustomers(ProviderContainer &container, WarmupDates)
{
    // The shared pointer stays in this coroutine's frame because the service's fetch captures a
    // bare this, which must remain valid across the await.
    auto service = container.read(crmServiceProvider);
    QCoro::Task<CustomerListResponse> reading = service->getCustomers(CustomerQuery{});
    co_await std::move(reading);
}

QCoro::Task<> warmReservations(ProviderContainer &container, WarmupDates dates)
{
    auto service = container.read(reservationsServiceProvider);
    QCoro::Task<QList<Reservation>> reading = service->getReservations(dates.today);
    co_await std::move(reading);
}

QCoro::Task<> warmReservationStats(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(reservationsServiceProvider);
    QCoro::Task<ReservationStats> reading = service->getStats();
    co_await std::move(reading);
}

//! Customers and bookings made offline take the backend's ids in the stored
//! copies that show them: the default customer page, the booking's day.
void mapReplayedGuests(ProviderContainer &container, const ReplayedCreate &create)
{
    // createCustomer queues under the default query's key, so the key alone tells a customer
    // create; bookings are told by their path below.
    if (create.resourceKey == CRMService::resourceKeyFor(CustomerQuery{})) {
        TrackedOfflineWrite::recordReplayedCreateIn(container, create, {StoredList{create.resourceKey, true}});
        return;
    }
    if (create.requestPath != u"/reservations"_s)
        return;
    QList<StoredList> days{StoredList{create.resourceKey, true}};
    // An edit folded into the create may have moved the booking to another day.
    const JsonValue day = create.payload.value(u"date"_s);
    // A booking queued for Friday and then moved to Saturday puts both days' keys in the list.
    if (day.isString())
        days.append(StoredList{ReservationsService::resourceKeyFor(day.toString()), true});
    TrackedOfflineWrite::recordReplayedCreateIn(container, create, days);
}

void invalidateReservations(ProviderContainer &container)
{
    container.invalidate(reservationsProvider);
    container.invalidate(reservationStatsProvider);
}

//! A day's bookings (by the day's key) or their counts read again, once: by
//! what shows them, else by the service.
QCoro::Task<> readReservationsAgain(ProviderContainer &container, QString resourceKey)
{
    auto service = container.read(reservationsServiceProvider);
    if (resourceKey == ReservationsService::statsKey) {
        container.invalidate(reservationStatsProvider);
        co_await container.future(reservationStatsProvider);
        co_return;
    }
    // Awaiting the provider after invalidating it lets one read serve the screen and the stored
    // copy; calling the service too would read the day twice.
    if (resourceKey == service->selectedDayKey()) {
        container.invalidate(reservationsProvider);
        co_await container.future(reservationsProvider);
        co_return;
    }
    // The day is the second field between underscores: "reservations_<day>_all" gives the day,
    // while "reservations_all_all" gives "all", which is no date, so nothing is read.
    const QDate day = QDate::fromString(resourceKey.section(u'_', 1, 1), Qt::ISODate);
    if (day.isValid() && resourceKey == ReservationsService::resourceKeyFor(day.toString(Qt::ISODate)))
        co_await service->getReservations(day.toString(Qt::ISODate));
}

} // namespace

// The sync entry names the counts' key beside "reservations_" because "reservation_stats" does not
// begin with that text.
void registerCrmFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"customers cache"_s, WarmupGroup::Branch, Audience::Admin, warmCustomers});
    registries.addWarmupTask({u"reservation list cache"_s, WarmupGroup::Branch, Audience::Admin, warmReservations});
    registries.addWarmupTask({u"reservation stats cache"_s, WarmupGroup::Branch, Audience::Admin, warmReservationStats});
    // Every day's bookings, and their counts.
    registries.addSyncInvalidation(
        {u"Reservations Sync Refresh"_s, invalidateReservations, {u"reservations_"_s, ReservationsService::statsKey}, readReservationsAgain});
    registries.addBranchSwitchInvalidation({u"Reservations Branch Refresh"_s, invalidateReservations});
    registries.addReplayedCreateListener({u"Guests Id Map"_s, mapReplayedGuests});
}

} // namespace brivanta

#pragma once

#include <memory>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/crm/models/reservation_models.h"

namespace brivanta {

class ApiClient;

//! The branch's table reservations, read day by day through the resource cache
//! ("reservations_<day>_all", and "reservation_stats" for the counts). Writes
//! that cannot reach the backend are queued and applied at once to the cached
//! day lists:
//! - a booking goes into its day's list where the backend lists it, by time
//!   and after the bookings of the same time (created when the day had none);
//! - an edit is written over the row in its day's list; one that moves the
//!   booking takes it out of the selected day's list and into the new day's;
//! - a status change patches the selected day's list, where the screen shows it;
//! - a day without a stored list stays without one after an edit or a status
//!   change (it is not stored as an empty day).
//! Invalidates no provider.
class ReservationsService
{
public:
    ReservationsService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! "reservations_<date>_all"; "reservations_all_all" without a date.
    static QString resourceKeyFor(const std::optional<QString> &date);
    //! The stored copy of the counts.
    static const QString statsKey;
    //! The key of the day reservationsProvider shows.
    QString selectedDayKey() const;

    //! GET "/reservations?date=<date>", in the backend's order. Fails with
    //! "Failed to load reservations" unless a copy of the day is cached.
    QCoro::Task<QList<Reservation>> getReservations(QString date);
    //! GET "/reservations/stats". Fails with "Failed to load reservation stats"
    //! unless a copy is cached.
    QCoro::Task<ReservationStats> getStats();
    //! POST "/reservations". Fails with the reply's "message", else "Failed to create reservation".
    QCoro::Task<> createReservation(JsonMap payload);
    //! PUT "/reservations/<id>". A null e-mail or notes clears them. Fails with
    //! the reply's "message", else "Failed to update reservation".
    QCoro::Task<> updateReservation(qint64 id, JsonMap payload);
    //! PATCH "/reservations/<id>/status". Fails with the reply's "message", else "Failed to update status".
    QCoro::Task<> updateStatus(qint64 id, QString status);

private:
    QCoro::Task<JsonValue> fetchDay(QString date);
    QCoro::Task<JsonValue> fetchStats();
    QString selectedDay() const;

    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ReservationsService>> reservationsServiceProvider;
//! The day the reservations screen shows: starts as the local now, set to a
//! picked day's local midnight; never reset. The day is its "yyyy-MM-dd" part.
extern const StateProvider<QDateTime> selectedReservationDateProvider;
//! The selected day's reservations; read again on a branch switch or a new day.
extern const FutureProvider<QList<Reservation>> reservationsProvider;
extern const FutureProvider<ReservationStats> reservationStatsProvider;

//! The "yyyy-MM-dd" day of a local date-time.
QString reservationDayOf(const QDateTime &when);

} // namespace brivanta

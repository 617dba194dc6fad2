#pragma once

#include <optional>

#include <QCoroTask>
#include <QTime>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/crm/models/reservation_models.h"

class QWidget;

namespace brivanta {

//! The booking dialog of the reservations page: books a new reservation or edits
//! one, saving while it stays open.
namespace ReservationDialog {

//! Opens the dialog over `anchor` and answers the day ("yyyy-MM-dd") of the
//! reservation saved when it closed after a save that the backend accepted or
//! that was queued offline; none when it closed without one.
QCoro::Task<std::optional<QString>> run(ProviderContainer &container, QWidget *anchor, std::optional<Reservation> existing);

//! The time a "HH:mm" text opens the time picker on: the first piece as the
//! hour (else 19), the second as the minute (else 0).
QTime initialTimeOf(const QString &text);
//! "HH:mm" on the 24-hour clock.
QString timeText(const QTime &time);

//! What the dialog sends: customer_name, phone, email, party_size, date, time,
//! notes, in that order. A new booking leaves out an empty e-mail or notes; an
//! edit sends them as null so the backend clears them.
JsonMap payloadOf(const QString &name, const QString &phone, const QString &email, qint64 partySize, const QString &day,
                  const QString &time, const QString &notes, bool editing);

} // namespace ReservationDialog

} // namespace brivanta

#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

class HttpClient;

// A payment taken on this terminal settles exactly the bill its user saw.
// When it waits in the queue, the bill on the backend may become another by
// the time it is sent: a move merged the order into the one at its new table,
// a round was added, the order was priced again under a changed tax. Sent as
// it is, the payment would settle whatever the bill has become, and the
// backend would record more money than was taken. So a queued payment keeps
// what was due as its user saw it, and before it is sent for the first time
// the order is read afresh: when the backend has another amount due, the
// payment is not sent but held for the user, in words naming both amounts.
namespace QueuedPayment {

//! In a queued payment (of a whole order or of one share): what was due as
//! its user saw it, before any discount. A queue-only marker, never sent.
inline const QString dueMarker = QStringLiteral("_offline_amount_due");
//! In a queued order's "__offline_meta": the same, for a payment its create carries.
inline const QString dueMetaKey = QStringLiteral("amount_due");

//! A payment the replay is about to send, and what its user saw due.
struct Seen
{
    qint64 orderId = 0;
    std::optional<qint64> splitId; //!< the share paid; none: the whole order
    double due = 0.0;
};

//! The payment a queued write makes, by its path ("/orders/<id>/complete-payment",
//! "/orders/<id>/splits/<split>/pay") and the due its payload keeps; none for
//! any other write, and for a payment queued without a due (a row of an older
//! version, sent as it always was).
std::optional<Seen> seenOf(const QString &path, const std::optional<JsonMap> &payload);

//! Why the payment is not to be sent: the order as the backend has it now
//! (GET "/orders/<id>" in the branch) has another amount due than the user
//! saw (to the paisa): its total less what it has collected, or for a share
//! that share's amount. None when both agree, and when the backend has the
//! order (or the share) paid already: the payment may be one of its own
//! tries, whose key answers it as before. Throws the read's failure.
QCoro::Task<std::optional<QString>> refusalFor(std::shared_ptr<HttpClient> client, qint64 branchId, Seen seen);

//! The words for the user: "Payment not sent: it was taken for ₹96.75 due,
//! but the bill now has ₹1193.25 due. ..." (the share's words for a share).
QString notSentText(const Seen &seen, double dueNow);

} // namespace QueuedPayment

} // namespace brivanta

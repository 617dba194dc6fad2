/*
 * Decides whether a payment queued earlier still matches the bill on the server. seenOf recovers
 * from the queued request which order or share was paid and what was due then; refusalFor fetches
 * the order and compares that with what is due now; notSentText words the difference. An empty
 * result from refusalFor means no objection, not that the payment is known to be valid, and the
 * cases it cannot judge end that way too.
 */
#include "core/storage/queued_payment_check.h"

#include <QStringList>

#include "core/network/http_client.h"
#include "core/network/order_requests.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta::QueuedPayment {

namespace {

const QString CompletePaymentTail = u"complete-payment"_s;
const QString SplitPayTail = u"pay"_s;
const QString PaidText = u"Paid"_s;

// The whole text must be a number: "42" gives 42, "42a" gives none. The sign is not tested.
std::optional<qint64> wholeId(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

std::optional<Seen> seenOf(const QString &path, const std::optional<JsonMap> &payload)
{
    if (!payload)
        return std::nullopt;
    const JsonValue due = payload->value(dueMarker);
    // Only a numeric marker will do; without one there is no earlier amount to compare, and the
    // request is not checked.
    if (!due.isInteger() && !due.isDouble())
        return std::nullopt;
    // "/orders/<id>/complete-payment" or "/orders/<id>/splits/<split>/pay".
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Empty parts are skipped, so "/orders/42/complete-payment" has three parts and
    // "/orders/42/splits/7/pay" five. The size is tested first because at() needs a valid index.
    if (parts.size() < 3 || parts.at(0) != u"orders"_s)
        return std::nullopt;
    const std::optional<qint64> orderId = wholeId(parts.at(1));
    if (!orderId)
        return std::nullopt;
    Seen seen;
    seen.orderId = *orderId;
    seen.due = AppParser::toDouble(due);
    if (parts.size() == 3 && parts.at(2) == CompletePaymentTail)
        return seen;
    if (parts.size() == 5 && parts.at(2) == u"splits"_s && parts.at(4) == SplitPayTail) {
        seen.splitId = wholeId(parts.at(3));
        if (seen.splitId)
            return seen;
    }
    return std::nullopt;
}

// The client and the seen amount are taken by value, so they outlive the suspension below. An
// exception thrown by the request is not caught here and reaches whoever awaits.
QCoro::Task<std::optional<QString>> refusalFor(std::shared_ptr<HttpClient> client, qint64 branchId, Seen seen)
{
    HttpRequest request;
    request.method = "GET";
    request.path = OrderEndpoints::order(seen.orderId);
    // A branch of 0 or less sends the request without the header.
    if (branchId > 0)
        request.setHeader("X-Branch-ID", QByteArray::number(branchId));
    QCoro::Task<HttpResponse> reading = client->send(std::move(request));
    const HttpResponse response = co_await std::move(reading);
    const JsonValue data = response.data();
    // An order the backend does not answer with is not for this check to
    // judge: the payment's own request meets whatever keeps it from going.
    if (!response.isSuccess() || !data.isMap())
        co_return std::nullopt;
    const JsonMap order = data.toMap();
    // Tested before the amounts: an order paid in full has nothing outstanding, which would
    // otherwise read as a changed bill.
    if (order.value(u"payment_status"_s).toString() == PaidText)
        co_return std::nullopt;
    double dueNow = 0.0;
    if (seen.splitId) {
        std::optional<JsonMap> share;
        for (const JsonValue &split : order.value(u"bill_splits"_s).toArray()) {
            // The loop runs to the end, so of several shares with the same id the last one counts.
            if (split.isMap() && AppParser::toInt(split.toMap().value(u"id"_s)) == *seen.splitId)
                share = split.toMap();
        }
        // A share the backend no longer has is refused by the backend itself,
        // in its own words.
        if (!share || AppParser::toBool(share->value(u"paid"_s)))
            co_return std::nullopt;
        dueNow = AppParser::toDouble(share->value(u"amount"_s));
    } else {
        const double outstanding = AppParser::toDouble(order.value(u"total_price"_s)) - AppParser::toDouble(order.value(u"paid_amount"_s));
        // An overpaid order counts as 0 due. With a total of 500 and 200 paid, 300 is due now: a
        // payment taken for 300 passes, one taken for 500 is refused.
        dueNow = outstanding > 0 ? roundCurrency(outstanding) : 0.0;
    }
    // Compared in whole paise, so the tiny remainders of floating-point subtraction do not pass
    // for a changed bill.
    if (wholePaise(dueNow) == wholePaise(seen.due))
        co_return std::nullopt;
    co_return notSentText(seen, dueNow);
}

// Both amounts are put in by one arg call, so nothing inside the first can be taken for the place
// of the second.
QString notSentText(const Seen &seen, double dueNow)
{
    const QString taken = formatRupees(seen.due);
    const QString now = formatRupees(dueNow);
    if (seen.splitId)
        return u"Payment not sent: this share was taken for %1, but the share is now %2 on the server. "
               "Settle the bill at its new amount, then discard this change."_s
            .arg(taken, now);
    return u"Payment not sent: it was taken for %1 due, but the bill now has %2 due on the server. "
           "Settle the bill at its new amount, then discard this change."_s
        .arg(taken, now);
}

} // namespace brivanta::QueuedPayment

/*
 * Lists a tenant's customers page by page with totals, and adds new ones. For a listing the query
 * parameters are turned into a CustomerListQuery, the guest repository returns the rows and the
 * sums over all matches, and the paging figures are worked out here from the total. Numbers in the
 * query are forgiving, falling back or being clamped, while an unknown filter or sort word is
 * refused. Creating checks the fields and the phone before anything is stored.
 */
#include "server/controllers/customer_controller.h"

#include <QJsonArray>

#include <cmath>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/guest_repository.h"
#include "server/util/json_values.h"
#include "server/util/money.h"

namespace brivanta::server {

namespace {

const QString ManageCustomers = QStringLiteral("manage_customers");
constexpr qint64 DefaultPerPage = 10;
constexpr qint64 LargestPerPage = 100;
// With at most 100 rows a page the largest row offset is about 10^14, far inside the range of
// qint64.
constexpr qint64 LargestPage = 1'000'000'000'000;
constexpr qsizetype LongestText = 255;

//! A whole number from the query; the fallback when absent or not a number.
qint64 queryInteger(const ApiRequest &request, const QString &name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = request.queryValue(name).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

//! The query value among the choices; the first choice when absent; 422 otherwise.
template<class T>
T choice(const ApiRequest &request, const QString &name, const QList<std::pair<QString, T>> &choices)
{
    const QString value = request.queryValue(name).value_or(QString()).trimmed();
    // The order of the list matters: its first entry is the default, and the list must not be
    // empty.
    if (value.isEmpty())
        return choices.first().second;
    for (const auto &[text, result] : choices) {
        if (text == value)
            return result;
    }
    // The parameter name is made readable for the message: "points_filter" gives "The selected
    // points filter is invalid."
    throw ApiError::invalidField(name, QStringLiteral("The selected %1 is invalid.").arg(QString(name).replace(u'_', u' ')));
}

QString requiredText(const RequestFields &fields, const QString &name, const QString &label)
{
    const auto text = fields.text(name, LongestText);
    if (!text)
        throw ApiError::invalidField(name, QStringLiteral("The %1 field is required.").arg(label));
    return *text;
}

} // namespace

void CustomerController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/customers"),
               [this](const ApiRequest &request, const RequestContext &context) { return list(request, context); });
    router.add("POST", QStringLiteral("/api/customers"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
}

ApiReply CustomerController::list(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ManageCustomers);
    CustomerListQuery query;
    query.tenantId = context.requireTenant();
    // Past the last page a page is empty; held to a count whose rows can be numbered
    // (a larger one made the row offset overflow, and a huge page answered the first).
    query.page = std::clamp<qint64>(queryInteger(request, QStringLiteral("page"), 1), 1, LargestPage);
    // For example, 500 becomes 100, while 0 and -5 become 1. Only -1 is special: it is stored as
    // 0, which means no limit in the code below.
    const qint64 perPage = queryInteger(request, QStringLiteral("per_page"), DefaultPerPage);
    // -1 asks for every row; any other value stays within one screenful of pages.
    query.perPage = perPage == -1 ? 0 : std::clamp<qint64>(perPage, 1, LargestPerPage);
    query.search = request.queryValue(QStringLiteral("search")).value_or(QString()).trimmed();
    query.band = choice<PointsBand>(request, QStringLiteral("points_filter"),
                                    {{QStringLiteral("all"), PointsBand::All}, {QStringLiteral("high"), PointsBand::High},
                                     {QStringLiteral("medium"), PointsBand::Medium}, {QStringLiteral("low"), PointsBand::Low}});
    query.sort = choice<CustomerSort>(request, QStringLiteral("sort_field"),
                                      {{QStringLiteral("total_spent"), CustomerSort::TotalSpent},
                                       {QStringLiteral("points"), CustomerSort::Points}, {QStringLiteral("name"), CustomerSort::Name}});
    query.descending = choice<bool>(request, QStringLiteral("sort_direction"), {{QStringLiteral("desc"), true}, {QStringLiteral("asc"), false}});
    // All rows form a single page, so any other page number would give wrong "from" and "to"
    // figures.
    if (query.perPage == 0)
        query.page = 1;

    const CustomerPage page = m_guests.customers(query);
    QJsonArray rows;
    for (const CustomerRecord &customer : page.rows)
        rows.append(customer.toJson());
    // Without a limit the page is as large as the total, but at least 1, so that the division
    // below never divides by zero.
    const qint64 shownPerPage = query.perPage == 0 ? std::max<qint64>(page.total, 1) : query.perPage;
    // Rounds up: 23 customers at 10 a page give (23 + 9) / 10 = 3 pages. No customers still count
    // as one page.
    const qint64 lastPage = std::max<qint64>(1, (page.total + shownPerPage - 1) / shownPerPage);
    // Row numbers start at 1: page 3 at 10 a page begins with row 21, and with three rows on it
    // "to" is 23. A page without rows answers null for both.
    const qint64 first = (query.page - 1) * shownPerPage + 1;
    const QJsonValue from = rows.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(first);
    const QJsonValue to = rows.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(first + rows.size() - 1);
    // "per_page" turns the internal 0 back into the -1 the caller sent.
    const QJsonObject customers{{QStringLiteral("data"), rows},
                                {QStringLiteral("current_page"), query.page},
                                {QStringLiteral("last_page"), lastPage},
                                {QStringLiteral("per_page"), query.perPage == 0 ? -1 : query.perPage},
                                {QStringLiteral("total"), page.total},
                                {QStringLiteral("from"), from},
                                {QStringLiteral("to"), to}};
    const double revenue = fromPaise(page.totalSpentPaise);
    // Averages over every matching customer, not just the rows of this page, and gives 0 when
    // there are none.
    const double average = page.total == 0 ? 0.0 : roundMoney(revenue / double(page.total));
    const QJsonObject stats{{QStringLiteral("totalCustomers"), page.total},
                            {QStringLiteral("totalPoints"), page.totalPoints},
                            {QStringLiteral("totalRevenue"), revenue},
                            {QStringLiteral("avgSpent"), average}};
    return ApiReply::ok(QJsonObject{{QStringLiteral("customers"), customers}, {QStringLiteral("stats"), stats}});
}

ApiReply CustomerController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageCustomers);
    const qint64 tenantId = context.requireTenant();
    const RequestFields fields(request);
    CustomerRecord customer;
    customer.name = requiredText(fields, QStringLiteral("name"), QStringLiteral("name"));
    customer.phone = requiredText(fields, QStringLiteral("phone"), QStringLiteral("phone"));
    customer.email = fields.text(QStringLiteral("email"), LongestText);
    // The e-mail is optional; the test applies only when one was sent.
    if (customer.email && !customer.email->contains(u'@'))
        throw ApiError::invalidField(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    // Asked before the insert, so that a duplicate is answered as an error on the phone field. The
    // check is per tenant: another tenant may hold the same number.
    if (m_guests.phoneTaken(tenantId, customer.phone))
        throw ApiError::invalidField(QStringLiteral("phone"), QStringLiteral("The phone has already been taken."));
    // One clock reading serves both times, so a new customer's two stamps are equal.
    customer.createdAt = customer.updatedAt = isoUtc(m_clock());
    // The new id completes the record in memory, and the reply is built from that without reading
    // the row back.
    customer.id = m_guests.createCustomer(tenantId, customer);
    return ApiReply::created(customer.toJson(), QStringLiteral("Customer created"));
}

} // namespace brivanta::server

/*
 * Turns a customer list reply into value structs, and a list query into request parameters, an
 * ordering and a stable hash. CustomerListResponse::fromJson takes the reply apart and leaves
 * rows, pagination and totals to the other fromJson functions. Numbers go through AppParser, text
 * through Json::optionalString. On the query side, wireName feeds both the parameters and the
 * hash.
 */
#include "features/crm/models/customer_models.h"

#include <tuple>

#include <QCryptographicHash>
#include <QtEndian>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// A missing key and a value of another type both give an empty map, so the readers that receive it
// fall back to their defaults.
JsonMap objectAt(const JsonMap &json, const QString &key)
{
    const JsonValue value = json.value(key);
    return value.isMap() ? Json::asStringKeyedMap(value) : JsonMap();
}

} // namespace

CustomerSummary CustomerSummary::fromJson(const JsonMap &json)
{
    CustomerSummary customer;
    customer.id = AppParser::toInt(json.value(u"id"_s));
    // A missing name or phone becomes empty text, while email and createdAt stay unset, so callers
    // can tell absent from empty.
    customer.name = Json::optionalString(json, u"name").value_or(QString());
    customer.phone = Json::optionalString(json, u"phone").value_or(QString());
    customer.email = Json::optionalString(json, u"email");
    customer.points = AppParser::toInt(json.value(u"points"_s));
    customer.totalSpent = AppParser::toDouble(json.value(u"total_spent"_s));
    customer.createdAt = Json::optionalString(json, u"created_at");
    Json::optionalString(json, u"updated_at"); // checked, not kept
    return customer;
}

CustomerPagination CustomerPagination::fromJson(const JsonMap &json)
{
    CustomerPagination pagination;
    pagination.currentPage = AppParser::toInt(json.value(u"current_page"_s));
    pagination.lastPage = AppParser::toInt(json.value(u"last_page"_s));
    pagination.total = AppParser::toInt(json.value(u"total"_s));
    pagination.from = AppParser::toInt(json.value(u"from"_s));
    pagination.to = AppParser::toInt(json.value(u"to"_s));
    return pagination;
}

CustomerStats CustomerStats::fromJson(const JsonMap &json)
{
    CustomerStats stats;
    stats.totalCustomers = AppParser::toInt(json.value(u"totalCustomers"_s));
    stats.totalPoints = AppParser::toInt(json.value(u"totalPoints"_s));
    stats.totalRevenue = AppParser::toDouble(json.value(u"totalRevenue"_s));
    stats.avgSpent = AppParser::toDouble(json.value(u"avgSpent"_s));
    return stats;
}

// For example, {"customers": {"data": [{"id": 7}, 5], "current_page": 1}} gives one customer with
// id 7, page 1 and totals of 0; the 5 is skipped.
CustomerListResponse CustomerListResponse::fromJson(const JsonValue &data)
{
    const JsonMap root = Json::asStringKeyedMap(data);
    const JsonMap customers = objectAt(root, u"customers"_s);
    CustomerListResponse response;
    const JsonValue rows = customers.value(u"data"_s);
    if (rows.isArray()) {
        for (const JsonValue &row : rows.toArray()) {
            if (row.isMap())
                response.customers.append(CustomerSummary::fromJson(Json::asStringKeyedMap(row)));
        }
    } else if (!Json::isAbsentOrNull(rows)) {
        // Reached by text, a number or an object under "data". A missing or null one passes as an
        // empty page.
        throw JsonError(u"\"customers.data\" must be a list"_s);
    }
    // The pagination keys sit beside "data" in the same object, so the whole map is handed on.
    response.pagination = CustomerPagination::fromJson(customers);
    response.stats = CustomerStats::fromJson(objectAt(root, u"stats"_s));
    return response;
}

QString wireName(CustomerSortField field)
{
    // With no default label, compilers can warn about an enumerator added later. totalSpent leaves
    // the switch for the return below, which gives every path a value.
    switch (field) {
    case CustomerSortField::name: return u"name"_s;
    case CustomerSortField::points: return u"points"_s;
    case CustomerSortField::totalSpent: break;
    }
    return u"total_spent"_s;
}

QString wireName(CustomerSortDirection direction)
{
    return direction == CustomerSortDirection::asc ? u"asc"_s : u"desc"_s;
}

QString toString(CustomerSortField field)
{
    switch (field) {
    case CustomerSortField::name: return u"CustomerSortField.name"_s;
    case CustomerSortField::points: return u"CustomerSortField.points"_s;
    case CustomerSortField::totalSpent: break;
    }
    return u"CustomerSortField.totalSpent"_s;
}

QString toString(CustomerSortDirection direction)
{
    return direction == CustomerSortDirection::asc ? u"CustomerSortDirection.asc"_s : u"CustomerSortDirection.desc"_s;
}

// A default query yields page=1, per_page=10, points_filter=all, sort_field=total_spent and
// sort_direction=desc.
QueryParams CustomerQuery::toQueryParameters() const
{
    QueryParams params{{u"page"_s, QString::number(page)}, {u"per_page"_s, QString::number(perPage)}};
    const QString trimmed = search.trimmed();
    if (!trimmed.isEmpty())
        params.append({u"search"_s, trimmed});
    params.append({u"points_filter"_s, pointsFilter});
    params.append({u"sort_field"_s, wireName(sortField)});
    params.append({u"sort_direction"_s, wireName(sortDirection)});
    return params;
}

// The default query is written as "1:12:100:3:all11:total_spent4:desc" before hashing. Changing
// the order, a wire name or the set of fields changes the hashes, so entries cached under the old
// ones are no longer found.
qint64 CustomerQuery::hashCode() const
{
    // Each value is written with its length in front, so no two queries write
    // the same bytes (a search holding the separator cannot pass for two fields).
    QByteArray canonical;
    const auto add = [&canonical](const QString &text) {
        // The length counts UTF-8 bytes, not characters, to match exactly what follows the colon.
        const QByteArray bytes = text.toUtf8();
        canonical += QByteArray::number(bytes.size()) + ':' + bytes;
    };
    add(QString::number(page));
    add(QString::number(perPage));
    // Untrimmed, in line with == and <: "ann" and "ann " are two keys although they send the same
    // parameters.
    add(search);
    add(pointsFilter);
    add(wireName(sortField));
    add(wireName(sortDirection));
    const QByteArray digest = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256);
    // Takes the first 8 of the 32 digest bytes in a fixed byte order, so the result does not
    // depend on the machine. The mask clears the top bit, which keeps the value non-negative as a
    // qint64.
    return qint64(qFromBigEndian<quint64>(digest.constData()) & 0x7fffffffffffffffULL);
}

// Compares field by field, the first difference deciding; enums rank in declaration order. It
// covers the same six members as ==, so neither query is less only when both are equal. A new
// member must be added here and in hashCode by hand.
bool CustomerQuery::operator<(const CustomerQuery &other) const
{
    return std::tie(page, perPage, search, pointsFilter, sortField, sortDirection)
           < std::tie(other.page, other.perPage, other.search, other.pointsFilter, other.sortField, other.sortDirection);
}

} // namespace brivanta

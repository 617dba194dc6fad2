#include "server/store/guest_repository.h"

#include <QSqlQuery>

#include "server/store/database.h"
#include "server/util/json_values.h"
#include "server/util/money.h"

namespace brivanta::server {

namespace {

// A trigram index answers substring matches of three characters or more; a
// shorter search reads the lowered text that the tenant's scan index carries, and
// its totals from the grams kept for it.
constexpr qsizetype TrigramLength = 3;
//! Joins the three searched columns in `search_text`: a search holding it could
//! match across two columns, so such a search reads the columns themselves.
constexpr QChar SearchFieldSeparator(0x1f);
//! The customers of a tenant by the searched text, with the figures the list sums.
const QString CustomerScanIndex = QStringLiteral("customers_scan");
//! A page is found by walking the sort's index while at least one customer in
//! this many matches, so the walk meets the page within its first rows; sparser
//! matches are read and sorted instead (a walk would pass every customer).
constexpr qint64 DenseMatchRatio = 50;

//! The FTS phrase that matches the text as a substring, quotes doubled.
QString phraseOf(const QString &search)
{
    QString quoted = search;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

//! The LIKE pattern (escape character "\\") that matches the text as a substring.
QString containsPattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString orderBy(CustomerSort sort, bool descending)
{
    const QString direction = descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    switch (sort) {
    case CustomerSort::Name: return QStringLiteral("name COLLATE NOCASE") + direction + QStringLiteral(", id") + direction;
    case CustomerSort::Points: return QStringLiteral("points") + direction + QStringLiteral(", id") + direction;
    case CustomerSort::TotalSpent: break;
    }
    return QStringLiteral("total_spent_paise") + direction + QStringLiteral(", id") + direction;
}

//! The index whose order is the sort's.
QString sortIndex(CustomerSort sort)
{
    switch (sort) {
    case CustomerSort::Name: return QStringLiteral("customers_name");
    case CustomerSort::Points: return QStringLiteral("customers_points");
    case CustomerSort::TotalSpent: break;
    }
    return QStringLiteral("customers_spent");
}

const QString CustomerColumns = QStringLiteral("id, name, phone, email, points, total_spent_paise, created_at, updated_at");

CustomerRecord readCustomer(const QSqlQuery &query)
{
    return CustomerRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(), optionalText(query.value(3)),
                          query.value(4).toLongLong(), query.value(5).toLongLong(), query.value(6).toString(), query.value(7).toString()};
}

} // namespace

QJsonObject CustomerRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("email"), nullable(email)},
            {QStringLiteral("points"), points},
            {QStringLiteral("total_spent"), fromPaise(totalSpentPaise)},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("updated_at"), updatedAt}};
}

QJsonObject ReservationRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("customer_name"), customerName},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("email"), nullable(email)},
            {QStringLiteral("party_size"), partySize},
            {QStringLiteral("date"), date},
            {QStringLiteral("time"), time},
            {QStringLiteral("table_id"), nullable(tableId)},
            {QStringLiteral("table_number"), nullable(tableNumber)},
            {QStringLiteral("status"), status},
            {QStringLiteral("notes"), nullable(notes)},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("updated_at"), updatedAt}};
}

CustomerPage GuestRepository::customers(const CustomerListQuery &query) const
{
    // How the matches are found decides where they are read from: every customer
    // and short searches from the narrow scan index (short searches' totals from the
    // grams kept for them), longer searches through the trigram index by row id. The
    // conditions are the same whichever index reads them, so the answers are too.
    enum class Reading { Scan, Grams, Trigram, Columns };
    Reading reading = Reading::Scan;
    QString where = QStringLiteral("tenant_id = ?");
    QVariantList values{query.tenantId};
    QString gram;
    if (!query.search.isEmpty()) {
        if (query.search.size() >= TrigramLength) {
            reading = Reading::Trigram;
            where += QStringLiteral(" AND id IN (SELECT rowid FROM customers_search WHERE customers_search MATCH ?)");
            values << phraseOf(query.search);
        } else if (!query.search.contains(SearchFieldSeparator)) {
            // search_text holds each column lowered as lower() lowers it, so a LIKE
            // of the lowered search (ASCII letters in any case, the rest as they
            // are) finds what an instr() in each lowered column finds, and so do
            // the grams of that text.
            reading = Reading::Grams;
            gram = query.search.toLower();
            where += QStringLiteral(" AND search_text LIKE ? ESCAPE '\\'");
            values << containsPattern(gram);
        } else {
            reading = Reading::Columns;
            where += QStringLiteral(" AND (instr(lower(name), ?) > 0 OR instr(lower(phone), ?) > 0"
                                    " OR instr(lower(COALESCE(email, '')), ?) > 0)");
            const QString lowered = query.search.toLower();
            values << lowered << lowered << lowered;
        }
    }
    QString gramBand;
    switch (query.band) {
    case PointsBand::High:
        where += QStringLiteral(" AND points > 1000");
        gramBand = QStringLiteral(" AND band = 2");
        break;
    case PointsBand::Medium:
        where += QStringLiteral(" AND points BETWEEN 500 AND 1000");
        gramBand = QStringLiteral(" AND band = 1");
        break;
    case PointsBand::Low:
        where += QStringLiteral(" AND points < 500");
        gramBand = QStringLiteral(" AND band = 0");
        break;
    case PointsBand::All: break;
    }
    const QString from = reading == Reading::Trigram   ? QStringLiteral("customers NOT INDEXED")
                         : reading == Reading::Columns ? QStringLiteral("customers")
                                                       : QStringLiteral("customers INDEXED BY ") + CustomerScanIndex;

    CustomerPage page;
    QSqlQuery totals = reading == Reading::Grams
                           ? m_db.exec(QStringLiteral("SELECT COALESCE(SUM(customers), 0), COALESCE(SUM(points), 0),"
                                                      " COALESCE(SUM(spent_paise), 0) FROM customer_search_grams"
                                                      " WHERE tenant_id = ? AND gram = ?") + gramBand,
                                       {query.tenantId, gram})
                           : m_db.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(points), 0), COALESCE(SUM(total_spent_paise), 0)"
                                                      " FROM ") + from + QStringLiteral(" WHERE ") + where,
                                       values);
    if (totals.next()) {
        page.total = totals.value(0).toLongLong();
        page.totalPoints = totals.value(1).toLongLong();
        page.totalSpentPaise = totals.value(2).toLongLong();
    }
    if (page.total == 0)
        return page;

    const qint64 offset = (query.page - 1) * query.perPage;
    // Without a condition every customer is a match: the walk never passes one.
    const bool everyMatch = query.search.isEmpty() && query.band == PointsBand::All;
    const bool walk = everyMatch || (query.perPage > 0 && page.total / DenseMatchRatio >= offset + query.perPage);
    QString sql = QStringLiteral("SELECT ") + CustomerColumns;
    if (walk)
        sql += QStringLiteral(" FROM customers ")
               + (reading == Reading::Columns ? QString() : QStringLiteral("INDEXED BY ") + sortIndex(query.sort))
               + QStringLiteral(" WHERE ") + where;
    else
        sql += QStringLiteral(" FROM customers NOT INDEXED WHERE id IN (SELECT id FROM ") + from + QStringLiteral(" WHERE ") + where
               + QLatin1Char(')');
    sql += QStringLiteral(" ORDER BY ") + orderBy(query.sort, query.descending);
    if (query.perPage > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        values << query.perPage << offset;
    }
    QSqlQuery rows = m_db.exec(sql, values);
    while (rows.next())
        page.rows << readCustomer(rows);
    return page;
}

std::optional<CustomerRecord> GuestRepository::customer(qint64 tenantId, qint64 id) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT ") + CustomerColumns + QStringLiteral(" FROM customers WHERE tenant_id = ? AND id = ?"),
                                {tenantId, id});
    if (!query.next())
        return std::nullopt;
    return readCustomer(query);
}

bool GuestRepository::phoneTaken(qint64 tenantId, const QString &phone) const
{
    return m_db.scalar(QStringLiteral("SELECT 1 FROM customers WHERE tenant_id = ? AND phone = ?"), {tenantId, phone}).isValid();
}

qint64 GuestRepository::createCustomer(qint64 tenantId, const CustomerRecord &customer)
{
    return m_db.insert(QStringLiteral("INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at, updated_at)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {tenantId, customer.name, customer.phone, orNull(customer.email), customer.points, customer.totalSpentPaise,
                        customer.createdAt, customer.updatedAt});
}

QList<ReservationRecord> GuestRepository::selectReservations(const QString &where, const QVariantList &values) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT r.id, r.customer_name, r.phone, r.email, r.party_size, r.date, r.time, r.table_id,"
                                               " t.table_number, r.status, r.notes, r.created_at, r.updated_at"
                                               " FROM reservations r LEFT JOIN restaurant_tables t ON t.id = r.table_id WHERE ")
                                    + where + QStringLiteral(" ORDER BY r.time, r.id"),
                                values);
    QList<ReservationRecord> rows;
    while (query.next()) {
        rows << ReservationRecord{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                                  optionalText(query.value(3)),    query.value(4).toLongLong(), query.value(5).toString(),
                                  query.value(6).toString(),   optionalId(query.value(7)), optionalText(query.value(8)),
                                  query.value(9).toString(),   optionalText(query.value(10)), query.value(11).toString(),
                                  query.value(12).toString()};
    }
    return rows;
}

QList<ReservationRecord> GuestRepository::reservations(qint64 tenantId, qint64 branchId, const QString &date) const
{
    return selectReservations(QStringLiteral("r.tenant_id = ? AND r.branch_id = ? AND r.date = ?"), {tenantId, branchId, date});
}

std::optional<ReservationRecord> GuestRepository::reservation(qint64 tenantId, qint64 branchId, qint64 id) const
{
    const QList<ReservationRecord> rows =
        selectReservations(QStringLiteral("r.tenant_id = ? AND r.branch_id = ? AND r.id = ?"), {tenantId, branchId, id});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

qint64 GuestRepository::createReservation(qint64 tenantId, qint64 branchId, const ReservationRecord &r)
{
    return m_db.insert(QStringLiteral("INSERT INTO reservations (tenant_id, branch_id, customer_name, phone, email, party_size, date, time,"
                                      " table_id, status, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {tenantId, branchId, r.customerName, r.phone, orNull(r.email), r.partySize, r.date, r.time, orNull(r.tableId),
                        r.status, orNull(r.notes), r.createdAt, r.updatedAt});
}

void GuestRepository::updateReservation(const ReservationRecord &r)
{
    m_db.exec(QStringLiteral("UPDATE reservations SET customer_name = ?, phone = ?, email = ?, party_size = ?, date = ?, time = ?,"
                             " status = ?, notes = ?, updated_at = ? WHERE id = ?"),
              {r.customerName, r.phone, orNull(r.email), r.partySize, r.date, r.time, r.status, orNull(r.notes), r.updatedAt, r.id});
}

QMap<QString, qint64> GuestRepository::statusCounts(qint64 tenantId, qint64 branchId, const QString &date) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT status, COUNT(*) FROM reservations"
                                               " WHERE tenant_id = ? AND branch_id = ? AND date = ? GROUP BY status"),
                                {tenantId, branchId, date});
    QMap<QString, qint64> counts;
    while (query.next())
        counts.insert(query.value(0).toString(), query.value(1).toLongLong());
    return counts;
}

} // namespace brivanta::server

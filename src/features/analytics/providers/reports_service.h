#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/analytics/models/report_models.h"

namespace brivanta {

class ApiClient;

//! The first and last day of a report's figures, "yyyy-MM-dd".
struct ReportDates
{
    QString start;
    QString end;

    bool isKnown() const { return !start.isEmpty() && !end.isEmpty(); }
    bool operator==(const ReportDates &) const = default;
};

//! A report's figures and, when they are a saved copy of other dates than the
//! ones asked for, those dates (unknown dates when the copy predates their
//! recording). Screens say so rather than show them as the chosen range.
template<class T>
struct ReportReading
{
    T value;
    std::optional<ReportDates> otherDates;
    //! A saved copy answers because the backend could not be reached; false
    //! for fresh figures and for a copy shown after the backend answered with
    //! a refusal or figures that do not read.
    bool offline = false;
};

//! The five date-range reports of the current branch (named by the REST
//! client's header; the stored copies are scoped to it).
//!
//! Each read POSTs {start_date, end_date} and takes the reply's data. A good
//! reply is decoded first and only then stored, twice: as the copy of its
//! range and as the report's latest copy, with the dates of that latest copy
//! kept beside it. When the request fails, the envelope is not a success or the
//! data does not read, the range copy answers, else the latest copy (marked
//! with its dates when they differ, and as offline when the backend could not
//! be reached), else the failure. A refusal of access
//! (401, 403) is passed on without serving any copy.
class ReportsService
{
public:
    ReportsService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    QCoro::Task<ReportReading<DateRangeSummary>> getSummary(QString startDate, QString endDate);
    QCoro::Task<ReportReading<QList<CategoryPerformance>>> getCategoryPerformance(QString startDate, QString endDate);
    QCoro::Task<ReportReading<QList<StaffPerformance>>> getStaffPerformance(QString startDate, QString endDate);
    QCoro::Task<ReportReading<QList<PaymentMethodReport>>> getPaymentMethods(QString startDate, QString endDate);
    QCoro::Task<ReportReading<PeakHoursData>> getPeakHours(QString startDate, QString endDate);

    //! "<prefix>_<start>_<end>": the stored copy of one range.
    static QString rangeKey(const QString &prefix, const QString &startDate, const QString &endDate);
    //! "<prefix>_latest": the copy of the last good reply, whatever its range.
    static QString latestKey(const QString &prefix);
    //! Where the dates of the latest copy are kept, beside it.
    static QString latestDatesKey(const QString &prefix);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ReportsService>> reportsServiceProvider;

// The reports of the selected range; each follows the current branch and the
// range, and is dropped with the session.
extern const FutureProvider<ReportReading<DateRangeSummary>> reportSummaryProvider;
extern const FutureProvider<ReportReading<QList<CategoryPerformance>>> categoryPerformanceProvider;
extern const FutureProvider<ReportReading<QList<StaffPerformance>>> staffPerformanceProvider;
extern const FutureProvider<ReportReading<QList<PaymentMethodReport>>> paymentMethodsReportProvider;
//! Read by the warm-up only; no screen shows it.
extern const FutureProvider<ReportReading<PeakHoursData>> peakHoursProvider;

} // namespace brivanta

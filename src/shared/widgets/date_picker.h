#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/widgets/frame_id.h"

class QWidget;

namespace brivanta {

//! What a date pick offers: the selectable range (both ends included), the
//! date it opens on and the heading that says which day is asked for.
struct DatePickRequest
{
    QDate initial;
    QDate firstDate;
    QDate lastDate;
    //! The picker's heading; empty: "Select date". The two steps of a range
    //! say which end they ask for.
    QString title;
    //! Which pick the picker's dialog is (declareFrame).
    FrameId frameId;

    //! The date the picker opens on: `initial` when it lies in the range, else the
    //! nearer end of the range (a past booking being edited opens on the first
    //! selectable day, never outside the range).
    QDate openingDate() const;
};

//! Lets the user pick one day. Screens read it from datePickerProvider; tests
//! replace it with a script.
class DatePicker
{
public:
    virtual ~DatePicker() = default;
    //! The picked day, or none when the user cancelled. The parent must outlive
    //! the call only as far as the dialog's own life: when it goes, the pick
    //! ends as cancelled.
    virtual QCoro::Task<std::optional<QDate>> pickDate(QWidget *parent, DatePickRequest request) = 0;
};

//! The desktop picker: a modal calendar dialog limited to the range.
class CalendarDatePicker : public DatePicker
{
public:
    QCoro::Task<std::optional<QDate>> pickDate(QWidget *parent, DatePickRequest request) override;
};

extern const Provider<std::shared_ptr<DatePicker>> datePickerProvider;

//! A range of days, both ends included.
struct DayRange
{
    QDate first;
    QDate last;
    bool operator==(const DayRange &) const = default;
};

//! Lets the user pick a range in two steps of `picker`, each saying which end
//! it asks for: "Select start date" within `bounds`, opening on
//! `shown.first`, then "Select end date" from the picked start to the end of
//! `bounds`, opening on `shown.last`. None when either step is cancelled or
//! `parent` goes meanwhile.
QCoro::Task<std::optional<DayRange>> pickDayRange(std::shared_ptr<DatePicker> picker, QPointer<QWidget> parent, DayRange shown, DayRange bounds);

} // namespace brivanta

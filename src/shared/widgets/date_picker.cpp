#include "shared/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

#include "shared/widgets/dialog_answer.h"

using namespace Qt::StringLiterals;

namespace brivanta {

QDate DatePickRequest::openingDate() const
{
    if (!initial.isValid())
        return firstDate;
    if (firstDate.isValid() && initial < firstDate)
        return firstDate;
    if (lastDate.isValid() && initial > lastDate)
        return lastDate;
    return initial;
}

const Provider<std::shared_ptr<DatePicker>> datePickerProvider{
    "datePickerProvider", [](Ref &) -> std::shared_ptr<DatePicker> { return std::make_shared<CalendarDatePicker>(); }};

QCoro::Task<std::optional<QDate>> CalendarDatePicker::pickDate(QWidget *parent, DatePickRequest request)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(u"datePickerDialog"_s);
    dialog->setWindowTitle(u"Select date"_s);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(u"datePickerCalendar"_s);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(request.firstDate, request.lastDate);
    calendar->setSelectedDate(request.openingDate());
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);

    const int result = co_await openAndAwait(dialog);
    if (!dialog)
        co_return std::nullopt;
    const QDate picked = calendar->selectedDate();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return picked;
}

} // namespace brivanta

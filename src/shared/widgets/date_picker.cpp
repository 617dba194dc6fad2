#include "shared/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

#include "shared/widgets/modal_form.h"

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
    auto *content = new QWidget;
    content->setObjectName(u"datePicker"_s);
    content->setWindowTitle(u"Select date"_s);
    auto *layout = new QVBoxLayout(content);
    auto *calendar = new QCalendarWidget(content);
    calendar->setObjectName(u"datePickerCalendar"_s);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(request.firstDate, request.lastDate);
    calendar->setSelectedDate(request.openingDate());
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, content);
    layout->addWidget(buttons);

    QPointer<ModalForm> form = ModalForm::open(parent, content, ModalForm::Presentation::Dialog, 420);
    form->setButtons(buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
    QObject::connect(calendar, &QCalendarWidget::activated, buttons->button(QDialogButtonBox::Ok), &QAbstractButton::click);
    ModalForm::Awaiter waiting = form->answer();
    const FormAnswer answer = co_await waiting;
    if (answer != FormAnswer::Confirmed || !form)
        co_return std::nullopt;
    const QDate picked = calendar->selectedDate();
    form->close();
    co_return picked;
}

} // namespace brivanta

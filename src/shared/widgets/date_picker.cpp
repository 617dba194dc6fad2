#include "shared/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QEvent>
#include <QPointer>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "shared/widgets/modal_form.h"
#include "shared/widgets/picker_frame.h"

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

namespace {

//! The calendar refuses days outside its range but draws them like the others:
//! give them the palette's muted text, as the days of other months have, again
//! on every page and after every palette change (a theme switch). The month
//! bar is kept readable on the same palette changes.
class OutOfRangeDays : public QObject
{
public:
    explicit OutOfRangeDays(QCalendarWidget *calendar)
        : QObject(calendar)
        , m_calendar(calendar)
    {
        calendar->installEventFilter(this);
        connect(calendar, &QCalendarWidget::currentPageChanged, this, &OutOfRangeDays::mark);
        mark();
        tintMonthBar();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_calendar && event->type() == QEvent::PaletteChange) {
            mark();
            tintMonthBar();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    //! The month bar in the page's own colours, not the selection's. Its month
    //! and year buttons paint their text in the highlighted-text colour, meant
    //! for the selection colour behind it (white on the page in a light theme):
    //! on this bar that colour is the page's text. Only that role is set, so
    //! the rest still follows the theme.
    void tintMonthBar()
    {
        auto *bar = m_calendar->findChild<QWidget *>(u"qt_calendar_navigationbar"_s);
        if (!bar)
            return;
        bar->setBackgroundRole(QPalette::Window);
        for (QWidget *button : bar->findChildren<QWidget *>())
            button->setForegroundRole(QPalette::WindowText);
        QPalette text;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            text.setColor(group, QPalette::HighlightedText, m_calendar->palette().color(group, QPalette::WindowText));
        bar->setPalette(text);
    }

    void mark()
    {
        m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
        // Weekends keep the palette's text: the calendar's own red is hard to
        // read on a dark surface.
        QTextCharFormat weekend;
        weekend.setForeground(m_calendar->palette().brush(QPalette::Active, QPalette::Text));
        m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
        QTextCharFormat muted;
        muted.setForeground(m_calendar->palette().brush(QPalette::Disabled, QPalette::Text));
        // A page shows six weeks that start at most a week before the 1st.
        const QDate first(m_calendar->yearShown(), m_calendar->monthShown(), 1);
        for (QDate day = first.addDays(-7); day <= first.addDays(42); day = day.addDays(1)) {
            if (day < m_calendar->minimumDate() || day > m_calendar->maximumDate())
                m_calendar->setDateTextFormat(day, muted);
        }
    }

    QCalendarWidget *m_calendar;
};

} // namespace

const Provider<std::shared_ptr<DatePicker>> datePickerProvider{
    "datePickerProvider", [](Ref &) -> std::shared_ptr<DatePicker> { return std::make_shared<CalendarDatePicker>(); }};

QCoro::Task<std::optional<QDate>> CalendarDatePicker::pickDate(QWidget *parent, DatePickRequest request)
{
    auto *content = new QWidget;
    content->setObjectName(u"datePicker"_s);
    content->setWindowTitle(u"Select date"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(pickerTitle(content));
    auto *calendar = new QCalendarWidget(content);
    calendar->setObjectName(u"datePickerCalendar"_s);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(request.firstDate, request.lastDate);
    calendar->setSelectedDate(request.openingDate());
    new OutOfRangeDays(calendar);
    layout->addWidget(calendar);
    const PickerButtons buttons = pickerButtons(content, layout);

    QPointer<ModalForm> form = ModalForm::open(parent, content, ModalForm::Presentation::Dialog, 420);
    form->setButtons(buttons.ok, buttons.cancel);
    QObject::connect(calendar, &QCalendarWidget::activated, buttons.ok, &QAbstractButton::click);
    ModalForm::Awaiter waiting = form->answer();
    const FormAnswer answer = co_await waiting;
    if (answer != FormAnswer::Confirmed || !form)
        co_return std::nullopt;
    const QDate picked = calendar->selectedDate();
    form->close();
    co_return picked;
}

} // namespace brivanta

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
//! on every page and after every palette change (a theme switch).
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
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_calendar && event->type() == QEvent::PaletteChange)
            mark();
        return QObject::eventFilter(watched, event);
    }

private:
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

//! The calendar paints its month and year buttons in the palette's
//! highlighted text (white), meant for a bar in the selection colour; on the
//! bar in the page's colours they vanished. Before each paint the buttons'
//! highlighted text becomes the window text of the palette they paint with,
//! so the name of the month reads in both themes, also after a switch.
class MonthBarText : public QObject
{
public:
    explicit MonthBarText(QWidget *bar)
        : QObject(bar)
    {
        for (QWidget *button : bar->findChildren<QWidget *>())
            button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *button = static_cast<QWidget *>(watched);
            QPalette palette = button->palette();
            const QColor text = palette.color(QPalette::WindowText);
            if (palette.color(QPalette::HighlightedText) != text) {
                palette.setColor(QPalette::HighlightedText, text);
                button->setPalette(palette);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

const Provider<std::shared_ptr<DatePicker>> datePickerProvider{
    "datePickerProvider", [](Ref &) -> std::shared_ptr<DatePicker> { return std::make_shared<CalendarDatePicker>(); }};

QCoro::Task<std::optional<QDate>> CalendarDatePicker::pickDate(QWidget *parent, DatePickRequest request)
{
    auto *content = new QWidget;
    content->setObjectName(u"datePicker"_s);
    content->setWindowTitle(request.title.isEmpty() ? u"Select date"_s : request.title);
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
    // The month bar in the page's own colours, not the selection's.
    if (auto *bar = calendar->findChild<QWidget *>(u"qt_calendar_navigationbar"_s)) {
        bar->setBackgroundRole(QPalette::Window);
        for (QWidget *button : bar->findChildren<QWidget *>())
            button->setForegroundRole(QPalette::WindowText);
        new MonthBarText(bar);
    }
    layout->addWidget(calendar);
    const PickerButtons buttons = pickerButtons(content, layout);

    QPointer<ModalForm> form = ModalForm::open(parent, content, ModalForm::Presentation::Dialog, 420);
    declareFrame(form->frame(), request.frameId);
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

QCoro::Task<std::optional<DayRange>> pickDayRange(std::shared_ptr<DatePicker> picker, QPointer<QWidget> parent, DayRange shown, DayRange bounds)
{
    if (!parent)
        co_return std::nullopt;
    QCoro::Task<std::optional<QDate>> pickingStart = picker->pickDate(parent, DatePickRequest{shown.first, bounds.first, bounds.last, u"Select start date"_s, FrameId("dates.rangeStart")});
    const std::optional<QDate> start = co_await std::move(pickingStart);
    if (!parent || !start)
        co_return std::nullopt;
    QCoro::Task<std::optional<QDate>> pickingEnd = picker->pickDate(parent, DatePickRequest{shown.last, *start, bounds.last, u"Select end date"_s, FrameId("dates.rangeEnd")});
    const std::optional<QDate> end = co_await std::move(pickingEnd);
    if (!parent || !end)
        co_return std::nullopt;
    co_return DayRange{*start, *end};
}

} // namespace brivanta

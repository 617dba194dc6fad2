// The desktop date and time pickers: the calendar keeps to its range and opens
// on a day inside it, the time dialog works on the 24-hour clock, and both end
// as cancelled when their dialog is closed or destroyed.

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "shared/widgets/date_picker.h"
#include "shared/widgets/time_picker.h"
#include "support/await.h"
#include "support/test_environment.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

//! Starts the pick, lets the dialog appear, runs `answer` on it, and returns the result.
template<class T, class Answer>
T answerPick(QCoro::Task<T> pick, QWidget &window, const QString &dialogName, Answer answer)
{
    struct State
    {
        std::optional<T> result;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> task, std::shared_ptr<State> s) -> QCoro::Task<> {
        s->result = co_await std::move(task);
        s->done = true;
    }(std::move(pick), state);
    auto *dialog = window.findChild<QDialog *>(dialogName);
    if (!dialog)
        throw std::runtime_error("no picker dialog");
    answer(dialog);
    if (!QTest::qWaitFor([&] { return state->done; }, 5000))
        throw std::runtime_error("the pick did not end");
    return *state->result;
}

QPushButton *button(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    return dialog->findChild<QDialogButtonBox *>()->button(which);
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void datePickerOpensInsideItsRange_data()
    {
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QDate>("opening");
        const QDate first(2026, 12, 15);
        QTest::newRow("inside") << QDate(2027, 1, 10) << QDate(2027, 1, 10);
        QTest::newRow("before the range (a past booking)") << QDate(2026, 11, 2) << first;
        QTest::newRow("after the range") << QDate(2030, 1, 1) << first.addDays(365);
        QTest::newRow("no date") << QDate() << first;
    }

    void datePickerOpensInsideItsRange()
    {
        QFETCH(QDate, initial);
        QFETCH(QDate, opening);
        const DatePickRequest request{initial, QDate(2026, 12, 15), QDate(2026, 12, 15).addDays(365)};
        QCOMPARE(request.openingDate(), opening);
        QWidget window;
        CalendarDatePicker picker;
        const std::optional<QDate> picked =
            answerPick(picker.pickDate(&window, request), window, u"datePickerDialog"_s, [&](QDialog *dialog) {
                auto *calendar = dialog->findChild<QCalendarWidget *>();
                QCOMPARE(calendar->selectedDate(), opening);
                QCOMPARE(calendar->minimumDate(), request.firstDate);
                QCOMPARE(calendar->maximumDate(), request.lastDate);
                // A day outside the range cannot be chosen.
                calendar->setSelectedDate(request.firstDate.addDays(-3));
                QCOMPARE(calendar->selectedDate(), request.firstDate);
                calendar->setSelectedDate(request.firstDate.addDays(2));
                button(dialog, QDialogButtonBox::Ok)->click();
            });
        QCOMPARE(picked, request.firstDate.addDays(2));
    }

    void cancelledOrDestroyedPickersAnswerNothing()
    {
        QWidget window;
        CalendarDatePicker dates;
        const DatePickRequest request{QDate(2024, 5, 17), QDate(2023, 1, 1), QDate(2027, 1, 1)};
        QVERIFY(!answerPick(dates.pickDate(&window, request), window, u"datePickerDialog"_s,
                            [](QDialog *dialog) { button(dialog, QDialogButtonBox::Cancel)->click(); }));
        QVERIFY(!answerPick(dates.pickDate(&window, request), window, u"datePickerDialog"_s, [](QDialog *dialog) { delete dialog; }));
        ClockTimePicker times;
        QVERIFY(!answerPick(times.pickTime(&window, QTime(19, 0)), window, u"timePickerDialog"_s,
                            [](QDialog *dialog) { dialog->reject(); }));
    }

    void timePickerWorksOnTheTwentyFourHourClock()
    {
        QWidget window;
        ClockTimePicker picker;
        const std::optional<QTime> picked =
            answerPick(picker.pickTime(&window, QTime(7, 5)), window, u"timePickerDialog"_s, [](QDialog *dialog) {
                auto *hour = dialog->findChild<QSpinBox *>(u"timePickerHour"_s);
                auto *minute = dialog->findChild<QSpinBox *>(u"timePickerMinute"_s);
                QCOMPARE(hour->text(), u"07"_s);
                QCOMPARE(minute->text(), u"05"_s);
                QCOMPARE(hour->maximum(), 23);
                hour->setValue(19);
                minute->setValue(15);
                button(dialog, QDialogButtonBox::Ok)->click();
            });
        QCOMPARE(picked, QTime(19, 15));
    }
};

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"

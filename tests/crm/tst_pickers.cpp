// The desktop date and time pickers: the calendar keeps to its range and opens
// on a day inside it, the time dialog works on the 24-hour clock, and both end
// as cancelled when their dialog is closed or destroyed.

#include <algorithm>

#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QSignalSpy>
#include <QTest>

#include "core/theme/app_theme.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/time_picker.h"
#include "support/await.h"
#include "support/test_environment.h"
#include "support/test_main.h"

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
    return dialog->findChild<QPushButton *>(which == QDialogButtonBox::Ok ? u"okButton"_s : u"cancelButton"_s);
}

//! The text colour the calendar paints the cell of `day` (a day of the month shown) with.
QColor dayColour(QCalendarWidget *calendar, int day)
{
    auto *view = calendar->findChild<QTableView *>();
    const QAbstractItemModel *model = view->model();
    // Row 0 holds the weekday names; a day number shows once between the
    // month's first and last week, and only the shown month has it there.
    for (int row = 1; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(row, column);
            const bool early = row <= 2 && day > 20; // the previous month's tail
            const bool late = row >= 5 && day < 15;  // the next month's head
            if (!early && !late && model->data(cell, Qt::DisplayRole).toString() == QString::number(day))
                return model->data(cell, Qt::ForegroundRole).value<QColor>();
        }
    }
    return {};
}

//! How well the text drawn in `area` of `widget` stands out: the contrast
//! of the colour farthest from the most common one (the background) against
//! it, read from what is actually painted, not from the palette.
double paintedContrast(QWidget *widget, const QRect &area)
{
    // The calendar's month buttons choose their text colour while they
    // paint: the first picture of a dialog not yet shown is taken before
    // that, the second is what the screen shows.
    (void)widget->grab(area);
    const QImage image = widget->grab(area).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, AppTheme::contrastRatio(QColor(it.key()), QColor(background)));
    return best;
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

    // Days that cannot be picked look it, like the days of other months, also
    // after the palette changes (a theme switch while the picker is open).
    void daysOutsideTheRangeLookUnavailableAndWeekendsPlain()
    {
        QWidget window;
        CalendarDatePicker picker;
        const DatePickRequest request{QDate(2026, 12, 16), QDate(2026, 12, 15), QDate(2026, 12, 15).addDays(365)};
        const QColor switchedMuted(0x12, 0x34, 0x56);
        const QColor switchedNormal(0xfe, 0xdc, 0xba);
        QColor muted, normal;
        QMap<QString, QColor> seen; // read in the dialog, compared once it has closed
        (void)answerPick(picker.pickDate(&window, request), window, u"datePickerDialog"_s, [&](QDialog *dialog) {
            auto *calendar = dialog->findChild<QCalendarWidget *>();
            muted = calendar->palette().color(QPalette::Disabled, QPalette::Text);
            normal = calendar->palette().color(QPalette::Active, QPalette::Text);
            for (int day : {1, 14, 15, 31})
                seen[u"Dec %1"_s.arg(day)] = dayColour(calendar, day);
            seen[u"Sunday"_s] = calendar->weekdayTextFormat(Qt::Sunday).foreground().color();
            seen[u"Saturday"_s] = calendar->weekdayTextFormat(Qt::Saturday).foreground().color();
            QPalette switched = calendar->palette();
            switched.setColor(QPalette::Disabled, QPalette::Text, switchedMuted);
            switched.setColor(QPalette::Active, QPalette::Text, switchedNormal);
            calendar->setPalette(switched);
            seen[u"Dec 14 after the switch"_s] = dayColour(calendar, 14);
            seen[u"Sunday after the switch"_s] = calendar->weekdayTextFormat(Qt::Sunday).foreground().color();
            // The range's last month: the days after its end.
            calendar->setCurrentPage(2027, 12);
            seen[u"Dec 15 2027"_s] = dayColour(calendar, 15);
            seen[u"Dec 16 2027"_s] = dayColour(calendar, 16);
            button(dialog, QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(muted != normal);
        QCOMPARE(seen[u"Dec 1"_s], muted);
        QCOMPARE(seen[u"Dec 14"_s], muted);
        QCOMPARE(seen[u"Dec 15"_s], normal);
        QCOMPARE(seen[u"Dec 31"_s], normal);
        QCOMPARE(seen[u"Dec 14 after the switch"_s], switchedMuted);
        QCOMPARE(seen[u"Dec 15 2027"_s], normal);
        QCOMPARE(seen[u"Dec 16 2027"_s], switchedMuted);
        // Weekends are drawn like other days, not in the calendar's red.
        QCOMPARE(seen[u"Sunday"_s], normal);
        QCOMPARE(seen[u"Saturday"_s], normal);
        QCOMPARE(seen[u"Sunday after the switch"_s], switchedNormal);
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

    // Both pickers are the application's own forms in both themes: titled,
    // answered by the shared "Cancel" and "OK" buttons without platform
    // icons, and the calendar's month bar in the page's colours, not the
    // selection's.
    void pickersWearTheSharedLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("date");
        QTest::newRow("date, light") << false << true;
        QTest::newRow("date, dark") << true << true;
        QTest::newRow("time, light") << false << false;
        QTest::newRow("time, dark") << true << false;
    }

    void pickersWearTheSharedLook()
    {
        QFETCH(bool, dark);
        QFETCH(bool, date);
        AppTheme::setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        AppTheme::apply(*qApp);
        QWidget window;
        window.resize(420, 860);
        const QString shots = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        const auto check = [&](QDialog *dialog) {
            QVERIFY(!dialog->findChild<QDialogButtonBox *>());
            QCOMPARE(dialog->windowTitle(), date ? u"Select date"_s : u"Select time"_s);
            auto *title = dialog->findChild<QLabel *>(u"pickerTitle"_s);
            QVERIFY(title);
            QCOMPARE(title->text(), dialog->windowTitle());
            for (const auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
                QPushButton *answer = button(dialog, which);
                QVERIFY(answer);
                QVERIFY(answer->icon().isNull());
            }
            QCOMPARE(button(dialog, QDialogButtonBox::Ok)->text(), u"OK"_s);
            if (date) {
                auto *bar = dialog->findChild<QWidget *>(u"qt_calendar_navigationbar"_s);
                QVERIFY(bar);
                QCOMPARE(bar->backgroundRole(), QPalette::Window);
                // The month and year read on the bar as painted.
                for (const QString &name : {u"qt_calendar_monthbutton"_s, u"qt_calendar_yearbutton"_s}) {
                    auto *part = bar->findChild<QWidget *>(name);
                    QVERIFY(part && !part->isHidden());
                    const double contrast = paintedContrast(bar, part->geometry());
                    QVERIFY2(contrast >= AppTheme::minTextContrast, qPrintable(u"%1: %2"_s.arg(name).arg(contrast)));
                }
            }
            if (!shots.isEmpty()) {
                QVERIFY(QDir().mkpath(shots));
                dialog->grab().save(QDir(shots).filePath(u"picker-%1-%2.png"_s.arg(date ? u"date"_s : u"time"_s, dark ? u"dark"_s : u"light"_s)));
            }
            button(dialog, QDialogButtonBox::Cancel)->click();
        };
        if (date) {
            CalendarDatePicker picker;
            const DatePickRequest request{QDate(2026, 12, 20), QDate(2026, 12, 15), QDate(2027, 12, 15)};
            QCOMPARE(answerPick(picker.pickDate(&window, request), window, u"datePickerDialog"_s, check), std::nullopt);
        } else {
            ClockTimePicker picker;
            QCOMPARE(answerPick(picker.pickTime(&window, QTime(19, 0)), window, u"timePickerDialog"_s, check), std::nullopt);
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestPickers)
#include "tst_pickers.moc"

/*
 * Asks for a time of day in a modal dialog, as a coroutine that stays suspended until the dialog
 * is answered. pickTime puts two spin boxes in a content widget, hands that to ModalForm, and
 * after the answer reads the boxes before it closes the form. An answer other than Confirmed, or a
 * form that is gone by then, gives no time.
 */
#include "shared/widgets/time_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/picker_frame.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Shows its value with two digits, as a 24-hour clock reads (07, not 7).
class TwoDigitSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    // Width 2, base 10, filled with zeros: 7 reads 07 and 23 stays 23.
    QString textFromValue(int value) const override { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); }
};

} // namespace

const Provider<std::shared_ptr<TimePicker>> timePickerProvider{
    "timePickerProvider", [](Ref &) -> std::shared_ptr<TimePicker> { return std::make_shared<ClockTimePicker>(); }};

QCoro::Task<std::optional<QTime>> ClockTimePicker::pickTime(QWidget *parent, QTime initial)
{
    // An invalid QTime reports -1 for its hour and minute, so the dialog opens at 00:00 instead.
    const QTime opening = initial.isValid() ? initial : QTime(0, 0);
    auto *content = new QWidget;
    content->setObjectName(u"timePicker"_s);
    content->setWindowTitle(u"Select time"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(pickerTitle(content));
    auto *row = new QHBoxLayout;
    const auto field = [content](const QString &name, int maximum, int value) {
        auto *box = new TwoDigitSpinBox(content);
        box->setObjectName(name);
        box->setRange(0, maximum);
        // Stepping up from 23 gives 0 in the hour box, and down from 0 gives 59 in the minute box.
        box->setWrapping(true);
        box->setValue(value);
        box->setFont(AppTheme::font(28, QFont::Bold));
        box->setAlignment(Qt::AlignCenter);
        box->setMinimumWidth(96);
        return box;
    };
    QSpinBox *hour = field(u"timePickerHour"_s, 23, opening.hour());
    QSpinBox *minute = field(u"timePickerMinute"_s, 59, opening.minute());
    auto *colon = new QLabel(u":"_s, content);
    colon->setFont(AppTheme::font(28, QFont::Bold));
    row->addStretch();
    row->addWidget(hour);
    row->addWidget(colon);
    row->addWidget(minute);
    row->addStretch();
    layout->addLayout(row);
    const PickerButtons buttons = pickerButtons(content, layout);

    // Guarded, because the form can be deleted while the coroutine is suspended; the check after
    // the wait then ends it without touching the boxes.
    QPointer<ModalForm> form = ModalForm::open(parent, content, ModalForm::Presentation::Dialog, 360);
    declareFrame(form->frame(), FrameId("pickers.time"));
    form->setButtons(buttons.ok, buttons.cancel);
    ModalForm::Awaiter waiting = form->answer();
    const FormAnswer answer = co_await waiting;
    if (answer != FormAnswer::Confirmed || !form)
        co_return std::nullopt;
    // Read while the form still stands, as the boxes live in its content. Their ranges make the
    // result a valid time.
    const QTime picked(hour->value(), minute->value());
    form->close();
    co_return picked;
}

} // namespace brivanta

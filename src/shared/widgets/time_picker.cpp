#include "shared/widgets/time_picker.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "shared/widgets/dialog_answer.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Shows its value with two digits, as a 24-hour clock reads (07, not 7).
class TwoDigitSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); }
};

} // namespace

const Provider<std::shared_ptr<TimePicker>> timePickerProvider{
    "timePickerProvider", [](Ref &) -> std::shared_ptr<TimePicker> { return std::make_shared<ClockTimePicker>(); }};

QCoro::Task<std::optional<QTime>> ClockTimePicker::pickTime(QWidget *parent, QTime initial)
{
    const QTime opening = initial.isValid() ? initial : QTime(0, 0);
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(u"timePickerDialog"_s);
    dialog->setWindowTitle(u"Select time"_s);
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout;
    const auto field = [dialog](const QString &name, int maximum, int value) {
        auto *box = new TwoDigitSpinBox(dialog);
        box->setObjectName(name);
        box->setRange(0, maximum);
        box->setWrapping(true);
        box->setValue(value);
        box->setFont(AppTheme::font(28, QFont::Bold));
        box->setAlignment(Qt::AlignCenter);
        box->setMinimumWidth(96);
        return box;
    };
    QSpinBox *hour = field(u"timePickerHour"_s, 23, opening.hour());
    QSpinBox *minute = field(u"timePickerMinute"_s, 59, opening.minute());
    auto *colon = new QLabel(u":"_s, dialog);
    colon->setFont(AppTheme::font(28, QFont::Bold));
    row->addStretch();
    row->addWidget(hour);
    row->addWidget(colon);
    row->addWidget(minute);
    row->addStretch();
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    const int result = co_await openAndAwait(dialog);
    if (!dialog)
        co_return std::nullopt;
    const QTime picked(hour->value(), minute->value());
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return picked;
}

} // namespace brivanta

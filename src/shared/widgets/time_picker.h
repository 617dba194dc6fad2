#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QTime>

#include "core/providers/provider_container.h"

class QWidget;

namespace brivanta {

//! Lets the user pick an hour and a minute on the 24-hour clock. Screens read it
//! from timePickerProvider; tests replace it with a script.
class TimePicker
{
public:
    virtual ~TimePicker() = default;
    //! The picked time (seconds 0), or none when the user cancelled.
    virtual QCoro::Task<std::optional<QTime>> pickTime(QWidget *parent, QTime initial) = 0;
};

//! The desktop picker: a modal dialog with an hour (0 to 23) and a minute field.
class ClockTimePicker : public TimePicker
{
public:
    QCoro::Task<std::optional<QTime>> pickTime(QWidget *parent, QTime initial) override;
};

extern const Provider<std::shared_ptr<TimePicker>> timePickerProvider;

} // namespace brivanta

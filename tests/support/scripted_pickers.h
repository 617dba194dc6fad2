#pragma once

#include <deque>
#include <optional>

#include <QDate>
#include <QList>
#include <QTime>

#include "shared/widgets/date_picker.h"
#include "shared/widgets/time_picker.h"

namespace brivanta {

//! A date picker that answers from a script and records what it was asked:
//! each pick takes the next answer (a day, or a cancel); without one it cancels.
class ScriptedDatePicker : public DatePicker
{
public:
    void pick(QDate day) { m_answers.push_back(day); }
    void cancel() { m_answers.push_back(std::nullopt); }
    const QList<DatePickRequest> &requests() const { return m_requests; }

    QCoro::Task<std::optional<QDate>> pickDate(QWidget *, DatePickRequest request) override
    {
        m_requests.append(request);
        std::optional<QDate> answer;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        co_return answer;
    }

private:
    std::deque<std::optional<QDate>> m_answers;
    QList<DatePickRequest> m_requests;
};

//! The same for the time picker: records the initial times it was opened on.
class ScriptedTimePicker : public TimePicker
{
public:
    void pick(QTime time) { m_answers.push_back(time); }
    void cancel() { m_answers.push_back(std::nullopt); }
    const QList<QTime> &openedAt() const { return m_openedAt; }

    QCoro::Task<std::optional<QTime>> pickTime(QWidget *, QTime initial) override
    {
        m_openedAt.append(initial);
        std::optional<QTime> answer;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        co_return answer;
    }

private:
    std::deque<std::optional<QTime>> m_answers;
    QList<QTime> m_openedAt;
};

} // namespace brivanta

#pragma once

#include <deque>
#include <optional>
#include <stdexcept>

#include <QString>

#include "core/platform/photo_picker.h"

namespace brivanta {

//! A photo picker that answers from a script: each pick takes the next
//! answer (a file to "choose", a cancel, or a failure to open). Without a
//! scripted answer a pick is cancelled.
class FakePhotoPicker : public PhotoPicker
{
public:
    using PhotoPicker::PhotoPicker;

    void chooseFile(const QString &path) { m_answers.push_back(Answer{path, false}); }
    void cancel() { m_answers.push_back(Answer{std::nullopt, false}); }
    void failToOpen() { m_answers.push_back(Answer{std::nullopt, true}); }
    int pickCount() const { return m_picks; }

protected:
    QCoro::Task<std::optional<QString>> chooseImageFile() override
    {
        ++m_picks;
        Answer answer;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        if (answer.fails)
            failPicker();
        co_return answer.path;
    }

private:
    struct Answer
    {
        std::optional<QString> path;
        bool fails = false;
    };
    [[noreturn]] static void failPicker() { throw std::runtime_error("the image picker could not be opened"); }

    std::deque<Answer> m_answers;
    int m_picks = 0;
};

} // namespace brivanta

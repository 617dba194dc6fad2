#pragma once

#include <stdexcept>

#include <QString>

namespace brivanta {

//! A failure whose text is the message to show the user as it stands.
class UserFacingError : public std::runtime_error
{
public:
    explicit UserFacingError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace brivanta

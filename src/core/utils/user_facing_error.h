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

//! A write the offline writes refuse with words of their own that tell the
//! user what stands in the way (a change waiting to be sent still uses the
//! row, a row made offline that the server refused or never got): every
//! screen shows them as they stand, where other plain errors of a service
//! show the generic failure text.
class OfflineWriteRefusal : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

} // namespace brivanta

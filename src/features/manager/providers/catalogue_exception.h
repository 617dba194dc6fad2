#pragma once

#include <exception>
#include <stdexcept>

#include <QString>

namespace brivanta {

//! The plain error of the catalogue services: message() is the text itself,
//! and its text form (what()) is "Exception: " followed by it, which is what
//! the catalogue screens print after their own prefix.
class CatalogueException : public std::runtime_error
{
public:
    explicit CatalogueException(const QString &message);
    const QString &message() const { return m_message; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};

//! Throws CatalogueException(message). Coroutines fail through it: a throw
//! expression of their own would build its temporary inside the coroutine.
[[noreturn]] void throwCatalogueError(const QString &message);

//! An operation this build does not offer. Its text form is
//! "Unsupported operation: " followed by the message.
class UnsupportedOperationError : public std::runtime_error
{
public:
    explicit UnsupportedOperationError(const QString &message);
    const QString &message() const { return m_message; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};

//! The text form of a failure of a catalogue service, as the screens print it
//! after "Error: " and the like: a service error's own text form
//! ("Exception: ..."); for a request failure the message of its error kind,
//! else the text for its transport kind; for a refused offline queueing
//! "Exception: " and its message; any other error's what().
QString catalogueFailureText(std::exception_ptr failure);

} // namespace brivanta

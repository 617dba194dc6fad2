#pragma once

#include <QCoroTask>
#include <QString>

namespace brivanta {

//! Runs a task without waiting for it; a failure is logged as
//! "<operation> Error: <what>" and goes no further.
void runLogged(const QString &operation, QCoro::Task<> task);

//! The text of the exception being handled (call inside a catch block).
QString currentExceptionText();

} // namespace brivanta

/*
 * Lets a coroutine task run detached with its failure logged, and turns the exception in flight
 * into readable text.
 */
#include "core/utils/async_utils.h"

#include <exception>

#include <QDebug>

namespace brivanta {

namespace {
QCoro::Task<> runAndLog(QString operation, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("%1 Error: %2").arg(operation, currentExceptionText());
    }
}
} // namespace

void runLogged(const QString &operation, QCoro::Task<> task)
{
    runAndLog(operation, std::move(task));
}

QString currentExceptionText()
{
    try {
        // Rethrows to sort the exception by type; with none being handled, the program terminates.
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace brivanta

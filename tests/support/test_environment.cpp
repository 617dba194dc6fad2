#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace brivanta {

namespace TestEnvironment {

namespace {

const QString RunPrefix = QStringLiteral("run-");

QString runName(qint64 pid)
{
    return RunPrefix + QString::number(pid);
}

//! The roots under which this process's data and cache folders live.
QStringList testRoots()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
}

// Several test processes of one executable run at once (one per test class), so
// each has folders of its own: a process that cleans up at exit must never take
// the files of another still running.
void removeThisRunsFolders()
{
    for (const QString &root : testRoots())
        QDir(root + u'/' + runName(QCoreApplication::applicationPid())).removeRecursively();
}

//! Folders of runs whose process is gone (one that crashed leaves its folders).
void removeFoldersOfEndedRuns()
{
    for (const QString &root : testRoots()) {
        const QStringList runs = QDir(root).entryList({RunPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &run : runs) {
            bool ok = false;
            const qint64 pid = run.mid(RunPrefix.size()).toLongLong(&ok);
            if (ok && pid != QCoreApplication::applicationPid() && !QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
                QDir(root + u'/' + run).removeRecursively();
        }
    }
}

} // namespace

void init()
{
    QStandardPaths::setTestModeEnabled(true);
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The application's data and cache folders are named after the organisation
    // and the application: this process's own name keeps them apart.
    QCoreApplication::setOrganizationName(runName(QCoreApplication::applicationPid()));
    removeFoldersOfEndedRuns();
    qAddPostRoutine(removeThisRunsFolders);
}

} // namespace TestEnvironment

} // namespace brivanta

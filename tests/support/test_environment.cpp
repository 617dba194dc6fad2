#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace brivanta {

namespace TestEnvironment {

namespace {

const QString RunPrefix = QStringLiteral("run-");

QString runName(qint64 pid)
{
    return RunPrefix + QString::number(pid);
}

//! Where this process's temporary folders live: under the system's
//! temporary folder as found at start, which every user may reach (a
//! printing test's scheduler runs its backends as another user).
QString temporaryRoot()
{
    static const QString root = QDir::tempPath() + QStringLiteral("/brivanta-tests");
    return root;
}

//! The roots under which this process's data, cache and temporary folders live.
QStringList testRoots()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), temporaryRoot()};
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
    // What the code under test leaves in the temporary folder on purpose (the
    // QR code images it writes for a share outlive the call) goes with the run.
    const QString temporary = temporaryRoot() + u'/' + runName(QCoreApplication::applicationPid());
    QDir().mkpath(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qAddPostRoutine(removeThisRunsFolders);
}

} // namespace TestEnvironment

} // namespace brivanta

#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>


namespace brivanta {

namespace TestEnvironment {

namespace {

// The copies the services under test make of picked files live in this test
// executable's own (test mode) data folder; none outlives the run.
void removeUploadCopies()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/uploads");
    if (QDir(folder).exists())
        QDir(folder).removeRecursively();
}

} // namespace

void init()
{
    QStandardPaths::setTestModeEnabled(true);
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Left by a run that crashed, then whatever this run makes.
    removeUploadCopies();
    qAddPostRoutine(removeUploadCopies);
}

} // namespace TestEnvironment

} // namespace brivanta

#include "support/test_environment.h"

#include <QStandardPaths>

namespace TestEnvironment {
void init()
{
    QStandardPaths::setTestModeEnabled(true);
}
} // namespace TestEnvironment

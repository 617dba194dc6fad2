#include "support/test_environment.h"

#include <QStandardPaths>

namespace brivanta {

namespace TestEnvironment {
void init()
{
    QStandardPaths::setTestModeEnabled(true);
}
} // namespace TestEnvironment

} // namespace brivanta

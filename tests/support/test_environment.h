#pragma once

#include <QString>

namespace brivanta {

// Shared set-up for every client test: isolated standard paths.
namespace TestEnvironment {
//! Puts QStandardPaths in test mode so no test touches the user's real files,
//! and removes the test's upload copies (left by an earlier run, and at exit).
void init();
} // namespace TestEnvironment

} // namespace brivanta

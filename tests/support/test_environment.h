#pragma once

#include <QString>

namespace brivanta {

// Shared set-up for every client test: isolated standard paths.
namespace TestEnvironment {
//! Puts QStandardPaths in test mode so no test touches the user's real files,
//! gives this process data, cache and temporary folders (TMPDIR) no other test
//! process shares, and removes them at exit (and those left by runs that ended
//! without removing theirs).
void init();
} // namespace TestEnvironment

} // namespace brivanta

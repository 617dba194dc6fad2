#pragma once

// An admin of the in-process stand-in on a clock the test moves, as the
// report tests start from.

#include <memory>

#include "core/platform/clock.h"
#include "server/seed/demo_seeder.h"
#include "support/test_backend.h"

namespace brivanta::ReportsTest {

inline std::unique_ptr<TestApp> signedInAdmin(TestBackend &backend, std::shared_ptr<ManualClock> clock)
{
    auto app = std::make_unique<TestApp>(backend);
    app->container().overrideWith(clockProvider, Provider<std::shared_ptr<Clock>>{"clockProvider", [clock](Ref &) -> std::shared_ptr<Clock> { return clock; }});
    app->signIn(server::demo::AdminEmail);
    return app;
}

} // namespace brivanta::ReportsTest

#pragma once

#include "common/result.hpp"
#include "runtime/app.hpp"

namespace kr {

// Prepares everything commands need, in a fixed order: legacy data moved into place, logging
// started, the local store opened, the application state registered. Runs once, on the
// window's thread, before any command is served.
Status setup_hook(App& app);

// Starts the log sink (standard output, the platform log folder and `logs` in the
// application data directory) and writes the start-up line. False when there is no logging.
bool start_logging(const App& app);

}  // namespace kr

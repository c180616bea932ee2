#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"
#include "runtime/app.hpp"

namespace kr {

// Prepares everything commands need, in a fixed order: legacy data moved into place, logging
// started, the local store's open started, the application state registered. Runs once, on
// the window's thread, before any command is served, and returns without waiting for the
// store: should its open fail, `failed_later` hears why (on the store's thread), after the
// failure has been logged.
Status setup_hook(App& app, std::function<void(std::string)> failed_later);

// Starts the log sink (standard output, the platform log folder and `logs` in the
// application data directory) and writes the start-up line. False when there is no logging.
bool start_logging(const App& app);

}  // namespace kr

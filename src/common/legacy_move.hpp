#pragma once

#include <string>
#include <vector>

namespace kr {

struct MoveOutcome {
  bool ok;
  std::string line;
};

// Moves the store, the settings file and the engines folder left in the old per-application
// data folder to their current places. Never fails; one line per attempted move.
std::vector<MoveOutcome> migrate_legacy_app_data();

}  // namespace kr

#pragma once

#include "runtime/command.hpp"

namespace kr {

// The commands through which the interface reads and changes its preferences.
CommandTable prefs_commands();

}  // namespace kr

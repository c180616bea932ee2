#pragma once

#include "runtime/command.hpp"

namespace kr {

// Installing, removing and relocating engines: install_engine, remove_engine,
// set_engines_directory and use_default_engines_directory.
CommandTable install_commands();

}  // namespace kr

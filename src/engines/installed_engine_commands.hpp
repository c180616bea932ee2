#pragma once

#include "runtime/command.hpp"

namespace kr {

// `engines_directory` and `list_installed_engines`: where the engines are and which are
// installed there.
CommandTable installed_engine_commands();

}  // namespace kr

#pragma once

#include "runtime/command.hpp"

namespace kr {

// `list_engines`, `engine_source`, `set_use_dev_engine_file` and `engine_request`.
CommandTable engine_commands();

}  // namespace kr

#pragma once

#include <string_view>

#include "runtime/command.hpp"

namespace kr {

// Told to the page when a request is taken from a process that has stopped answering, with the
// engine's id: {"engineId": "…"}.
inline constexpr std::string_view kEngineSilentEvent = "engine:silent";

// `list_engines`, `engine_source`, `set_use_dev_engine_file` and `engine_request`.
CommandTable engine_commands();

}  // namespace kr

#pragma once

#include "runtime/command.hpp"

namespace kr {

// `fetch_engine_catalogue`: the catalogue's engines compared with the installed ones.
CommandTable catalogue_commands();

}  // namespace kr

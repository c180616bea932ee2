#pragma once

#include "runtime/command.hpp"

namespace kr {

// Every command the interface can call, gathered from the components that own them.
CommandTable command_table();

}  // namespace kr

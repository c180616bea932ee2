#pragma once

#include "runtime/command.hpp"

namespace kr {

// `app_update`: whether a newer build is published, and where to download it.
CommandTable update_commands();

}  // namespace kr

#pragma once

#include "runtime/command.hpp"

namespace kr {

// `peer_host`, `peer_join`, `peer_send` and `peer_disconnect`.
CommandTable peer_commands();

}  // namespace kr

#pragma once

#include "relay/session_apart.hpp"

namespace kr {

// Assembles the window shell, the dispatcher and the setup hook and runs until the window
// closes, telling `relay` once the window is up; returns the process's exit status.
int run(int argc, char** argv, const RelayLink& relay);

}  // namespace kr

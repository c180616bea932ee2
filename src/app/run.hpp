#pragma once

namespace kr {

// Assembles the window shell, the dispatcher and the setup hook and runs until the window
// closes; returns the process's exit status.
int run(int argc, char** argv);

}  // namespace kr

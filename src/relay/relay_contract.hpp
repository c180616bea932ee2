#pragma once

// What the program and its signal relay agree on; the relay includes nothing else of the
// program's, so that it links with the C library alone.
//
// The relay is started as `kr-signal-relay PROGRAM ARGV0 ARGS...`: it runs PROGRAM, found where
// the program's own executable lies, with the arguments the program was given.

#include <signal.h>

namespace kr::relay {

// The relay's executable, in the folder of the program's.
inline constexpr char kExecutableName[] = "kr-signal-relay";

// In the program's environment, put there by the relay: the relay's process id. Its presence
// tells the new image that it is the program, not the process a starter started; the program
// takes it off its environment at once, so nothing it starts inherits it. "0" means no relay.
inline constexpr char kMarker[] = "KR_SIGNAL_RELAY";

// Sent by the program to the relay once its window is up and it closes on the ending
// signals itself.
inline constexpr int kUpNotice = SIGUSR1;

}  // namespace kr::relay

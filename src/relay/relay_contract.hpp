#pragma once

// What the program and its signal relay agree on; the relay includes nothing else of the
// program's, so that it links with the C library alone.
//
// The relay is what is started (`korvane-desktop ARGS...`): it runs the window program, whose
// place it knows from its own, with the arguments it was given.

#include <signal.h>

namespace kr::relay {

// In the program's environment, put there by the relay: the relay's process id. The program
// takes it off its environment at once, so nothing it starts inherits it. "0" means no relay.
inline constexpr char kMarker[] = "KR_SIGNAL_RELAY";

// Sent by the program to the relay once its window is up and it closes on the ending
// signals itself.
inline constexpr int kUpNotice = SIGUSR1;

}  // namespace kr::relay

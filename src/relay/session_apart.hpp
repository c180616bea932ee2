#pragma once

// A terminal's Ctrl+C (and its other keys that signal) goes to every process of its foreground
// process group: with the program, the store's server and the web view's processes would end
// at once, before the program could write what waits to be saved. So the program runs in a
// session of its own, which every process it starts (the web view's among them) inherits, and
// what the terminal, the shell or the desktop started is a relay (`korvane-desktop`, named
// kr-signal-relay in a process list; src/relay/signal_relay.cpp): it passes each ending signal
// it takes on to the program alone, which closes as its window's close does, and ends as the
// program ends, with its status.
namespace kr {

// The program's side of its relay.
class RelayLink {
 public:
  RelayLink() = default;
  explicit RelayLink(int relay) : relay_(relay) {}

  // Tells the relay that the program is up: its window is there and it closes on the ending
  // signals itself. Until then, a relay whose starter has gone ends a program that does not
  // come up. Nothing without a relay.
  void program_is_up() const;

 private:
  int relay_ = 0;
};

// Called first thing in `main`: takes the relay's marker off the environment and returns the
// link to the relay it names. A program started without one (by hand) has no relay, and runs in
// the session it was started in.
RelayLink take_relay_link();

}  // namespace kr

#pragma once

// A terminal's Ctrl+C (and its other keys that signal) goes to every process of its foreground
// process group: with the program, the store's server and the web view's processes would end
// at once, before the program could write what waits to be saved. So the program runs in a
// session of its own, which every process it starts (the web view's among them) inherits, and
// the process that the terminal, the shell or the desktop started becomes a relay
// (`kr-signal-relay`, beside the program's executable): it passes each ending signal it takes
// on to the program alone, which closes as its window's close does, and ends as the program
// ends, with its status.
//
// The program's libraries start a thread before `main`, so the process that was started forks
// nothing: it executes the relay at once, a small single-threaded executable of its own, and
// the relay forks and executes the program's executable again.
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

// Called first thing in `main`. In the process that was started, executes the relay and does
// not return; should the relay not start, says so on standard error and returns, and the
// program runs on where it was started. In the program the relay started, takes the relay's
// marker off the environment and returns the link to it.
RelayLink run_in_own_session(int argc, char** argv);

}  // namespace kr

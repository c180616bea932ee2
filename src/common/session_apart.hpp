#pragma once

// A terminal's Ctrl+C (and its other keys that signal) goes to every process of its foreground
// process group: with the program, the store's server and the web view's processes would end
// at once, before the program could write what waits to be saved. So the program runs in a
// session of its own, which every process it starts (the web view's among them) inherits, and
// the process that the terminal, the shell or the desktop started stays behind as a relay:
// it passes each ending signal it takes on to the program alone, which closes as its window's
// close does, and ends as the program ends, with its status.
namespace kr {

// Called first thing in `main`, before any thread starts. Returns in the program's process;
// the relay never returns. Should the session not be made (no process can be started), the
// program runs on where it was started.
void run_in_own_session();

}  // namespace kr

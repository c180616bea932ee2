#pragma once

#include <functional>

namespace kr {

// A session's logout (SIGTERM), a terminal that goes (SIGHUP), Ctrl+C (SIGINT) and the
// terminal's quit key (SIGQUIT, Ctrl+\ by default) end the program the way closing its window
// does: `close` is called on the window's thread, through the event loop, for each such signal.
// A signal the program's starter left ignored (nohup, `trap '' INT`) stays ignored. Installed
// once, before the event loop runs.
void close_on_end_signals(std::function<void()> close);

}  // namespace kr

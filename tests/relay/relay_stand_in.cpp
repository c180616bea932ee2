// A stand-in for the program behind its signal relay, small enough to show the relay's rules
// without a window: the relay beside it starts it as it starts the program, it closes on the
// ending signals as the program does, and it says on its standard output what it did.
//
//   kr-relay-stand-in close     up, printing "up"; then closes on an ending signal, printing
//                               "closed"
//   kr-relay-stand-in exit N    up; then exits with status N
//   kr-relay-stand-in killed    up; then is killed by SIGKILL
//   kr-relay-stand-in hang      never tells its relay it is up, and waits without end
//
// Each mode first prints "program PID marker absent" (or "present"): whether the relay's marker
// is still in the environment that what it starts would inherit.
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "relay/relay_contract.hpp"
#include "relay/session_apart.hpp"
#include "shell/end_signals.hpp"

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
  (void)written;
}

}  // namespace

int main(int argc, char** argv) {
  kr::RelayLink relay = kr::take_relay_link();
  const std::string mode = argc > 1 ? argv[1] : "close";
  say("program " + std::to_string(::getpid()) + " marker " +
      (std::getenv(kr::relay::kMarker) ? "present" : "absent"));
  if (mode == "hang") {
    for (;;) ::pause();
  }
  if (mode == "exit") {
    relay.program_is_up();
    return argc > 2 ? std::atoi(argv[2]) : 0;
  }
  if (mode == "killed") {
    relay.program_is_up();
    ::raise(SIGKILL);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  kr::close_on_end_signals([loop] {
    say("closed");
    g_main_loop_quit(loop);
  });
  relay.program_is_up();
  say("up");
  g_main_loop_run(loop);
  return 0;
}

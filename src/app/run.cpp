#include "app/run.hpp"

#include <csignal>
#include <cstring>

#include <curl/curl.h>

#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "common/http_client.hpp"
#include "engines/supervisor.hpp"
#include "peer/peer_state.hpp"
#include "runtime/dispatcher.hpp"
#include "shell/end_signals.hpp"
#include "shell/window_shell.hpp"

namespace kr {

int run(int argc, char** argv, const RelayLink& relay) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  // A write to an engine or peer that has gone must fail as a value, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  WindowShell shell(options);
  App app(this_build(), [&shell](const std::string& event, const std::string& payload) {
    shell.emit(event, payload);
  });
  Dispatcher dispatcher(app, command_table());
  // Ended from outside, the program first writes what it holds, as a closed window does.
  close_on_end_signals([&shell] { shell.close(); });
  // A link with a friend belongs to the page that made it: a page gone without leaving it cannot
  // play on, so the friend is told why at once instead of waiting for a move that never comes.
  auto page_gone = [&app](WindowShell::PageGone gone) {
    auto peer = app.state<PeerState>();
    if (!peer) return;
    if (gone == WindowShell::PageGone::ProcessEnded) {
      peer->leave("their window stopped working", "the window stopped working");
    } else {
      peer->leave("their window was reloaded", "the window was reloaded");
    }
  };
  // The hook runs once the window is there; the program then closes on the ending signals
  // itself, and its relay no longer waits for it to come up.
  auto setup = [&relay](App& app, WindowShell::StartFailure failed) {
    Status ready = setup_hook(app, std::move(failed));
    relay.program_is_up();
    return ready;
  };
  int status = shell.run(app, dispatcher, setup, page_gone);
  // A request still waiting on an engine would hold up the exit until its answer came.
  if (auto supervisor = app.state<Supervisor>()) supervisor->end_processes();
  // Likewise a check or download waiting on a silent server.
  shared_http_client().close();
  return status;
}

}  // namespace kr

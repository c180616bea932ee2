#include "peer/peer_commands.hpp"

#include "peer/peer_state.hpp"

namespace kr {
namespace {

// The reply of a command that only acts: null, or its failure text.
CommandResult acted(Status status) {
  if (!status) return std::move(status).take_error();
  return CommandValue(nullptr);
}

}  // namespace

CommandTable peer_commands() {
  return {
      {"peer_host", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         auto port = args.port("port");
         auto offer = require_state<PeerState>(app, args, "state")->host(port);
         if (!offer) return std::move(offer).take_error();
         return CommandValue(*offer);
       }},
      // Connecting can take seconds for each address, so it waits on the pool, not in the
      // window; the page awaits the answer all the same.
      {"peer_join", Runs::Task,
       [](const Args& args, App& app) -> CommandResult {
         auto address = args.text("address");
         return acted(require_state<PeerState>(app, args, "state")->join(address));
       }},
      {"peer_send", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         auto line = args.text("line");
         return acted(require_state<PeerState>(app, args, "state")->send(line));
       }},
      {"peer_disconnect", Runs::EventLoop,
       [](const Args& args, App& app) -> CommandResult {
         require_state<PeerState>(app, args, "state")->disconnect("you left the game");
         return CommandValue(nullptr);
       }},
  };
}

}  // namespace kr

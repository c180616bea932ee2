#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/command.hpp"

namespace kr {

// Hands each call from the page to the command that owns it. The reply callback runs on the
// calling thread for event-loop commands and on a pool thread for task commands; the shell
// brings it back to its own thread. A task holds its own share of its command, so the
// dispatcher may go while tasks still run; the application handle outlives them, since it
// joins its pool when it goes.
class Dispatcher {
 public:
  using Reply = std::function<void(CommandResult)>;

  Dispatcher(App& app, CommandTable table);

  // False when no command has that name (the caller rejects the call with its own text).
  bool dispatch(const std::string& name, nlohmann::json args, Reply reply);

 private:
  static CommandResult run(const Command& command, const Args& args, App& app);

  App& app_;
  std::unordered_map<std::string, std::shared_ptr<const Command>> commands_;
};

// Puts the inserted text in place of the first {} of a fixed failure text.
std::string fill_text(std::string_view pattern, std::string_view inserted);

}  // namespace kr

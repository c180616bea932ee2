#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/command.hpp"

namespace kr {

// Hands each call from the page to the command that owns it. The reply callback runs on the
// calling thread for event-loop commands, on a pool thread for task commands and on the
// thread that did the work for deferred commands; the shell brings it back to its own thread. A
// task holds its own share of its command, so the dispatcher may go while tasks still run; the
// application handle outlives them, since it joins its pool when it goes.
class Dispatcher {
 public:
  using Reply = kr::Reply;

  Dispatcher(App& app, CommandTable table);

  // False when no command has that name (the caller rejects the call with its own text).
  bool dispatch(const std::string& name, nlohmann::json args, Reply reply);
  // The same for arguments that arrived as JSON text (the page's calls): they are read where
  // the command reads them, so a deferred command's large value is read on its own thread.
  bool dispatch_text(const std::string& name, std::string args_text, Reply reply);
  // The same for arguments whose text is still arriving; false also when the command does not
  // read its arguments as they come (it is then given the whole text).
  bool dispatch_stream(const std::string& name, std::shared_ptr<TextStream> args_text, Reply reply);

 private:
  bool dispatch_args(Args args, Reply reply);
  static CommandResult run(const Command& command, const Args& args, App& app);

  App& app_;
  std::unordered_map<std::string, std::shared_ptr<const Command>> commands_;
};

// Puts the inserted text in place of the first {} of a fixed failure text.
std::string fill_text(std::string_view pattern, std::string_view inserted);

}  // namespace kr

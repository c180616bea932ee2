#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "runtime/app.hpp"
#include "runtime/args.hpp"

namespace kr {

enum class Runs {
  // Synchronously on the window's event-loop thread, before the dispatcher returns.
  EventLoop,
  // On the task pool; the reply arrives when the work finishes.
  Task,
};

// A command's reply: its JSON value, or its failure text. Records are converted with
// nlohmann's to_json, so a struct with an ordered_json to_json keeps its declared key order.
using CommandValue = nlohmann::ordered_json;
using CommandResult = Result<CommandValue>;
using CommandHandler = std::function<CommandResult(const Args&, App&)>;

struct Command {
  std::string name;
  Runs runs = Runs::EventLoop;
  CommandHandler handler;
  // For task commands: the text of a failure where the work could not complete (an exception
  // escaped it), with the exception's text in place of {}.
  std::string task_failure = {};
};

using CommandTable = std::vector<Command>;

}  // namespace kr

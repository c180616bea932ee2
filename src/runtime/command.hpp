#pragma once

#include <functional>
#include <memory>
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
  // Started on the window's event-loop thread, which hands the work to a component's own
  // thread (the store's) and goes on; that thread replies when the work ends.
  Deferred,
};

// A command's reply: its JSON value, or its failure text. Records are converted with
// nlohmann's to_json, so a struct with an ordered_json to_json keeps its declared key order.
using CommandValue = nlohmann::ordered_json;
using CommandResult = Result<CommandValue>;
using CommandHandler = std::function<CommandResult(const Args&, App&)>;
// Called exactly once with the answer, from whichever thread finished the work.
using Reply = std::function<void(CommandResult)>;
// Reads its state at once; its arguments may be read later, on the thread that does the work
// (an ArgumentError there must become the reply's failure text).
using DeferredHandler = std::function<void(std::shared_ptr<const Args>, App&, Reply)>;

struct Command {
  std::string name;
  Runs runs = Runs::EventLoop;
  CommandHandler handler;
  // For task commands: the text of a failure where the work could not complete (an exception
  // escaped it), with the exception's text in place of {}.
  std::string task_failure = {};
  // For deferred commands: starts the work and hands `Reply` on. `handler` is then its
  // waiting form, for callers that need the answer in hand.
  DeferredHandler deferred = {};
  // For deferred commands whose work reads a long argument text on its own thread as it
  // arrives (`Args::unread_stream`): such a call begins at its arguments' first part.
  bool reads_arguments_as_they_come = false;
};

// A deferred command, with the waiting form of its handler made from it.
Command deferred_command(std::string name, DeferredHandler start);

// The deferred command, begun at its arguments' first part when they come in parts.
inline Command reading_as_they_come(Command command) {
  command.reads_arguments_as_they_come = true;
  return command;
}

using CommandTable = std::vector<Command>;

}  // namespace kr

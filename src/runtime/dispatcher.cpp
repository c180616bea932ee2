/*
 * Routes each call by name to its registered command and runs it the way the command declares.
 * Every entry point wraps its arguments in an Args and goes through dispatch_args. Deferred
 * commands are started at once and reply from whichever thread finishes the work. Event-loop
 * commands run and reply before dispatch returns. Task commands run on the app's task pool. An
 * ArgumentError becomes a failure reply instead of an exception. Any other exception is logged for
 * event-loop and deferred commands, or turned into the command's task failure text for task
 * commands.
 */
#include "runtime/dispatcher.hpp"

#include <future>
#include <memory>
#include <stdexcept>

#include "common/log.hpp"

namespace kr {

// Only the first {} is replaced: "load failed: {}" with "timeout" gives "load failed: timeout". A
// pattern without {} comes back unchanged and the inserted text is dropped.
std::string fill_text(std::string_view pattern, std::string_view inserted) {
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, at));
  out += inserted;
  out += pattern.substr(at + 2);
  return out;
}

Command deferred_command(std::string name, DeferredHandler start) {
  // The waiting form blocks the caller on a promise until the deferred start replies. A second
  // reply would make set_value throw std::future_error, and no reply at all would leave future.get
  // waiting forever.
  CommandHandler wait = [start](const Args& args, App& app) -> CommandResult {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    // The deferred form takes shared ownership of its arguments, so the caller's Args is copied
    // into a new shared pointer.
    start(std::make_shared<const Args>(args), app,
          [answer](CommandResult result) { answer->set_value(std::move(result)); });
    return future.get();
  };
  // Aggregate order is name, runs, handler, task_failure (left empty) and deferred.
  return Command{std::move(name), Runs::Deferred, std::move(wait), {}, std::move(start)};
}

Dispatcher::Dispatcher(App& app, CommandTable table) : app_(app) {
  for (auto& command : table) {
    auto name = command.name;
    // A duplicate name throws from the constructor, so no dispatcher exists with two commands
    // under one name.
    if (!commands_.emplace(name, std::make_shared<const Command>(std::move(command))).second) {
      throw std::logic_error("command registered twice: " + name);
    }
  }
}

// Only ArgumentError becomes a failure here. Other exceptions propagate to dispatch_args, which
// handles them according to how the command runs.
CommandResult Dispatcher::run(const Command& command, const Args& args, App& app) {
  try {
    return command.handler(args, app);
  } catch (const ArgumentError& e) {
    return fail(e.what());
  }
}

bool Dispatcher::dispatch(const std::string& name, nlohmann::json args, Reply reply) {
  return dispatch_args(Args(name, std::move(args)), std::move(reply));
}

bool Dispatcher::dispatch_text(const std::string& name, std::string args_text, Reply reply) {
  return dispatch_args(Args::of_text(name, std::move(args_text)), std::move(reply));
}

bool Dispatcher::dispatch_stream(const std::string& name, std::shared_ptr<TextStream> args_text,
                                 Reply reply) {
  // Checked before any Args is built, so a stream is taken only by a deferred command flagged to
  // read as it comes. For any other command the result is false and the caller keeps collecting
  // the whole text.
  auto it = commands_.find(name);
  if (it == commands_.end() || it->second->runs != Runs::Deferred ||
      !it->second->reads_arguments_as_they_come) {
    return false;
  }
  return dispatch_args(Args::of_stream(name, std::move(args_text)), std::move(reply));
}

bool Dispatcher::dispatch_args(Args args, Reply reply) {
  const std::string name = args.command();
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  std::shared_ptr<const Command> command = it->second;

  if (command->runs == Runs::Deferred) {
    // The handler reads its state before it hands the reply on, so a failure caught here
    // has not replied yet.
    try {
      command->deferred(std::make_shared<const Args>(std::move(args)), app_, reply);
    } catch (const ArgumentError& e) {
      reply(fail(e.what()));
    } catch (const std::exception& e) {
      log::error(log::kCoreTarget, "command " + name + " failed unexpectedly: " + e.what());
      reply(fail(e.what()));
    }
    return true;
  }

  if (command->runs == Runs::EventLoop) {
    try {
      reply(run(*command, args, app_));
    } catch (const std::exception& e) {
      log::error(log::kCoreTarget, "command " + name + " failed unexpectedly: " + e.what());
      reply(fail(e.what()));
    }
    return true;
  }

  app_.tasks().spawn([command = std::move(command), name, args = std::move(args),
                      reply = std::move(reply), &app = app_]() mutable {
    try {
      reply(run(*command, args, app));
    } catch (const std::exception& e) {
      // With no task_failure set, a throw from command "sync" replies "the sync task failed:
      // <what>". A custom pattern has its {} filled the same way.
      auto pattern = command->task_failure.empty() ? "the " + name + " task failed: {}"
                                                   : command->task_failure;
      reply(fail(fill_text(pattern, e.what())));
    }
  });
  return true;
}

}  // namespace kr

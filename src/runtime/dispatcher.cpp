#include "runtime/dispatcher.hpp"

#include <stdexcept>

#include "common/log.hpp"

namespace kr {

std::string fill_text(std::string_view pattern, std::string_view inserted) {
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, at));
  out += inserted;
  out += pattern.substr(at + 2);
  return out;
}

Dispatcher::Dispatcher(App& app, CommandTable table) : app_(app) {
  for (auto& command : table) {
    auto name = command.name;
    if (!commands_.emplace(name, std::make_shared<const Command>(std::move(command))).second) {
      throw std::logic_error("command registered twice: " + name);
    }
  }
}

CommandResult Dispatcher::run(const Command& command, const Args& args, App& app) {
  try {
    return command.handler(args, app);
  } catch (const ArgumentError& e) {
    return fail(e.what());
  }
}

bool Dispatcher::dispatch(const std::string& name, nlohmann::json args, Reply reply) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  std::shared_ptr<const Command> command = it->second;

  if (command->runs == Runs::EventLoop) {
    Args read(name, std::move(args));
    try {
      reply(run(*command, read, app_));
    } catch (const std::exception& e) {
      log::error(log::kCoreTarget, "command " + name + " failed unexpectedly: " + e.what());
      reply(fail(e.what()));
    }
    return true;
  }

  app_.tasks().spawn([command = std::move(command), name, args = std::move(args),
                      reply = std::move(reply), &app = app_]() mutable {
    Args read(name, std::move(args));
    try {
      reply(run(*command, read, app));
    } catch (const std::exception& e) {
      auto pattern = command->task_failure.empty() ? "the " + name + " task failed: {}"
                                                   : command->task_failure;
      reply(fail(fill_text(pattern, e.what())));
    }
  });
  return true;
}

}  // namespace kr

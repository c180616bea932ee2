/*
 * Routes every log call through one shared, immutable list of sinks. set_sinks swaps in a new list
 * under the mutex. write copies the pointer under the same mutex and then logs outside it, so a
 * writer still using the old list keeps it alive through the swap.
 */
#include "common/log.hpp"

#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

namespace kr::log {
namespace {

std::mutex sinks_mutex;
std::shared_ptr<const std::vector<std::shared_ptr<spdlog::sinks::sink>>> current_sinks;

void write(std::string_view target, spdlog::level::level_enum level, std::string_view message) {
  std::shared_ptr<const std::vector<std::shared_ptr<spdlog::sinks::sink>>> sinks;
  {
    std::lock_guard lock(sinks_mutex);
    sinks = current_sinks;
  }
  // Without installed sinks, the line is dropped.
  if (!sinks) return;
  // The target travels as the record's logger name; each sink formats the line itself.
  spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), level,
                                  spdlog::string_view_t(message.data(), message.size()));
  for (const auto& sink : *sinks) {
    // Each sink's own level decides whether the line passes; install_logging sets it to info.
    if (sink->should_log(level)) sink->log(record);
  }
}

}  // namespace

void info(std::string_view target, std::string_view message) {
  write(target, spdlog::level::info, message);
}
void warn(std::string_view target, std::string_view message) {
  write(target, spdlog::level::warn, message);
}
void error(std::string_view target, std::string_view message) {
  write(target, spdlog::level::err, message);
}

void set_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks) {
  auto next =
      std::make_shared<const std::vector<std::shared_ptr<spdlog::sinks::sink>>>(std::move(sinks));
  std::lock_guard lock(sinks_mutex);
  current_sinks = std::move(next);
}

}  // namespace kr::log

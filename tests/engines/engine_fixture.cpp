#include "engines/engine_fixture.hpp"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/log.hpp"

namespace kr::test {

std::string warn_line(const std::string& message) {
  return "W " + std::string(log::kCoreTarget) + ": " + message;
}

std::string error_line(const std::string& message) {
  return "E " + std::string(log::kCoreTarget) + ": " + message;
}

bool has_line(const LogCapture& logs, const std::string& text) {
  for (const auto& line : logs.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool wait_for_line(const LogCapture& logs, const std::string& text) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!has_line(logs, text)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

App::EventSink EventCapture::sink() {
  return [this](const std::string& event, const std::string& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
    changed_.notify_all();
  };
}

std::vector<std::pair<std::string, std::string>> EventCapture::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
  return events_;
}

bool process_exists(int pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

}  // namespace kr::test

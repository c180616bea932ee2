#include "engines/engine_fixture.hpp"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/log.hpp"

namespace kr::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  bool wait_for(const std::string& text, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, limit, [&] { return has(text); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    const char* level = message.level == spdlog::level::err    ? "ERROR"
                        : message.level == spdlog::level::warn ? "WARN"
                                                               : "INFO";
    lines_.push_back(std::string(level) + " " +
                     std::string(message.payload.data(), message.payload.size()));
    logged_.notify_all();
  }
  void flush_() override {}

 private:
  bool has(const std::string& text) const {
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::condition_variable_any logged_;
  std::vector<std::string> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  log::set_sinks({sink_});
}

LogCapture::~LogCapture() {
  log::set_sinks({});
}

bool LogCapture::wait_for(const std::string& text) {
  return sink_->wait_for(text, std::chrono::seconds(10));
}

bool LogCapture::contains(const std::string& text) {
  return sink_->wait_for(text, std::chrono::seconds(0));
}

std::vector<std::string> LogCapture::lines() {
  return sink_->lines();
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

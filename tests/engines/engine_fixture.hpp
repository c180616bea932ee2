#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "app/app.hpp"
#include "engines/engine_config.hpp"

namespace kr::test {

// The test engine program built beside the tests.
inline constexpr const char* kTestEngine = KR_TEST_ENGINE;

// An engine list entry that starts the test engine with the given arguments.
inline EngineConfig test_engine(std::string id, std::vector<std::string> args = {}) {
  return EngineConfig{std::move(id),   "Test Engine", kTestEngine,
                      std::move(args), std::nullopt,  std::nullopt};
}

// Lines that are logged while it lives, as "LEVEL message", for tests to wait on.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // True once a line containing `text` has been logged; waits up to 10 s for it.
  bool wait_for(const std::string& text);
  bool contains(const std::string& text);
  std::vector<std::string> lines();

  class Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

// Events the application broadcasts, as (name, payload) pairs.
class EventCapture {
 public:
  App::EventSink sink();
  // The events so far, after waiting up to 10 s until there are at least `count`.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Whether a process of that id exists, zombies included.
bool process_exists(int pid);

// Names of the threads of this process.
std::vector<std::string> thread_names();

}  // namespace kr::test

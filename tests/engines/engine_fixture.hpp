#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "engines/engine_config.hpp"
#include "support/log_capture.hpp"

namespace kr::test {

// The test engine program built beside the tests.
inline constexpr const char* kTestEngine = KR_TEST_ENGINE;

// An engine list entry that starts the test engine with the given arguments.
inline EngineConfig test_engine(std::string id, std::vector<std::string> args = {}) {
  return EngineConfig{std::move(id),   "Test Engine", kTestEngine,
                      std::move(args), std::nullopt,  std::nullopt};
}

// The log line of the core's target at warning or error level, as LogCapture shows it.
std::string warn_line(const std::string& message);
std::string error_line(const std::string& message);

// True once a line containing `text` has been captured; waits up to 10 s for it.
bool wait_for_line(const LogCapture& logs, const std::string& text);
bool has_line(const LogCapture& logs, const std::string& text);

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

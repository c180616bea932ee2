#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/engine_config.hpp"
#include "runtime/app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kr::test {

// The test engine program built beside the tests.
inline constexpr const char* kTestEngine = KR_TEST_ENGINE;

// A shell script that starts the program it is given and waits for it (run by /bin/sh).
inline constexpr const char* kWaitLauncher = KR_WAIT_LAUNCHER;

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

// A private world for the engine list: a working folder (with a parent of its own) to find the
// developer file in, an application data folder for the preferences and a data home for the
// engines folder. The working folder is the current one while the test runs.
class EngineWorld : public ::testing::Test {
 protected:
  EngineWorld();
  ~EngineWorld() override;

  const std::filesystem::path& work() const { return work_; }
  std::filesystem::path engines_dir() const;

  // Writes `engines.local.json` into the folder (the working folder by default).
  void write_dev_file(const std::string& text, std::filesystem::path folder = {});
  // A developer file of these engines.
  static std::string dev_file_of(const std::vector<EngineConfig>& engines);
  // Installs the test engine under that id and version, started with `args`.
  void install(const std::string& id, const std::string& version,
               std::vector<std::string> args = {},
               std::optional<std::uint32_t> instances = std::nullopt);

  TempDir root_;
  std::filesystem::path work_;
  std::filesystem::path previous_cwd_;
  ScopedEnv app_dir_;
  ScopedEnv data_home_;
  LogCapture logs;
  EventCapture events;
  App app;
};

// Whether a process of that id exists, zombies included.
bool process_exists(int pid);
// Whether a process of that id exists and has not ended (a zombie has).
bool process_runs(int pid);

// Names of the threads of this process.
std::vector<std::string> thread_names();

}  // namespace kr::test

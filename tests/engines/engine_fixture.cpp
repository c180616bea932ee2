/*
 * Test helpers for the engine tests: log-line formats and pollers over a LogCapture, an event
 * recorder that other threads feed and tests wait on, a fixture that builds a private folder tree
 * and environment before the App is constructed, and /proc-based probes of processes and threads.
 * EngineWorld's members are constructed in declaration order, so root_ exists before the paths
 * built from it, and both environment overrides and the event sink are in place before app.
 */
#include "engines/engine_fixture.hpp"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/log.hpp"
#include "engines/engine_manifest.hpp"
#include "engines/installed_index.hpp"

namespace kr::test {

std::string warn_line(const std::string& message) {
  // Matches LogCapture's format, e.g. "W <core target>: message".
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
  // Polls every 5 ms against a 60 s deadline and returns false once it passes.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_line(logs, text)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

App::EventSink EventCapture::sink() {
  // Engine threads may call this, so each append is locked and wakes any wait_for.
  return [this](const std::string& event, const std::string& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
    changed_.notify_all();
  };
}

std::vector<std::pair<std::string, std::string>> EventCapture::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Returns a copy of whatever has arrived, even if the 60 s pass with fewer than count; a count
  // of 0 returns at once.
  changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
  return events_;
}

EngineWorld::EngineWorld()
    : work_(root_.path() / "work"),
      previous_cwd_(std::filesystem::current_path()),
      app_dir_("KR_APP_DIR", (root_.path() / "app").string()),
      data_home_("XDG_DATA_HOME", (root_.path() / "data").string()),
      app(BuildInfo{"0.1.0", "abcdef0"}, events.sink()) {
  std::filesystem::create_directories(work_);
  // The developer file is looked for in the current folder; the destructor restores the previous
  // one.
  std::filesystem::current_path(work_);
}

EngineWorld::~EngineWorld() {
  std::filesystem::current_path(previous_cwd_);
}

std::filesystem::path EngineWorld::engines_dir() const {
  // Lies below the data home that XDG_DATA_HOME points to in the constructor.
  return root_.path() / "data" / "Korvane" / "engines";
}

void EngineWorld::write_dev_file(const std::string& text, std::filesystem::path folder) {
  write_file((folder.empty() ? work_ : folder) / "engines.local.json", text);
}

std::string EngineWorld::dev_file_of(const std::vector<EngineConfig>& engines) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& engine : engines) {
    nlohmann::ordered_json entry = engine;
    // Unset optional fields are left out rather than written as null.
    if (!engine.working_dir) entry.erase("workingDir");
    if (!engine.instances) entry.erase("instances");
    list.push_back(entry);
  }
  return nlohmann::ordered_json{{"engines", list}}.dump(2);
}

void EngineWorld::install(const std::string& id, const std::string& version,
                          std::vector<std::string> args, std::optional<std::uint32_t> instances) {
  auto folder = engines_dir() / id / version;
  std::filesystem::create_directories(folder / "bin");
  // copy_file throws when the target exists, so one id and version can be installed only once.
  std::filesystem::copy_file(kTestEngine, folder / "bin" / "engine");
  ASSERT_TRUE(write_engine_manifest(folder / "engine.json",
                                    {id, "Engine " + id, version, "bin/engine", args, instances})
                  .ok());
  auto index = read_installed_index(engines_dir());
  ASSERT_TRUE(index.ok()) << index.error();
  index->engines.push_back({id, version});
  ASSERT_TRUE(write_installed_index(engines_dir(), *index).ok());
}

bool process_exists(int pid) {
  // Signal 0 only probes; EPERM still means the process exists, and only ESRCH means it is gone.
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

bool process_runs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold ')', so the last one is used; the state letter follows
  // it after a space.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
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

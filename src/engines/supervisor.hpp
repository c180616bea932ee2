#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "engines/engine_client.hpp"
#include "engines/engine_config.hpp"
#include "runtime/app.hpp"

namespace kr {

// The developer's engine list: `engines.local.json` in the current folder, else in its
// parent; none when neither is a regular file. Looks afresh at every call.
std::optional<std::filesystem::path> dev_engine_file();

// The developer file's engine list. A relative `command` that names a path (it holds a
// slash) and a relative `workingDir` are taken from the file's folder; a bare program name is
// looked up on PATH. Failures: "cannot read {path}: {error}", "{path} is invalid: {reader}".
Result<std::vector<EngineConfig>> read_dev_engine_file(const std::filesystem::path& file);

// The active engine list as the preferences and the files say now: the developer file when
// it is found and switched on and can be read, else the usable installed engines. Never
// fails; what cannot be read is logged and left out.
std::vector<EngineConfig> read_engine_list();

// Which engine list is in use, as the interface is told.
struct EngineSource {
  bool dev_file_present = false;
  bool use_dev_file = false;
  std::string active;  // "dev" or "installed"
};

void to_json(nlohmann::ordered_json& out, const EngineSource& source);

// Looks for the developer file and reads the preference afresh; does not open the file.
EngineSource engine_source();

// Which process of a pool takes the next request, given how many requests wait on each and
// the pool's cursor: the first idle one from the cursor on, in turn; when none is idle, the
// first from the cursor on among those with the fewest waiting. So a slow request never holds
// a quick one behind it while another process has nothing to do.
std::size_t choose_process(const std::vector<std::size_t>& waiting, std::size_t cursor);

// Knows which engines can run and keeps their processes: per engine a pool of clients,
// started on the first request, handed to the requests by `choose_process` (or to the process
// of the request's `same_process_as` key), and replaced when their process has died. The engine
// list and the pools have a lock each, never held together.
class Supervisor {
 public:
  // How long a process with requests waiting may send nothing before it counts as silent: new
  // requests pass it over, and those waiting on it go to a process that answers.
  static constexpr std::chrono::milliseconds kSilenceLimit{60'000};

  // A supervisor with a freshly read engine list and no processes.
  static std::shared_ptr<Supervisor> load(std::chrono::milliseconds silence_limit = kSilenceLimit);

  // A client of that engine, starting its processes as needed. The handle counts as one
  // request waiting on its process until the last copy of it is let go, so a caller holds it
  // for one request only. With `same_process_as`, a key naming the work the request shares
  // with others (a position, say), the request goes to the process that took the last request
  // of that key, while that process lives, whatever `choose_process` would say: that process
  // has the work in its cache. Failures: "unknown engine {quoted id}" and the client's start
  // failures.
  // A silent process (`silent`), or the one `passed_over` names, is handed a request only when
  // every process of the pool is one.
  Result<std::shared_ptr<EngineClient>> client(
      const std::string& engine_id, App& app,
      const std::optional<std::string>& same_process_as = std::nullopt,
      const EngineClient* passed_over = nullptr);

  // Whether `client` has requests waiting and has sent nothing for the silence limit.
  bool silent(EngineClient& client) const;

  // Whether a process of that engine other than `client` is alive and not silent.
  bool another_answers(const std::string& engine_id, const EngineClient* client);

  // Reads the engine list again and lets go of every running process; a process still in
  // use by a request ends when that request lets go of it.
  void reload();

  // Ends every engine process at once, also those a request still waits on (those requests
  // fail). For the program's exit, so that no pool work is left waiting on an engine.
  void end_processes();

  std::vector<EngineConfig> list_engines() const;

 private:
  // One process of a pool and the count of the handles to it that are out; a replacement
  // starts a count of its own, so handles to the old process never touch the new one's.
  struct PoolSlot {
    std::shared_ptr<EngineClient> client;
    std::shared_ptr<std::atomic<std::size_t>> waiting;
  };
  // The process that took the last request of each recent `same_process_as` key; the oldest
  // keys are forgotten beyond a bound, so a long run keeps only what its processes may still
  // have cached.
  struct KeyedProcesses {
    static constexpr std::size_t kKept = 1024;
    std::map<std::string, std::weak_ptr<EngineClient>> process_of;
    std::deque<std::string> oldest_first;
    // The slot whose process took the key's last request, when that process is still the slot's.
    std::optional<std::size_t> slot_of(const std::string& key,
                                       const std::vector<PoolSlot>& slots) const;
    void remember(const std::string& key, const std::shared_ptr<EngineClient>& client);
  };
  struct EnginePool {
    std::vector<PoolSlot> slots;
    std::size_t next = 0;
    KeyedProcesses keyed;
  };

  Supervisor(std::vector<EngineConfig> configs, std::chrono::milliseconds silence_limit)
      : silence_limit_(silence_limit), configs_(std::move(configs)) {}

  const std::chrono::milliseconds silence_limit_;

  mutable std::mutex configs_mutex_;
  std::vector<EngineConfig> configs_;
  std::mutex pools_mutex_;
  std::map<std::string, EnginePool> pools_;
};

}  // namespace kr

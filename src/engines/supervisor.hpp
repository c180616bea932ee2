#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "engines/engine_config.hpp"
#include "engines/engine_process.hpp"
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

// Told to the page while a request waits on a silent process of an engine: {"engineId": "…",
// "moved": true} when the request was sent to another process, {"engineId": "…", "moved":
// false, "silentSeconds": n} when there was none to send it to and it waits on (told again
// every so often, with how long the process has done nothing). And when the engine misbehaves
// so that its turns cannot be graded: {"engineId": "…", "failing": "{name} …"}, the text its
// requests fail with once it is marked as failing.
inline constexpr std::string_view kEngineSilentEvent = "engine:silent";

// How a request waits: the least time a process with requests waiting may do nothing before
// it counts as silent, how often a waiting request looks, how often the page is told again that
// an engine with no other process to turn to still does not answer; how long a process that
// died waits before its replacement starts when the one before it died too, at first (the
// pause doubles with each death in a row) and at most.
struct RequestTiming {
  std::chrono::milliseconds silence_floor{20'000};
  std::chrono::milliseconds check{250};
  std::chrono::milliseconds retell{10'000};
  std::chrono::milliseconds restart_pause{500};
  std::chrono::milliseconds restart_pause_most{4'000};
};

// Processes of one engine that died one after another with no answer between them, or that
// answered only what they were not asked, before the engine counts as failing: its requests
// fail at once with the text that names it, until the engine list is read again.
inline constexpr int kDeathsToFail = 5;
inline constexpr int kStraysToFail = 2;

// The most bytes the answer of a method may weigh: far more than any real one (an
// `evaluateMoves` answer of some 1,500 legal plays weighs about 300 KB), far less than a frame
// may carry, so that a runaway answer never reaches the window.
std::size_t answer_limit(std::string_view method);

// Knows which engines can run and keeps their processes: per engine a pool of processes,
// started on the first request, handed to the requests by `choose_process` (or to the process
// of the request's `same_process_as` key), and replaced when their process has died. The engine
// list and the pools have a lock each, never held together. `request` owns a request's whole
// life: which process takes it, how long it waits, when it is sent again and where.
class Supervisor {
 public:
  using Spawn =
      std::function<Result<std::shared_ptr<EngineProcess>>(const EngineConfig& config, App& app)>;

  // A supervisor with a freshly read engine list and no processes; `spawn` starts a process
  // (an `EngineClient` unless told otherwise).
  static std::shared_ptr<Supervisor> load(RequestTiming timing = {}, Spawn spawn = {});

  // Sends one request to the engine and waits for its answer's result. It goes to a process
  // by `client`'s rule; while it waits, a process that has died is replaced and the request
  // sent again (a few times at most), and a silent one (see `silence_limit`) has the request
  // sent again to another process that answers, as often as that happens, the first answer
  // from any of them being taken; with no other process to turn to the page is told
  // (`engine:silent`) and the request waits on. A silent process that sent only messages that
  // answer nothing is ended and replaced, and the page told; the second in a row marks the
  // engine as failing. Failures: those of `client`, of `EngineProcess::send`, "engine error:
  // {}", "response carried neither result nor error", "engine request {} timed out or channel
  // closed: {}" after 1,800 s, an answer above `answer_limit`, and "{name} answers requests it
  // was not asked ({what}): its turns cannot be graded.".
  Result<nlohmann::json> request(const std::string& engine_id, App& app, std::string_view method,
                                 std::optional<nlohmann::json> params,
                                 const std::optional<std::string>& same_process_as = {});

  // A process of that engine, starting its processes as needed. The handle counts as one
  // request waiting on its process until the last copy of it is let go, so a caller holds it
  // for one request only. With `same_process_as`, a key naming the work the request shares
  // with others (a position, say), the request goes to the process that took the last request
  // of that key, while that process lives, whatever `choose_process` would say: that process
  // has the work in its cache. A silent process, or the one `passed_over` names, is handed a
  // request only when every process of the pool is one, keyed requests included. A process
  // that died is replaced at once, and after a pause that doubles with each further death in a
  // row (no answer from the engine between them), the call waiting for it when no other process
  // lives; the `kDeathsToFail`th death in a row marks the engine as failing, and the page is told.
  // Failures: "unknown engine {quoted id}", the process's start failures, "{name} stopped 5
  // times in a row: {its last words on standard error}" (or "… in a row." when it said
  // nothing), the failing engine's text, and "the program is closing" after `end_processes`.
  Result<std::shared_ptr<EngineProcess>> client(
      const std::string& engine_id, App& app,
      const std::optional<std::string>& same_process_as = std::nullopt,
      const EngineProcess* passed_over = nullptr);

  // How long a process of that engine with requests waiting may do nothing (answer nothing,
  // send no progress notice, use no processor time) before it is silent: four times the longest
  // any request of the engine has taken so far, and never less than the timing's floor nor
  // more than the 1,800 s a request may wait.
  std::chrono::milliseconds silence_limit(const std::string& engine_id);

  // Reads the engine list again and lets go of every running process; a process still in
  // use by a request ends when that request lets go of it.
  void reload();

  // Ends every engine process and everything each started, also those a request still waits
  // on (those requests fail at once and are not sent again), and starts no more. Asked to end
  // together, what is left of them after `EngineClient::kEndGrace` is killed. For the
  // program's exit.
  void end_processes();

  std::vector<EngineConfig> list_engines() const;

 private:
  // One process of a pool and the count of the handles to it that are out; a replacement
  // starts a count of its own, so handles to the old process never touch the new one's.
  struct PoolSlot {
    std::shared_ptr<EngineProcess> client;
    std::shared_ptr<std::atomic<std::size_t>> waiting;
    // Its death, or its answering only what it was not asked, has been counted.
    bool death_counted = false;
    bool stray_counted = false;
  };
  // What went wrong with the engine's processes lately; an answer clears the counts.
  struct Troubles {
    int deaths_in_a_row = 0;
    int strays_in_a_row = 0;
    EngineProcess::Clock::time_point start_not_before{};
    std::optional<std::string> failing;
  };
  // The process that took the last request of each recent `same_process_as` key; the oldest
  // keys are forgotten beyond a bound, so a long run keeps only what its processes may still
  // have cached.
  struct KeyedProcesses {
    static constexpr std::size_t kKept = 1024;
    std::map<std::string, std::weak_ptr<EngineProcess>> process_of;
    std::deque<std::string> oldest_first;
    // The slot whose process took the key's last request, when that process is still the slot's.
    std::optional<std::size_t> slot_of(const std::string& key,
                                       const std::vector<PoolSlot>& slots) const;
    void remember(const std::string& key, const std::shared_ptr<EngineProcess>& client);
  };
  struct EnginePool {
    std::vector<PoolSlot> slots;
    std::size_t next = 0;
    KeyedProcesses keyed;
    Troubles troubles;
  };
  // The process a request goes to, or, while every process of the pool has died and waits to
  // be replaced, when to ask again; and what the page is to be told, when something is.
  struct Choice {
    std::shared_ptr<EngineProcess> process;
    EngineProcess::Clock::time_point ask_again{};
    std::optional<std::string> failing_told;
  };
  // One request's life, in its steps.
  class Asking;

  Supervisor(std::vector<EngineConfig> configs, RequestTiming timing, Spawn spawn)
      : timing_(timing), spawn_(std::move(spawn)), configs_(std::move(configs)) {}

  // `client` under the pools' lock, once.
  Result<Choice> choose(const EngineConfig& config, App& app,
                        const std::optional<std::string>& same_process_as,
                        const EngineProcess* passed_over);
  // A process of the pool that died is counted; the engine fails at the last death allowed.
  void count_death(const EngineConfig& config, EnginePool& pool, PoolSlot& slot,
                   std::optional<std::string>& failing_told);
  // The engine's name, or its id when it is not in the list any more.
  std::string engine_name(const std::string& engine_id) const;
  void tell_failing(App& app, const std::string& engine_id, const std::string& text);

  // Whether a process of that engine that has not taken this request is alive and not silent.
  bool another_answers(const std::string& engine_id,
                       const std::vector<const EngineProcess*>& asked);
  // The engine answered a request, which took this long when it went to one process alone.
  void answered(const std::string& engine_id, std::optional<std::chrono::milliseconds> time);
  // A process of the engine answered only what it was not asked: the text that names it, and
  // whether the engine is now failing; none when that process was counted already.
  std::optional<std::pair<std::string, bool>> strayed(const std::string& engine_id,
                                                      const EngineProcess& process);
  // The engine's failing text, when it is failing.
  std::optional<std::string> failing(const std::string& engine_id);

  const RequestTiming timing_;
  const Spawn spawn_;

  mutable std::mutex configs_mutex_;
  std::vector<EngineConfig> configs_;
  std::mutex pools_mutex_;
  std::map<std::string, EnginePool> pools_;
  // Per engine, the longest a request has taken; behind the pools' lock.
  std::map<std::string, std::chrono::milliseconds> slowest_;
  std::atomic<bool> ended_{false};
};

}  // namespace kr

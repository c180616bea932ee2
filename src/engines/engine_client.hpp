#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/process.hpp"
#include "common/result.hpp"
#include "engines/engine_config.hpp"
#include "engines/engine_process.hpp"
#include "engines/progress_gate.hpp"
#include "runtime/app.hpp"

namespace kr {

// One running engine process spoken to by JSON-RPC 2.0 in frames over its standard input and
// output. A reader thread of its own hands every message the process writes to the requests
// (`EngineProcess`), turns progress notices into `bep:progress` events, ends every waiting
// request when the output ends, and reaps the process as soon as it has exited. The process is
// killed and reaped when the last holder of the client lets go of it.
class EngineClient final : public EngineProcess {
 public:
  // How long a request waits for an engine that takes none of its input before ending it.
  static constexpr std::chrono::milliseconds kInputStall{30'000};
  // How long an engine and what it started have to end once asked, before they are killed.
  static constexpr std::chrono::milliseconds kEndGrace{2'000};

  // Starts the engine's program and its reader thread.
  static Result<std::shared_ptr<EngineClient>> spawn(const EngineConfig& config, App& app);

  ~EngineClient() override;

  bool is_dead() override;
  void kill() override;
  std::string last_words() override;

  // Ends the process and everything it started (its process group): asked first, killed once
  // `deadline` has passed. Its waiting requests fail at once.
  void end_by(std::chrono::steady_clock::time_point deadline);

 private:
  EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd errors, UniqueFd stop,
               const App& app);

  Status write_request(const std::string& body, std::chrono::milliseconds wait) override;
  std::optional<std::uint64_t> processor_time() override;
  void progress(const nlohmann::json& payload) override;
  void before_answer() override;

  // The reader thread: every frame of the output, then the process's exit.
  void read_answers(UniqueFd output);
  // Passes on what the process wrote to its standard error to ours, keeping its tail.
  void pass_on_errors();
  // Waits for the exited process and reaps it, until the client ends.
  void reap_when_exited();

  const App& app_;
  const pid_t pid_;
  std::mutex child_mutex_;
  ChildProcess child_;
  std::mutex stdin_mutex_;
  UniqueFd stdin_;
  // The process's standard error, read by the reader thread; the tail of what it wrote.
  UniqueFd errors_;
  std::mutex words_mutex_;
  std::string error_tail_;
  // The processor time of its process group as last read, and when.
  std::mutex processor_mutex_;
  std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> processor_read_;
  // Wakes the reader when the client ends, should something else still hold the output open.
  UniqueFd stop_;
  // The reader's gate for progress notices; the reader thread's own.
  ProgressGate progress_gate_;
  std::thread reader_;
};

}  // namespace kr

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

  // Starts the engine's program and its reader thread.
  static Result<std::shared_ptr<EngineClient>> spawn(const EngineConfig& config, App& app);

  ~EngineClient() override;

  bool is_dead() override;
  void kill() override;

 private:
  EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd stop, const App& app);

  Status write_request(const std::string& body, std::chrono::milliseconds wait) override;
  std::optional<std::uint64_t> processor_time() override;
  void progress(const nlohmann::json& payload) override;
  void before_answer() override;

  // The reader thread: every frame of the output, then the process's exit.
  void read_answers(UniqueFd output);
  // Waits for the exited process and reaps it, until the client ends.
  void reap_when_exited();

  const App& app_;
  const pid_t pid_;
  std::mutex child_mutex_;
  ChildProcess child_;
  std::mutex stdin_mutex_;
  UniqueFd stdin_;
  // Wakes the reader when the client ends, should something else still hold the output open.
  UniqueFd stop_;
  // The reader's gate for progress notices; the reader thread's own.
  ProgressGate progress_gate_;
  std::thread reader_;
};

}  // namespace kr

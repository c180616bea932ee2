#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/process.hpp"
#include "common/result.hpp"
#include "engines/engine_config.hpp"
#include "runtime/app.hpp"

namespace kr {

// One running engine process spoken to by JSON-RPC 2.0 in frames over its standard input and
// output. Any number of requests may wait at once; a reader thread of its own matches the
// answers to them by id, turns progress notices into `bep:progress` events and fails every
// waiting request when the output ends. The process is killed and reaped when the last holder
// of the client lets go of it.
class EngineClient {
 public:
  static constexpr std::chrono::seconds kAnswerWait{1800};
  // How long a request waits for an engine that takes none of its input before ending it.
  static constexpr std::chrono::milliseconds kInputStall{30'000};
  // How often a request with a `move_on` check asks it.
  static constexpr std::chrono::milliseconds kMoveOnCheck{1'000};

  // Starts the engine's program and its reader thread.
  static Result<std::shared_ptr<EngineClient>> spawn(const EngineConfig& config, App& app);

  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // The failure of a request given up by its `move_on` check.
  static constexpr std::string_view kGivenUp = "the engine process is not answering";

  // Sends one request and waits for its answer's result. Blocks the calling thread until the
  // answer comes, the output ends, or `wait` runs out; with `move_on`, asked about once a second
  // while the answer is awaited, also until it says to give the request up (failing with
  // `kGivenUp`; an answer that comes later is dropped).
  Result<nlohmann::json> request(std::string_view method, std::optional<nlohmann::json> params,
                                 std::chrono::milliseconds wait = kAnswerWait,
                                 const std::function<bool()>& move_on = {});

  // True while requests wait on the process and it has sent nothing (no answer, no notice) for
  // `limit`, counted from the last thing it sent or from when it was given work while idle; and
  // from a request given up on it until it sends something again.
  bool silent_for(std::chrono::milliseconds limit);

  // True when the client can answer nothing more: its process has exited (or cannot be
  // asked), or its output has ended or broken.
  bool is_dead();

  // Kills the process now, whoever still holds the client: requests waiting on it fail as
  // soon as its output ends.
  void kill();

  struct Pending;

 private:
  EngineClient(std::string id, pid_t pid, UniqueFd input, UniqueFd stop,
               std::shared_ptr<Pending> pending);

  std::string id_;
  std::shared_ptr<Pending> pending_;
  std::atomic<std::uint64_t> next_id_{1};
  std::mutex child_mutex_;
  ChildProcess child_;
  std::mutex stdin_mutex_;
  UniqueFd stdin_;
  // Wakes the reader when the client ends, should something else still hold the output open.
  UniqueFd stop_;
  std::thread reader_;
};

}  // namespace kr

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "engines/reply_channel.hpp"

namespace kr {

// One engine process as its requests see it: the requests that wait on it, matched to its
// answers by id, and what it has said lately, which tells whether it still answers. How the
// frames reach the process and come back is the transport's (`EngineClient` for a real
// process; the tests have one of their own).
class EngineProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kAnswerWait{1800};

  explicit EngineProcess(std::string engine_id) : engine_id_(std::move(engine_id)) {}
  virtual ~EngineProcess() = default;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  const std::string& engine_id() const { return engine_id_; }

  // Registers a request whose answer goes to `sender` and writes it. The id, or the failure:
  // the process's end ("engine error: {...}") or "cannot write to engine: {}".
  Result<std::uint64_t> send(std::string_view method, std::optional<nlohmann::json> params,
                             ReplyChannel::Sender sender,
                             std::chrono::milliseconds wait = kAnswerWait);

  // Sends one request and waits for its answer's result, on this process alone, up to `wait`.
  Result<nlohmann::json> request(std::string_view method, std::optional<nlohmann::json> params,
                                 std::chrono::milliseconds wait = kAnswerWait);

  // The request no longer waits here; an answer that comes later is logged as late.
  void abandon(std::uint64_t id);
  // The request is gone; an answer that comes later is one for an unknown request.
  void forget(std::uint64_t id);

  // What the transport hands over: a message the process sent, in a frame of `bytes`.
  void deliver(const nlohmann::json& message, std::size_t bytes);
  // Something that is no message at all (a frame that is not JSON).
  void heard_garbage();
  // The process can answer nothing more: every waiting request is let go (its wait ends as
  // closed) and later ones fail at once.
  void end_requests(const std::string& why);
  std::optional<std::string> ended() const;

  // Whether requests wait on the process and it has done nothing for `limit`: sent no answer
  // to a waiting request and no progress notice, and used no processor time, since the last
  // of those or since it was given work while it had none. A process a request was taken from
  // stays silent until it is heard from again.
  bool silent(std::chrono::milliseconds limit);
  // Whether all it sent since it was last heard from answers nothing (unknown ids, messages
  // that are no answer, frames that are not JSON), and it sent some.
  bool sent_only_garbage() const;
  // The last of those, in a few words ("id 1001"), to name what it does wrong.
  std::string last_garbage() const;
  // How long requests have waited on the process while it did nothing (as `silent` counts);
  // zero when none waits.
  std::chrono::milliseconds quiet_for() const;
  // A request was taken from the process because it was silent.
  void passed_over();

  // The failure of a request whose process ended before it was answered.
  std::string ended_failure() const;

  // True when the process can answer nothing more: it has exited, or its output has ended.
  virtual bool is_dead() = 0;
  // Ends the process and everything it started now, whoever still holds it; its waiting
  // requests fail at once.
  virtual void kill() = 0;
  // The last line it wrote to its standard error, as a short text to show; empty when none.
  virtual std::string last_words() = 0;

 protected:
  // Writes one request frame, giving up after `wait` when the process takes none of it.
  virtual Status write_request(const std::string& body, std::chrono::milliseconds wait) = 0;
  // The processor time the process and what it started have used, in any unit that changes
  // while they work; none when unknown.
  virtual std::optional<std::uint64_t> processor_time() = 0;
  // A progress notice, to be told to the page.
  virtual void progress(const nlohmann::json& payload) = 0;
  // Called before an answer is handed to its request.
  virtual void before_answer() {}

 private:
  struct Waiting {
    ReplyChannel::Sender sender;
    bool abandoned = false;
  };
  std::size_t live_waiting() const;  // under mutex_
  std::string ended_failure_locked_text(const std::string& why) const;

  const std::string engine_id_;
  std::atomic<std::uint64_t> next_id_{1};
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Waiting> waiting_;
  std::optional<std::string> ended_;
  // When the process was last heard from, or given work while it had none.
  Clock::time_point heard_ = Clock::now();
  // When its processor time was last seen to grow; what it was when last looked at, and when.
  static constexpr std::chrono::seconds kWorkLooked{1};
  struct ProcessorSeen {
    std::uint64_t used;
    Clock::time_point at;
  };
  Clock::time_point worked_ = Clock::time_point::min();
  std::optional<ProcessorSeen> processor_seen_;
  std::size_t garbage_since_heard_ = 0;
  std::string last_garbage_;
  bool passed_over_ = false;
};

}  // namespace kr

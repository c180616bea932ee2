/*
 * Tracks the JSON-RPC requests sent to one engine process and matches the answers to them. send
 * registers a waiting entry under mutex_ and only then writes the request. deliver hands a message
 * carrying an id and a result or error to that entry's sender, forwards "progress" notifications,
 * and counts anything else as garbage. end_requests closes every wait and records why the process
 * ended, after which send fails. silent, quiet_for and passed_over let a caller judge, from
 * heard_, worked_ and processor time, whether a process with live requests has stopped responding.
 */
#include "engines/engine_process.hpp"

#include <algorithm>
#include <vector>

#include "common/log.hpp"

namespace kr {
namespace {

using json = nlohmann::json;

void log_error(std::string_view engine, std::string_view line) {
  log::error(log::kCoreTarget, "[" + std::string(engine) + "] " + std::string(line));
}

void log_warn(std::string_view engine, std::string_view line) {
  log::warn(log::kCoreTarget, "[" + std::string(engine) + "] " + std::string(line));
}

// A request id as answers carry it: a JSON integer from 0 up that fits in 64 bits.
std::optional<std::uint64_t> answer_id(const json& message) {
  // A negative, fractional, string or missing id gives none.
  auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

// Must be called with mutex_ held; abandoned entries stay in waiting_ but do not count as live.
std::size_t EngineProcess::live_waiting() const {
  return static_cast<std::size_t>(std::count_if(
      waiting_.begin(), waiting_.end(), [](const auto& entry) { return !entry.second.abandoned; }));
}

Result<std::uint64_t> EngineProcess::send(std::string_view method, std::optional<json> params,
                                          ReplyChannel::Sender sender,
                                          std::chrono::milliseconds wait) {
  // The id is taken before the lock, so ids stay unique, and one is simply unused when the process
  // has already ended.
  const std::uint64_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    if (ended_) return fail(ended_failure_locked_text(*ended_));
    // The silence of a process that had nothing to do is counted from now.
    if (live_waiting() == 0) heard_ = Clock::now();
    // The entry is registered before the write, so an answer that arrives at once still finds it.
    waiting_.emplace(id, Waiting{std::move(sender)});
  }
  json message = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
  auto written = write_request(message.dump(-1, ' ', false, json::error_handler_t::replace), wait);
  if (!written) {
    forget(id);
    return fail("cannot write to engine: " + written.error());
  }
  return id;
}

Result<json> EngineProcess::request(std::string_view method, std::optional<json> params,
                                    std::chrono::milliseconds wait) {
  auto [sender, receiver] = ReplyChannel::open();
  auto id = send(method, std::move(params), std::move(sender), wait);
  if (!id) return std::move(id).take_error();
  // On failure the entry is forgotten; when the wait did not time out and the process has ended,
  // the reason it ended is reported instead.
  auto reply = receiver.wait_for(wait);
  if (!reply) {
    forget(*id);
    if (!ReplyChannel::timed_out(reply) && ended()) return fail(ended_failure());
    return fail("engine request " + std::to_string(*id) +
                " timed out or channel closed: " + reply.error());
  }
  // An error member is checked before a result member, so a reply carrying both counts as an
  // error.
  if (auto error = reply->message.find("error"); error != reply->message.end()) {
    return fail("engine error: " + error->dump());
  }
  if (auto result = reply->message.find("result"); result != reply->message.end()) {
    return std::move(*result);
  }
  return fail("response carried neither result nor error");
}

// The entry is kept, so a late answer is still consumed instead of being logged as unknown; it
// just stops counting toward live waits and silence.
void EngineProcess::abandon(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto it = waiting_.find(id); it != waiting_.end()) it->second.abandoned = true;
}

void EngineProcess::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  waiting_.erase(id);
}

void EngineProcess::deliver(const json& message, std::size_t bytes) {
  if (message.is_object()) {
    auto id = answer_id(message);
    if (id && (message.contains("result") || message.contains("error"))) {
      std::optional<ReplyChannel::Sender> sender;
      {
        // The sender is taken and the entry erased under the lock, but the send itself happens
        // outside it; an answer resets the silence and garbage counters.
        std::lock_guard lock(mutex_);
        if (auto it = waiting_.find(*id); it != waiting_.end()) {
          sender.emplace(std::move(it->second.sender));
          waiting_.erase(it);
          heard_ = Clock::now();
          processor_seen_.reset();
          garbage_since_heard_ = 0;
          passed_over_ = false;
        } else {
          ++garbage_since_heard_;
          last_garbage_ = "id " + std::to_string(*id);
        }
      }
      if (!sender) {
        log_error(engine_id_, "response for unknown request " + std::to_string(*id));
        return;
      }
      // The last progress before an answer reaches the page before the answer does.
      before_answer();
      // The send fails when the receiver is gone, that is, after the request gave up waiting.
      if (!sender->send({message, bytes})) {
        log_error(engine_id_,
                  "response " + std::to_string(*id) + " arrived after its request timed out");
      }
      return;
    }
    // A progress notification counts as hearing from the process, just as an answer does.
    if (auto method = message.find("method"); method != message.end() && *method == "progress") {
      {
        std::lock_guard lock(mutex_);
        heard_ = Clock::now();
        processor_seen_.reset();
        garbage_since_heard_ = 0;
        passed_over_ = false;
      }
      auto params = message.find("params");
      progress({{"engine", engine_id_}, {"params", params == message.end() ? json() : *params}});
      return;
    }
  }
  // Reached by non-objects, by messages with an id but no result or error, and by any method other
  // than "progress".
  heard_garbage();
  log_warn(engine_id_, "unhandled message: " + message.dump());
}

void EngineProcess::heard_garbage() {
  std::lock_guard lock(mutex_);
  ++garbage_since_heard_;
  last_garbage_ = "a message that answers nothing";
}

void EngineProcess::end_requests(const std::string& why) {
  std::unordered_map<std::uint64_t, Waiting> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(waiting_);
    // Only the first reason is kept when the process is ended more than once.
    if (!ended_) ended_ = why;
  }
  // The senders go here, outside the lock: each wait that had no other sender ends as closed.
}

std::optional<std::string> EngineProcess::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// Takes no lock, so send can call it while holding mutex_; it uses the same "engine error: {json}"
// form that request gives engine error replies.
std::string EngineProcess::ended_failure_locked_text(const std::string& why) const {
  return "engine error: " + json{{"message", engine_id_ + ": " + why}}.dump();
}

std::string EngineProcess::ended_failure() const {
  auto why = ended();
  return ended_failure_locked_text(why.value_or("the engine stopped without answering"));
}

bool EngineProcess::silent(std::chrono::milliseconds limit) {
  // Whether the process works is asked of the system only once it has been quiet that long:
  // choosing a process asks each of them, for every request.
  auto quiet = [&](Clock::time_point now) {
    return live_waiting() > 0 && now - std::max(heard_, worked_) >= limit;
  };
  {
    std::lock_guard lock(mutex_);
    // A process already passed over counts as silent at once.
    if (passed_over_) return true;
    if (!quiet(Clock::now())) return false;
  }
  // The system is asked outside the lock, and only when the process is already quiet by the clock.
  auto used = processor_time();
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // Without processor time, only the quiet clock decides.
  if (!used) return quiet(now);
  // Its processor time is compared over a second at least, so that a process at work that was
  // not run for a moment on a busy machine is not taken for one that does nothing.
  if (!processor_seen_ || *used != processor_seen_->used) {
    if (processor_seen_) worked_ = now;
    processor_seen_ = ProcessorSeen{*used, now};
    return false;
  }
  // An unchanged reading is trusted only once kWorkLooked has passed since it was first taken.
  if (now - processor_seen_->at < kWorkLooked) return false;
  return quiet(now);
}

bool EngineProcess::sent_only_garbage() const {
  std::lock_guard lock(mutex_);
  // True when any unmatched answer or unhandled message has arrived since the process was last
  // heard from.
  return garbage_since_heard_ > 0;
}

std::string EngineProcess::last_garbage() const {
  std::lock_guard lock(mutex_);
  return last_garbage_;
}

std::chrono::milliseconds EngineProcess::quiet_for() const {
  std::lock_guard lock(mutex_);
  // Zero when no live request waits, however long the process has been quiet.
  if (live_waiting() == 0) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                               std::max(heard_, worked_));
}

void EngineProcess::passed_over() {
  std::lock_guard lock(mutex_);
  passed_over_ = true;
}

}  // namespace kr

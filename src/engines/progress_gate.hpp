#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace kr {

// Lets the progress notices of one engine process through at most once per interval, the
// latest one winning, so that an engine sending them as fast as it can neither floods the
// window nor grows the queue of events to it.
class ProgressGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{50};

  explicit ProgressGate(std::function<void(const nlohmann::json&)> emit,
                        std::chrono::milliseconds interval = kInterval)
      : emit_(std::move(emit)), interval_(interval) {}

  // Sends the payload now when the interval since the last one sent has passed; otherwise
  // holds it in place of any payload held before.
  void offer(nlohmann::json payload, Clock::time_point now = Clock::now());
  // How long until the held payload is due; none when nothing is held.
  std::optional<std::chrono::milliseconds> due_in(Clock::time_point now = Clock::now()) const;
  // Sends the held payload, if any, at once.
  void flush(Clock::time_point now = Clock::now());

 private:
  std::function<void(const nlohmann::json&)> emit_;
  std::chrono::milliseconds interval_;
  std::optional<Clock::time_point> last_sent_;
  std::optional<nlohmann::json> held_;
};

}  // namespace kr

/*
 * Throttles progress payloads: offer sends at once once the interval has passed, otherwise keeps
 * only the newest; the caller asks due_in when to call flush.
 */
#include "engines/progress_gate.hpp"

#include <algorithm>

namespace kr {

void ProgressGate::offer(nlohmann::json payload, Clock::time_point now) {
  if (!last_sent_ || now - *last_sent_ >= interval_) {
    held_.reset();
    last_sent_ = now;
    emit_(payload);
    return;
  }
  held_ = std::move(payload);
}

std::optional<std::chrono::milliseconds> ProgressGate::due_in(Clock::time_point now) const {
  if (!held_) return std::nullopt;
  // held_ is only set after a send, so last_sent_ exists; sent at 0 ms, now 30 ms, interval 50 ms
  // gives 20 ms.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*last_sent_ + interval_ - now);
  return std::max(left, std::chrono::milliseconds(0));
}

void ProgressGate::flush(Clock::time_point now) {
  if (!held_) return;
  nlohmann::json payload = std::move(*held_);
  held_.reset();
  last_sent_ = now;
  emit_(payload);
}

}  // namespace kr

/*
 * A token bucket of line turns: it starts full at `burst`, refills at `per_second` turns a second
 * of elapsed time, capped at `burst`, and each line spends one turn or is told to wait for the
 * missing fraction.
 */
#include "peer/line_pace.hpp"

#include <algorithm>

namespace kr::peer {

LinePacer::LinePacer(LinePace pace, Clock::time_point start)
    : pace_(pace), turns_(static_cast<double>(pace.burst)), counted_(start) {}

LinePacer::Clock::duration LinePacer::wait_before_next(Clock::time_point now) {
  // A rate of 0 is treated as 1, so the division below never divides by zero.
  const double rate = static_cast<double>(std::max<std::size_t>(pace_.per_second, 1));
  if (now > counted_) {
    std::chrono::duration<double> elapsed = now - counted_;
    turns_ = std::min(static_cast<double>(pace_.burst), turns_ + elapsed.count() * rate);
    counted_ = now;
  }
  if (turns_ >= 1.0) {
    turns_ -= 1.0;
    return Clock::duration::zero();
  }
  // Example: at 250 a second with 0.4 turns left, the wait is (1 - 0.4) / 250 = 2.4 ms.
  auto wait = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>((1.0 - turns_) / rate));
  // The turn that comes in during the wait is this line's.
  turns_ = 0.0;
  // The count moves to the end of the wait, so the turn earned during it is not counted again on
  // the next call.
  counted_ = std::max(counted_, now) + wait;
  return wait;
}

}  // namespace kr::peer

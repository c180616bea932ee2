#pragma once

#include <chrono>
#include <cstddef>

// How fast the other side's lines are handed to the window: a burst at once, then a steady
// rate. A game needs a few lines a turn; a peer that sends faster waits on its own socket
// (its lines stay in the network's buffers), so a flood never fills the window's queue and
// the page, which leaves such a peer after a few lines, is never held by the rest.
namespace kr::peer {

struct LinePace {
  std::size_t burst = 64;
  std::size_t per_second = 250;
};

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinePacer(LinePace pace, Clock::time_point start = Clock::now());

  // How long to wait, from `now`, before the next line is handed over; the line takes its
  // turn, so the next call counts from the end of that wait.
  Clock::duration wait_before_next(Clock::time_point now);

 private:
  LinePace pace_;
  double turns_;  // lines that may go at once, up to the burst
  Clock::time_point counted_;
};

}  // namespace kr::peer

#include "peer/line_pace.hpp"

#include <gtest/gtest.h>

namespace kr::peer {
namespace {

using namespace std::chrono_literals;
using Clock = LinePacer::Clock;

TEST(LinePacer, LetsABurstGoAtOnceThenHandsLinesOnAtItsRate) {
  const Clock::time_point start{};
  LinePacer pacer({.burst = 3, .per_second = 100}, start);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pacer.wait_before_next(start), Clock::duration::zero());
  // Beyond the burst each line waits its turn: 10 ms apart at 100 a second.
  EXPECT_EQ(pacer.wait_before_next(start), 10ms);
  EXPECT_EQ(pacer.wait_before_next(start + 10ms), 10ms);
  EXPECT_EQ(pacer.wait_before_next(start + 20ms), 10ms);
  // A quiet spell refills the burst, never beyond it.
  auto later = start + 10s;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pacer.wait_before_next(later), Clock::duration::zero());
  EXPECT_EQ(pacer.wait_before_next(later), 10ms);
}

}  // namespace
}  // namespace kr::peer

#include <gtest/gtest.h>

#include <csignal>

// The program ignores SIGPIPE so that a write to an engine that has gone fails as a value;
// the tests run under the same rule.
int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

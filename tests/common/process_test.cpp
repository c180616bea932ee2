#include "common/process.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

// Programs are started from a child that shares the starter's memory until it executes them;
// what the program then finds (its signal mask, its folder) and what a failed start says.
namespace kr {
namespace {

// Everything the program printed, once it has ended, and its exit status.
std::pair<std::string, int> finished(StartedProgram& started) {
  started.input.reset();
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(started.output.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  int raw = 0;
  ::waitpid(started.pid, &raw, 0);
  return {out, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

TEST(StartProgram, TheProgramRunsWithNoSignalBlockedAndInTheFolderAsked) {
  // The start blocks every signal around the child's set-up; the program must not keep that.
  // (grep and pwd leave their signal mask as they find it, where a shell may reset it.)
  struct Case {
    ProgramStart start;
    std::string printed;
  };
  const Case cases[] = {
      {{"grep", {"^SigBlk", "/proc/self/status"}, {}}, "SigBlk:\t0000000000000000\n"},
      {{"pwd", {}, "/tmp"}, "/tmp\n"},
  };
  for (const auto& c : cases) {
    auto started = start_program(c.start);
    ASSERT_TRUE(started) << c.start.program << ": " << started.error();
    auto [out, status] = finished(*started);
    EXPECT_EQ(out, c.printed) << c.start.program;
    EXPECT_EQ(status, 0) << c.start.program;
  }
}

TEST(StartProgram, AFailedStartSaysWhy) {
  test::TempDir dir;
  auto not_executable = dir.path() / "engine";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0600);
  struct Case {
    ProgramStart start;
    std::string error;
  };
  const Case cases[] = {
      {{not_executable.string(), {}, {}}, "Permission denied"},
      {{"sh", {}, (dir.path() / "gone").string()}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto started = start_program(c.start);
    ASSERT_FALSE(started) << c.start.program;
    EXPECT_EQ(started.error(), c.error) << c.start.program;
  }
}

}  // namespace
}  // namespace kr

#include "common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

// Programs are started from a child that shares the starter's memory until it executes them;
// what the program then finds (its signal mask, its folder, its descriptors) and what a failed
// start says and leaves.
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

TEST(StartProgram, TheProgramLeadsAProcessGroupOfItsOwn) {
  // A signal to our group (a terminal's Ctrl+C) must not reach it: its group is its own id.
  auto started = start_program({"cat", {"/proc/self/stat"}, {}});
  ASSERT_TRUE(started) << started.error();
  auto [out, status] = finished(*started);
  ASSERT_EQ(status, 0);
  // "pid (name) state ppid pgrp ...": the name may hold blanks, so the fields start after ')'.
  std::istringstream fields(out.substr(out.rfind(')') + 2));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  fields >> state >> parent >> group;
  EXPECT_EQ(group, started->pid);
  EXPECT_NE(group, ::getpgrp());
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

// A started program holds its three streams and what it opens itself, never a descriptor of
// ours, even one a library opened without close-on-exec. `ls` opens the folder it lists on the
// lowest free number: 3 when nothing else of ours came with it.
TEST(StartProgram, EveryProgramHoldsItsThreeStreamsAndNothingOfOurs) {
  test::TempDir dir;
  UniqueFd leaky(::open("/dev/urandom", O_RDONLY));
  ASSERT_TRUE(leaky.valid());
  const std::vector<std::string> list_own = {"ls", "-1", "/proc/self/fd"};
  const std::string own = "0\n1\n2\n3\n";

  auto started = start_program({list_own[0], {list_own[1], list_own[2]}, {}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(finished(*started).first, own) << "an engine";

  auto logged = spawn_logged(list_own, dir / "server.log", SIGKILL);
  ASSERT_TRUE(logged) << logged.error();
  auto status = wait_for_exit(*logged);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(test::read_file(dir / "server.log"), own) << "the store's server";

  auto captured = run_captured(list_own);
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(captured->output, own) << "a helper run to its end";
}

// A child that could not execute its program has ended: it is reaped before the failure is
// told, so none is left behind as a zombie. Checked in a process of its own, which has no
// other children: waiting for any child there finds none.
TEST(StartProgram, AChildThatCannotStartIsReaped) {
  test::TempDir dir;
  auto not_executable = dir.path() / "engine";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0600);
  pid_t tester = ::fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    if (spawn_logged({not_executable.string()}, dir / "log", SIGKILL)) ::_exit(2);
    int raw = 0;
    ::_exit(::waitpid(-1, &raw, 0) < 0 && errno == ECHILD ? 0 : 1);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(tester, &raw, 0), tester);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: the child was left unreaped; 2: it started";
}

}  // namespace
}  // namespace kr

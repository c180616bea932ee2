#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace kr {

// What starting a program needs: the program (a name without a slash is looked up on PATH),
// its arguments, and the folder it starts in (none: the caller's current folder).
struct ProgramStart {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
};

// A started program whose standard input and output are pipes held by us; its standard error
// and environment are ours. Every pipe end is close-on-exec, so no other child ever holds
// them and the program sees the end of its input as soon as we close it.
struct StartedProgram {
  pid_t pid = -1;
  UniqueFd input;   // the program's standard input, our writing end
  UniqueFd output;  // the program's standard output, our reading end
};

// Starts the program directly (no shell). The failure text is the system's error.
Result<StartedProgram> start_program(const ProgramStart& start);

// A child process that we alone reap.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether the process has exited, without waiting; the failure text is the system's error.
  Result<bool> has_exited();
  // Kills the process at once and waits for it, so that it does not linger. Failures are
  // logged.
  void kill_and_reap();

 private:
  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace kr

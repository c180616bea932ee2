#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

// Child processes: started directly (never through a shell and never by forking this process:
// the child shares our memory until it executes the program), with a name without a slash
// looked up on PATH, holding their three standard streams and no other descriptor of ours,
// each in a process group of its own, and reaped by their starter alone.
namespace kr {

// What starting a program needs: the program, its arguments, and the folder it starts in
// (none: the caller's current folder).
struct ProgramStart {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  // Its standard error a pipe of ours too, rather than our own standard error.
  bool error_pipe = false;
};

// A started program whose standard input and output are pipes held by us; its standard error
// and environment are ours. Every pipe end is close-on-exec, so no other child ever holds
// them and the program sees the end of its input as soon as we close it.
struct StartedProgram {
  pid_t pid = -1;
  UniqueFd input;   // the program's standard input, our writing end
  UniqueFd output;  // the program's standard output, our reading end
  UniqueFd error;   // its standard error, our reading end, when asked for
};

// Starts the program with pipes on its standard input and output (and error, when asked). It is
// killed should this process end first, however it ends (SIGKILL included): it is started from one
// thread that lives as long as the process, so the thread that asked may end before it. The failure
// text is the system's error.
Result<StartedProgram> start_program(const ProgramStart& start);

// What a finished helper program printed (standard output and error together) and how it
// ended: its exit status, or 128 plus the signal that ended it.
struct ProcessOutput {
  int status = 0;
  std::string output;
};

// Runs a program to completion and collects everything it prints.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv);

// Starts a program whose standard output and error go to `log_file` (truncated first), with
// nothing on its standard input, and which receives `death_signal` should the thread that
// started it end first (the process killed or crashed included). Returns the child's id.
Result<pid_t> spawn_logged(const std::vector<std::string>& argv,
                           const std::filesystem::path& log_file, int death_signal);

// Starts a program that runs on by itself (a browser opener) with our standard streams, and
// reaps it on a thread of its own when it ends, so that it never lingers as a zombie. The
// failure text is the system's error.
Status start_detached(const std::vector<std::string>& argv);

// Waits for a child to end; the status as in ProcessOutput.
Result<int> wait_for_exit(pid_t child);

// The status of a child that has already ended, or nothing while it still runs.
Result<std::optional<int>> exit_status_if_ended(pid_t child);

// A child process that we alone reap; `name` says what it is in log lines.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether the process has exited, without waiting; the failure text is the system's error.
  Result<bool> has_exited();
  // Kills the process at once and waits for it, so that it does not linger. Failures are
  // logged.
  void kill_and_reap();
  // Asks the process and everything it started in its process group (which it leads) to end
  // (SIGTERM).
  void ask_group_to_end();
  // Ends the process and everything in its group: asks them to end, and kills what is left of
  // the group once `deadline` has passed (SIGKILL); reaps the process itself. Returns when the
  // group is empty or killed; once it has, later calls do nothing.
  void end_group(std::chrono::steady_clock::time_point deadline);

 private:
  pid_t pid_;
  std::string name_;
  bool reaped_ = false;
  bool group_ended_ = false;
};

}  // namespace kr

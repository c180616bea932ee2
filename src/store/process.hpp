#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace kr::store {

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

// Waits for a child to end; the status as in ProcessOutput.
Result<int> wait_for_exit(pid_t child);

// The status of a child that has already ended, or nothing while it still runs.
Result<std::optional<int>> exit_status_if_ended(pid_t child);

}  // namespace kr::store

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/process.hpp"

namespace kr::test {

// The command line of the store probe (tests/store/store_probe.cpp) with these arguments.
std::vector<std::string> probe_command(const std::vector<std::string>& args);

// A command (usually the probe) running as a child process, with its standard input and
// output on pipes. Ended with SIGKILL when dropped if still running.
class ProbeProcess {
 public:
  explicit ProbeProcess(const std::vector<std::string>& command);
  ~ProbeProcess();
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  // Reads output lines until one contains `text`; false when the output ends first.
  bool wait_for_line(const std::string& text);
  const std::vector<std::string>& lines() const { return lines_; }

  void kill_hard();
  // Closes the probe's input, so it drops the store and exits; returns its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
  std::string pending_;
  std::vector<std::string> lines_;
};

}  // namespace kr::test

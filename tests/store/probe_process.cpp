/*
 * Runs a command as a child with piped input and output, splits its output into lines while
 * waiting for one holding a text, and ends it by closing its input and waiting or by killing it. A
 * pid_ of -1 marks a child already ended, so the destructor kills only one still running.
 */
#include "probe_process.hpp"

#include <unistd.h>

#include <stdexcept>

namespace kr::test {

std::vector<std::string> probe_command(const std::vector<std::string>& args) {
  std::vector<std::string> command{KR_STORE_PROBE};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

ProbeProcess::ProbeProcess(const std::vector<std::string>& command) {
  auto started = start_program({command.front(), {command.begin() + 1, command.end()}, {}});
  if (!started)
    throw std::runtime_error("cannot start " + command.front() + ": " + started.error());
  pid_ = started->pid;
  input_ = std::move(started->input);
  output_ = std::move(started->output);
}

ProbeProcess::~ProbeProcess() {
  if (pid_ > 0) kill_hard();
}

bool ProbeProcess::wait_for_line(const std::string& text) {
  for (;;) {
    // Complete lines already buffered are checked before any read, so a match left by an earlier
    // read is found without blocking; a trailing partial line waits in pending_.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      if (lines_.back().find(text) != std::string::npos) return true;
    }
    char buffer[1024];
    ssize_t got = read(output_.get(), buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

void ProbeProcess::kill_hard() {
  ChildProcess(pid_, "the store probe").kill_and_reap();
  pid_ = -1;
}

int ProbeProcess::finish() {
  input_.reset();
  auto status = wait_for_exit(pid_);
  pid_ = -1;
  return status ? *status : -1;
}

}  // namespace kr::test

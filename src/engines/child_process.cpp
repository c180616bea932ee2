/*
 * Starts programs with posix_spawnp, each with a pipe on standard input and another on standard
 * output. ChildProcess then either polls with a non-blocking waitpid or kills the process and
 * waits for it. Once the pid has been reaped it stops waiting on it.
 */
#include "engines/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.hpp"

extern char** environ;

namespace kr {

namespace {

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

Result<PipeEnds> make_pipe() {
  int fds[2];
  // O_CLOEXEC is set together with the pipe, so no program spawned in the meantime can inherit
  // these ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's file actions, released at the end.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<StartedProgram> start_program(const ProgramStart& start) {
  auto input = make_pipe();
  if (!input) return std::move(input).take_error();
  auto output = make_pipe();
  if (!output) return std::move(output).take_error();

  // dup2 onto 0 and 1 clears close-on-exec on the copies only; the originals close at exec.
  FileActions actions;
  int status = ::posix_spawn_file_actions_adddup2(actions.get(), input->read.get(), 0);
  if (status == 0) {
    status = ::posix_spawn_file_actions_adddup2(actions.get(), output->write.get(), 1);
  }
  // Each action is added only when the one before succeeded; these calls return an error number
  // instead of setting errno, hence strerror(status).
  if (status == 0 && start.working_dir) {
    status = ::posix_spawn_file_actions_addchdir_np(actions.get(), start.working_dir->c_str());
  }
  if (status != 0) return fail(std::strerror(status));

  std::vector<char*> argv;
  // argv[0] is the program as given. The casts only satisfy the char* signature, and the vector
  // ends with the null pointer that exec needs.
  argv.push_back(const_cast<char*>(start.program.c_str()));
  for (const auto& arg : start.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  status =
      ::posix_spawnp(&pid, start.program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (status != 0) return fail(std::strerror(status));
  // The child's ends, the read end of input and the write end of output, close here along with the
  // locals, leaving only our ends open.
  return StartedProgram{pid, std::move(input->write), std::move(output->read)};
}

Result<bool> ChildProcess::has_exited() {
  if (reaped_) return true;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got < 0) return fail(std::strerror(errno));
  if (got == 0) return false;
  reaped_ = true;
  return true;
}

void ChildProcess::kill_and_reap() {
  if (reaped_) return;
  if (::kill(pid_, SIGKILL) != 0) {
    log::error(log::kCoreTarget, std::string("cannot kill engine child: ") + std::strerror(errno));
  }
  int status = 0;
  // EINTR is retried. Any other failure is logged and the process is still marked reaped, so later
  // calls do nothing.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    log::error(log::kCoreTarget,
               std::string("cannot wait for engine child to exit: ") + std::strerror(errno));
    break;
  }
  reaped_ = true;
}

}  // namespace kr

/*
 * Starts helper programs and reports how they end. run_captured uses posix_spawnp, joins standard
 * output and error into one pipe, reads the pipe to its end and then reaps the child. spawn_logged
 * forks by hand so the child can ask for a parent-death signal, and it writes to a log file
 * instead. Its child is left to the caller to reap through wait_for_exit or exit_status_if_ended.
 * Every status passes through decoded_status.
 */
#include "store/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kr::store {
namespace {

std::string system_error(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}

// A normal exit gives its code and a signal gives 128 plus its number, so SIGKILL (9) gives 137.
// Any other wait status gives -1.
int decoded_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Owns a posix_spawn file-actions list, so it is destroyed on every return path.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<pid_t> spawn(const std::vector<std::string>& argv, FileActions& actions) {
  std::vector<char*> args;
  // exec takes char* arrays. The strings in argv must outlive the spawn call, which they do
  // because argv is held by reference throughout.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  int code = posix_spawnp(&child, args[0], actions.get(), nullptr, args.data(), environ);
  if (code != 0) return fail(system_error(("cannot start " + argv[0]).c_str(), code));
  return child;
}

// The file a program name stands for: itself when it holds a slash, else the first
// executable of that name on PATH.
Result<std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // Using <= lets the last entry, which has no colon after it, be tried. Empty entries, as in
  // "/usr/bin::/bin" or a trailing colon, are skipped by the end > start test.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return fail("cannot start " + name + ": not found on PATH");
}

}  // namespace

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions make new copies on 1
  // and 2 without that flag.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(system_error("cannot create a pipe", errno));
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 2);
  auto child = spawn(argv, actions);
  // The parent's write end must close, or read would never see end-of-file after the child exits.
  close(pipe_ends[1]);
  if (!child) {
    close(pipe_ends[0]);
    return std::move(child).take_error();
  }
  ProcessOutput result;
  char buffer[4096];
  // Reading to end-of-file before waiting keeps a child from blocking on a full pipe. EINTR
  // retries the read, and any other read error ends the loop with the output gathered so far.
  for (;;) {
    ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  auto status = wait_for_exit(*child);
  if (!status) return std::move(status).take_error();
  result.status = *status;
  return result;
}

Result<pid_t> spawn_logged(const std::vector<std::string>& argv,
                           const std::filesystem::path& log_file, int death_signal) {
  // posix_spawn cannot ask for a parent-death signal, so this forks. Everything the child
  // needs is prepared first: between fork and exec only async-signal-safe calls are made.
  auto program = program_path(argv[0]);
  if (!program) return std::move(program).take_error();
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return fail(system_error(("cannot open " + log_file.string()).c_str(), errno));
  int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    close(log);
    return fail(system_error("cannot open /dev/null", errno));
  }
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // If the parent ended before the signal was armed, getppid no longer matches, and the child
    // exits instead of running unwatched. A child that fails to set up or exec exits with 127,
    // which the parent later sees as that status.
    if (prctl(PR_SET_PDEATHSIG, death_signal) != 0 || getppid() != parent) _exit(127);
    if (dup2(input, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    execve(program->c_str(), args.data(), environ);
    _exit(127);
  }
  // errno is saved at once, since the close calls below may overwrite it.
  int code = errno;
  close(log);
  close(input);
  if (child < 0) return fail(system_error(("cannot start " + argv[0]).c_str(), code));
  return child;
}

Result<int> wait_for_exit(pid_t child) {
  int raw = 0;
  // An interrupted wait is retried. Once a status is returned the child is reaped, and waiting on
  // it again fails.
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return fail(system_error("cannot wait for a child process", errno));
  }
  return decoded_status(raw);
}

Result<std::optional<int>> exit_status_if_ended(pid_t child) {
  int raw = 0;
  pid_t got = waitpid(child, &raw, WNOHANG);
  if (got < 0) return fail(system_error("cannot wait for a child process", errno));
  // With WNOHANG, a result of 0 means the child is still running.
  if (got == 0) return std::optional<int>{};
  return std::optional<int>{decoded_status(raw)};
}

}  // namespace kr::store

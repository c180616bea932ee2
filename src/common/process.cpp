#include "common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/log.hpp"

extern char** environ;

namespace kr {
namespace {

std::string system_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

int decoded_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// waitpid, retried when a signal interrupts it: the child's id (0 while it runs under WNOHANG)
// with its raw status, or -1 with errno set.
pid_t wait_child(pid_t child, int& raw, int options) {
  for (;;) {
    pid_t got = ::waitpid(child, &raw, options);
    if (got >= 0 || errno != EINTR) return got;
  }
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

Result<PipeEnds> make_pipe() {
  int fds[2];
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

// The argument vector of a program, pointing into `argv`, which must outlive it.
std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Starts the program with the file actions, its id in `child`: 0, or the system's error code.
int spawn(const std::vector<std::string>& argv, FileActions& actions, pid_t& child) {
  auto args = argument_vector(argv);
  return ::posix_spawnp(&child, args[0], actions.get(), nullptr, args.data(), environ);
}

// The file a program name stands for: itself when it holds a slash, else the first
// executable of that name on PATH.
Result<std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return fail("cannot start " + name + ": not found on PATH");
}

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
  if (status == 0 && start.working_dir) {
    status = ::posix_spawn_file_actions_addchdir_np(actions.get(), start.working_dir->c_str());
  }
  if (status != 0) return fail(std::strerror(status));

  std::vector<std::string> argv{start.program};
  argv.insert(argv.end(), start.args.begin(), start.args.end());
  pid_t pid = -1;
  status = spawn(argv, actions, pid);
  if (status != 0) return fail(std::strerror(status));
  return StartedProgram{pid, std::move(input->write), std::move(output->read)};
}

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return fail(system_error("cannot create a pipe", errno));
  }
  UniqueFd read_end(pipe_ends[0]);
  UniqueFd write_end(pipe_ends[1]);
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  pid_t child = 0;
  int code = spawn(argv, actions, child);
  write_end.reset();
  if (code != 0) return fail(system_error("cannot start " + argv[0], code));
  ProcessOutput result;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  read_end.reset();
  auto status = wait_for_exit(child);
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
  auto args = argument_vector(argv);
  UniqueFd log(::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!log.valid()) return fail(system_error("cannot open " + log_file.string(), errno));
  UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return fail(system_error("cannot open /dev/null", errno));
  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child == 0) {
    if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0 || ::getppid() != parent) ::_exit(127);
    if (::dup2(input.get(), 0) < 0 || ::dup2(log.get(), 1) < 0 || ::dup2(log.get(), 2) < 0) {
      ::_exit(127);
    }
    ::execve(program->c_str(), args.data(), environ);
    ::_exit(127);
  }
  if (child < 0) return fail(system_error("cannot start " + argv[0], errno));
  return child;
}

Status start_detached(const std::vector<std::string>& argv) {
  FileActions actions;
  pid_t pid = -1;
  if (int status = spawn(argv, actions, pid); status != 0) return fail(std::strerror(status));
  std::thread([pid] {
    int raw = 0;
    wait_child(pid, raw, 0);
  }).detach();
  return {};
}

Result<int> wait_for_exit(pid_t child) {
  int raw = 0;
  if (wait_child(child, raw, 0) < 0) {
    return fail(system_error("cannot wait for a child process", errno));
  }
  return decoded_status(raw);
}

Result<std::optional<int>> exit_status_if_ended(pid_t child) {
  int raw = 0;
  pid_t got = wait_child(child, raw, WNOHANG);
  if (got < 0) return fail(system_error("cannot wait for a child process", errno));
  if (got == 0) return std::optional<int>{};
  return std::optional<int>{decoded_status(raw)};
}

Result<bool> ChildProcess::has_exited() {
  if (reaped_) return true;
  int raw = 0;
  pid_t got = wait_child(pid_, raw, WNOHANG);
  if (got < 0) return fail(std::strerror(errno));
  if (got == 0) return false;
  reaped_ = true;
  return true;
}

void ChildProcess::kill_and_reap() {
  if (reaped_) return;
  if (::kill(pid_, SIGKILL) != 0) {
    log::error(log::kCoreTarget, "cannot kill " + name_ + ": " + std::strerror(errno));
  }
  int raw = 0;
  if (wait_child(pid_, raw, 0) < 0) {
    log::error(log::kCoreTarget,
               "cannot wait for " + name_ + " to exit: " + std::string(std::strerror(errno)));
  }
  reaped_ = true;
}

}  // namespace kr

#include "common/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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
// After the actions, every descriptor above standard error is closed in the child, so the
// program holds its three streams alone.
int spawn(const std::vector<std::string>& argv, FileActions& actions, pid_t& child) {
  auto args = argument_vector(argv);
  if (int code = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); code != 0) {
    return code;
  }
  // A process group of its own, as every child of ours has (`run_child`).
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  int code = ::posix_spawnp(&child, args[0], actions.get(), &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return code;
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

// Everything a started child needs, prepared before it is started (see `clone_exec`).
struct LaunchPlan {
  std::string program;  // a path, already looked up on PATH
  std::vector<std::string> argv;
  std::optional<std::string> working_dir;
  int streams[3] = {-1, -1, -1};  // become the child's 0, 1 and 2; -1 keeps ours
  int death_signal = SIGKILL;
};

// What the child of `clone_exec` does, prepared before the clone: it runs on a stack of its
// own while it shares our memory, so it makes system calls only, and writes only its own stack.
struct ChildSteps {
  const LaunchPlan* plan;
  char* const* argv;
  pid_t parent;
  int report_fd;
  const sigset_t* mask;  // the signal mask to execute the program with
};

int run_child(void* data) {
  const auto* steps = static_cast<const ChildSteps*>(data);
  const LaunchPlan& plan = *steps->plan;
  auto give_up = [steps](int code) {
    while (::write(steps->report_fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // Our handlers would run on our memory: every signal not ignored gets the default action
  // before the mask that blocked them all is lifted.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(number, &plain, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, steps->mask, nullptr);
  if (::prctl(PR_SET_PDEATHSIG, plan.death_signal) != 0) give_up(errno);
  if (::getppid() != steps->parent) ::_exit(127);
  for (int fd = 0; fd < 3; ++fd) {
    if (plan.streams[fd] >= 0 && ::dup2(plan.streams[fd], fd) < 0) give_up(errno);
  }
  if (plan.working_dir && ::chdir(plan.working_dir->c_str()) != 0) give_up(errno);
  // A process group of its own: a signal sent to the program's group (a terminal's Ctrl+C
  // reaches a whole group) is not the store's server's or an engine's to take; the program
  // ends them itself, after what they still have to do.
  if (::setpgid(0, 0) != 0) give_up(errno);
  // The program gets its three streams alone: a descriptor that a library of ours opened
  // without close-on-exec (/dev/urandom, say) must not reach an engine downloaded from
  // elsewhere. Marking them rather than closing them keeps the report pipe until the exec.
  // (One system call since Linux 5.11; a start on an older kernel fails with its error.)
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) give_up(errno);
  ::execve(plan.program.c_str(), steps->argv, environ);
  give_up(errno);
  return 127;
}

// Starts the plan's program in a child that shares our memory until it executes it (as
// posix_spawn does), so that starting it costs no copy of this large process's page tables: a
// fork stopped the window's thread for 10-20 ms each time. The child asks for its parent-death
// signal and then checks that its parent is still there (it may have ended between the clone
// and the request, and the signal would then never come). A child that cannot start sends its
// errno back through a close-on-exec pipe, so the failure is ours to report and the child is
// reaped here.
Result<pid_t> clone_exec(const LaunchPlan& plan) {
  auto args = argument_vector(plan.argv);
  auto report = make_pipe();
  if (!report) return std::move(report).take_error();
  constexpr std::size_t kStackBytes = 64 * 1024;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return fail(std::strerror(errno));
  // No signal reaches the child before it has set its handlers aside.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  ChildSteps steps{&plan, args.data(), ::getpid(), report->write.get(), &previous};
  // CLONE_VFORK: this thread waits until the child has executed the program or ended.
  pid_t child = ::clone(run_child, static_cast<char*>(stack) + kStackBytes,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, &steps);
  int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, kStackBytes);
  if (child < 0) return fail(std::strerror(clone_error));
  report->write.reset();
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report->read.get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return child;  // the exec closed the pipe: the program runs
  int raw = 0;
  wait_child(child, raw, 0);
  return fail(std::strerror(code));
}

// The one thread that starts the programs which must end with us. It lives as long as the
// process: the parent-death signal follows the thread that started the child, not the process,
// so a child started from a pool worker or any other thread that ends would be killed with that
// thread.
class LauncherThread {
 public:
  static LauncherThread& shared() {
    // Never destroyed: the thread may still wait for work while the process exits.
    static auto* thread = new LauncherThread();
    return *thread;
  }

  Result<pid_t> run(const LaunchPlan& plan) {
    std::packaged_task<Result<pid_t>()> job([&plan] { return clone_exec(plan); });
    auto done = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  LauncherThread() {
    std::thread worker([this] { work(); });
    ::pthread_setname_np(worker.native_handle(), "kr-launcher");
    worker.detach();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<pid_t>()>> jobs_;
};

}  // namespace

Result<StartedProgram> start_program(const ProgramStart& start) {
  auto input = make_pipe();
  if (!input) return std::move(input).take_error();
  auto output = make_pipe();
  if (!output) return std::move(output).take_error();
  // dup2 onto 0 and 1 clears close-on-exec on the copies only; the originals close at exec.
  LaunchPlan plan;
  auto program = program_path(start.program);
  if (!program) return fail(std::strerror(ENOENT));
  plan.program = *program;
  plan.argv = {start.program};
  plan.argv.insert(plan.argv.end(), start.args.begin(), start.args.end());
  plan.working_dir = start.working_dir;
  plan.streams[0] = input->read.get();
  plan.streams[1] = output->write.get();
  std::optional<PipeEnds> error;
  if (start.error_pipe) {
    auto made = make_pipe();
    if (!made) return std::move(made).take_error();
    error = std::move(*made);
    plan.streams[2] = error->write.get();
  }
  auto pid = LauncherThread::shared().run(plan);
  if (!pid) return std::move(pid).take_error();
  return StartedProgram{*pid, std::move(input->write), std::move(output->read),
                        error ? std::move(error->read) : UniqueFd()};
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
  auto program = program_path(argv[0]);
  if (!program) return std::move(program).take_error();
  UniqueFd log(::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!log.valid()) return fail(system_error("cannot open " + log_file.string(), errno));
  UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return fail(system_error("cannot open /dev/null", errno));
  LaunchPlan plan;
  plan.program = *program;
  plan.argv = argv;
  plan.streams[0] = input.get();
  plan.streams[1] = log.get();
  plan.streams[2] = log.get();
  plan.death_signal = death_signal;
  auto child = clone_exec(plan);
  if (!child) return fail("cannot start " + argv[0] + ": " + child.error());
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

void ChildProcess::ask_group_to_end() {
  // The group outlives its leader while anything it started runs, and its id is not given to
  // another process meanwhile; once it is empty, there is nothing to signal.
  if (::kill(-pid_, SIGTERM) != 0 && errno != ESRCH) {
    log::error(log::kCoreTarget, "cannot end " + name_ + ": " + std::strerror(errno));
  }
}

void ChildProcess::end_group(std::chrono::steady_clock::time_point deadline) {
  if (group_ended_) return;
  // Whatever comes of it, the group's id is not signalled again: it may be another's by then.
  group_ended_ = true;
  ask_group_to_end();
  // Looked at often at first, as a process asked to end mostly ends at once.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // The leader is reaped first: a zombie still counts as a member of its group.
    if (!reaped_) {
      int raw = 0;
      pid_t got = wait_child(pid_, raw, WNOHANG);
      if (got != 0) reaped_ = true;  // ended, or not ours to wait for any more
    }
    if (reaped_ && ::kill(-pid_, 0) != 0) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) {
    log::error(log::kCoreTarget, "cannot kill " + name_ + ": " + std::strerror(errno));
  }
  if (!reaped_) {
    int raw = 0;
    if (wait_child(pid_, raw, 0) < 0) {
      log::error(log::kCoreTarget,
                 "cannot wait for " + name_ + " to exit: " + std::string(std::strerror(errno)));
    }
    reaped_ = true;
  }
  // A killed process is gone only once the system has ended it: the rest of the group is
  // waited for a moment too, so that none of it is left running when this returns.
  const auto killed_by = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (::kill(-pid_, 0) == 0 && std::chrono::steady_clock::now() < killed_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kr

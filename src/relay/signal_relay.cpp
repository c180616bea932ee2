// The executable a terminal, a shell or a desktop starts (`korvane-desktop`), named
// kr-signal-relay in a process list. It starts the window program, found at a path fixed at
// build time from its own folder, in a session of its own and stays behind, passing each ending
// signal on to the program alone, stopping and continuing the program with itself, and ending
// as the program ends, with its status.
//
// It links with the C library alone and starts no thread, so it is one thread from its first
// instruction: every signal sent to it reaches the thread that waits for it, and the child it
// forks may run anything until it executes the program. It loads none of the window's
// libraries, so a start loads them once, in the program. Built without exceptions or the C++
// library (see CMakeLists.txt), so a use of either fails the link.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "relay/relay_contract.hpp"

namespace {

// What a terminal, a shell or a desktop session sends a program to end it or, SIGTSTP, to
// suspend it.
constexpr int kRelayed[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// A program that has not come up this long after its start, once what started the relay has
// gone, is taken for hung: no one is left to end it. (The tests build the relay with a shorter
// limit.)
#ifndef KR_START_LIMIT_SECONDS
#define KR_START_LIMIT_SECONDS 60
#endif
constexpr long kStartLimitSeconds = KR_START_LIMIT_SECONDS;

// The program's executable from the relay's folder (or an absolute path), set by the build: the
// build tree and an install each place it their own way.
constexpr char kProgramFromRelay[] = KR_PROGRAM_FROM_RELAY;

void say(const char* text) {
  // A terminal already gone leaves nothing to tell.
  ssize_t written = ::write(STDERR_FILENO, text, ::strlen(text));
  (void)written;
}

long seconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

// Runs the program in place of the relay, with `marker` as the relay's process id.
[[noreturn]] void exec_program(const char* path, char** argv, long marker) {
  char value[24];
  ::snprintf(value, sizeof value, "%ld", marker);
  ::setenv(kr::relay::kMarker, value, 1);
  ::execv(path, argv);
  char text[512];
  ::snprintf(text, sizeof text, "kr-signal-relay: cannot start %s: %s\n", path, ::strerror(errno));
  say(text);
  ::_exit(127);
}

// In the forked child: the program, in a session of its own, killed outright should the relay
// be killed outright. The parent-death signal follows the relay's one thread and survives the
// program's exec; a relay that ended before it was asked for cannot send it.
[[noreturn]] void become_program(pid_t relay, const char* path, char** argv,
                                 const sigset_t& previous) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != relay) ::raise(SIGKILL);
  ::setsid();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  exec_program(path, argv, relay);
}

// Ends the relay as the program ended: its exit status, or the signal that ended it.
[[noreturn]] void end_as(int raw) {
  if (WIFSIGNALED(raw)) {
    int number = WTERMSIG(raw);
    ::signal(number, SIG_DFL);
    sigset_t one;
    ::sigemptyset(&one);
    ::sigaddset(&one, number);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
    ::_exit(128 + number);
  }
  ::_exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 1);
}

// A program that never came up, with nobody left who could end it: ended with its group.
[[noreturn]] void end_hung(pid_t program) {
  char text[256];
  ::snprintf(text, sizeof text,
             "kr-signal-relay: the program (process %d) did not come up within %ld s and what "
             "started it has gone: it is ended\n",
             static_cast<int>(program), kStartLimitSeconds);
  say(text);
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  int raw = 0;
  while (::waitpid(program, &raw, 0) < 0 && errno == EINTR) {
  }
  ::_exit(1);
}

// Waits for the next of `waited`; until the program is up, wakes each second to look whether
// the starter is still there (0 then).
int next_signal(const sigset_t& waited, bool up, siginfo_t& info) {
  if (up) return ::sigwaitinfo(&waited, &info);
  timespec second{1, 0};
  int number = ::sigtimedwait(&waited, &info, &second);
  return number < 0 && errno == EAGAIN ? 0 : number;
}

// The relay: every ending signal of `waited` goes on to the program, a stop and a continue to
// its group; the program's end ends it.
[[noreturn]] void relay(pid_t program, pid_t starter, const sigset_t& waited) {
  const long started = seconds_now();
  bool up = false;
  for (;;) {
    siginfo_t info{};
    int number = next_signal(waited, up, info);
    if (number < 0) continue;
    if (number == 0) {
      // Gone before the relay looked (a launcher that ends at once), it left the relay to init.
      const pid_t parent = ::getppid();
      if ((parent != starter || parent == 1) && seconds_now() - started >= kStartLimitSeconds) {
        end_hung(program);
      }
      continue;
    }
    if (number == kr::relay::kUpNotice) {
      if (info.si_pid == program) up = true;
      continue;
    }
    // Job control (Ctrl+Z, then fg or bg) suspends and resumes the program with its window.
    if (number == SIGTSTP) {
      ::kill(-program, SIGSTOP);
      ::raise(SIGSTOP);
      continue;
    }
    if (number == SIGCONT) {
      ::kill(-program, SIGCONT);
      continue;
    }
    if (number != SIGCHLD) {
      ::kill(program, number);
      continue;
    }
    int raw = 0;
    pid_t got = ::waitpid(program, &raw, WNOHANG);
    if (got == program) end_as(raw);
    if (got < 0 && errno != EINTR) ::_exit(1);
  }
}

// The program's executable: kProgramFromRelay, from the folder of the relay's own executable
// as the kernel found it (through any link it was started by). False if that cannot be read.
bool locate_program(char (&path)[PATH_MAX]) {
  if (kProgramFromRelay[0] == '/') {
    return ::snprintf(path, sizeof path, "%s", kProgramFromRelay) < static_cast<int>(sizeof path);
  }
  char own[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", own, sizeof own - 1);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof own - 1)) return false;
  own[length] = '\0';
  *::strrchr(own, '/') = '\0';
  return ::snprintf(path, sizeof path, "%s/%s", own, kProgramFromRelay) <
         static_cast<int>(sizeof path);
}

}  // namespace

int main(int, char** argv) {
  // Its name in a process list (ps, top, /proc/PID/comm), so that the process named after the
  // executable that was started is the program's.
  ::prctl(PR_SET_NAME, "kr-signal-relay");
  char path[PATH_MAX];
  if (!locate_program(path)) {
    say("kr-signal-relay: /proc/self/exe cannot be read, so the program cannot be found\n");
    return 127;
  }

  sigset_t waited;
  ::sigemptyset(&waited);
  ::sigaddset(&waited, SIGCHLD);
  ::sigaddset(&waited, SIGCONT);
  ::sigaddset(&waited, kr::relay::kUpNotice);
  for (int number : kRelayed) {
    // A signal the starter had ignored (nohup) stays ignored, by the program too: an ignored
    // signal stays ignored across exec.
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::sigaddset(&waited, number);
    }
  }
  // At its default (a starter may have left it ignored), the program's end is reported to the
  // relay and left for it to reap; the program, too, reaps its own children.
  ::signal(SIGCHLD, SIG_DFL);
  // Blocked from before the fork: one that comes meanwhile waits for the relay to read it.
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &waited, &previous);
  const pid_t starter = ::getppid();
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    // No process can be started: the program runs where the relay was started, without it.
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    exec_program(path, argv, 0);
  }
  if (program == 0) become_program(self, path, argv, previous);
  relay(program, starter, waited);
}

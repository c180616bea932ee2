#include "common/session_apart.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kr {
namespace {

// What a terminal, a shell or a desktop session sends a program to end it or, SIGTSTP, to
// suspend it.
constexpr int kRelayed[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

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

// The relay: every ending signal of `waited` goes on to the program, a stop and a continue to
// its group; the program's end ends it.
[[noreturn]] void relay(pid_t program, const sigset_t& waited) {
  // Told apart from the program in a process list by its name.
  ::prctl(PR_SET_NAME, "kr-signal-relay");
  for (;;) {
    int number = ::sigwaitinfo(&waited, nullptr);
    if (number < 0) continue;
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

}  // namespace

void run_in_own_session() {
  sigset_t waited;
  ::sigemptyset(&waited);
  ::sigaddset(&waited, SIGCHLD);
  ::sigaddset(&waited, SIGCONT);
  for (int number : kRelayed) {
    // A signal the starter had ignored (nohup) stays ignored, by the program too.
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
  const pid_t starter = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  if (program == 0) {
    // The relay killed outright (SIGKILL) kills the program as outright, as it would have
    // been itself; a relay that ended before the request was made cannot send it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != starter) ::raise(SIGKILL);
    ::setsid();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  relay(program, waited);
}

}  // namespace kr

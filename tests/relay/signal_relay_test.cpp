// The signal relay's rules, seen through a stand-in program (relay_stand_in.cpp) that the relay
// starts as it starts the program: the process a shell starts (in a process group of its own,
// as a job) is the relay, and the program runs in a session of its own behind it. The relay
// beside the stand-in is built with a start limit of 2 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;

std::string stat_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto closing = line.rfind(')');
  return closing == std::string::npos ? "" : line.substr(closing + 2);
}

// A process's state letter (R, S, T, Z…); '?' once it has gone.
char state_of(pid_t pid) {
  std::string stat = stat_of(pid);
  return stat.empty() ? '?' : stat[0];
}

pid_t parent_of(pid_t pid) {
  std::istringstream fields(stat_of(pid));
  char state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

std::string command_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

long thread_count(pid_t pid) {
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task");
  return std::distance(tasks, std::filesystem::directory_iterator());
}

template <typename Probe>
bool eventually(Probe probe, std::chrono::milliseconds within = kDeadline) {
  auto until = std::chrono::steady_clock::now() + within;
  while (!probe()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Waits for a child's end (or, with `flags`, its stop or continue); the raw status, or -1.
int wait_for(pid_t pid, int flags = 0) {
  int raw = 0;
  bool seen = eventually([&] { return ::waitpid(pid, &raw, WNOHANG | flags) == pid; });
  return seen ? raw : -1;
}

// What an end says: the exit status, or the signal that ended it, as a shell tells them.
std::string end_of(int raw) {
  if (raw == -1) return "still running";
  if (WIFSIGNALED(raw)) return std::string("killed by SIG") + ::sigabbrev_np(WTERMSIG(raw));
  return "status " + std::to_string(WEXITSTATUS(raw));
}

struct Job {
  pid_t relay = 0;
  pid_t program = 0;
  int output = -1;

  // The stand-in's next line, or "" if none comes within `within`.
  std::string line(std::chrono::milliseconds within = kDeadline) {
    std::string text;
    auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd ready{output, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
      char c;
      if (::read(output, &c, 1) != 1) return "";
      if (c == '\n') return text;
      text += c;
    }
  }
};

// Who starts the job.
enum class Starter {
  Shell,             // a shell that waits for its job
  ShellIgnoringInt,  // as above, with SIGINT ignored (`trap '' INT`, nohup)
  Launcher,          // a launcher (a desktop's, a test driver) that ends once the job has started
};

// Starts the relay and the stand-in as `starter` does and reads its first line (and, for a stand-in
// that closes, the line that says it is up). The test reaps whatever its children leave, so a relay
// or program whose starter ended comes to it.
Job start(const char* mode, Starter starter = Starter::Shell, const char* argument = nullptr) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int pipe[2];
  EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  pid_t started = ::fork();
  if (started == 0) {
    ::setpgid(0, 0);
    // What the test itself ignores or blocks is not the starter's.
    ::signal(SIGINT, SIG_DFL);
    ::dup2(pipe[1], STDOUT_FILENO);
    if (starter == Starter::ShellIgnoringInt) ::signal(SIGINT, SIG_IGN);
    if (starter == Starter::Launcher && ::fork() != 0) {
      for (;;) ::pause();
    }
    ::execl(KR_RELAY, "kr-relay-quick", mode, argument, nullptr);
    ::_exit(127);
  }
  ::close(pipe[1]);
  Job job{started, 0, pipe[0]};
  std::string first = job.line();
  EXPECT_EQ(first.rfind("program ", 0), 0u) << first;
  job.program = std::atoi(first.c_str() + std::strlen("program "));
  EXPECT_NE(first.find(" marker absent"), std::string::npos) << first;
  if (starter == Starter::Launcher) {
    job.relay = parent_of(job.program);
    ::kill(started, SIGKILL);
    EXPECT_EQ(end_of(wait_for(started)), "killed by SIGKILL");
  }
  // A stand-in that ends at once may have gone by now.
  const bool stays = std::strcmp(mode, "close") == 0 || std::strcmp(mode, "hang") == 0;
  if (stays) {
    EXPECT_EQ(parent_of(job.program), job.relay);
    EXPECT_EQ(command_name(job.relay), "kr-signal-relay");
    EXPECT_EQ(::getsid(job.program), job.program);
  }
  // Until then, the program has not yet taken the ending signals for a close.
  if (std::strcmp(mode, "close") == 0) {
    EXPECT_EQ(job.line(), "up");
  }
  return job;
}

struct EndingCase {
  const char* name;
  int number;
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
  *out << ending.name;
}

class EndingSignal : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingSignal, ClosesTheProgramAsItsWindowCloseDoesAndEndsWithItsStatus) {
  Job job = start("close");
  EXPECT_EQ(thread_count(job.relay), 1);
  ::kill(job.relay, GetParam().number);
  EXPECT_EQ(job.line(), "closed");
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 0");
}

INSTANTIATE_TEST_SUITE_P(SignalRelay, EndingSignal,
                         ::testing::Values(EndingCase{"ctrl_c", SIGINT},
                                           EndingCase{"logout", SIGTERM},
                                           EndingCase{"terminal_gone", SIGHUP},
                                           EndingCase{"ctrl_backslash", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalRelay, ASignalTheStarterIgnoredStaysIgnoredByRelayAndProgram) {
  Job job = start("close", Starter::ShellIgnoringInt);
  ::kill(job.relay, SIGINT);
  ::kill(job.program, SIGINT);
  EXPECT_EQ(job.line(300ms), "");
  ::kill(job.relay, SIGTERM);
  EXPECT_EQ(job.line(), "closed");
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 0");
}

TEST(SignalRelay, CtrlZThenFgStopsAndContinuesTheProgramWithTheRelayEveryTime) {
  Job job = start("close");
  for (int round = 0; round < 10; ++round) {
    ::kill(-job.relay, SIGTSTP);
    int stopped = wait_for(job.relay, WUNTRACED);
    ASSERT_TRUE(stopped != -1 && WIFSTOPPED(stopped)) << "round " << round;
    EXPECT_TRUE(eventually([&] { return state_of(job.program) == 'T'; })) << "round " << round;
    ::kill(-job.relay, SIGCONT);
    int continued = wait_for(job.relay, WCONTINUED);
    ASSERT_TRUE(continued != -1 && WIFCONTINUED(continued)) << "round " << round;
    EXPECT_TRUE(eventually([&] { return state_of(job.program) != 'T'; })) << "round " << round;
  }
  ::kill(-job.relay, SIGINT);
  EXPECT_EQ(job.line(), "closed");
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 0");
}

// A terminal that closes on a stopped job: its shell sends the job SIGHUP, then SIGCONT so that
// the job can take it.
TEST(SignalRelay, SighupAndSigcontWhileStoppedCloseTheProgramAndEndWithAStatus) {
  Job job = start("close");
  ::kill(-job.relay, SIGTSTP);
  int stopped = wait_for(job.relay, WUNTRACED);
  ASSERT_TRUE(stopped != -1 && WIFSTOPPED(stopped));
  ASSERT_TRUE(eventually([&] { return state_of(job.program) == 'T'; }));
  ::kill(-job.relay, SIGHUP);
  ::kill(-job.relay, SIGCONT);
  EXPECT_EQ(job.line(), "closed");
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 0");
}

struct EndCase {
  const char* mode;
  const char* argument;
  const char* relay_end;
};

void PrintTo(const EndCase& end, std::ostream* out) {
  *out << end.mode;
}

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, EndsTheRelayAsItEndedTheProgram) {
  Job job = start(GetParam().mode, Starter::Shell, GetParam().argument);
  EXPECT_EQ(end_of(wait_for(job.relay)), GetParam().relay_end);
}

INSTANTIATE_TEST_SUITE_P(SignalRelay, ProgramEnd,
                         ::testing::Values(EndCase{"exit", "3", "status 3"},
                                           EndCase{"killed", nullptr, "killed by SIGKILL"}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST(SignalRelay, TheRelayKilledOutrightKillsTheProgramOutright) {
  Job job = start("close");
  ::kill(job.relay, SIGKILL);
  EXPECT_EQ(end_of(wait_for(job.relay)), "killed by SIGKILL");
  EXPECT_EQ(end_of(wait_for(job.program)), "killed by SIGKILL");
}

TEST(SignalRelay, AProgramThatNeverComesUpIsEndedOnceItsStarterHasGone) {
  Job job = start("hang", Starter::Launcher);
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 1");
  EXPECT_EQ(state_of(job.program), '?');
}

TEST(SignalRelay, AProgramThatCameUpOutlivesTheLauncherThatStartedIt) {
  Job job = start("close", Starter::Launcher);
  std::this_thread::sleep_for(3500ms);
  EXPECT_NE(state_of(job.program), '?');
  ::kill(job.relay, SIGTERM);
  EXPECT_EQ(job.line(), "closed");
  EXPECT_EQ(end_of(wait_for(job.relay)), "status 0");
}

TEST(SignalRelay, AProgramThatHasNotComeUpIsLeftAloneWhileItsStarterWaits) {
  Job job = start("hang");
  std::this_thread::sleep_for(3500ms);
  EXPECT_NE(state_of(job.program), '?');
  ::kill(job.relay, SIGKILL);
  EXPECT_EQ(end_of(wait_for(job.relay)), "killed by SIGKILL");
  EXPECT_EQ(end_of(wait_for(job.program)), "killed by SIGKILL");
}

}  // namespace

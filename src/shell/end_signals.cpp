#include "shell/end_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.hpp"

namespace kr {
namespace {

struct EndSignal {
  int number;
  const char* name;
};

// GLib's own signal sources know no SIGQUIT, so each of these is caught here and handed to the
// event loop through a pipe.
constexpr EndSignal kEndSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};

// The pipe's ends, written by the handler on whichever thread the signal came to.
int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // Full only if the loop has hundreds unread: one more changes nothing.
  ssize_t written = ::write(signal_pipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

const char* name_of(int number) {
  for (const EndSignal& signal : kEndSignals) {
    if (signal.number == number) return signal.name;
  }
  return nullptr;
}

gboolean on_signal_read(gint fd, GIOCondition, gpointer data) {
  auto* close = static_cast<std::function<void()>*>(data);
  unsigned char bytes[16];
  ssize_t count = ::read(fd, bytes, sizeof bytes);
  for (ssize_t i = 0; i < count; ++i) {
    const char* name = name_of(bytes[i]);
    if (name == nullptr) continue;
    log::info(log::kCoreTarget,
              std::string(name) + " received: closing as the window's close does");
    (*close)();
  }
  // A second signal while closing changes nothing: the close already waits a bounded time.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void close_on_end_signals(std::function<void()> close) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Before logging has started: the terminal is told.
    std::fprintf(stderr, "the ending signals cannot be caught (%s): they end the program at once\n",
                 std::strerror(errno));
    return;
  }
  // Kept for the life of the process, as the pipe's watch is.
  g_unix_fd_add(signal_pipe[0], G_IO_IN, on_signal_read,
                new std::function<void()>(std::move(close)));
  for (const EndSignal& signal : kEndSignals) {
    struct sigaction current {};
    if (::sigaction(signal.number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal.number, &action, nullptr);
  }
}

}  // namespace kr

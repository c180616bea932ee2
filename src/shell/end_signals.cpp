#include "shell/end_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <string>

#include "common/log.hpp"

namespace kr {
namespace {

struct EndSignal {
  int number;
  const char* name;
};

constexpr EndSignal kEndSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

struct Handler {
  EndSignal signal;
  std::function<void()>* close;
};

gboolean on_end_signal(gpointer data) {
  const auto* handler = static_cast<const Handler*>(data);
  log::info(log::kCoreTarget,
            std::string(handler->signal.name) + " received: closing as the window's close does");
  (*handler->close)();
  // A second signal while closing changes nothing: the close already waits a bounded time.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void close_on_end_signals(std::function<void()> close) {
  // Kept for the life of the process, as the signal sources are.
  auto* kept = new std::function<void()>(std::move(close));
  for (const EndSignal& signal : kEndSignals) {
    g_unix_signal_add(signal.number, on_end_signal, new Handler{signal, kept});
  }
}

}  // namespace kr

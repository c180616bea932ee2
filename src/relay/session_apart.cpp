#include "relay/session_apart.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "relay/relay_contract.hpp"

namespace kr {
namespace {

// The program's executable, as the kernel found it; empty if it cannot be read.
std::string own_executable() {
  std::vector<char> path(4096);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// The relay's process id the marker names, or 0 (no relay, or a marker that names none).
int relay_named(const char* marker) {
  int relay = 0;
  auto [end, error] = std::from_chars(marker, marker + std::strlen(marker), relay);
  return error == std::errc() && *end == '\0' && relay > 0 ? relay : 0;
}

}  // namespace

void RelayLink::program_is_up() const {
  // A program started with a marker by hand has some other parent, which is told nothing.
  if (relay_ > 0 && ::getppid() == relay_) ::kill(relay_, relay::kUpNotice);
}

RelayLink run_in_own_session(int argc, char** argv) {
  if (const char* marker = std::getenv(relay::kMarker)) {
    int relay = relay_named(marker);
    ::unsetenv(relay::kMarker);
    return RelayLink(relay);
  }
  const std::string program = own_executable();
  std::string why = "its own executable cannot be read from /proc/self/exe";
  if (!program.empty()) {
    const std::string relay_path =
        program.substr(0, program.rfind('/') + 1) + relay::kExecutableName;
    std::vector<char*> relay_argv{const_cast<char*>(relay_path.c_str()),
                                  const_cast<char*>(program.c_str())};
    for (int i = 0; i < argc; ++i) relay_argv.push_back(argv[i]);
    relay_argv.push_back(nullptr);
    ::execv(relay_path.c_str(), relay_argv.data());
    why = relay_path + ": " + std::strerror(errno);
  }
  std::fprintf(stderr,
               "%s: the signal relay cannot be started (%s): it runs without it, in the session "
               "it was started in\n",
               argc > 0 ? argv[0] : "korvane-desktop", why.c_str());
  return RelayLink();
}

}  // namespace kr

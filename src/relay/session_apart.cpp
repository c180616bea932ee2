#include "relay/session_apart.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "relay/relay_contract.hpp"

namespace kr {
namespace {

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

RelayLink take_relay_link() {
  const char* marker = std::getenv(relay::kMarker);
  if (!marker) return RelayLink();
  int relay = relay_named(marker);
  ::unsetenv(relay::kMarker);
  return RelayLink(relay);
}

}  // namespace kr

#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

// The TCP socket calls the peer link is made of. Failure texts are the system's error only;
// the link puts its own words in front.
namespace kr::peer {

// One socket address as the resolver gives it.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The system's text for an error number.
std::string system_error(int error);

// "{address}:{port}", an IPv6 address in brackets.
std::string endpoint_text(const Endpoint& endpoint);

// A listening TCP socket on 0.0.0.0 at the port (0: any free port). Like most servers it may
// take a port whose last connection is still closing.
Result<UniqueFd> listen_on(std::uint16_t port);

// The local port a socket is bound to.
Result<std::uint16_t> bound_port(int fd);

// Waits for one incoming connection.
Result<UniqueFd> accept_one(int listener);

struct ConnectFailure {
  std::string text;
  // The other machine answered that nothing listens there.
  bool refused = false;
};

// Connects to the endpoint, giving up after the time-out.
std::variant<UniqueFd, ConnectFailure> connect_within(const Endpoint& endpoint,
                                                      std::chrono::milliseconds timeout);

// The other side's address and port, or none when it cannot be read.
std::optional<std::string> remote_address(int fd);

Status disable_nagle(int fd);

// A write that cannot go on for this long fails instead of waiting for the other side.
Status set_send_timeout(int fd, std::chrono::milliseconds timeout);

// A second descriptor of the same socket.
Result<UniqueFd> duplicate(int fd);

// Ends both directions of the socket, waking every thread blocked on it.
void shut_down(int fd);

// Writes every byte.
Status send_all(int fd, std::string_view bytes);

}  // namespace kr::peer

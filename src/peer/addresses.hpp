#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "peer/socket.hpp"

// Where to join and where this machine can be joined.
namespace kr::peer {

inline constexpr std::uint16_t kDefaultPort = 47800;

// The port an offer listens on when none is asked for: the configured text (the environment's
// KR_PEER_PORT) when it is a whole number from 0 to 65535, 0 being any free port, else the
// default port. The tests run several copies on one machine and give each a free port.
std::uint16_t offer_port(const char* configured);

// The text to resolve for a trimmed join address: a bare IPv4 address (four dotted numbers,
// nothing else) gets the default port, anything else is used as given.
std::string join_target(std::string_view address);

// Resolves "{host}:{port}" (an IPv6 host in brackets) to the endpoints to try, in the
// resolver's order. The failure text is the resolver's error.
Result<std::vector<Endpoint>> resolve(std::string_view target);

// The addresses, each "{address}:{port}", at which this machine can be reached on the port: the
// one that carries outgoing traffic first, then the other IPv4 addresses of its interfaces,
// and 127.0.0.1 always last.
std::vector<std::string> local_addresses(std::uint16_t port);

// The ordering of local_addresses over addresses already found: `primary` (the outgoing one)
// first, then the interface addresses in order without duplicates, loopback addresses left
// out, and 127.0.0.1 last.
std::vector<std::string> arrange_addresses(const std::optional<std::string>& primary,
                                           const std::vector<std::string>& interface_addresses,
                                           std::uint16_t port);

}  // namespace kr::peer

/*
 * Works out the network addresses this machine offers to peers, and turns a peer's target text
 * into socket addresses. `local_addresses` asks the routing table which IPv4 address outgoing
 * traffic would use and lists every interface's IPv4 addresses. `arrange_addresses` then merges
 * them in order, with loopback last and the port appended to each. `offer_port` and `join_target`
 * fill in `kDefaultPort` where the text gives none. `resolve` splits a `host:port` target and
 * looks the host up for IPv4 and IPv6.
 */
#include "peer/addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.hpp"
#include "peer/peer_log.hpp"

namespace kr::peer {
namespace {

// The routing probe: a documentation address. Connecting a UDP socket to it only picks the
// outgoing interface; nothing is sent.
constexpr const char* kProbeAddress = "203.0.113.1";
constexpr std::uint16_t kProbePort = 80;

// Up to five decimal digits and nothing else, so the value cannot overflow before the range check.
// "8080" gives 8080, while "65536", "" and "+80" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string ipv4_text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::optional<std::string> outgoing_address() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(kProbePort);
  inet_pton(AF_INET, kProbeAddress, &probe.sin_addr);
  // Connecting a UDP socket makes the kernel choose a route and bind a local address without
  // sending anything. With no route the connect fails and there is no primary address.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&probe), sizeof probe) < 0) {
    return std::nullopt;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // getsockname reports the bound address, that of the interface traffic toward the probe would
  // leave by.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) < 0 ||
      local.sin_family != AF_INET) {
    return std::nullopt;
  }
  return ipv4_text(local.sin_addr);
}

std::vector<std::string> interface_ipv4_addresses() {
  ifaddrs* list = nullptr;
  // A failure is logged and yields no addresses, leaving only the primary and loopback in the
  // final list.
  if (::getifaddrs(&list) < 0) {
    log::warn(kPeerTarget, "cannot list this machine's network addresses: " + system_error(errno));
    return {};
  }
  std::vector<std::string> found;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries without an address, and those that are not IPv4, are skipped. Loopback and repeated
    // addresses are kept here; `arrange_addresses` drops them.
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
      found.push_back(ipv4_text(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
    }
  }
  ::freeifaddrs(list);
  return found;
}

bool is_loopback(std::string_view address) {
  return address.starts_with("127.");
}

}  // namespace

// A null or empty setting, any non-digit, more than five digits or a value above 65535 falls back
// to `kDefaultPort`. So "9000" gives 9000, and "70000" gives the default.
std::uint16_t offer_port(const char* configured) {
  std::string_view text = configured ? configured : "";
  if (text.empty() || text.size() > 5) return kDefaultPort;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultPort;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535 ? static_cast<std::uint16_t>(value) : kDefaultPort;
}

std::string join_target(std::string_view address) {
  in_addr parsed{};
  std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
    return text + ":" + std::to_string(kDefaultPort);
  }
  return text;
}

Result<std::vector<Endpoint>> resolve(std::string_view target) {
  // Splits at the last colon, so a bracketed IPv6 target such as "[::1]:9000" keeps its address
  // colons in the host; the brackets are then removed for the lookup.
  auto colon = target.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address");
  auto port = parse_port(target.substr(colon + 1));
  if (!port) return fail("invalid port value");
  std::string host(target.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // No service is passed, so the lookup resolves the host only; the parsed port is written into
  // each result below in network byte order.
  int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    // EAI_SYSTEM means the reason is in errno; every other code has its own text from
    // gai_strerror.
    auto reason = status == EAI_SYSTEM ? system_error(errno) : std::string(gai_strerror(status));
    return fail("failed to lookup address information: " + reason);
  }
  std::vector<Endpoint> endpoints;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    // Results of other families are dropped, so the list may be shorter than what the lookup
    // returned.
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    Endpoint endpoint;
    std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
    endpoint.length = entry->ai_addrlen;
    if (entry->ai_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&endpoint.address)->sin_port = htons(*port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&endpoint.address)->sin6_port = htons(*port);
    }
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

std::vector<std::string> arrange_addresses(const std::optional<std::string>& primary,
                                           const std::vector<std::string>& interface_addresses,
                                           std::uint16_t port) {
  std::vector<std::string> order;
  if (primary && !is_loopback(*primary)) order.push_back(*primary);
  for (const auto& address : interface_addresses) {
    if (is_loopback(address)) continue;
    if (std::find(order.begin(), order.end(), address) != order.end()) continue;
    order.push_back(address);
  }
  order.push_back("127.0.0.1");
  for (auto& address : order) address += ":" + std::to_string(port);
  return order;
}

std::vector<std::string> local_addresses(std::uint16_t port) {
  return arrange_addresses(outgoing_address(), interface_ipv4_addresses(), port);
}

}  // namespace kr::peer

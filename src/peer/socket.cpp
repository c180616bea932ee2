/*
 * Wraps POSIX TCP calls for the link, reporting failures as the strerror text of errno. An offer
 * uses listen_on, bound_port and accept_one; a join uses connect_within, which connects
 * non-blocking under a deadline and hands back a blocking socket. Both sides then use
 * disable_nagle, set_send_timeout, duplicate, send_all and shut_down on the connected descriptor.
 * Every descriptor is created close-on-exec and owned by UniqueFd.
 */
#include "peer/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kr::peer {
namespace {

// Must run right after the failing call, before anything else can change errno.
Error last_error() {
  return fail(system_error(errno));
}

// The address and port of a socket address, or none for a family the link does not use.
std::optional<std::string> address_text(const sockaddr* address) {
  // INET6_ADDRSTRLEN is large enough for either family's text.
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    // IPv6 hosts are bracketed, as in "[::1]:47800", so the port separator stays unambiguous.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return std::nullopt;
}

Status set_blocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return last_error();
  // The file status flags are read and written back, so only O_NONBLOCK changes.
  flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (::fcntl(fd, F_SETFL, flags) < 0) return last_error();
  return {};
}

}  // namespace

std::string system_error(int error) {
  return std::strerror(error);
}

std::string endpoint_text(const Endpoint& endpoint) {
  return address_text(reinterpret_cast<const sockaddr*>(&endpoint.address))
      .value_or("an address of an unknown kind");
}

Result<UniqueFd> listen_on(std::uint16_t port) {
  // IPv4 only, and bound below to every interface.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return last_error();
  int on = 1;
  // SO_REUSEADDR lets a new offer bind a port whose previous connection is still in TIME_WAIT.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return last_error();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    return last_error();
  }
  if (::listen(fd.get(), SOMAXCONN) < 0) return last_error();
  return fd;
}

Result<std::uint16_t> bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return last_error();
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return fail(system_error(EAFNOSUPPORT));
}

Result<UniqueFd> accept_one(int listener) {
  for (;;) {
    // A listener shut down from another thread makes accept fail with an error other than EINTR,
    // which ends the loop.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return last_error();
  }
}

std::variant<UniqueFd, ConnectFailure> connect_within(const Endpoint& endpoint,
                                                      std::chrono::milliseconds timeout) {
  auto failure = [](int error) {
    // Only ECONNREFUSED sets `refused`; join uses it to tell a machine that answered from one that
    // did not.
    return ConnectFailure{system_error(error), error == ECONNREFUSED};
  };
  const auto* address = reinterpret_cast<const sockaddr*>(&endpoint.address);
  // Non-blocking, so connect returns EINPROGRESS and the wait can be bounded with poll.
  UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return failure(errno);
  if (::connect(fd.get(), address, endpoint.length) < 0) {
    if (errno != EINPROGRESS) return failure(errno);
    // The deadline is fixed once, so an interrupted poll resumes with what is left. For example, a
    // 5000 ms limit interrupted after 1200 ms polls again for 3800 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Time left that rounds to 0 ms counts as timed out, instead of a poll that would return at
      // once.
      if (left.count() <= 0) return failure(ETIMEDOUT);
      pollfd wait{fd.get(), POLLOUT, 0};
      int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return failure(errno);
      if (ready == 0) return failure(ETIMEDOUT);
      break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A writable socket only means the attempt finished; SO_ERROR holds its outcome.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) return failure(errno);
    if (error != 0) return failure(error);
  }
  // Made blocking again, because the line reader and send_all use blocking calls, with SO_SNDTIMEO
  // bounding writes.
  if (auto blocking = set_blocking(fd.get(), true); !blocking) {
    return ConnectFailure{blocking.error(), false};
  }
  return fd;
}

std::optional<std::string> remote_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // None when the socket has no peer or the family is neither IPv4 nor IPv6.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return std::nullopt;
  return address_text(reinterpret_cast<const sockaddr*>(&address));
}

Status disable_nagle(int fd) {
  int on = 1;
  // TCP_NODELAY sends each short line at once instead of holding it to coalesce with later ones.
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) return last_error();
  return {};
}

Status set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval limit{};
  // The milliseconds are split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) < 0) return last_error();
  return {};
}

Result<UniqueFd> duplicate(int fd) {
  // The copy is close-on-exec, like every descriptor made here.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return last_error();
  return UniqueFd(copy);
}

// Shutdown rather than close: the descriptor stays valid, while blocked reads and accepts on it
// return. The result is ignored.
void shut_down(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

Status send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A peer that has gone must fail this write, not raise SIGPIPE.
    auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace kr::peer

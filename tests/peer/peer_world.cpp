#include "peer_world.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace kr::test {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Any poll result other than a positive count (a timeout or an error) counts as not readable.
bool readable(int fd, std::chrono::milliseconds within) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, static_cast<int>(within.count())) > 0;
}

}  // namespace

// The sink captures this, so the EventLog must outlive the PeerState it feeds. PeerSide declares
// events before state, which builds it first and destroys it last.
PeerState::EventSink EventLog::sink() {
  return [this](std::string_view name, const nlohmann::json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
    changed_.notify_all();
  };
}

// Events are never removed: taken_ moves past each one handed out, and the wait ends as soon as an
// untaken event exists.
std::optional<PeerEvent> EventLog::next(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, within, [this] { return taken_ < events_.size(); })) {
    return std::nullopt;
  }
  return events_[taken_++];
}

// On a timeout this returns JSON null after recording a failure, so the caller's comparison fails
// as well rather than crashing.
nlohmann::json EventLog::expect(const std::string& name, std::chrono::milliseconds within) {
  auto event = next(within);
  if (!event) {
    ADD_FAILURE() << "no " << name << " event";
    return nullptr;
  }
  EXPECT_EQ(event->name, name) << event->payload.dump();
  return event->payload;
}

bool EventLog::quiet_for(std::chrono::milliseconds time) {
  auto event = next(time);
  if (event) ADD_FAILURE() << "unexpected " << event->name << " " << event->payload.dump();
  return !event;
}

std::optional<RawPeer> RawPeer::connect(std::uint16_t port, int receive_buffer) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The receive buffer is set before connect so that its size already applies while the connection
  // is being set up.
  if (receive_buffer > 0) {
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  auto address = loopback(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    return std::nullopt;
  }
  return RawPeer(std::move(fd));
}

void RawPeer::write(const std::string& bytes) {
  std::string_view left = bytes;
  while (!left.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error (and the exception below)
    // instead of a SIGPIPE that would end the test process.
    auto written = ::send(fd_.get(), left.data(), left.size(), MSG_NOSIGNAL);
    if (written < 0) throw std::runtime_error("the raw peer cannot write");
    left.remove_prefix(static_cast<std::size_t>(written));
  }
}

// One deadline covers every read. If it passes, or the other side closes first, whatever partial
// text has arrived is returned and cleared, possibly empty.
std::string RawPeer::read_line(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (auto lf = pending_.find('\n'); lf != std::string::npos) {
      auto line = pending_.substr(0, lf + 1);
      pending_.erase(0, lf + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(fd_.get(), left)) break;
    char buffer[8192];
    auto got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  return std::exchange(pending_, {});
}

bool RawPeer::closed_by_other_side(std::chrono::milliseconds within) {
  if (!readable(fd_.get(), within)) return false;
  char byte;
  // MSG_PEEK leaves any data in place. A result of 0 (orderly close) or -1 (reset) means closed,
  // while pending data means still open.
  return ::recv(fd_.get(), &byte, 1, MSG_PEEK) <= 0;
}

// The socket is bound to port 0 and never listens, so the system picks a free port, found with
// getsockname, and connections to it are refused.
RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  auto address = loopback(0);
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    throw std::runtime_error("cannot bind a refusing port");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

}  // namespace kr::test

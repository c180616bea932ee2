#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/unique_fd.hpp"
#include "peer/peer_state.hpp"

namespace kr::test {

using namespace std::chrono_literals;

struct PeerEvent {
  std::string name;
  nlohmann::json payload;
};

// Collects the events a PeerState reports, in order, and waits for them.
class EventLog {
 public:
  PeerState::EventSink sink();

  // The next event not yet taken, or none when nothing came within the time.
  std::optional<PeerEvent> next(std::chrono::milliseconds within = 5s);
  // The next event, which must have this name; its payload.
  nlohmann::json expect(const std::string& name, std::chrono::milliseconds within = 5s);
  // True when no further event comes within the time.
  bool quiet_for(std::chrono::milliseconds time);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PeerEvent> events_;
  std::size_t taken_ = 0;
};

// One PeerState with its event log.
struct PeerSide {
  explicit PeerSide(PeerTimeouts timeouts = {}) : state(events.sink(), timeouts) {}
  EventLog events;
  PeerState state;
};

// A peer of the tests' own over a plain socket: it writes exactly the bytes it is given.
class RawPeer {
 public:
  // Connects to 127.0.0.1 at the port; none when the connection is refused or closed at once.
  static std::optional<RawPeer> connect(std::uint16_t port, int receive_buffer = 0);

  void write(const std::string& bytes);
  // The next line with its line feed, or what arrived before the other side closed.
  std::string read_line(std::chrono::milliseconds within = 5s);
  // True when the other side has closed (or reset) the connection.
  bool closed_by_other_side(std::chrono::milliseconds within = 5s);
  void close() { fd_.reset(); }

 private:
  explicit RawPeer(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
  std::string pending_;
};

// A port on 127.0.0.1 that nothing listens on, held bound so that nothing else takes it.
class RefusingPort {
 public:
  RefusingPort();
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace kr::test

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "peer/line_pace.hpp"
#include "peer/link_threads.hpp"
#include "peer/offer_listener.hpp"

namespace kr {

// The reply of `peer_host`: the port listened on and the addresses, "{address}:{port}", at
// which the other player can join.
struct HostOffer {
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
};

void to_json(nlohmann::ordered_json& out, const HostOffer& offer);

// How long the link waits on the network, and how fast it hands received lines on.
struct PeerTimeouts {
  // For each resolved address of a join.
  std::chrono::milliseconds connect{5000};
  // For a write the other side does not take in; the link then ends.
  std::chrono::milliseconds send{10000};
  peer::LinePace received;
};

// The one line link between this copy of the program and another, shared by the peer
// commands and the link's own thread. One side offers (listens for exactly one connection),
// the other joins; starting either ends the link before it. Received lines, the connection and
// the link's end reach the interface as the events `peer:connected`, `peer:message` and
// `peer:disconnected`.
//
// Every change of link bumps `generation`, and each link's thread carries the value its link
// was given: a thread whose value is no longer current has been replaced and touches neither
// the link nor the interface again.
class PeerState {
 public:
  // Broadcasts one event to the interface; safe from any thread.
  using EventSink = std::function<void(std::string_view event, const nlohmann::json& payload)>;

  explicit PeerState(EventSink events, PeerTimeouts timeouts = {});
  PeerState(const PeerState&) = delete;
  PeerState& operator=(const PeerState&) = delete;
  // Ends the link without an event and waits for the link threads.
  ~PeerState();

  // Ends the link, then offers a match on the port (47800 when none; 0 for any free port).
  Result<HostOffer> host(std::optional<std::uint16_t> port);
  // Ends the link, then connects to the address the other player read out. Blocks while it
  // connects: up to the connect time-out for each address the text resolves to.
  Status join(std::string_view address);
  // Sends one line to the other player. A write that fails ends the link.
  Status send(std::string_view line);
  // Ends the link, if there is one, and reports the reason.
  void disconnect(std::string_view reason);
  // Ends the link for an interface that went without leaving it (its page loaded again): a
  // connected player is first sent the interface's own goodbye with `told`, so that they are
  // told why, as when the player leaves; `reason` is this side's.
  void leave(std::string_view told, std::string_view reason);

  std::uint64_t generation() const { return generation_.load(); }

 private:
  struct Link {
    UniqueFd stream;  // none while an offer waits
    std::shared_ptr<peer::OfferListener> listener;
  };

  // Bumps the generation and takes the link out; returns the generation it set.
  std::uint64_t end_link(std::string_view reason);
  // Stores a new link as the successor of generation `expected`, unless another change came
  // first; answers the link's generation.
  std::optional<std::uint64_t> claim_link(std::uint64_t expected, Link link);
  // Stores the accepted connection in place of its offer, while that offer is current.
  bool keep_link(std::uint64_t generation, Link link);
  void accept_and_serve(std::shared_ptr<peer::OfferListener> offer, std::uint64_t generation);
  void serve(UniqueFd connection, std::uint64_t generation, bool hosting);
  void finish(std::uint64_t generation, std::string_view reason);
  void prepare_stream(int fd) const;
  bool current(std::uint64_t generation) const { return generation_.load() == generation; }
  void report(std::string_view event, const nlohmann::json& payload,
              std::string_view failure) const;
  // Reports an event of the link thread with that generation, unless it has been replaced.
  void report_current(std::uint64_t generation, std::string_view event,
                      const nlohmann::json& payload, std::string_view failure) const;
  void report_disconnected(std::string_view reason) const;
  static void close_link(Link& link);

  EventSink events_;
  PeerTimeouts timeouts_;
  std::atomic<std::uint64_t> generation_{0};
  // Orders the events: a replaced link's thread checks its generation and reports under this
  // lock, and a link's end is reported under it after the generation moved on, so nothing of
  // a link reaches the interface after its `peer:disconnected`.
  mutable std::mutex report_mutex_;
  std::mutex link_mutex_;
  std::optional<Link> link_;
  peer::LinkThreads threads_;
};

}  // namespace kr

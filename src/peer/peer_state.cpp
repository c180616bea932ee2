/*
 * Holds at most one link, a waiting offer or a connected stream, under link_mutex_, and guards
 * every change with the generation counter. host and join first end the old link with end_link,
 * then install the new one through claim_link, which works only if no other change came in
 * between. The accept thread swaps its offer for the connection with keep_link. Each link thread
 * reads lines in serve, paces them and reports them while its generation is current. finish, a
 * failed send and end_link take the link out and report `peer:disconnected`.
 */
#include "peer/peer_state.hpp"

#include <cstdlib>
#include <thread>
#include <variant>

#include "common/line_reader.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "peer/addresses.hpp"
#include "peer/lines.hpp"
#include "peer/peer_log.hpp"
#include "peer/socket.hpp"

namespace kr {

using namespace peer;

namespace {

// Used when some endpoint refused the connection, which means a machine answered.
std::string nothing_offering(std::string_view address) {
  return "Nothing is offering a match at " + std::string(address) +
         ". That machine answered, so this is not a firewall — check that they have pressed "
         "Offer a match, and that the address includes the right port.";
}

// Used when no endpoint accepted and none refused: every attempt timed out or failed in another
// way.
std::string could_not_reach(std::string_view address) {
  return "Could not reach " + std::string(address) +
         ", and nothing answered. Check you are both on the same network, and that their "
         "firewall lets Korvane accept connections. If it keeps failing, offer the match from "
         "this machine instead and let them join you — only the player who offers needs to be "
         "reachable.";
}

// A connection that came for an offer that is no longer current never becomes the link.
void turn_away(UniqueFd connection) {
  log::info(kPeerTarget, "a peer arrived after the offer was withdrawn; closing");
  // Shutting down tells the other side at once; the descriptor itself closes when `connection`
  // goes out of scope.
  shut_down(connection.get());
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const HostOffer& offer) {
  // ordered_json keeps the keys in this order: {"port":…,"addresses":[…]}.
  out = nlohmann::ordered_json{{"port", offer.port}, {"addresses", offer.addresses}};
}

PeerState::PeerState(EventSink events, PeerTimeouts timeouts)
    : events_(std::move(events)), timeouts_(timeouts) {}

PeerState::~PeerState() {
  // The generation is bumped first, so every link thread stops reporting and keep_link and
  // claim_link fail. The threads are joined last, because their bodies use this object.
  generation_.fetch_add(1);
  std::optional<Link> taken;
  {
    std::lock_guard lock(link_mutex_);
    taken.swap(link_);
  }
  // No `peer:disconnected` here, unlike end_link.
  if (taken) close_link(*taken);
  threads_.join_all();
}

void PeerState::close_link(Link& link) {
  // The link thread reads on its own duplicate of this descriptor. Shutting it down wakes that
  // read before this copy is closed.
  if (link.stream.valid()) {
    shut_down(link.stream.get());
    link.stream.reset();
  }
  if (link.listener) {
    // withdraw waits for the accept thread to close the port, so close_link is only called after
    // link_mutex_ is released.
    link.listener->withdraw();
    link.listener.reset();
  }
}

void PeerState::report(std::string_view event, const nlohmann::json& payload,
                       std::string_view failure) const {
  try {
    // A sink that throws is logged with the `failure` prefix, so it never ends a link thread.
    events_(event, payload);
  } catch (const std::exception& e) {
    log::error(kPeerTarget, std::string(failure) + e.what());
  }
}

void PeerState::report_current(std::uint64_t generation, std::string_view event,
                               const nlohmann::json& payload, std::string_view failure) const {
  std::lock_guard lock(report_mutex_);
  if (current(generation)) report(event, payload, failure);
}

void PeerState::report_disconnected(std::string_view reason) const {
  std::lock_guard lock(report_mutex_);
  report("peer:disconnected", {{"reason", reason}}, "cannot report the peer disconnection: ");
}

std::uint64_t PeerState::end_link(std::string_view reason) {
  // fetch_add answers the old value. For example, from 4 it stores 5 and returns 5, which host and
  // join hand to claim_link as `expected`.
  auto generation = generation_.fetch_add(1) + 1;
  std::optional<Link> taken;
  {
    std::lock_guard lock(link_mutex_);
    taken.swap(link_);
  }
  // Only a link that existed is reported, so ending nothing raises no event.
  if (taken) {
    close_link(*taken);
    report_disconnected(reason);
  }
  return generation;
}

void PeerState::disconnect(std::string_view reason) {
  end_link(reason);
}

void PeerState::leave(std::string_view told, std::string_view reason) {
  // Refused without a connected player (no link, an offer still waiting); a write that fails
  // has ended the link already.
  if (send(goodbye_line(told))) {
    log::info(kPeerTarget, "told the other player: " + std::string(told));
  }
  disconnect(reason);
}

std::optional<std::uint64_t> PeerState::claim_link(std::uint64_t expected, Link link) {
  std::optional<Link> replaced;
  std::uint64_t generation = expected + 1;
  {
    std::lock_guard lock(link_mutex_);
    // Example: with `expected` 5, the link is stored as generation 6. If a command bumped the
    // counter to 6 first, the exchange fails and the caller drops its new link.
    if (!generation_.compare_exchange_strong(expected, generation)) return std::nullopt;
    replaced.swap(link_);
    link_ = std::move(link);
  }
  if (replaced) close_link(*replaced);
  return generation;
}

// Does not bump the generation: the connection inherits its offer's value, so the accept thread
// stays current. The swapped-out offer's listener is already closed, so its withdraw returns at
// once.
bool PeerState::keep_link(std::uint64_t generation, Link link) {
  std::optional<Link> offer;
  {
    std::lock_guard lock(link_mutex_);
    if (!current(generation)) return false;
    offer.swap(link_);
    link_ = std::move(link);
  }
  if (offer) close_link(*offer);
  return true;
}

void PeerState::prepare_stream(int fd) const {
  // Both settings only log on failure, and the link goes on without them.
  if (auto nagle = disable_nagle(fd); !nagle) {
    log::warn(kPeerTarget, "cannot disable Nagle on the peer socket: " + nagle.error());
  }
  if (auto limit = set_send_timeout(fd, timeouts_.send); !limit) {
    log::warn(kPeerTarget, "cannot limit how long a write to the peer may wait: " + limit.error());
  }
}

Result<HostOffer> PeerState::host(std::optional<std::uint16_t> requested) {
  // The generation end_link returns is the baseline claim_link compares against.
  auto before = end_link("starting a new game");
  // A requested port wins; otherwise offer_port reads KR_PEER_PORT.
  auto port = requested.value_or(offer_port(std::getenv("KR_PEER_PORT")));
  auto socket = listen_on(port);
  if (!socket) return fail("cannot listen on port " + std::to_string(port) + ": " + socket.error());
  // With port 0 the system picks the port, so the one actually bound is read back and reported.
  auto bound = bound_port(socket->get());
  if (!bound) return fail("cannot read the listening port: " + bound.error());

  auto offer = std::make_shared<OfferListener>(std::move(*socket));
  // A link with no stream: send answers "not connected yet" until the accept.
  auto generation = claim_link(before, Link{UniqueFd(), offer});
  if (!generation) {
    // No accept thread was started for it, so it is closed here.
    offer->close();
    return fail("the offer was cancelled by a newer peer command");
  }
  // The thread holds its own shared_ptr to the listener, so the listener outlives its removal from
  // the link.
  threads_.spawn([this, offer, generation = *generation] { accept_and_serve(offer, generation); });
  return HostOffer{*bound, local_addresses(*bound)};
}

void PeerState::accept_and_serve(std::shared_ptr<OfferListener> offer, std::uint64_t generation) {
  // Returns when a peer connects, or fails when withdraw shuts the socket down. In that case the
  // generation has already moved on, and finish only logs.
  auto accepted = accept_one(offer->fd());
  // One connection per offer: the port is free from here on.
  offer->close();
  offer.reset();
  if (!accepted) return finish(generation, "nobody could connect: " + accepted.error());
  UniqueFd connection = std::move(*accepted);
  // An early check; keep_link checks again under the lock.
  if (!current(generation)) return turn_away(std::move(connection));

  prepare_stream(connection.get());
  // The link keeps the duplicate for writes and shutdown, while this thread reads from
  // `connection`, so close_link can close its copy under a running read.
  auto handle = duplicate(connection.get());
  if (!handle) return finish(generation, "the connection could not be used: " + handle.error());
  if (!keep_link(generation, Link{std::move(*handle), nullptr})) {
    return turn_away(std::move(connection));
  }
  serve(std::move(connection), generation, true);
}

Status PeerState::join(std::string_view typed) {
  // The old link ends even if the typed address turns out to be unusable.
  auto before = end_link("joining another game");
  auto address = trimmed(typed);
  if (address.empty()) {
    return fail("Type the address the other player read out, like 192.168.1.20:47800.");
  }
  auto target = join_target(address);
  auto endpoints = resolve(target);
  if (!endpoints) {
    return fail("'" + target + "' is not an address to join (" + endpoints.error() +
                "). It should look like 192.168.1.20:47800.");
  }
  if (endpoints->empty())
    return fail("'" + target + "' did not resolve to anything to connect to.");

  std::optional<UniqueFd> connection;
  bool refused = false;
  // Endpoints are tried in the resolver's order, and the first that connects is used.
  for (const auto& endpoint : *endpoints) {
    auto attempt = connect_within(endpoint, timeouts_.connect);
    if (auto* connected = std::get_if<UniqueFd>(&attempt)) {
      connection = std::move(*connected);
      break;
    }
    const auto& failure = std::get<ConnectFailure>(attempt);
    log::info(kPeerTarget, "cannot reach " + endpoint_text(endpoint) + ": " + failure.text);
    // Any refusal picks nothing_offering. For example, one endpoint times out and another refuses,
    // so the player is told that nothing is offering.
    refused = refused || failure.refused;
  }
  if (!connection) return fail(refused ? nothing_offering(address) : could_not_reach(address));

  prepare_stream(connection->get());
  auto handle = duplicate(connection->get());
  if (!handle) return fail("the connection could not be used: " + handle.error());
  // Claimed only after connecting: connecting can take seconds per endpoint, so another command
  // may have moved the generation meanwhile.
  auto generation = claim_link(before, Link{std::move(*handle), nullptr});
  if (!generation) {
    // The player left, offered or joined elsewhere while this one was connecting.
    shut_down(connection->get());
    return fail("joining was cancelled by a newer peer command");
  }
  // The lambda is mutable so the descriptor it owns can be moved into serve.
  threads_.spawn([this, connection = std::move(*connection), generation = *generation]() mutable {
    serve(std::move(connection), generation, false);
  });
  return {};
}

void PeerState::serve(UniqueFd connection, std::uint64_t generation, bool hosting) {
  report_current(generation, "peer:connected",
                 {{"address", remote_address(connection.get()).value_or("an unknown address")},
                  {"hosting", hosting}},
                 "cannot report the peer connection: ");
  // Reads directly from this thread's descriptor, not from the link's duplicate.
  LineReceiver lines(fd_source(connection.get()));
  LinePacer pacer(timeouts_.received);
  for (;;) {
    auto line = lines.next();
    // finish reports the reason only while this link is still current.
    if (!line) return finish(generation, line.error());
    // A peer that floods the link waits here, on its own socket, rather than in the window.
    auto wait = pacer.wait_before_next(LinePacer::Clock::now());
    if (wait > LinePacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
    // A replaced link's other side may write on; its lines belong to no conversation now.
    if (!current(generation)) return finish(generation, "it was still receiving lines");
    report_current(generation, "peer:message", {{"line", *line}},
                   "cannot deliver a peer message to the window: ");
  }
}

// finish leaves the generation alone; a later host or join bumps it. A stale generation is only
// logged, because a newer link now owns the interface's events.
void PeerState::finish(std::uint64_t generation, std::string_view reason) {
  std::optional<Link> taken;
  {
    std::lock_guard lock(link_mutex_);
    if (!current(generation)) {
      log::info(kPeerTarget,
                "a previous peer link ended after being replaced: " + std::string(reason));
      return;
    }
    taken.swap(link_);
  }
  if (taken) close_link(*taken);
  log::info(kPeerTarget, "peer link ended: " + std::string(reason));
  report_disconnected(reason);
}

Status PeerState::send(std::string_view line) {
  if (auto allowed = check_outgoing(line); !allowed) return allowed;
  std::string framed(line);
  // check_outgoing has ruled out any line feed inside, so this is the only one and frames exactly
  // one message.
  framed += '\n';
  std::optional<Link> broken;
  std::string failure;
  {
    // Held for the whole write, so that lines of different callers never interleave.
    std::lock_guard lock(link_mutex_);
    if (!link_) return fail("there is no player connected");
    // An offer is still waiting for its accept.
    if (!link_->stream.valid()) return fail("the other player has not connected yet");
    auto written = send_all(link_->stream.get(), framed);
    if (written) return {};
    // Some of the line may have gone out: the link cannot carry another one.
    failure = "cannot reach the other player: " + written.error();
    // Bumping the generation stops the link thread's reports, and its later finish only logs; the
    // disconnect is reported once, below.
    generation_.fetch_add(1);
    broken.swap(link_);
  }
  close_link(*broken);
  log::info(kPeerTarget, "peer link ended: " + failure);
  report_disconnected(failure);
  return fail(failure);
}

}  // namespace kr

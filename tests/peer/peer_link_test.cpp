/*
 * Tests two PeerState copies, each wrapped in a PeerSide with its event log, against each other,
 * and a PeerState host against a RawPeer that writes exact bytes. Every check goes through the
 * public calls (host, join, send, disconnect, leave) and the events they report, in order. The
 * tests pin down the line framing and its 65536-byte limit, the error texts, and that an offer
 * takes one connection. They also check that ending or replacing a link reports once and then
 * stays quiet. The PeerAddresses tests cover the pure helpers that shape join targets, offer ports
 * and the listed addresses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "peer/addresses.hpp"
#include "peer/peer_state.hpp"
#include "peer_world.hpp"

namespace kr {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::PeerSide;
using test::RawPeer;

std::string loopback(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

// An offer on a free port and a raw peer connected to it, the offer's side told so.
struct RawLink {
  PeerSide host;
  std::uint16_t port = 0;
  std::optional<RawPeer> raw;

  // Asking host(0) lets the system pick a free port. On failure raw stays empty, which is why
  // every test asserts on link.raw first. The host's peer:connected event is taken here, so each
  // test starts with an empty log.
  explicit RawLink(PeerTimeouts timeouts = {}, int raw_receive_buffer = 0) : host(timeouts) {
    auto offer = host.state.host(0);
    EXPECT_TRUE(offer.ok()) << offer.error();
    if (!offer) return;
    port = offer->port;
    raw = RawPeer::connect(port, raw_receive_buffer);
    EXPECT_TRUE(raw);
    EXPECT_EQ(host.events.expect("peer:connected")["hosting"], true);
  }
};

TEST(PeerLink, TwoCopiesConnectAndExchangeLinesBothWays) {
  PeerSide host;
  PeerSide guest;
  auto offer = host.state.host(0);
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_NE(offer->port, 0);
  ASSERT_FALSE(offer->addresses.empty());
  EXPECT_EQ(offer->addresses.back(), loopback(offer->port));
  // The offer serialises as an object with port first and then addresses; comparing the dumps of
  // ordered_json checks that key order as well as the values.
  EXPECT_EQ(
      nlohmann::ordered_json(*offer).dump(),
      nlohmann::ordered_json({{"port", offer->port}, {"addresses", offer->addresses}}).dump());
  EXPECT_EQ(host.state.send("too early").error(), "the other player has not connected yet");

  ASSERT_TRUE(guest.state.join("  " + loopback(offer->port) + "\n").ok());
  auto joined = guest.events.expect("peer:connected");
  EXPECT_EQ(joined, (json{{"address", loopback(offer->port)}, {"hosting", false}}));
  auto hosted = host.events.expect("peer:connected");
  EXPECT_EQ(hosted["hosting"], true);
  EXPECT_TRUE(hosted["address"].get<std::string>().starts_with("127.0.0.1:")) << hosted;

  ASSERT_TRUE(host.state.send(R"({"kind":"hello"})").ok());
  EXPECT_EQ(guest.events.expect("peer:message"), (json{{"line", R"({"kind":"hello"})"}}));
  // 65535 bytes plus the line feed added when framing makes 65536, the largest line the link
  // carries.
  std::string longest(65535, 'x');
  ASSERT_TRUE(guest.state.send(longest).ok());
  EXPECT_EQ(host.events.expect("peer:message")["line"], longest);

  guest.state.disconnect("you left the game");
  EXPECT_EQ(guest.events.expect("peer:disconnected"), (json{{"reason", "you left the game"}}));
  EXPECT_EQ(host.events.expect("peer:disconnected")["reason"],
            "the other player closed the connection");
  EXPECT_EQ(host.state.send("anyone?").error(), "there is no player connected");
  // With the link already gone, the second disconnect must not report a second peer:disconnected.
  guest.state.disconnect("you left the game");
  EXPECT_TRUE(guest.events.quiet_for(100ms)) << "a second disconnect has no link to end";
}

struct ReceivedCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> delivered;
  // Without one, the raw peer closes after its bytes.
  const char* ends_with = "the other player closed the connection";
};

TEST(PeerLink, DeliversReceivedLinesByTheLineRules) {
  const std::string longest(65535, 'a');
  // The limit counts every byte up to and including the line feed. 65535 + LF = 65536 passes,
  // 65536 + LF = 65537 fails, and 65535 + CR + LF = 65537 fails too. In the CR LF case empty lines
  // are skipped and trailing CRs stripped, so "two\r\r\n" gives "two". "three", which has no line
  // feed, is still delivered when the peer closes. The split case sends 40,001 bytes, which need
  // several reads to arrive.
  const ReceivedCase cases[] = {
      {"a line of 65,536 bytes with its line feed", longest + "\n", {longest}},
      {"a line one byte longer",
       longest + "b\n",
       {},
       "the other player sent a line longer than 65536 bytes"},
      {"a longest line whose CR takes it over",
       longest + "\r\n",
       {},
       "the other player sent a line longer than 65536 bytes"},
      {"CR LF, bare CRs and empty lines", "one\r\n\r\n\n\ntwo\r\r\nthree", {"one", "two", "three"}},
      {"UTF-8 text passes", "caf\xc3\xa9 \xe2\x9a\x80\n", {"caf\xc3\xa9 \xe2\x9a\x80"}},
      {"invalid UTF-8 ends the link, earlier lines kept",
       "kept\n\xff\xfe\nnever\n",
       {"kept"},
       "the connection failed: stream did not contain valid UTF-8"},
      {"a line split across many reads",
       std::string(20000, 'c') + std::string(20000, 'd') + "\n",
       {std::string(20000, 'c') + std::string(20000, 'd')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawLink link;
    ASSERT_TRUE(link.raw);
    // Everything is written and the socket closed before any check, so a case ends by the close
    // unless a bad line ended the link first.
    link.raw->write(c.bytes);
    link.raw->close();
    for (const auto& line : c.delivered) {
      EXPECT_EQ(link.host.events.expect("peer:message"), (json{{"line", line}}));
    }
    EXPECT_EQ(link.host.events.expect("peer:disconnected"), (json{{"reason", c.ends_with}}));
    // After peer:disconnected nothing more may arrive, not even lines that followed the bad one.
    EXPECT_TRUE(link.host.events.quiet_for(50ms));
  }
}

TEST(PeerLink, SendRefusesLinesTheLinkCannotFrame) {
  RawLink link;
  ASSERT_TRUE(link.raw);
  auto& state = link.host.state;
  // The limit is on the message itself: 65536 bytes is refused here, while 65535 bytes is accepted
  // below because the line feed brings it to 65536.
  EXPECT_EQ(state.send(std::string(65536, 'x')).error(), "a message must be under 65536 bytes");
  EXPECT_EQ(state.send("two\nlines").error(),
            "a message must not contain a newline; the link frames on one");
  ASSERT_TRUE(state.send(std::string(65535, 'y')).ok());
  ASSERT_TRUE(state.send("next").ok());
  EXPECT_EQ(link.raw->read_line(), std::string(65535, 'y') + "\n");
  EXPECT_EQ(link.raw->read_line(), "next\n");
  EXPECT_TRUE(link.host.events.quiet_for(50ms)) << "refused lines leave the link as it was";
}

TEST(PeerLink, AnOfferAcceptsOneConnectionOnly) {
  RawLink link;
  ASSERT_TRUE(link.raw);
  // Either outcome is allowed: no connection at all, or one that the host closes at once. In both
  // cases the host reports nothing and the first link keeps working.
  auto second = RawPeer::connect(link.port);
  if (second) {
    EXPECT_TRUE(second->closed_by_other_side());
  }
  EXPECT_TRUE(link.host.events.quiet_for(100ms));
  ASSERT_TRUE(link.host.state.send("still you").ok());
  EXPECT_EQ(link.raw->read_line(), "still you\n");
}

TEST(PeerLink, LeavingForAPageThatWentSaysGoodbyeFirstAndEndsTheLink) {
  RawLink link;
  ASSERT_TRUE(link.raw);
  // leave takes two reasons: the first travels to the other copy inside the bye line, and the
  // second is reported locally.
  link.host.state.leave("their window was reloaded", "the window was reloaded");
  // The interface's own goodbye, which the other copy reads as the player leaving.
  EXPECT_EQ(link.raw->read_line(), R"({"kind":"bye","reason":"their window was reloaded"})"
                                   "\n");
  EXPECT_TRUE(link.raw->closed_by_other_side());
  EXPECT_EQ(link.host.events.expect("peer:disconnected"),
            (json{{"reason", "the window was reloaded"}}));

  // An offer still waiting has nobody to tell: it is withdrawn, and its port taken by nobody.
  auto offer = link.host.state.host(0);
  ASSERT_TRUE(offer.ok()) << offer.error();
  link.host.state.leave("their window stopped working", "the window stopped working");
  EXPECT_EQ(link.host.events.expect("peer:disconnected"),
            (json{{"reason", "the window stopped working"}}));
  // The withdrawn offer's port must take no one. A connect that gets through is expected to be
  // closed at once.
  auto late = RawPeer::connect(offer->port);
  if (late) {
    EXPECT_TRUE(late->closed_by_other_side());
  }
  EXPECT_TRUE(link.host.events.quiet_for(100ms));
}

TEST(PeerLink, AWithdrawnOfferFreesItsPortAtOnceAndTakesNobody) {
  PeerSide host;
  auto offer = host.state.host(0);
  ASSERT_TRUE(offer.ok()) << offer.error();
  const auto port = offer->port;
  // Round 0 withdraws the first offer and offers again on the same port. Round 1 does the same but
  // first checks that a late connect reaches nobody. The offer left standing then takes the guest
  // at 190.
  for (int round = 0; round < 2; ++round) {
    host.state.disconnect("you left the game");
    EXPECT_EQ(host.events.expect("peer:disconnected"), (json{{"reason", "you left the game"}}));
    if (round == 1) {
      auto late = RawPeer::connect(port);
      if (late) {
        EXPECT_TRUE(late->closed_by_other_side());
      }
      EXPECT_TRUE(host.events.quiet_for(100ms)) << "nobody arrives for a withdrawn offer";
    }
    // Offering again on the same port works straight away.
    auto again = host.state.host(port);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->port, port);
  }
  auto guest = RawPeer::connect(port);
  ASSERT_TRUE(guest);
  EXPECT_EQ(host.events.expect("peer:connected")["hosting"], true);
}

TEST(PeerLink, AReplacedLinkReportsNothingMoreWhileItsThreadStillReads) {
  RawLink link;
  ASSERT_TRUE(link.raw);
  // The old peer writes without pause, so its thread is in the middle of reading and
  // delivering when the link is replaced.
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    try {
      while (!stop) link.raw->write("old line\n");
    } catch (const std::exception&) {
      // The replaced link's socket is shut down under the writer.
    }
  });
  EXPECT_EQ(link.host.events.expect("peer:message")["line"], "old line");
  // generation counts link changes. Replacing a live link with a new offer adds 2, so an old
  // reader thread can tell its link has been replaced.
  auto before = link.host.state.generation();
  auto offer = link.host.state.host(0);
  ASSERT_TRUE(offer.ok()) << offer.error();
  // One for ending the old link, one for the new offer.
  EXPECT_EQ(link.host.state.generation(), before + 2);

  // Lines the old link had already delivered before the replacement may come first. Anything other
  // than peer:message before peer:disconnected fails.
  for (;;) {
    auto event = link.host.events.next();
    ASSERT_TRUE(event) << "no peer:disconnected";
    if (event->name == "peer:disconnected") {
      EXPECT_EQ(event->payload["reason"], "starting a new game");
      break;
    }
    EXPECT_EQ(event->name, "peer:message");
  }
  // The chatter thread keeps writing here, so a quiet log shows the replaced link's thread reports
  // nothing more.
  EXPECT_TRUE(link.host.events.quiet_for(200ms));
  stop = true;
  chatter.join();

  auto next = RawPeer::connect(offer->port);
  ASSERT_TRUE(next);
  EXPECT_EQ(link.host.events.expect("peer:connected")["hosting"], true);
  next->write("new line\n");
  EXPECT_EQ(link.host.events.expect("peer:message")["line"], "new line");
}

TEST(PeerLink, ASendThatCannotGoOutEndsTheLink) {
  // The raw peer reads nothing and takes in little, so the host's writes back up.
  RawLink link({.connect = 5s, .send = 300ms}, 4096);
  ASSERT_TRUE(link.raw);
  const std::string line(65535, 'z');
  Status sent;
  // At most 4000 sends of 65535 bytes, about 262 MB, stopping at the first failure.
  for (int i = 0; i < 4000 && sent.ok(); ++i) sent = link.host.state.send(line);
  ASSERT_FALSE(sent.ok()) << "the writes never backed up";
  // The text after the colon is the system's message for EAGAIN, which a timed-out blocking send
  // returns.
  EXPECT_EQ(sent.error(), "cannot reach the other player: Resource temporarily unavailable");
  // A failed send ends the link, and the disconnect reason is the same text the send returned.
  EXPECT_EQ(link.host.events.expect("peer:disconnected"), (json{{"reason", sent.error()}}));
  EXPECT_TRUE(link.host.events.quiet_for(100ms));
  EXPECT_EQ(link.host.state.send("more").error(), "there is no player connected");
}

// A peer flooding the link is read at the link's pace, so its lines never pile up for the
// window, and once this side leaves nothing more of it is delivered.
TEST(PeerLink, AFloodOfLinesIsHandedOnAtThePaceAndEndsWhenThisSideLeaves) {
  RawLink link;
  ASSERT_TRUE(link.raw);
  std::string flood;
  for (int i = 0; i < 20000; ++i)
    flood += R"({"kind":"double","seat":"two"})"
             "\n";
  std::thread writer([&] {
    try {
      link.raw->write(flood);
    } catch (const std::runtime_error&) {
      // The link was closed under the flood.
    }
  });
  EXPECT_EQ(link.host.events.expect("peer:message")["line"], R"({"kind":"double","seat":"two"})");
  link.host.state.disconnect("you left the game");
  // Starts at 1 to count the message already taken at 265.
  int delivered = 1;
  for (;;) {
    auto event = link.host.events.next();
    ASSERT_TRUE(event) << "the link never ended";
    if (event->name == "peer:disconnected") break;
    ASSERT_EQ(event->name, "peer:message");
    ++delivered;
  }
  // A burst of 64 and 250 a second: far fewer than the 20,000 lines sent.
  EXPECT_LT(delivered, 1000);
  EXPECT_TRUE(link.host.events.quiet_for(100ms));
  writer.join();
}

TEST(PeerLink, HostingOnAPortInUseFails) {
  PeerSide first;
  PeerSide second;
  auto offer = first.state.host(0);
  ASSERT_TRUE(offer.ok()) << offer.error();
  // The second PeerState asks for the exact port the first is listening on, so it must fail with
  // the system's error text.
  auto taken = second.state.host(offer->port);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(),
            "cannot listen on port " + std::to_string(offer->port) + ": Address already in use");
}

// Each side hosts first, so every failed join must also end that offer, with "joining another
// game". After that, send has no link to use.
TEST(PeerLink, JoinFailuresSayWhatToDoAndEndTheLinkBefore) {
  test::RefusingPort refusing;
  const auto refused_at = loopback(refusing.port());
  const struct {
    std::string typed;
    std::string failure;
  } cases[] = {
      {"  \t", "Type the address the other player read out, like 192.168.1.20:47800."},
      {"127.0.0.1:notaport",
       "'127.0.0.1:notaport' is not an address to join (invalid port value). It should look "
       "like 192.168.1.20:47800."},
      {"a-name-without-port",
       "'a-name-without-port' is not an address to join (invalid socket address). It should "
       "look like 192.168.1.20:47800."},
      {" " + refused_at + " ",
       "Nothing is offering a match at " + refused_at +
           ". That machine answered, so this is not a firewall — check that they have pressed "
           "Offer a match, and that the address includes the right port."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    PeerSide side;
    // The returned offer is not kept: only the side effect of the join on it is checked.
    ASSERT_TRUE(side.state.host(0).ok());
    auto joined = side.state.join(c.typed);
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), c.failure);
    EXPECT_EQ(side.events.expect("peer:disconnected"), (json{{"reason", "joining another game"}}));
    EXPECT_EQ(side.state.send("x").error(), "there is no player connected");
  }
}

TEST(PeerAddresses, BareIpv4AddressesGetTheDefaultPort) {
  EXPECT_EQ(peer::join_target("192.168.1.20"), "192.168.1.20:47800");
  EXPECT_EQ(peer::join_target("192.168.1.20:5000"), "192.168.1.20:5000");
  EXPECT_EQ(peer::join_target("192.168.1"), "192.168.1");
  EXPECT_EQ(peer::join_target("192.168.1.300"), "192.168.1.300");
  EXPECT_EQ(peer::join_target("host.example"), "host.example");
}

// The argument is the configured text, or null when there is none. Only a whole decimal number
// from 0 to 65535 is used; null, empty, out-of-range, signed or non-numeric text falls back to
// 47800.
TEST(PeerAddresses, AnOfferTakesTheConfiguredPortOrElseTheDefault) {
  EXPECT_EQ(peer::offer_port(nullptr), 47800);
  EXPECT_EQ(peer::offer_port("0"), 0);
  EXPECT_EQ(peer::offer_port("5000"), 5000);
  EXPECT_EQ(peer::offer_port("65535"), 65535);
  for (const char* unusable : {"", "65536", "-1", "50 00", "port", "123456"}) {
    EXPECT_EQ(peer::offer_port(unusable), 47800) << unusable;
  }
}

TEST(PeerAddresses, PrimaryFirstNoOtherLoopbackAndLoopbackLast) {
  using peer::arrange_addresses;
  const std::vector<std::string> interfaces = {"127.0.0.1", "10.1.2.3", "192.168.1.7", "127.0.1.1",
                                               "10.1.2.3"};
  EXPECT_EQ(arrange_addresses("192.168.1.7", interfaces, 47800),
            (std::vector<std::string>{"192.168.1.7:47800", "10.1.2.3:47800", "127.0.0.1:47800"}));
  EXPECT_EQ(arrange_addresses(std::nullopt, interfaces, 9),
            (std::vector<std::string>{"10.1.2.3:9", "192.168.1.7:9", "127.0.0.1:9"}));
  EXPECT_EQ(arrange_addresses("172.16.0.2", {}, 9),
            (std::vector<std::string>{"172.16.0.2:9", "127.0.0.1:9"}));
  EXPECT_EQ(arrange_addresses(std::nullopt, {}, 9), (std::vector<std::string>{"127.0.0.1:9"}));

  // On the machine running the test only the shape is checked: a non-empty list, loopback last,
  // and no other 127. address.
  auto here = peer::local_addresses(1234);
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.back(), "127.0.0.1:1234");
  for (std::size_t i = 0; i + 1 < here.size(); ++i) EXPECT_FALSE(here[i].starts_with("127."));
}

}  // namespace
}  // namespace kr

/*
 * Runs the peer commands through a real dispatcher for in-process programs, each with its own App,
 * PeerState and event list. A host and a guest link over loopback, pass one line and part. Bad
 * arguments and wrong states come back as text failures. A join against a port that never answers
 * shows that a task command returns from dispatch at once while its connection waits elsewhere.
 * Events the App emits are collected under a mutex and taken one at a time by next_event.
 */
#include "peer/peer_commands.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <stdexcept>

#include "peer/peer_state.hpp"
#include "peer_world.hpp"
#include "runtime/dispatcher.hpp"
#include "support/run_command.hpp"

namespace kr {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// One program's worth of peer commands: the application handle with its PeerState registered
// as start-up does, the dispatcher, and the events as the page would receive them.
struct Program {
  explicit Program(PeerTimeouts timeouts = {}) {
    // Peer events go through app.emit, so they reach the same events list as any other App event;
    // the lambda captures this, so it relies on the Program staying where it was built.
    app.manage(std::make_shared<PeerState>(
        [this](std::string_view event, const json& payload) { app.emit(event, payload); },
        timeouts));
  }

  CommandResult call(const std::string& name, json args = json::object()) {
    return test::run_command(dispatcher, name, std::move(args));
  }

  // Starts a task command; its reply comes later.
  std::future<CommandResult> start_task(const std::string& name, json args) {
    // The promise is shared because the callback is copied into the dispatcher and may run after
    // start_task has returned; the future stays valid either way.
    auto reply = std::make_shared<std::promise<CommandResult>>();
    auto future = reply->get_future();
    // If dispatch refuses the command, this records a failure, and the future never gets a value,
    // so call_task's wait ends in a failure text instead.
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args),
                                    [reply](CommandResult r) { reply->set_value(std::move(r)); }));
    return future;
  }

  CommandResult call_task(const std::string& name, json args) {
    auto future = start_task(name, std::move(args));
    // A reply that does not come within 15 s becomes a failure result rather than a hung test.
    if (future.wait_for(15s) != std::future_status::ready) return fail("no reply from " + name);
    return future.get();
  }

  // The next event as "name payload".
  std::string next_event() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 5s, [this] { return !events.empty(); })) return "no event";
    auto event = events.front();
    // Events are handed out in the order they arrived, oldest first.
    events.erase(events.begin());
    return event;
  }

  // These are declared before app because app's callback locks and fills them; dispatcher comes
  // after app because it is built from it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  App app{this_build(), [this](const std::string& event, const std::string& payload) {
            std::lock_guard lock(mutex);
            events.push_back(event + " " + payload);
            changed.notify_all();
          }};
  Dispatcher dispatcher{app, peer_commands()};
};

std::string shown(const CommandResult& result) {
  // A success shows its JSON dump, so a null result reads "null"; the "failure: " prefix keeps an
  // error text from passing for a result.
  return result ? result->dump() : "failure: " + result.error();
}

TEST(PeerCommands, HostJoinSendAndLeaveThroughTheDispatcher) {
  Program host;
  Program guest;
  // Port 0 lets the system choose a free port; the offer reports the one it got.
  auto offer = host.call("peer_host", {{"port", 0}});
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->is_object());
  EXPECT_EQ(offer->begin().key(), "port");
  auto port = (*offer)["port"].get<int>();
  EXPECT_EQ((*offer)["addresses"].back(), "127.0.0.1:" + std::to_string(port));

  EXPECT_EQ(shown(guest.call_task("peer_join", {{"address", "127.0.0.1:" + std::to_string(port)}})),
            "null");
  EXPECT_EQ(guest.next_event(), R"(peer:connected {"address":"127.0.0.1:)" + std::to_string(port) +
                                    R"(","hosting":false})");
  EXPECT_TRUE(host.next_event().starts_with(R"(peer:connected {"address":"127.0.0.1:)"));

  EXPECT_EQ(shown(host.call("peer_send", {{"line", "{\"kind\":\"hello\"}"}})), "null");
  EXPECT_EQ(guest.next_event(), R"(peer:message {"line":"{\"kind\":\"hello\"}"})");
  EXPECT_EQ(shown(guest.call("peer_disconnect")), "null");
  EXPECT_EQ(guest.next_event(), R"(peer:disconnected {"reason":"you left the game"})");
  EXPECT_EQ(host.next_event(),
            R"(peer:disconnected {"reason":"the other player closed the connection"})");
}

TEST(PeerCommands, ArgumentsAndFailuresComeBackAsTexts) {
  Program program;
  // 70000 is beyond the 16-bit port range, and the next call passes the port as a string rather
  // than a number.
  EXPECT_FALSE(program.call("peer_host", {{"port", 70000}}).ok());
  EXPECT_FALSE(program.call("peer_host", {{"port", "47800"}}).ok());
  EXPECT_FALSE(program.call("peer_send").ok()) << "the line is required";
  EXPECT_EQ(shown(program.call("peer_send", {{"line", "x"}})),
            "failure: there is no player connected");
  EXPECT_EQ(shown(program.call_task("peer_join", {{"address", " "}})),
            "failure: Type the address the other player read out, like 192.168.1.20:47800.");
  EXPECT_EQ(shown(program.call("peer_disconnect")), "null");
  // The lock is taken because the App callback writes events under the same mutex.
  std::lock_guard lock(program.mutex);
  EXPECT_TRUE(program.events.empty()) << "there was never a link to end";
}

// A listener on 127.0.0.1 whose queue of connections is full: the system drops every further
// connection request without an answer, as a machine behind a firewall does.
class SilentPort {
 public:
  SilentPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) < 0 ||
        ::listen(listener_.get(), 0) < 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0) {
      throw std::runtime_error("cannot make a silent port");
    }
    port_ = ntohs(address.sin_port);
    // The filler connection occupies the queue left by listen with a backlog of 0; the constructor
    // throws if either step fails.
    filler_ = test::RawPeer::connect(port_);
    if (!filler_) throw std::runtime_error("cannot fill the silent port's queue");
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::optional<test::RawPeer> filler_;
};

TEST(PeerCommands, JoiningWaitsOffTheWindowThread) {
  SilentPort silent;
  // The short connect timeout makes the refused join end in about a second.
  Program program({.connect = 1s, .send = 10s});
  const auto address = "127.0.0.1:" + std::to_string(silent.port());
  auto joining = program.start_task("peer_join", {{"address", address}});
  // The dispatcher has returned while the connection still waits, and other commands answer.
  EXPECT_EQ(joining.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(shown(program.call("peer_send", {{"line", "x"}})),
            "failure: there is no player connected");
  ASSERT_EQ(joining.wait_for(15s), std::future_status::ready);
  auto joined = joining.get();
  ASSERT_FALSE(joined.ok());
  EXPECT_TRUE(joined.error().starts_with("Could not reach " + address + ", and nothing answered."))
      << joined.error();
}

}  // namespace
}  // namespace kr

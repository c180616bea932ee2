// Tests that need addresses other than loopback. They run inside a network namespace the test
// makes itself, holding only documentation addresses (192.0.2.0/24) and nothing that answers
// them, so no packet ever leaves for a real network. Making the namespace needs root; where it
// cannot be made these tests fail and say why, rather than reach for a real address.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "common/log.hpp"
#include "peer/addresses.hpp"
#include "peer/peer_state.hpp"
#include "peer_world.hpp"
#include "support/log_capture.hpp"

namespace kr {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs a command; its output and standard error, or none when it exited with a failure.
std::optional<std::string> run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[512];
  while (auto got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

// The namespace: a veth pair whose one end holds 192.0.2.1 and 192.0.2.5, a default route
// through 192.0.2.9 that sends from 192.0.2.5, and loopback.
class TestNamespace {
 public:
  TestNamespace() : name_("kr-peer-test-" + std::to_string(::getpid())) {
    const std::string in = "ip -n " + name_ + " ";
    const std::string steps[] = {
        "ip netns add " + name_,
        in + "link set lo up",
        in + "link add kr0 type veth peer name kr1",
        in + "addr add 192.0.2.1/24 dev kr0",
        in + "addr add 192.0.2.5/24 dev kr0",
        in + "link set kr0 up",
        in + "link set kr1 up",
        in + "route add default via 192.0.2.9 src 192.0.2.5",
    };
    for (const auto& step : steps) {
      std::string output;
      if (!run(step, output)) {
        problem_ = "cannot make the test's network namespace (`" + step + "`: " + output +
                   "); these tests need root and network namespaces, and never fall back to "
                   "a real address";
        return;
      }
      made_ = true;
    }
  }

  ~TestNamespace() {
    std::string output;
    if (made_) (void)run("ip netns del " + name_, output);
  }

  // Empty when the namespace stands.
  const std::string& problem() const { return problem_; }

  // Runs the body on a thread that has entered the namespace; sockets it makes, and threads it
  // starts, live there.
  void run_inside(const std::function<void()>& body) {
    std::thread inside([&] {
      int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) < 0) {
        ADD_FAILURE() << "cannot enter the network namespace " << name_;
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      body();
    });
    inside.join();
  }

 private:
  std::string name_;
  std::string problem_;
  bool made_ = false;
};

class PeerNamespaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { space = new TestNamespace(); }
  static void TearDownTestSuite() { delete space; }

  void SetUp() override { ASSERT_EQ(space->problem(), ""); }

  static TestNamespace* space;
};

TestNamespace* PeerNamespaceTest::space = nullptr;

TEST_F(PeerNamespaceTest, OffersOnTheDefaultPortAndJoinsABareAddressThere) {
  space->run_inside([] {
    test::PeerSide host;
    test::PeerSide guest;
    auto offer = host.state.host(std::nullopt);
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_EQ(offer->port, 47800);
    // The address that carries outgoing traffic first, the others in interface order, and
    // loopback last.
    EXPECT_EQ(offer->addresses,
              (std::vector<std::string>{"192.0.2.5:47800", "192.0.2.1:47800", "127.0.0.1:47800"}));

    ASSERT_TRUE(guest.state.join("127.0.0.1").ok());
    EXPECT_EQ(guest.events.expect("peer:connected"),
              (json{{"address", "127.0.0.1:47800"}, {"hosting", false}}));
    EXPECT_EQ(host.events.expect("peer:connected")["hosting"], true);
  });
}

TEST_F(PeerNamespaceTest, AnAddressWhereNothingAnswersIsUnreachable) {
  space->run_inside([] {
    test::LogCapture log;
    // Short, so that the wait ends before the neighbour lookup gives up on its own.
    test::PeerSide guest({.connect = 1s, .send = 10s});
    auto joined = guest.state.join(" 192.0.2.3 ");
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(),
              "Could not reach 192.0.2.3, and nothing answered. Check you are both on the same "
              "network, and that their firewall lets Korvane accept connections. If it keeps "
              "failing, offer the match from this machine instead and let them join you — only "
              "the player who offers needs to be reachable.");
    auto lines = log.lines();
    auto tried = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("cannot reach 192.0.2.3:47800: Connection timed out") != std::string::npos;
    });
    EXPECT_NE(tried, lines.end()) << testing::PrintToString(lines);
    EXPECT_TRUE(guest.events.quiet_for(50ms));
  });
}

}  // namespace
}  // namespace kr

#include "engines/engine_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>

#include "engines/engine_fixture.hpp"
#include "engines/supervisor.hpp"
#include "runtime/dispatcher.hpp"
#include "support/run_command.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::test_engine;

class EngineCommandsTest : public test::EngineWorld {
 protected:
  // Registers a supervisor over the current files, as start-up does.
  Dispatcher& start(RequestTiming timing = {}) {
    app.manage<Supervisor>(Supervisor::load(timing));
    dispatcher.emplace(app, engine_commands());
    return *dispatcher;
  }

  CommandResult call(const std::string& name, json args = json::object()) {
    return test::run_command(*dispatcher, name, std::move(args));
  }

  // Starts an engine request as a task; its reply comes later.
  std::future<CommandResult> request(json args) {
    auto reply = std::make_shared<std::promise<CommandResult>>();
    auto future = reply->get_future();
    EXPECT_TRUE(dispatcher->dispatch("engine_request", std::move(args),
                                     [reply](CommandResult r) { reply->set_value(std::move(r)); }));
    return future;
  }

  // The reply of a request, or a failure when none came within 30 s.
  static CommandResult reply_of(std::future<CommandResult>& future) {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return fail("no reply within 30 s");
    }
    return future.get();
  }

  CommandResult request_now(json args) {
    auto future = request(std::move(args));
    return reply_of(future);
  }

  static std::string shown(const CommandResult& result) {
    return result ? result->dump() : "failure: " + result.error();
  }

  std::optional<Dispatcher> dispatcher;
};

TEST_F(EngineCommandsTest, ListsTheActiveEnginesWithTheirFieldsInOrder) {
  auto local = test_engine("local", {"-q"});
  local.working_dir = "/tmp";
  local.instances = 2;
  write_dev_file(dev_file_of({test_engine("plain"), local}));
  start();
  EXPECT_EQ(
      shown(call("list_engines")),
      R"([{"id":"plain","name":"Test Engine","command":")" + std::string(test::kTestEngine) +
          R"(","args":[],"workingDir":null,"instances":null},{"id":"local","name":"Test Engine","command":")" +
          test::kTestEngine + R"(","args":["-q"],"workingDir":"/tmp","instances":2}])");
}

TEST_F(EngineCommandsTest, TellsWhichEngineListIsActive) {
  start();
  EXPECT_EQ(shown(call("engine_source")),
            R"({"devFilePresent":false,"useDevFile":true,"active":"installed"})");
  write_dev_file(R"({"engines": "unreadable"})");
  // Found and switched on reads "dev", even though the file cannot be used.
  EXPECT_EQ(shown(call("engine_source")),
            R"({"devFilePresent":true,"useDevFile":true,"active":"dev"})");
}

TEST_F(EngineCommandsTest, SwitchingTheDeveloperFileWritesThePreferenceAndReloads) {
  install("gnu", "1.0.0");
  write_dev_file(dev_file_of({test_engine("dev")}));
  start();
  EXPECT_EQ(shown(call("list_engines")).find(R"("id":"dev")"), 2u);

  EXPECT_EQ(shown(call("set_use_dev_engine_file", {{"useDevFile", false}})),
            R"({"devFilePresent":true,"useDevFile":false,"active":"installed"})");
  EXPECT_NE(test::read_file(root_.path() / "app" / "settings.json")
                .find(R"("use_dev_engine_file": false)"),
            std::string::npos);
  EXPECT_EQ(shown(call("list_engines")).find(R"("id":"gnu")"), 2u);

  EXPECT_EQ(shown(call("set_use_dev_engine_file", {{"useDevFile", true}})),
            R"({"devFilePresent":true,"useDevFile":true,"active":"dev"})");
  EXPECT_EQ(shown(call("list_engines")).find(R"("id":"dev")"), 2u);

  auto misspelt = call("set_use_dev_engine_file", {{"use_dev_file", false}});
  ASSERT_FALSE(misspelt.ok());
  EXPECT_NE(misspelt.error().find("useDevFile"), std::string::npos);
}

TEST_F(EngineCommandsTest, APreferenceThatCannotBeWrittenChangesNothing) {
  write_dev_file(dev_file_of({test_engine("dev")}));
  start();
  // The application folder lies below a file, so the preferences cannot be written.
  test::write_file(root_.path() / "blocker", "");
  test::ScopedEnv unwritable("KR_APP_DIR", (root_.path() / "blocker" / "app").string());
  auto written = call("set_use_dev_engine_file", {{"useDevFile", false}});
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("blocker"), std::string::npos) << written.error();
  EXPECT_EQ(shown(call("list_engines")).find(R"("id":"dev")"), 2u);
}

TEST_F(EngineCommandsTest, PassesRequestsAndAnswersThrough) {
  write_dev_file(dev_file_of({test_engine("t")}));
  start();
  const std::string bare = R"({"id":1,"jsonrpc":"2.0","method":"echo"})";
  EXPECT_EQ(shown(request_now({{"engineId", "t"}, {"method", "echo"}})),
            json({{"request", bare}}).dump());
  EXPECT_EQ(shown(request_now({{"engineId", "t"}, {"method", "echo"}, {"params", nullptr}})),
            json({{"request", R"({"id":2,"jsonrpc":"2.0","method":"echo"})"}}).dump());
  EXPECT_EQ(
      shown(request_now({{"engineId", "t"}, {"method", "echo"}, {"params", {3, "x"}}})),
      json({{"request", R"({"id":3,"jsonrpc":"2.0","method":"echo","params":[3,"x"]})"}}).dump());

  auto moves = request_now({{"engineId", "t"},
                            {"method", "evaluateMoves"},
                            {"params",
                             {{"positionId", "4HPwATDgc/ABMA"},
                              {"matchId", "cAkAAAAAAAAA"},
                              {"level", "2ply"},
                              {"die1", 3},
                              {"die2", 1}}}});
  ASSERT_TRUE(moves.ok()) << moves.error();
  EXPECT_EQ((*moves)["Alternatives"][0]["MoveNotation"], "8/5 6/5");

  EXPECT_EQ(shown(request_now({{"engineId", "t"}, {"method", "resign"}})),
            R"(failure: engine error: {"code":-32601,"message":"Method not found: resign"})");
  EXPECT_EQ(shown(request_now({{"engineId", "T"}, {"method", "describe"}})),
            R"(failure: unknown engine "T")");
  auto no_method = request_now({{"engineId", "t"}});
  ASSERT_FALSE(no_method.ok());
  EXPECT_NE(no_method.error().find("method"), std::string::npos);
}

TEST_F(EngineCommandsTest, TwoRequestsToOneProcessAreInFlightAtOnce) {
  // The engine answers only once it holds two requests.
  write_dev_file(dev_file_of({test_engine("t", {"--hold", "2"})}));
  start();
  auto first = request({{"engineId", "t"}, {"method", "describe"}});
  auto second = request({{"engineId", "t"}, {"method", "describe"}});
  EXPECT_TRUE(reply_of(first).ok());
  EXPECT_TRUE(reply_of(second).ok());
}

TEST_F(EngineCommandsTest, TwoRequestsWithTwoInstancesRunInTwoProcessesAtOnce) {
  // Each process answers only once both requests have reached the engines.
  auto pair = test_engine("pair", {"--barrier", (root_.path() / "barrier").string() + ":2"});
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  start();
  auto first = request({{"engineId", "pair"}, {"method", "process"}});
  auto second = request({{"engineId", "pair"}, {"method", "process"}});
  auto a = reply_of(first);
  auto b = reply_of(second);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE((*a)["pid"], (*b)["pid"]);
}

TEST_F(EngineCommandsTest, RequestsNamingTheSameProcessKeyGoToOneProcess) {
  auto pair = test_engine("pair");
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  start();
  auto pid_of = [&](json args) {
    auto process = request_now(std::move(args));
    EXPECT_TRUE(process.ok()) << process.error();
    return process.ok() ? (*process)["pid"].get<int>() : -1;
  };
  const json keyed = {{"engineId", "pair"}, {"method", "process"}, {"sameProcessAs", "a position"}};
  const int first = pid_of(keyed);
  // Both processes idle, the pool's turn has come to the other one; the key keeps the first.
  EXPECT_EQ(pid_of(keyed), first);
  EXPECT_NE(pid_of({{"engineId", "pair"}, {"method", "process"}}), first);
}

TEST_F(EngineCommandsTest, ARunWithASilentProcessFinishesOnTheOthers) {
  // Of four processes, the first to start reads every request and answers none.
  auto four = test_engine("four", {"--silent-one", (root_.path() / "silent").string()});
  four.instances = 4;
  write_dev_file(dev_file_of({four}));
  start({std::chrono::seconds(2)});
  auto moved = [&] {
    const auto line = test::warn_line("[four] a process sent nothing while requests waited on it");
    const auto lines = logs.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(line) != std::string::npos; });
  };
  auto run = [&](int requests) {
    std::vector<std::future<CommandResult>> sent;
    for (int i = 0; i < requests; ++i) {
      sent.push_back(request({{"engineId", "four"}, {"method", "process"}}));
    }
    for (auto& request : sent) {
      auto answer = reply_of(request);
      EXPECT_TRUE(answer.ok()) << answer.error();
    }
  };
  // Handed out idle first, one request or more waits on the silent process, and goes on to
  // another.
  run(12);
  const auto first = moved();
  EXPECT_GE(first, 1);
  // Each move is told to the page, naming the engine.
  const auto told = events.wait_for(first);
  EXPECT_EQ(std::count(told.begin(), told.end(),
                       std::pair<std::string, std::string>{"engine:silent",
                                                           R"({"engineId":"four","moved":true})"}),
            first);
  // Known as silent, it is handed nothing more, though no request waits on it now.
  run(8);
  EXPECT_EQ(moved(), first);
}

// The engines' real processes, with a silence floor of a second where the program has 20: a
// process at work is waited for however long it takes, one that does nothing is found out.
constexpr RequestTiming kQuickTiming{std::chrono::seconds(1), std::chrono::milliseconds(20),
                                     std::chrono::milliseconds(500)};

std::size_t count_of(const std::vector<std::pair<std::string, std::string>>& events,
                     const std::string& name) {
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(), [&](const auto& event) { return event.first == name; }));
}

TEST_F(EngineCommandsTest, ASlowRequestOfAProcessAtWorkIsWaitedForAndNotCalledSilent) {
  auto pair = test_engine("pair", {"--busy"});
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  start(kQuickTiming);
  // Three times the floor, and four times any request the engine has answered.
  auto slow =
      request_now({{"engineId", "pair"}, {"method", "process"}, {"params", {{"delayMs", 3000}}}});
  ASSERT_TRUE(slow.ok()) << slow.error();
  EXPECT_EQ(count_of(events.wait_for(0), "engine:silent"), 0u);
  EXPECT_FALSE(test::has_line(logs, "a request goes to another"));
  EXPECT_FALSE(test::has_line(logs, "[pair] response"));
}

TEST_F(EngineCommandsTest, AMovedRequestTakesTheFirstAnswerAndTheLateOneIsLogged) {
  // Asleep rather than at work: the first process looks silent, and the request also goes to
  // the second; the first answers first all the same, and its answer is the one taken.
  auto pair = test_engine("pair");
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  start(kQuickTiming);
  auto first = request_now({{"engineId", "pair"}, {"method", "process"}});
  ASSERT_TRUE(first.ok()) << first.error();
  auto moved =
      request_now({{"engineId", "pair"}, {"method", "process"}, {"params", {{"delayMs", 2500}}}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_NE((*moved)["pid"], (*first)["pid"]);
  EXPECT_TRUE(test::wait_for_line(
      logs, test::error_line("[pair] response 2 arrived after its request timed out")));
  EXPECT_FALSE(test::has_line(logs, "response for unknown request"));
}

TEST_F(EngineCommandsTest, AOneProcessEngineThatStopsAnsweringIsToldToThePage) {
  write_dev_file(
      dev_file_of({test_engine("mute", {"--silent-one", (root_.path() / "silent").string()})}));
  start(kQuickTiming);
  auto waiting = request({{"engineId", "mute"}, {"method", "describe"}});
  auto told = events.wait_for(1);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].first, "engine:silent");
  auto payload = json::parse(told[0].second);
  EXPECT_EQ(payload["engineId"], "mute");
  EXPECT_EQ(payload["moved"], false);
  EXPECT_GE(payload["silentSeconds"].get<int>(), 1);
  // Told again while it waits; stopped, as at the program's end, the request fails.
  EXPECT_GE(count_of(events.wait_for(2), "engine:silent"), 2u);
  app.state<Supervisor>()->end_processes();
  EXPECT_EQ(shown(reply_of(waiting)),
            R"(failure: engine error: {"message":"mute: the engine was ended"})");
}

// Its process ended and replaced, and the replacement no better: the engine is named to the
// page, and its request fails with the same words.
TEST_F(EngineCommandsTest, AnEngineThatAnswersWithWrongIdsIsNamedAndFails) {
  write_dev_file(dev_file_of({test_engine("wrong", {"--reply", R"({"id":999999,"result":{}})"})}));
  start(kQuickTiming);
  const std::string named =
      "Test Engine answers requests it was not asked (id 999999): its turns cannot be graded.";
  EXPECT_EQ(shown(request_now({{"engineId", "wrong"}, {"method", "describe"}})),
            "failure: " + named);
  EXPECT_EQ(count_of(events.wait_for(0), "engine:silent"), 2u);
  EXPECT_EQ(events.wait_for(0).back().second,
            json({{"engineId", "wrong"}, {"failing", named}}).dump());
  EXPECT_TRUE(test::has_line(logs, test::warn_line("[wrong] " + named)));
  EXPECT_TRUE(
      test::has_line(logs, test::error_line("[wrong] response for unknown request 999999")));
}

// A runaway answer is refused in the core: the page, and the window's thread that carries
// replies to it, get the short failure text and never the answer.
TEST_F(EngineCommandsTest, AnAnswerOfFiftyMegabytesIsRefusedAsAFailedRequest) {
  write_dev_file(dev_file_of({test_engine("huge", {"--answer-bytes", "52428800"})}));
  start();
  const json params = {{"positionId", "4HPwATDgc/ABMA"},
                       {"matchId", "cAkAAAAAAAAA"},
                       {"level", "2ply"},
                       {"die1", 3},
                       {"die2", 1}};
  auto huge = request_now({{"engineId", "huge"}, {"method", "evaluateMoves"}, {"params", params}});
  ASSERT_FALSE(huge.ok());
  EXPECT_TRUE(huge.error().starts_with("the engine's answer to evaluateMoves is too large (524"))
      << huge.error();
  EXPECT_TRUE(huge.error().ends_with(" bytes; at most 2097152)")) << huge.error();
  // Each method has its own bound; the process reads and answers on.
  auto description = request_now({{"engineId", "huge"}, {"method", "describe"}});
  ASSERT_FALSE(description.ok());
  EXPECT_TRUE(description.error().ends_with(" bytes; at most 262144)")) << description.error();
}

TEST_F(EngineCommandsTest, AnEngineWhoseProcessesHaveAllExitedIsStartedAgain) {
  auto pair = test_engine("pair");
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  start();
  for (int i = 0; i < 2; ++i) {
    auto process = request_now({{"engineId", "pair"}, {"method", "process"}});
    ASSERT_TRUE(process.ok()) << process.error();
    ASSERT_EQ(::kill((*process)["pid"].get<int>(), SIGKILL), 0);
  }
  auto closed = [&] {
    int count = 0;
    for (const auto& line : logs.lines()) {
      count += line.find("[pair] engine closed stdout") != std::string::npos;
    }
    return count;
  };
  for (int waited = 0; closed() < 2 && waited < 1000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(closed(), 2);
  EXPECT_TRUE(request_now({{"engineId", "pair"}, {"method", "describe"}}).ok());
}

TEST_F(EngineCommandsTest, ARequestInFlightDuringAReloadCompletesAndThenItsProcessEnds) {
  // The progress notice tells that the request has reached the engine.
  write_dev_file(dev_file_of({test_engine("slow", {"--progress", "1", "--delay-ms", "300"})}));
  start();
  auto in_flight = request({{"engineId", "slow"}, {"method", "process"}});
  ASSERT_EQ(events.wait_for(1).size(), 1u);
  EXPECT_EQ(shown(call("set_use_dev_engine_file", {{"useDevFile", false}})),
            R"({"devFilePresent":true,"useDevFile":false,"active":"installed"})");
  auto reply = reply_of(in_flight);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_FALSE(test::process_exists((*reply)["pid"].get<int>()));
}

}  // namespace
}  // namespace kr

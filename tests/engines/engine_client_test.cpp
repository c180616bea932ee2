/*
 * Checks EngineClient, which starts an engine process and writes JSON-RPC requests to its input as
 * frames. A reader thread matches framed answers to waiting requests by id, turns progress notices
 * into app events, and logs messages that answer nothing. The test engine's flags script its side
 * of each case: delays, held or raw output, closed streams and exits. Results are read through the
 * answers, captured log lines and events, and the child's entries under /proc. These show which
 * descriptors the engine holds, that it is reaped, that the reader thread ends, and that ending
 * the client, its last holder or the whole program ends the engine.
 */
#include "engines/engine_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "common/log_sink.hpp"
#include "engine-protocol/framing.hpp"
#include "engines/engine_fixture.hpp"
#include "engines/progress_gate.hpp"
#include "support/test_child.hpp"

namespace kr {
namespace {

using json = nlohmann::json;
using test::test_engine;

class EngineClientTest : public ::testing::Test {
 protected:
  // Returns nullptr when spawning fails, after recording the error, so callers can ASSERT_TRUE on
  // the pointer.
  std::shared_ptr<EngineClient> start_config(const EngineConfig& config) {
    auto client = EngineClient::spawn(config, app);
    EXPECT_TRUE(client.ok()) << client.error();
    return client.ok() ? *client : nullptr;
  }
  std::shared_ptr<EngineClient> start(std::vector<std::string> args) {
    return start_config(test_engine("t", std::move(args)));
  }

  // The test engine's "process" method reports its own pid, which is the engine's even when a
  // launcher started it.
  static int pid_of(EngineClient& client) {
    auto process = client.request("process", std::nullopt);
    EXPECT_TRUE(process.ok()) << process.error();
    return process.ok() ? (*process)["pid"].get<int>() : -1;
  }

  test::LogCapture logs;
  test::EventCapture events;
  // Declared after logs and events so that the sink it is given already exists.
  App app{BuildInfo{"0.1.0", "abcdef0"}, events.sink()};
};

std::string outcome(const Result<json>& answer) {
  return answer ? "result " + answer->dump() : "failure " + answer.error();
}

// A started engine holds its three streams alone: neither the program's log files nor a
// descriptor a library opened without close-on-exec, which the engine could write to.
TEST_F(EngineClientTest, AnEngineHoldsItsStreamsAndNoDescriptorOfOurs) {
  test::TempDir dir;
  auto log_file = RestartingFileSink::open(dir / "Korvane Desktop.log");
  ASSERT_TRUE(log_file.ok()) << log_file.error();
  // Opened without close-on-exec before the spawn, so the engine would inherit it unless spawning
  // closes such descriptors itself.
  const int leaky = ::open("/dev/urandom", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto client = start(std::vector<std::string>{});
  ASSERT_TRUE(client);
  int pid = pid_of(*client);
  ::close(leaky);
  std::set<std::string> held;
  // /proc/<pid>/fd lists the child's open descriptors by number.
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    held.insert(fd.path().filename().string());
  }
  EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2"}));
}

TEST_F(EngineClientTest, WritesRequestsWithSortedMembersAndIdsFromOne) {
  auto client = start(std::vector<std::string>{});
  ASSERT_TRUE(client);
  // The test engine's echo answers with the request text it received, so the test sees the exact
  // bytes the client wrote.
  auto first = client->request("echo", std::nullopt);
  EXPECT_EQ(outcome(first),
            R"(result {"request":"{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"echo\"}"})");

  // The params are given in one order and come out with members sorted by name.
  json params = {{"positionId", "4HPwATDgc/ABMA"}, {"matchId", "cAkAAAAAAAAA"}, {"level", "2ply"}};
  auto second = client->request("echo", params);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(
      (*second)["request"],
      R"({"id":2,"jsonrpc":"2.0","method":"echo","params":{"level":"2ply","matchId":"cAkAAAAAAAAA","positionId":"4HPwATDgc/ABMA"}})");

  // A new process counts from 1 again.
  auto other = start(std::vector<std::string>{});
  ASSERT_TRUE(other);
  auto again = other->request("echo", std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_NE((*again)["request"].get<std::string>().find(R"({"id":1,)"), std::string::npos);
}

TEST_F(EngineClientTest, AnswersTheFourMethodsOfTheTestEngine) {
  auto client = start(std::vector<std::string>{});
  ASSERT_TRUE(client);
  json ids = {{"positionId", "4HPwATDgc/ABMA"}, {"matchId", "cAkAAAAAAAAA"}, {"level", "2ply"}};
  json moves = ids;
  moves["die1"] = 3;
  moves["die2"] = 1;

  auto description = client->request("describe", std::nullopt);
  ASSERT_TRUE(description.ok()) << description.error();
  EXPECT_EQ((*description)["levels"][1]["id"], "2ply");
  auto position = client->request("evaluatePosition", ids);
  ASSERT_TRUE(position.ok()) << position.error();
  EXPECT_TRUE((*position)["WinProb"].is_number());
  auto analysis = client->request("evaluateMoves", moves);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ((*analysis)["Alternatives"][0]["Rank"], 1);
  auto cube = client->request("evaluateCube", ids);
  ASSERT_TRUE(cube.ok()) << cube.error();
  EXPECT_TRUE((*cube)["TooGoodToDouble"].is_boolean());

  // JSON-RPC error objects are passed on verbatim, prefixed with "engine error: ". -32602 and
  // -32601 are the standard invalid-params and method-not-found codes.
  EXPECT_EQ(outcome(client->request("evaluateMoves", ids)),
            R"(failure engine error: {"code":-32602,"message":"Invalid params: die1 missing"})");
  EXPECT_EQ(outcome(client->request("resign", std::nullopt)),
            R"(failure engine error: {"code":-32601,"message":"Method not found: resign"})");
}

TEST_F(EngineClientTest, TurnsEachAnswerShapeIntoItsOutcome) {
  // An error member, even null, makes the request fail and wins over a result, while a null result
  // is a success. Nested members come out sorted because the dump uses nlohmann::json, whose
  // objects are ordered by key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"error":null})", "failure engine error: null"},
      {R"({"result":null})", "result null"},
      {R"({"result":[1,{"b":2,"a":1}]})", R"(result [1,{"a":1,"b":2}])"},
      {R"({"result":1,"error":{"code":7}})", R"(failure engine error: {"code":7})"},
  };
  for (const auto& [reply, expected] : cases) {
    auto client = start({"--reply", reply});
    ASSERT_TRUE(client);
    EXPECT_EQ(outcome(client->request("describe", std::nullopt)), expected) << reply;
  }
}

TEST_F(EngineClientTest, PassesOverMessagesThatAreNotAnswers) {
  // Each --before message goes out ahead of the answer. Ids that are text, fractional or negative,
  // an id with neither result nor error, a missing id and an array are all logged as unhandled. Id
  // 999 matches no waiting request and is logged as an error. The message with method progress
  // becomes an event despite its text id.
  auto client = start({
      "--before",
      R"({"id":"1","result":"text id"})",
      "--before",
      R"({"id":1.5,"result":"fraction"})",
      "--before",
      R"({"id":-1,"result":"negative"})",
      "--before",
      R"({"id":1})",
      "--before",
      R"({"result":"no id"})",
      "--before",
      R"({"id":999,"result":"nobody waits"})",
      "--before",
      R"({"id":"x","method":"progress"})",
      "--before",
      "[1,2]",
  });
  ASSERT_TRUE(client);
  auto answer = client->request("describe", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["engine"]["name"], "Test Engine");

  for (const std::string& line : {
           test::warn_line(R"([t] unhandled message: {"id":"1","result":"text id"})"),
           test::warn_line(R"([t] unhandled message: {"id":1.5,"result":"fraction"})"),
           test::warn_line(R"([t] unhandled message: {"id":-1,"result":"negative"})"),
           test::warn_line(R"([t] unhandled message: {"id":1})"),
           test::warn_line(R"([t] unhandled message: {"result":"no id"})"),
           test::error_line("[t] response for unknown request 999"),
           test::warn_line("[t] unhandled message: [1,2]"),
       }) {
    EXPECT_TRUE(test::has_line(logs, line)) << line;
  }
  // That progress message had no params, so its event carries params null.
  auto seen = events.wait_for(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "bep:progress");
  EXPECT_EQ(seen[0].second, R"({"engine":"t","params":null})");
}

TEST_F(EngineClientTest, BroadcastsProgressNoticesBeforeTheAnswer) {
  auto client = start({"--progress", "2"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->request("describe", std::nullopt).ok());
  auto seen = events.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, R"({"engine":"t","params":{"done":1,"total":2}})");
  EXPECT_EQ(seen[1].second, R"({"engine":"t","params":{"done":2,"total":2}})");
}

// An engine may send progress as fast as it can: the page gets at most one event per
// interval, and the latest notice always arrives, before the answer.
TEST_F(EngineClientTest, AFloodOfProgressNoticesIsCoalesced) {
  // 200000 notices are sent as fast as the engine can. The bound below allows one event per
  // ProgressGate::kInterval of the request's time plus two: a request lasting ten intervals may
  // yield at most twelve events. The last event must carry the final count.
  auto client = start({"--progress", "200000"});
  ASSERT_TRUE(client);
  auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->request("describe", std::nullopt).ok());
  auto took = std::chrono::steady_clock::now() - begun;
  auto seen = events.wait_for(1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().second, R"({"engine":"t","params":{"done":200000,"total":200000}})");
  EXPECT_LE(seen.size(), 2 + static_cast<std::size_t>(took / ProgressGate::kInterval));
}

TEST_F(EngineClientTest, MatchesAnswersThatComeOutOfOrder) {
  auto client = start({"--hold", "2"});
  ASSERT_TRUE(client);
  // Two requests run at once on separate threads, and each must get the answer carrying its own
  // params, whatever order the engine replies in.
  auto first = std::async(std::launch::async, [&] {
    return client->request("echo", json{{"n", "first"}});
  });
  auto second = std::async(std::launch::async, [&] {
    return client->request("echo", json{{"n", "second"}});
  });
  for (auto* answer : {&first, &second}) {
    auto got = answer->get();
    ASSERT_TRUE(got.ok()) << got.error();
    auto request = json::parse((*got)["request"].get<std::string>());
    EXPECT_EQ(request["params"]["n"], answer == &first ? "first" : "second");
  }
}

// An engine behind a launcher that starts it and waits for it (no exec): ending the client ends
// both, the launcher asked first and, should it take no notice, killed after the grace; a
// request waiting on it fails at once rather than when the engine ends.
TEST_F(EngineClientTest, EndingAClientEndsWhatItsProcessStarted) {
  for (bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term ? "the launcher ignores SIGTERM" : "the launcher ends on SIGTERM");
    // The launcher script, run by /bin/sh, starts the test engine and waits for it. With
    // --ignore-term it ignores SIGTERM, so the kill after the grace is needed.
    std::vector<std::string> args = {test::kWaitLauncher, test::kTestEngine};
    if (ignores_term) args.insert(args.begin() + 1, "--ignore-term");
    auto client = start_config({"t", "Test Engine", "/bin/sh", args, std::nullopt, std::nullopt});
    ASSERT_TRUE(client);
    const int engine = pid_of(*client);
    ASSERT_GT(engine, 0);
    auto waiting = std::async(std::launch::async, [&] {
      // A two-minute delay keeps the request waiting; kill must fail it at once, and 30 s is
      // allowed for that.
      return client->request("echo", json{{"delayMs", 120'000}});
    });
    client->kill();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(outcome(waiting.get()),
              R"(failure engine error: {"message":"t: the engine was ended"})");
    // pid_of gave the engine's pid, not the launcher's, so this checks that the launched engine
    // ended too.
    EXPECT_FALSE(test::process_runs(engine));
  }
}

TEST_F(EngineClientTest, FailsEveryWaitingRequestWhenTheEngineExits) {
  // The engine holds its answers and exits on the third request. All three requests are waiting
  // when it goes, and each fails with the same message.
  auto client = start({"--hold", "4", "--exit-on", "3"});
  ASSERT_TRUE(client);
  std::vector<std::future<Result<json>>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(
        std::async(std::launch::async, [&] { return client->request("describe", std::nullopt); }));
  }
  for (auto& answer : waiting) {
    EXPECT_EQ(outcome(answer.get()),
              R"(failure engine error: {"message":"t: the engine stopped without answering"})");
  }
  EXPECT_TRUE(test::has_line(logs, test::warn_line("[t] engine closed stdout")));
  EXPECT_TRUE(client->is_dead());
}

// Once the output has ended or broken no answer can come: later requests fail at once instead
// of waiting out their time, and the client counts as dead while its process still runs.
TEST_F(EngineClientTest, AClientWhoseOutputEndedFailsNewRequestsAtOnce) {
  struct Case {
    std::vector<std::string> args;
    const char* why;
    std::string logged;
  };
  // Each case ends or breaks the output: closed stdout, a header that is not one, a length over
  // the limit, too many header lines, a body that is not JSON, ill-formed UTF-8, and nesting
  // beyond 512 levels.
  const Case cases[] = {
      {{"--close-output-on", "1"},
       "the engine stopped without answering",
       test::warn_line("[t] engine closed stdout")},
      {{"--raw", "garbage\n"},
       "reading from the engine failed: malformed frame header",
       test::error_line("[t] read failed: malformed frame header")},
      {{"--raw", "Content-Length: 67108865\r\n\r\n"},
       "reading from the engine failed: frame too large",
       test::error_line("[t] read failed: frame too large")},
      {{"--raw", std::string(bep::kMaxHeaderLines, '\n') + "Content-Length: 2\r\n\r\n{}"},
       "reading from the engine failed: too many frame header lines",
       test::error_line("[t] read failed: too many frame header lines")},
      {{"--raw", "Content-Length: 3\r\n\r\nabc"},
       "unparseable frame: syntax error while parsing value - invalid literal; last read: 'a' at "
       "line 1 column 1",
       test::error_line("[t] unparseable frame: syntax error while parsing value")},
      {{"--raw", "Content-Length: 4\r\n\r\n\"\xFF\"}"},
       "unparseable frame: syntax error while parsing value - invalid string: ill-formed UTF-8 "
       "byte; last read: '\\\"\xEF\xBF\xBD' at line 1 column 2",
       test::error_line("[t] unparseable frame: syntax error while parsing value")},
      // Nesting far deeper than the bound, sent in pieces to stay within one argument's size.
      {{"--raw", "Content-Length: 160000\r\n\r\n", "--raw", std::string(80000, '['), "--raw",
        std::string(80000, ']')},
       "unparseable frame: nested deeper than 512 levels at line 1 column 513",
       test::error_line("[t] unparseable frame: nested deeper than 512 levels")},
  };
  for (const auto& c : cases) {
    auto client = start(c.args);
    ASSERT_TRUE(client);
    const std::string expected =
        std::string(R"(failure engine error: {"message":"t: )") + c.why + R"("})";
    // With a 30 s wait, a client that still waited for an answer would fail with a timeout message
    // instead. The second request shows that the failure is kept for later requests.
    EXPECT_EQ(outcome(client->request("describe", std::nullopt, std::chrono::seconds(30))),
              expected);
    EXPECT_TRUE(test::has_line(logs, c.logged)) << c.logged;
    EXPECT_EQ(outcome(client->request("describe", std::nullopt, std::chrono::seconds(30))),
              expected);
    EXPECT_TRUE(client->is_dead());
  }
}

TEST_F(EngineClientTest, AWriteToAClosedInputFailsWithoutEndingTheProgram) {
  // The engine closes its input after the first request, so the second write gets EPIPE, reported
  // as Broken pipe, and the test process carries on.
  auto client = start({"--close-input-on", "1"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->request("describe", std::nullopt).ok());
  EXPECT_EQ(outcome(client->request("describe", std::nullopt)),
            "failure cannot write to engine: Broken pipe");
  // The engine still runs and its output is open, so the client is not dead by itself.
  EXPECT_FALSE(client->is_dead());
}

TEST_F(EngineClientTest, AnEngineThatStopsReadingIsEndedWhenAWriteStalls) {
  auto client = start({"--stop-reading-after", "1"});
  ASSERT_TRUE(client);
  int pid = pid_of(*client);
  json big = {{"blob", std::string(1 << 20, 'x')}};
  // The 500 ms given to the request is also the write's stall limit, as the message shows. After
  // the stall the engine is ended and reaped, and the client counts as dead.
  EXPECT_EQ(outcome(client->request("echo", big, std::chrono::milliseconds(500))),
            "failure cannot write to engine: the engine stopped reading its input for 500 ms");
  EXPECT_FALSE(test::process_exists(pid));
  EXPECT_TRUE(client->is_dead());
}

// An engine that ends while no request waits is reaped then, not at the next request.
TEST_F(EngineClientTest, AProcessThatEndsWhileIdleIsReapedAtOnce) {
  auto client = start({});
  ASSERT_TRUE(client);
  const int pid = pid_of(*client);
  // The engine is killed from outside while no request waits. The log line shows the reader saw
  // stdout close, and up to ten seconds are then allowed for the process to be reaped.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(test::wait_for_line(logs, test::warn_line("[t] engine closed stdout")));
  for (int waited = 0; test::process_exists(pid) && waited < 1000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(test::process_exists(pid)) << "still there, a zombie";
  EXPECT_TRUE(client->is_dead());
}

TEST_F(EngineClientTest, GivesUpAfterItsWaitAndDropsTheLateAnswer) {
  auto client = start({"--delay-ms", "300"});
  ASSERT_TRUE(client);
  // The 20 ms wait ends long before the 300 ms delay. The late answer to id 1 then finds no waiter
  // and is logged, and the client stays usable.
  EXPECT_EQ(outcome(client->request("describe", std::nullopt, std::chrono::milliseconds(20))),
            "failure engine request 1 timed out or channel closed: timed out waiting on channel");
  EXPECT_TRUE(test::wait_for_line(logs, test::error_line("[t] response for unknown request 1")));
  EXPECT_TRUE(client->request("describe", std::nullopt).ok());
}

TEST_F(EngineClientTest, ReportsAProgramThatCannotStart) {
  struct Case {
    EngineConfig config;
    std::string expected;
  };
  auto in_missing_folder = test_engine("w");
  in_missing_folder.working_dir = "/nonexistent-folder";
  // A quote in the id is escaped in the message. For a missing working folder, the error names the
  // command, not the folder.
  const Case cases[] = {
      {EngineConfig{"x\"y", "X", "/nonexistent/engine"},
       R"(cannot spawn engine "x\"y" (/nonexistent/engine): No such file or directory)"},
      {EngineConfig{"p", "P", "no-such-engine-on-path"},
       R"(cannot spawn engine "p" (no-such-engine-on-path): No such file or directory)"},
      {in_missing_folder, std::string(R"(cannot spawn engine "w" ()") + test::kTestEngine +
                              "): No such file or directory"},
  };
  for (const auto& c : cases) {
    auto client = EngineClient::spawn(c.config, app);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), c.expected);
  }
}

TEST_F(EngineClientTest, StartsTheProgramWithItsArgumentsAndFolder) {
  auto config = test_engine("t", {"--delay-ms", "0"});
  config.working_dir = "/tmp";
  auto client = start_config(config);
  ASSERT_TRUE(client);
  auto process = client->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  EXPECT_EQ((*process)["args"], json({"--delay-ms", "0"}));
  EXPECT_EQ((*process)["cwd"], "/tmp");
}

// A relative engines folder gives a relative command and folder: the command is taken from
// the program's current folder, not from the folder the engine starts in.
TEST_F(EngineClientTest, ARelativeCommandIsTakenFromTheCurrentFolder) {
  std::filesystem::path engine = test::kTestEngine;
  auto previous = std::filesystem::current_path();
  // Runs from the grandparent of the engine's folder, with command "dir/engine" and working folder
  // "dir". Taken from the working folder instead, the command would become dir/dir/engine.
  std::filesystem::current_path(engine.parent_path().parent_path());
  auto config = test_engine("t");
  config.command = (engine.parent_path().filename() / engine.filename()).string();
  config.working_dir = engine.parent_path().filename().string();
  auto client = EngineClient::spawn(config, app);
  // The previous folder is restored before any assertion can return from the test.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(client.ok()) << client.error();
  auto process = (*client)->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  // The engine reports its folder as an absolute path.
  EXPECT_EQ((*process)["cwd"], engine.parent_path().string());
}

TEST_F(EngineClientTest, TheLastHolderEndsTheProcessAndItsReader) {
  auto client = start_config(test_engine("a-rather-long-engine-id"));
  ASSERT_TRUE(client);
  int pid = pid_of(*client);
  ASSERT_GT(pid, 0);
  auto names = test::thread_names();
  // Linux caps thread names at 15 visible characters, so the reader thread's name is cut to
  // "bep-reader-a-ra".
  EXPECT_EQ(std::count(names.begin(), names.end(), "bep-reader-a-ra"), 1);
  // A second holder keeps the process alive when the first lets go. The last reset must kill and
  // reap before returning, since the checks follow at once.
  auto second_holder = client;
  client.reset();
  EXPECT_TRUE(test::process_exists(pid));
  second_holder.reset();
  // Killed and reaped: not even a zombie is left, and the reader thread has ended.
  EXPECT_FALSE(test::process_exists(pid));
  names = test::thread_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "bep-reader-a-ra"), 0);
  EXPECT_TRUE(
      test::has_line(logs, test::warn_line("[a-rather-long-engine-id] engine closed stdout")));
}

// Pipes are close-on-exec: an engine started later holds no end of an earlier engine's pipes,
// which would keep the earlier one from ever seeing the end of its input or output.
TEST_F(EngineClientTest, AnEngineHoldsNoOtherEnginesPipes) {
  auto first = start(std::vector<std::string>{});
  ASSERT_TRUE(first);
  auto second = start(std::vector<std::string>{});
  ASSERT_TRUE(second);
  // Reads each descriptor's link target, such as pipe:[inode]. The error code keeps a descriptor
  // that vanishes while listing from throwing.
  auto fd_targets = [](int pid) {
    std::set<std::string> targets;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code ignored;
      targets.insert(std::filesystem::read_symlink(fd.path(), ignored).string());
    }
    return targets;
  };
  auto first_fd = [pid = pid_of(*first)](int fd) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" +
                                         std::to_string(fd))
        .string();
  };
  auto held_by_second = fd_targets(pid_of(*second));
  // The first engine's input and output are pipes, and no descriptor of the second engine points
  // at either.
  for (int fd : {0, 1}) {
    auto pipe = first_fd(fd);
    EXPECT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;
    EXPECT_EQ(held_by_second.count(pipe), 0u) << pipe;
  }
}

// Run by AKilledProgramLeavesNoEngineBehind in a process of its own, which that test kills.
// The engine is started from a thread that ends at once, and stops reading after its first
// answer, so it never sees its input close.
TEST(EngineOrphan, ChildStartsADeafEngineFromAThreadThatEnds) {
  const char* pid_file = std::getenv("KR_ORPHAN_PID_FILE");
  // Skipped unless the parent test set the variable, since this body never returns.
  if (!pid_file) GTEST_SKIP() << "only as the killed child of the next test";
  App app(BuildInfo{"0.1.0", "child"}, nullptr);
  std::shared_ptr<EngineClient> client;
  // Spawned on a thread that is joined at once, so the engine outlives the thread that started it.
  std::thread([&] {
    auto started = EngineClient::spawn(test_engine("deaf", {"--stop-reading-after", "1"}), app);
    if (started) client = *started;
  }).join();
  ASSERT_TRUE(client);
  auto process = client->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  // The pid goes to the file the parent polls.
  std::ofstream(pid_file) << (*process)["pid"].get<int>() << "\n";
  // Waits here until the parent kills the process.
  for (;;) ::pause();
}

// Running, neither ended nor a zombie waiting for a parent that does not reap it.
bool is_running(int pid) {
  // The state letter follows the ") " that closes the command name in /proc/<pid>/stat; Z is a
  // zombie and X is dead. An unreadable file means the process is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto state = line.find(") ");
  return state != std::string::npos && line[state + 2] != 'Z' && line[state + 2] != 'X';
}

TEST(EngineOrphan, AKilledProgramLeavesNoEngineBehind) {
  test::TempDir dir;
  auto pid_file = dir / "engine.pid";
  test::ScopedEnv child_env("KR_ORPHAN_PID_FILE", pid_file.string());
  // Runs this test binary again with only the child test selected, after the pid-file variable was
  // set for it.
  pid_t program = test::start_test_child("engine_client_tests",
                                         "EngineOrphan.ChildStartsADeafEngineFromAThreadThatEnds");
  ASSERT_GT(program, 0);
  int engine = 0;
  // Polls for up to 10 s, 200 tries 50 ms apart, until the child has written the engine's pid.
  for (int i = 0; i < 200 && engine == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(pid_file) >> engine;
  }
  ASSERT_GT(engine, 0) << "the child never started its engine";
  // The thread that started it has ended; the engine has not.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Checked after a pause, so the engine is seen running after its starting thread has ended.
  EXPECT_TRUE(is_running(engine));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // After the program is killed and reaped, the engine gets up to 5 s to end.
  for (int i = 0; i < 100 && is_running(engine); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(is_running(engine)) << "engine " << engine << " outlived its program";
  // Ends a surviving engine so it does not outlast the test run.
  if (is_running(engine)) ::kill(engine, SIGKILL);
}

}  // namespace
}  // namespace kr

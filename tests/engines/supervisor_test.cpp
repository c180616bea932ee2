/*
 * Tests for Supervisor: how it builds its engine list from a developer file or from the installed
 * index, and how it starts, hands out, replaces and ends engine processes. Most tests write a
 * catalog through the EngineWorld fixture, then call Supervisor::load, so the file must exist
 * before loading. They then take clients and send the test engine's "process" request, whose
 * answer carries the pid and cwd that show which process took the work. The fixture's logs and
 * events record what the supervisor reported, and the pure choose_process rule is checked on its
 * own table of cases.
 */
#include "engines/supervisor.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "engines/engine_fixture.hpp"
#include "engines/installed_index.hpp"
#include "prefs/settings.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::test_engine;

class SupervisorTest : public test::EngineWorld {
 protected:
  // Turns a failed client into a test failure and returns nullptr, so callers can ASSERT_TRUE on
  // the handle instead of dereferencing an error.
  std::shared_ptr<EngineProcess> client_of(Supervisor& supervisor, const std::string& id) {
    auto client = supervisor.client(id, app);
    EXPECT_TRUE(client.ok()) << client.error();
    return client.ok() ? *client : nullptr;
  }
  // The pid of the process that the next client of that engine runs in.
  int next_pid(Supervisor& supervisor, const std::string& id) {
    // The handle is dropped when this returns, so it stops counting as a request waiting on its
    // process; back-to-back calls therefore find every process idle and follow the plain turn
    // order.
    auto client = client_of(supervisor, id);
    if (!client) return -1;
    // -1 stands for any failure, so a comparison between two pids fails loudly rather than
    // crashing on an empty answer.
    auto process = client->request("process", std::nullopt);
    EXPECT_TRUE(process.ok()) << process.error();
    return process.ok() ? (*process)["pid"].get<int>() : -1;
  }
  static std::vector<std::string> ids(const std::vector<EngineConfig>& configs) {
    std::vector<std::string> out;
    for (const auto& config : configs) out.push_back(config.id);
    return out;
  }
  // An ASSERT inside this void helper only returns from the helper; the calling test keeps running
  // after the failure is recorded.
  static void use_dev_file(bool on) {
    ASSERT_TRUE(update_settings([on](AppSettings& s) { s.use_dev_engine_file = on; }).ok());
  }
};

TEST_F(SupervisorTest, ReadsTheDeveloperFileAsItIsWithPathsFromItsFolder) {
  // The bytes in front of the JSON must not stop the file being read. Unknown keys ("note",
  // "comment") are ignored, a null "instances" reads as unset, and a second "plain" entry is kept
  // rather than merged.
  write_dev_file(
      "\xEF\xBB\xBF"
      R"({"engines": [
      {"id": "plain", "name": "Plain", "command": ")" +
      std::string(test::kTestEngine) + R"("},
      {"id": "local", "name": "Local", "command": "./bin/engine", "args": ["--delay-ms", "0"],
       "workingDir": "run", "instances": 2, "note": "ignored"},
      {"id": "onpath", "name": "On path", "command": "engine-on-path", "workingDir": "/tmp",
       "instances": null},
      {"id": "plain", "name": "Second", "command": "/bin/false"}],
    "comment": "ignored too"})");
  // list_engines keeps the file's order, duplicates included, which is why four ids come back.
  auto configs = Supervisor::load()->list_engines();
  ASSERT_EQ(ids(configs), (std::vector<std::string>{"plain", "local", "onpath", "plain"}));
  EXPECT_EQ(configs[0].command, test::kTestEngine);
  EXPECT_TRUE(configs[0].args.empty());
  EXPECT_FALSE(configs[0].working_dir);
  EXPECT_FALSE(configs[0].instances);
  // A relative command or workingDir is joined to the file's folder, and the "./" is kept as
  // written; a bare name like "engine-on-path" and an absolute "/tmp" are left as they are.
  EXPECT_EQ(configs[1].command, (work() / "./bin/engine").string());
  EXPECT_EQ(configs[1].args, (std::vector<std::string>{"--delay-ms", "0"}));
  EXPECT_EQ(configs[1].working_dir, (work() / "run").string());
  EXPECT_EQ(configs[1].instances, 2u);
  EXPECT_EQ(configs[2].command, "engine-on-path");
  EXPECT_EQ(configs[2].working_dir, "/tmp");
  EXPECT_FALSE(configs[2].instances);
}

TEST_F(SupervisorTest, LooksForTheDeveloperFileHereThenInTheParentFolder) {
  // The fixture starts with no developer file in either place.
  EXPECT_FALSE(dev_engine_file());
  // With nothing in work(), the file one folder up is found and used.
  write_dev_file(dev_file_of({test_engine("above")}), work().parent_path());
  EXPECT_EQ(dev_engine_file(), work().parent_path() / "engines.local.json");
  EXPECT_EQ(ids(Supervisor::load()->list_engines()), std::vector<std::string>{"above"});
  // Once work() has its own file, it wins over the parent's.
  write_dev_file(dev_file_of({test_engine("here")}));
  EXPECT_EQ(dev_engine_file(), work() / "engines.local.json");
  EXPECT_EQ(ids(Supervisor::load()->list_engines()), std::vector<std::string>{"here"});
}

TEST_F(SupervisorTest, FallsBackToTheInstalledEnginesWhenTheDeveloperFileCannotBeUsed) {
  install("gnu", "1.0.0");
  const fs::path file = work() / "engines.local.json";
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  // Each text is a file that exists but cannot be decoded. Loading must still list the installed
  // "gnu" and log an error naming the file and the decoder's reason.
  const Case cases[] = {
      {"missing field", R"({"engines": [{"id": "a", "name": "A"}]})",
       "engine catalog: " + file.string() + " is invalid: missing field `command` at line 1"},
      {"duplicate key", R"({"engines": [{"id": "a", "id": "b", "name": "A", "command": "x"}]})",
       "engine catalog: " + file.string() + " is invalid: duplicate field `id` at line 1"},
      {"no engines key", R"({"engine": []})",
       "engine catalog: " + file.string() + " is invalid: missing field `engines`"},
      {"not a list", R"({"engines": {}})",
       "engine catalog: " + file.string() + " is invalid: invalid type: map, expected a sequence"},
      {"entry not a record", R"({"engines": [7]})",
       "engine catalog: " + file.string() +
           " is invalid: invalid type: integer `7`, expected struct EngineConfig"},
      {"not a record", R"("engines")",
       "engine catalog: " + file.string() +
           R"( is invalid: invalid type: string "engines", expected struct EnginesFile)"},
      {"not UTF-8", "{\"engines\": [\xff]}", "engine catalog: cannot read " + file.string()},
  };
  for (const auto& c : cases) {
    write_dev_file(c.text);
    EXPECT_EQ(ids(Supervisor::load()->list_engines()), std::vector<std::string>{"gnu"}) << c.name;
    EXPECT_TRUE(test::has_line(logs, test::error_line(c.logged))) << c.name;
  }
}

TEST_F(SupervisorTest, AnEmptyDeveloperListIsUsedAsItIs) {
  install("gnu", "1.0.0");
  // An empty list is a valid file, so there is no fallback to installed engines; "gnu" comes back
  // only once the setting is switched off.
  write_dev_file(R"({"engines": []})");
  EXPECT_TRUE(Supervisor::load()->list_engines().empty());
  use_dev_file(false);
  EXPECT_EQ(ids(Supervisor::load()->list_engines()), std::vector<std::string>{"gnu"});
}

TEST_F(SupervisorTest, ListsTheUsableInstalledEnginesInIndexOrder) {
  // Extra args and three instances are recorded in the index and are expected back on the config.
  install("xg", "2.1.0", {"--delay-ms", "0"}, 3);
  install("gnu", "1.0.0");
  install("broken", "0.1.0");
  // Without its binary, "broken" is unusable and left out of the list, while the others keep index
  // order: xg was installed before gnu.
  fs::remove(engines_dir() / "broken" / "0.1.0" / "bin" / "engine");
  auto configs = Supervisor::load()->list_engines();
  ASSERT_EQ(ids(configs), (std::vector<std::string>{"xg", "gnu"}));
  const fs::path folder = engines_dir() / "xg" / "2.1.0";
  EXPECT_EQ(configs[0].name, "Engine xg");
  EXPECT_EQ(configs[0].command, (folder / "bin/engine").string());
  EXPECT_EQ(configs[0].working_dir, folder.string());
  EXPECT_EQ(configs[0].args, (std::vector<std::string>{"--delay-ms", "0"}));
  EXPECT_EQ(configs[0].instances, 3u);
  EXPECT_FALSE(configs[1].instances);

  // Installed engines run from their version folder.
  auto supervisor = Supervisor::load();
  auto client = client_of(*supervisor, "gnu");
  ASSERT_TRUE(client);
  auto process = client->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  // An installed engine's cwd is its version folder, not the app's folder.
  EXPECT_EQ((*process)["cwd"], (engines_dir() / "gnu" / "1.0.0").string());
}

// The engine list says once why the index cannot be used; the lists of installed engines that
// Settings reads meanwhile carry it on each engine instead of logging it again.
TEST_F(SupervisorTest, AnUnreadableIndexRunsNoEngineAndIsLoggedOnceAsTheCatalogsProblem) {
  install("gnu", "1.0.0");
  const auto index = engines_dir() / "installed.json";
  // "{" is cut-off JSON, so the whole index cannot be read and no installed engine is listed.
  test::write_file(index, "{");
  EXPECT_TRUE(Supervisor::load()->list_engines().empty());
  // Two listings show that the problem travels on each entry, with the index path as its prefix,
  // every time it is read, without a new log line.
  for (int listing = 0; listing < 2; ++listing) {
    auto installed = read_installed_engines();
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_EQ(installed->size(), 1u);
    EXPECT_FALSE((*installed)[0].usable);
    EXPECT_EQ((*installed)[0].problem.rfind(index.string() + " is invalid: ", 0), 0u);
  }
  // Only log lines that mention the index path are gathered; exactly one is expected, from the
  // engine list.
  std::vector<std::string> told;
  for (const auto& line : logs.lines()) {
    if (line.find(index.string()) != std::string::npos) told.push_back(line);
  }
  ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
  EXPECT_EQ(
      told[0].rfind(test::error_line("engine catalog: " + index.string() + " is invalid: "), 0), 0u)
      << told[0];
}

// An entry written twice by hand is one engine: listed and run once.
TEST_F(SupervisorTest, AnEntryTheIndexHoldsTwiceIsOneEngine) {
  install("gnu", "1.0.0");
  install("xg", "2.1.0");
  // The second gnu 1.0.0 entry repeats the first; both readers keep its first position, giving gnu
  // then xg.
  test::write_file(
      engines_dir() / "installed.json",
      R"({"engines": [{"id": "gnu", "version": "1.0.0"}, {"id": "xg", "version": "2.1.0"},
                                   {"id": "gnu", "version": "1.0.0"}]})");
  EXPECT_EQ(ids(Supervisor::load()->list_engines()), (std::vector<std::string>{"gnu", "xg"}));
  auto installed = read_installed_engines();
  ASSERT_TRUE(installed.ok()) << installed.error();
  std::vector<std::string> listed;
  for (const auto& engine : *installed) listed.push_back(engine.id + " " + engine.version);
  EXPECT_EQ(listed, (std::vector<std::string>{"gnu 1.0.0", "xg 2.1.0"}));
}

// With three instances, the first client starts all three processes at once; each gets a reader
// thread.
TEST_F(SupervisorTest, StartsEveryInstanceOnFirstUseAndHandsThemOutInTurn) {
  auto three = test_engine("three");
  three.instances = 3;
  auto zero = test_engine("zero");
  zero.instances = 0;
  write_dev_file(dev_file_of({three, zero, test_engine("one")}));
  auto supervisor = Supervisor::load();

  auto first = client_of(*supervisor, "three");
  ASSERT_TRUE(first);
  auto names = test::thread_names();
  // Thread names are cut to 15 characters on Linux, so "three" shows as "thre".
  EXPECT_EQ(std::count(names.begin(), names.end(), "bep-reader-thre"), 3);
  first.reset();
  std::vector<int> pids;
  // Trace: the first client took process 1, so the four calls get 2, 3, 1, 2; pids[3] equals
  // pids[0].
  for (int i = 0; i < 4; ++i) pids.push_back(next_pid(*supervisor, "three"));
  // The first client went to the first process, so these are processes 2, 3, 1, 2.
  EXPECT_NE(pids[0], pids[1]);
  EXPECT_NE(pids[2], pids[0]);
  EXPECT_NE(pids[2], pids[1]);
  EXPECT_EQ(pids[3], pids[0]);

  // Zero instances behaves like one process: every request lands on the same pid.
  EXPECT_EQ(next_pid(*supervisor, "zero"), next_pid(*supervisor, "zero"));
  EXPECT_EQ(next_pid(*supervisor, "one"), next_pid(*supervisor, "one"));
}

TEST_F(SupervisorTest, AQuickRequestGoesToAnIdleProcessNotBehindASlowOne) {
  auto pair = test_engine("pair");
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  auto supervisor = Supervisor::load();
  auto slow = client_of(*supervisor, "pair");
  ASSERT_TRUE(slow);
  auto process = slow->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  const int slow_pid = (*process)["pid"].get<int>();
  // Keeps one process busy for 60 seconds, long enough that every quick request below is sent
  // while the slow one is still in flight.
  auto in_flight = std::async(std::launch::async, [&] {
    return slow->request("process", json{{"delayMs", 60'000}});
  });

  // Each quick request finds the other process idle, also when its turn would be the slow one's.
  for (int i = 0; i < 3; ++i) {
    auto quick = client_of(*supervisor, "pair");
    ASSERT_TRUE(quick);
    // The 20-second limit makes the test fail rather than hang if a quick request queues behind
    // the slow one.
    auto answer = quick->request("process", std::nullopt, std::chrono::seconds(20));
    ASSERT_TRUE(answer.ok()) << "quick request " << i << ": " << answer.error();
    EXPECT_NE((*answer)["pid"].get<int>(), slow_pid) << "quick request " << i;
  }
  // Ending the processes must make the in-flight request return; the 10-second wait checks that it
  // does not keep running to its full delay.
  supervisor->end_processes();
  ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(SupervisorTest, WithNoProcessIdleTheOneWithFewestWaitingTakesTheRequestInTurn) {
  auto three = test_engine("three");
  three.instances = 3;
  write_dev_file(dev_file_of({three}));
  auto supervisor = Supervisor::load();
  // A handle counts as a request waiting on its process for as long as it is held.
  std::vector<std::shared_ptr<EngineProcess>> held;
  // Every process is idle at first, so the three handles land on three different processes and
  // each then has one waiting.
  for (int i = 0; i < 3; ++i) held.push_back(client_of(*supervisor, "three"));
  ASSERT_NE(held[0].get(), held[1].get());
  ASSERT_NE(held[1].get(), held[2].get());
  ASSERT_NE(held[0].get(), held[2].get());

  // All equal: in turn, from the first process on.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client_of(*supervisor, "three").get(), held[i].get());
  // Second round, two waiting on each: again in turn from process 1, so held[3] is process 1 and
  // held[5] is process 3.
  for (int i = 0; i < 3; ++i) held.push_back(client_of(*supervisor, "three"));
  EXPECT_EQ(held[3].get(), held[0].get());
  EXPECT_EQ(held[5].get(), held[2].get());
  // Two wait on processes 1 and 3, one on process 2: it takes the request, though process 1's
  // turn has come.
  held[1].reset();
  auto fewest = client_of(*supervisor, "three");
  EXPECT_EQ(fewest.get(), held[4].get());
  // Equal again: in turn after process 2.
  EXPECT_EQ(client_of(*supervisor, "three").get(), held[2].get());
}

// Trace for the cursor 7 case: with three processes it wraps to 7 mod 3 = 1. For {1, 2, 1} at
// cursor 1, scanning 1, 2, 0 meets the fewest, one waiting, first at index 2.
TEST(ChooseProcess, TakesTheFirstIdleFromTheCursorElseTheFewestWaitingInTurn) {
  struct Case {
    const char* what;
    std::vector<std::size_t> waiting;
    std::size_t cursor;
    std::size_t chosen;
  };
  const Case cases[] = {
      {"all idle: the cursor's own", {0, 0, 0}, 1, 1},
      {"all idle, the cursor past the end: taken round", {0, 0, 0}, 7, 1},
      {"the cursor's busy: the next idle after it", {1, 2, 0, 0}, 0, 2},
      {"the only idle one lies before the cursor", {0, 1, 1}, 1, 0},
      {"none idle, tied: the cursor's own", {2, 2, 2}, 2, 2},
      {"none idle: the fewest, though after the cursor", {3, 2, 1, 1}, 0, 2},
      {"none idle, a tie for fewest: the first from the cursor on", {1, 2, 1}, 1, 2},
      {"one process", {5}, 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_process(c.waiting, c.cursor), c.chosen) << c.what;
}

TEST_F(SupervisorTest, ARequestOfAKeyFollowsTheProcessThatTookTheKeyWhileItLives) {
  auto pair = test_engine("pair");
  pair.instances = 2;
  write_dev_file(dev_file_of({pair}));
  auto supervisor = Supervisor::load();
  // The third argument is the key. Requests with the same key are expected to reach the process
  // that first took that key, for as long as that process lives.
  auto keyed = [&](const std::string& key) {
    auto client = supervisor->client("pair", app, key);
    EXPECT_TRUE(client.ok()) << client.error();
    return client.ok() ? *client : nullptr;
  };

  // A turn's checker play names the position it leads to; it goes to an idle process.
  auto checker_play = keyed("after turn 1");
  ASSERT_TRUE(checker_play);
  // While it is still out, another request finds the other process idle...
  auto other = client_of(*supervisor, "pair");
  // An unkeyed request still goes to the idle process, even while the keyed one is out.
  ASSERT_NE(other.get(), checker_play.get());
  other.reset();
  // ...but the next turn's cube request, about that position, goes where the play was graded.
  EXPECT_EQ(keyed("after turn 1").get(), checker_play.get());
  // Once the key is known, its requests keep going there, also with the process idle again.
  checker_play.reset();
  auto cube = keyed("after turn 1");
  ASSERT_TRUE(cube);
  auto process = cube->request("process", std::nullopt);
  ASSERT_TRUE(process.ok()) << process.error();
  const int pid = (*process)["pid"].get<int>();
  EXPECT_EQ(keyed("after turn 1").get(), cube.get());
  cube.reset();

  // Its process dead, the key's next request goes by the pool's rule to a live one.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Waits until the supervisor has seen the death through its reader; asking earlier could still
  // reach the dead process.
  ASSERT_TRUE(test::wait_for_line(logs, test::warn_line("[pair] engine closed stdout")));
  auto after = keyed("after turn 1");
  ASSERT_TRUE(after);
  auto answer = after->request("process", std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE((*answer)["pid"].get<int>(), pid);
}

TEST_F(SupervisorTest, ReplacesADeadProcessInItsPlaceBeforeChoosing) {
  auto pair = test_engine("pair");
  pair.instances = 2;
  // "mute" closes its output on its second request.
  write_dev_file(dev_file_of({pair, test_engine("mute", {"--close-output-on", "2"})}));
  auto supervisor = Supervisor::load();
  int first = next_pid(*supervisor, "pair");
  int second = next_pid(*supervisor, "pair");
  ASSERT_NE(first, second);

  // Killed from outside.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // As above, the death must be noticed before the next pick, or the replacement would not be
  // started yet.
  ASSERT_TRUE(test::wait_for_line(logs, test::warn_line("[pair] engine closed stdout")));
  int replacement = next_pid(*supervisor, "pair");
  EXPECT_NE(replacement, first);
  EXPECT_NE(replacement, second);
  // The dead process has been removed, so it no longer exists.
  EXPECT_FALSE(test::process_exists(first));

  // Alive but with its output closed: as good as dead, and replaced just the same.
  int mute = next_pid(*supervisor, "mute");
  auto client = client_of(*supervisor, "mute");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->request("describe", std::nullopt).error(),
            R"(engine error: {"message":"mute: the engine stopped without answering"})");
  client.reset();
  EXPECT_TRUE(test::process_exists(mute));
  // The next client finds mute unusable, starts a replacement in its place, and ends the old
  // process.
  EXPECT_NE(next_pid(*supervisor, "mute"), mute);
  EXPECT_FALSE(test::process_exists(mute));
}

TEST_F(SupervisorTest, AReplacementCountsRequestIdsFromOneAgain) {
  write_dev_file(dev_file_of({test_engine("quitter", {"--exit-on", "2"})}));
  auto supervisor = Supervisor::load();
  auto client = client_of(*supervisor, "quitter");
  // "--exit-on 2": request 1 is answered and request 2 ends the engine.
  ASSERT_TRUE(client->request("describe", std::nullopt).ok());
  EXPECT_EQ(client->request("describe", std::nullopt).error(),
            R"(engine error: {"message":"quitter: the engine stopped without answering"})");
  // A new client gets a replacement whose echo shows the request exactly as received, with id 1
  // again rather than continuing from the old process's count.
  auto echo = client_of(*supervisor, "quitter")->request("echo", std::nullopt);
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_EQ((*echo)["request"], R"({"id":1,"jsonrpc":"2.0","method":"echo"})");
}

TEST_F(SupervisorTest, RefusesUnknownIdsAndReportsStartFailures) {
  EngineConfig missing{"missing", "Missing", "/nonexistent/engine"};
  write_dev_file(dev_file_of({missing, test_engine("good")}));
  auto supervisor = Supervisor::load();
  // Ids are matched exactly, so "Good" does not find "good".
  auto unknown = supervisor->client("Good", app);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), R"(unknown engine "Good")");
  auto failed = supervisor->client("missing", app);
  ASSERT_FALSE(failed.ok());
  // The spawn failure names the id and the command path, and ends with the system's error text.
  EXPECT_EQ(failed.error(),
            R"(cannot spawn engine "missing" (/nonexistent/engine): No such file or directory)");
  // A failing engine does not stop the others in the same catalog from starting.
  EXPECT_GT(next_pid(*supervisor, "good"), 0);
}

TEST_F(SupervisorTest, AReloadEndsEachProcessOnceNoRequestHoldsIt) {
  write_dev_file(dev_file_of({test_engine("slow", {"--delay-ms", "200"})}));
  auto supervisor = Supervisor::load();
  auto held = client_of(*supervisor, "slow");
  ASSERT_TRUE(held);
  auto process = held->request("process", std::nullopt);
  ASSERT_TRUE(process.ok());
  int pid = (*process)["pid"].get<int>();

  // With a 200 ms delay, this "describe" is still in flight when reload runs.
  auto in_flight = std::async(std::launch::async, [&] { return held->request("describe", {}); });
  write_dev_file(dev_file_of({test_engine("slow"), test_engine("new")}));
  // reload rereads the file. The old process stays alive while a handle holds it, and the request
  // in flight still succeeds.
  supervisor->reload();
  EXPECT_EQ(ids(supervisor->list_engines()), (std::vector<std::string>{"slow", "new"}));
  EXPECT_TRUE(in_flight.get().ok());
  EXPECT_TRUE(test::process_exists(pid));
  // New clients already go to a fresh process, not to the one being held.
  EXPECT_NE(next_pid(*supervisor, "slow"), pid);
  held.reset();
  // Dropping the last handle is what ends the old process.
  EXPECT_FALSE(test::process_exists(pid));
}

TEST_F(SupervisorTest, EndingTheProcessesFailsARequestStillWaiting) {
  // The engine makes the folder `arrived` when the request reaches it, and then holds it.
  auto arrived = root_.path() / "arrived";
  write_dev_file(dev_file_of(
      {test_engine("slow", {"--barrier", arrived.string() + ":2", "--delay-ms", "60000"})}));
  auto supervisor = Supervisor::load();
  auto held = client_of(*supervisor, "slow");
  ASSERT_TRUE(held);
  auto in_flight = std::async(std::launch::async, [&] { return held->request("process", {}); });
  // Waiting for the folder means the request has reached the engine, so the error comes from
  // ending a running request, not from one that was never sent.
  ASSERT_TRUE(test::wait_for_path(arrived)) << "the request never reached the engine";
  supervisor->end_processes();
  ASSERT_EQ(in_flight.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto answer = in_flight.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), R"(engine error: {"message":"slow: the engine was ended"})");
}

// Its work done by a worker process it started and waits for, an engine's own process uses no
// processor time: the work of its group counts, so it is not taken for silent.
TEST_F(SupervisorTest, AnEngineAtWorkInAProcessOfItsOwnIsWaitedFor) {
  auto engine = test_engine("worker", {"--wait-in-child", "--busy"});
  engine.instances = 2;
  write_dev_file(dev_file_of({engine}));
  using namespace std::chrono_literals;
  // The request below takes 4000 ms, longer than these timings. It must still succeed, without any
  // event saying a process went silent.
  auto supervisor = Supervisor::load(RequestTiming{1000ms, 50ms, 1000ms});
  auto answer = supervisor->request("worker", app, "echo", json{{"delayMs", 4000}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(events.wait_for(0).size(), 0u) << "no process was said to be silent";
}

// An engine that ends on every request: the request is sent again three times and fails with
// the end; at the fifth death in a row the engine is failing, named with what it said last.
TEST_F(SupervisorTest, AnEngineThatEndsOnEveryRequestIsNamedWithItsLastWords) {
  write_dev_file(dev_file_of({test_engine("quitter", {"--exit-on-work"})}));
  using namespace std::chrono_literals;
  // With these timings the retries happen quickly.
  auto supervisor = Supervisor::load(RequestTiming{20s, 20ms, 10s, 20ms, 80ms});
  // The first request is sent four times in all and so ends four processes. It fails with the
  // plain "stopped without answering" error.
  EXPECT_EQ(supervisor->request("quitter", app, "echo", std::nullopt).error(),
            R"(engine error: {"message":"quitter: the engine stopped without answering"})");
  const std::string failing =
      "Test Engine stopped 5 times in a row: test engine: told to give up on request 1";
  // The second request's first attempt is the fifth death in a row. The error then names the
  // engine and its last output, which is about request 1 because each replacement counts from one.
  EXPECT_EQ(supervisor->request("quitter", app, "echo", std::nullopt).error(), failing);
  // From then on the engine is refused at client time as well, with the same message.
  EXPECT_EQ(supervisor->client("quitter", app).error(), failing);
}

}  // namespace
}  // namespace kr

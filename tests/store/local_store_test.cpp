/*
 * Tests of LocalStore, each of which opens a store in a fresh temporary app folder and drives it
 * through `query`, `json`, thread use and teardown. Others cover recovery after a killed run, a
 * killed server or a lost connection, and stopping a server left running on the cluster. The
 * helpers `threads_named` and `children_of` read Linux's /proc to see threads and server processes
 * from outside the store, and `postmaster.pid` in the cluster folder shows whether a server is
 * running.
 */
#include "store/local_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "probe_process.hpp"
#include "store/pg_install.hpp"
#include "store/pg_server.hpp"
#include "store/store_errors.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Records a non-fatal failure carrying the open error and returns null, so the caller's
// ASSERT_TRUE ends the test with that error already printed.
std::shared_ptr<LocalStore> open_or_fail(const fs::path& app_dir) {
  auto store = LocalStore::open(app_dir);
  if (!store) ADD_FAILURE() << store.error();
  return store ? *store : nullptr;
}

TEST(LocalStore, ServesStatementsAndKeepsServingAfterAFailure) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  // A value that is not a UUID must come back in the program's own words; the query after it, on
  // the same store, shows that one failed statement does not stop later ones.
  auto bad = store->query("select $1::uuid", {"abc"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "the local store could not read a value it was given: an id that is not a UUID, or a "
            "number or flag written wrongly; nothing was changed");
  // Row 2 of `cube_action`, named "take", is data the store holds from the moment it opens; no
  // test writes it.
  auto good = store->query("select id, name from cube_action where id = $1", {2});
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(*good, (store::Rows{{{"id", 2}, {"name", "take"}}}));
}

TEST(LocalStore, JsonReadsTheOneValueOfAStatement) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  struct Case {
    const char* sql;
    std::optional<nlohmann::json> expected;
  };
  // Both a null value and no row at all give an empty optional; text holding JSON is parsed like
  // jsonb, and a plain number comes back as a JSON number.
  const Case cases[] = {
      {"select null::jsonb as doc", std::nullopt},
      {"select 1 as n where false", std::nullopt},
      {"select '[]'::text as doc", nlohmann::json::array()},
      {"select '{\"a\": 1}'::text as doc", nlohmann::json{{"a", 1}}},
      {"select '{\"a\": [true]}'::jsonb as doc", nlohmann::json{{"a", {true}}}},
      {"select 5 as n", nlohmann::json(5)},
  };
  for (const auto& c : cases) {
    auto value = store->json(c.sql, {});
    ASSERT_TRUE(value.ok()) << c.sql << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.sql;
  }
  auto malformed = store->json("select 'not json'::text as doc", {});
  ASSERT_FALSE(malformed.ok());
  // rfind with position 0 is a prefix test, and the length check below makes sure a parser message
  // follows the prefix.
  EXPECT_EQ(malformed.error().rfind("the store returned malformed JSON: ", 0), 0u)
      << malformed.error();
  EXPECT_GT(malformed.error().size(), std::string("the store returned malformed JSON: ").size());
}

TEST(LocalStore, StatementsFromTwoThreadsRunOneAfterTheOther) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  // Each statement sleeps, so the two overlap unless served one at a time; each must get
  // its own rows back.
  auto ask = [&](int n, Result<store::Rows>* out) {
    *out = store->query(
        "select $1::int as n, pg_sleep(0.3)::text as slept, clock_timestamp() "
        "as ended",
        {n});
  };
  // Both results start failed, so a thread that never assigned its result reports "not run"
  // instead of an empty value.
  Result<store::Rows> first = fail("not run"), second = fail("not run");
  std::thread a(ask, 1, &first), b(ask, 2, &second);
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first->front()["n"], 1);
  EXPECT_EQ(second->front()["n"], 2);
  // If the store ran the statements one at a time, their end times are at least the 0.3 s sleep
  // apart; overlapping statements would end almost together. The difference is worked out by the
  // database from the returned timestamps.
  auto gap = store->query(
      "select abs(extract(epoch from $1::timestamptz - $2::timestamptz)) "
      ">= 0.3 as apart",
      {first->front()["ended"], second->front()["ended"]});
  ASSERT_TRUE(gap.ok()) << gap.error();
  EXPECT_EQ(gap->front()["apart"], true);
}

TEST(LocalStore, WarnsOnceAboutTheOldArchiveAndLeavesItAlone) {
  // The old archive is tried both as a plain file and as a folder; either way the warning appears
  // exactly once and the content is left unchanged.
  for (bool folder : {false, true}) {
    test::TempDir dir;
    auto archive = dir / "matches.db";
    if (folder) {
      test::write_file(archive / "inside", "old archive");
    } else {
      test::write_file(archive, "old archive");
    }
    test::LogCapture log;
    auto store = open_or_fail(dir.path());
    ASSERT_TRUE(store);
    const std::string warning = "W korvane_desktop_lib::store: " + archive.string() +
                                " is the previous SQLite archive and is no longer read. It has "
                                "been left where it is; matches saved from now on live in the "
                                "PostgreSQL store beside it.";
    auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1);
    EXPECT_EQ(test::read_file(folder ? archive / "inside" : archive), "old archive");
  }
}

int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // Each entry under /proc/self/task is one thread of this process, and its `comm` file holds
    // the thread's name followed by a newline.
    if (test::read_file(task.path() / "comm") == name + "\n") ++count;
  }
  return count;
}

TEST(LocalStore, DroppingTheStoreEndsItsThreadAndStopsItsServer) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(threads_named("korvane-store"), 1);
  // The store is the only owner here, so reset runs its teardown. By the time reset returns, the
  // store thread is gone and the server has removed its pid file.
  ASSERT_TRUE(fs::exists(dir / "store" / "cluster" / "postmaster.pid"));
  store.reset();
  EXPECT_EQ(threads_named("korvane-store"), 0);
  EXPECT_FALSE(fs::exists(dir / "store" / "cluster" / "postmaster.pid"));
}

TEST(LocalStore, ReopensAfterARunKilledWhileServing) {
  test::TempDir dir;
  {
    // The probe opens the store in another process and is then killed outright, so nothing of its
    // shutdown runs; the cluster is left as a crash leaves it.
    test::ProbeProcess probe(test::probe_command({dir.path().string()}));
    ASSERT_TRUE(probe.wait_for_line("store open"));
    probe.kill_hard();
  }
  // The killed run's server may still be shutting down: the next open waits for it.
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  auto rows = store->query("select count(*) as n from evaluation_engine", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The 14 rows of `evaluation_engine` show that the reopened store kept its data.
  EXPECT_EQ(rows->front()["n"], 14);
}

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries of /proc are processes; names such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Empty when the process ended while we looked.
    const std::string stat = test::read_file(entry.path() / "stat");
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, its last ')' not.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    // After the last ')' come the state and then the parent pid. For "42 (a) b) S 7 ...", the text
    // after the final ')' is " S 7 ...", which gives state S and ppid 7.
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

TEST(LocalStore, ASaveThatMeetsAKilledServerRunsAgainOnTheRestartedOne) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  const char* ids[] = {"0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21",
                       "1c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21"};
  auto save = [&](const char* id) {
    return store->query("insert into match (id) values ($1)", {id});
  };
  auto server_pid = [&] {
    auto text = test::read_file(dir / "store" / "cluster" / "postmaster.pid");
    // The first line of postmaster.pid is the main server's pid.
    return static_cast<pid_t>(std::stol(text.substr(0, text.find('\n'))));
  };
  ASSERT_TRUE(save(ids[0]).ok());
  pid_t killed = server_pid();
  // The connection's own server process outlives the main one for a while and would run the
  // next save itself: the whole server goes, as in a crash of the machine's memory manager.
  std::vector<pid_t> server = children_of(killed);
  server.push_back(killed);
  // Every server process gets SIGKILL; the loop below then waits until each one is gone or is a
  // zombie (state Z), so the next save cannot reach a process that is still alive.
  for (pid_t pid : server) ::kill(pid, SIGKILL);
  for (pid_t pid : server) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    while (::kill(pid, 0) == 0 && fs::exists(stat) &&
           test::read_file(stat).find(") Z") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The save finds the connection lost; the server is started again and the save runs there.
  test::LogCapture log;
  auto saved = save(ids[1]);
  ASSERT_TRUE(saved.ok()) << saved.error() << "\n" << testing::PrintToString(log.lines());
  // A new pid in the pid file shows the server was started again, not reused.
  EXPECT_NE(server_pid(), killed);
  auto rows = store->query("select count(*) as n from match", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->front()["n"], 2);
}

TEST(LocalStore, WorkThatLosesItsServerTwiceSaysSoInTheProgramsWords) {
  test::TempDir dir;
  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  test::LogCapture log;
  // Ends its own connection each time it runs, so the second run meets a lost server too.
  auto lost = store->query("select pg_terminate_backend(pg_backend_pid())", {});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), store::kServerLostText);
  auto lines = log.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) {
                      return line.find("the server was restarted and the store reconnected") !=
                             std::string::npos;
                    }),
      2);
  auto next = store->query("select 1 as one", {});
  ASSERT_TRUE(next.ok()) << next.error();
}

TEST(LocalStore, StopsAServerLeftRunningOnItsCluster) {
  test::TempDir dir;
  {
    auto store = open_or_fail(dir.path());
    ASSERT_TRUE(store);
    ASSERT_TRUE(
        store->query("insert into match (id) values ($1)", {"0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21"})
            .ok());
  }
  // A server running on the cluster without this process's lock, as a run that ended
  // without stopping its server leaves it.
  auto cluster = dir / "store" / "cluster";
  // A server is started by hand on the existing cluster, with TCP turned off (an empty
  // listen_addresses) and its socket in a separate folder.
  auto bin = store::server_bin_for(store::kServerInstallRoot, *store::cluster_major(cluster));
  ASSERT_TRUE(bin.ok()) << bin.error();
  fs::create_directory(dir / "sockets");
  auto argv = store::as_server_account({(*bin / "postgres").string(), "-D", cluster.string(), "-c",
                                        "listen_addresses=", "-c",
                                        "unix_socket_directories=" + (dir / "sockets").string()});
  ASSERT_TRUE(argv.ok()) << argv.error();
  auto leftover = spawn_logged(*argv, dir / "leftover.log", SIGKILL);
  ASSERT_TRUE(leftover.ok()) << leftover.error();
  // PostgreSQL writes "ready" into postmaster.pid once it accepts connections. While waiting, the
  // test fails early, with the server's log, if the leftover process has already ended.
  while (test::read_file(cluster / "postmaster.pid").find("ready") == std::string::npos) {
    ASSERT_FALSE(*exit_status_if_ended(*leftover)) << test::read_file(dir / "leftover.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  auto store = open_or_fail(dir.path());
  ASSERT_TRUE(store);
  // Exit status 0 means the open stopped the leftover server by asking it to shut down, not by
  // killing it; the match saved earlier is still counted afterwards.
  EXPECT_EQ(*wait_for_exit(*leftover), 0);  // stopped with a fast shutdown
  auto rows = store->query("select count(*) as n from match", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->front()["n"], 1);
}

TEST(LocalStore, OpensForAnUnprivilegedUserToo) {
  // Running the probe as the postgres account through setpriv needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another account";
  test::TempDir dir;
  // The probe runs as the postgres account, from a copy in a folder that account owns (the
  // build tree may be out of its reach).
  fs::copy_file(test::probe_command({})[0], dir / "store_probe");
  // The whole folder goes to postgres, so that account can both run the copied probe and create
  // the store inside the folder.
  ASSERT_EQ(std::system(("chown -R postgres " + dir.path().string()).c_str()), 0);
  test::ProbeProcess probe({"setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups",
                            (dir / "store_probe").string(), dir.path().string()});
  EXPECT_TRUE(probe.wait_for_line("store open"));
  EXPECT_EQ(probe.finish(), 0);
  // No pid file after the probe's normal exit means its server was stopped.
  EXPECT_FALSE(fs::exists(dir / "store" / "cluster" / "postmaster.pid"));
}

}  // namespace
}  // namespace kr

#include "store/pg_database.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace kr::store {
namespace {

namespace fs = std::filesystem;

pid_t server_pid(const fs::path& folder) {
  std::ifstream in(folder / "cluster" / "postmaster.pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

std::unique_ptr<PgDatabase> open_or_fail(const fs::path& folder) {
  auto db = PgDatabase::open(folder);
  if (!db) ADD_FAILURE() << db.error();
  return db ? std::move(*db) : nullptr;
}

TEST(PgDatabase, CreatesItsClusterAndReadsRowsAsJsonByColumnName) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "store");
  ASSERT_TRUE(db);
  EXPECT_TRUE(fs::exists(dir / "store" / "cluster" / "PG_VERSION"));

  auto rows = db->query(
      "select 1::int2 as small, true as yes, 1.25::numeric as num, '{\"x\": [1]}'::jsonb as doc, "
      "null::text as nothing, $1::uuid as id, $2::int + 1 as next, $3::jsonb -> 'k' as picked, "
      "$4::text is null as was_null, now()::timestamptz::text like '%+00' as in_utc",
      {"0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21", 41, nlohmann::json{{"k", "v"}}, nullptr});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front(), (nlohmann::json{{"small", 1},
                                           {"yes", true},
                                           {"num", 1.25},
                                           {"doc", {{"x", {1}}}},
                                           {"nothing", nullptr},
                                           {"id", "0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21"},
                                           {"next", 42},
                                           {"picked", "v"},
                                           {"was_null", true},
                                           {"in_utc", true}}));
  auto settings = db->query(
      "select current_setting('listen_addresses') as listen, "
      "current_setting('server_encoding') as encoding",
      {});
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->front(), (nlohmann::json{{"listen", ""}, {"encoding", "UTF8"}}));
  EXPECT_TRUE(db->close().ok());
}

TEST(PgDatabase, AFailedStatementSaysWhyInTheProgramsWordsAndTheNextOneRuns) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "store");
  ASSERT_TRUE(db);
  auto bad = db->query("select $1::uuid as id", {"not-a-uuid"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "the local store could not read a value it was given: an id that is not a UUID, or a "
            "number or flag written wrongly; nothing was changed");
  auto good = db->query("select 2 as two", {});
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->front()["two"], 2);

  // A script is one transaction: the statement before the failing one is undone too.
  auto script = db->execute("create table kept (n int); insert into kept values (1); select 1/0;");
  ASSERT_FALSE(script.ok());
  EXPECT_EQ(script.error(), "the local store refused a value it was given; nothing was changed");
  auto gone = db->query("select count(*) as n from pg_class where relname = 'kept'", {});
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_EQ(gone->front()["n"], 0);
}

TEST(PgDatabase, ClosingStopsTheServerAndTheRowsStay) {
  test::TempDir dir;
  auto folder = dir / "store";
  {
    auto db = open_or_fail(folder);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("create table t (n int); insert into t values (7);").ok());
    pid_t pid = server_pid(folder);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(db->close().ok());
    EXPECT_FALSE(fs::exists(folder / "cluster" / "postmaster.pid"));
    EXPECT_NE(kill(pid, 0), 0);
  }
  auto db = open_or_fail(folder);
  ASSERT_TRUE(db);
  auto rows = db->query("select n from t", {});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->front()["n"], 7);
}

// Folders whose path is too long for a socket, or holds a character the server reads as a
// separator or quote in its list of socket folders.
TEST(PgDatabase, AFolderUnfitForASocketGetsASocketFolderUnderTmp) {
  for (const std::string name : {std::string(90, 'd'), std::string("o'brien, \"x\"")}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    auto folder = dir / (name + "/store");
    // A socket folder an earlier run left behind, as recorded in the store folder.
    std::string earlier = "/tmp/korvane-pg-XXXXXX";
    ASSERT_TRUE(mkdtemp(earlier.data()));
    test::write_file(folder / "socket_folder", earlier);

    auto db = open_or_fail(folder);
    ASSERT_TRUE(db);
    EXPECT_FALSE(fs::exists(earlier));
    auto socket_dir = test::read_file(folder / "socket_folder");
    EXPECT_EQ(socket_dir.rfind("/tmp/korvane-pg-", 0), 0u) << socket_dir;
    EXPECT_TRUE(db->query("select 1", {}).ok());
    ASSERT_TRUE(db->close().ok());
    EXPECT_FALSE(fs::exists(socket_dir));
  }
}

TEST(PgDatabase, UnderRootTheServerRunsInItsOwnUserNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "only root needs the user namespace";
  test::TempDir dir;
  auto db = open_or_fail(dir / "store");
  ASSERT_TRUE(db);
  auto theirs = fs::read_symlink("/proc/" + std::to_string(server_pid(dir / "store")) + "/ns/user");
  EXPECT_NE(theirs, fs::read_symlink("/proc/self/ns/user"));
}

TEST(PgDatabase, ASecondOpenOfAStoreInUseIsRefused) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "store");
  ASSERT_TRUE(db);
  auto second = PgDatabase::open(dir / "store");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "the store is in use by another running copy of the program");
}

TEST(PgDatabase, AClusterOfAMajorNotInstalledIsRefused) {
  test::TempDir dir;
  test::write_file(dir / "store" / "cluster" / "PG_VERSION", "99\n");
  auto db = PgDatabase::open(dir / "store");
  ASSERT_FALSE(db.ok());
  EXPECT_NE(db.error().find("created by PostgreSQL 99, whose server is not installed"),
            std::string::npos)
      << db.error();
}

}  // namespace
}  // namespace kr::store

namespace kr::store {
namespace {

TEST(PgServer, AFailureIsToldByTheLineThatSaysWhy) {
  struct Case {
    const char* output;
    const char* reason;
  };
  const Case cases[] = {
      {"2026-01-01 UTC [7] LOG:  starting\n2026-01-01 UTC [7] FATAL:  could not create lock "
       "file \"x/.s.PGSQL.5432.lock\": No such file or directory\n2026-01-01 UTC [7] LOG:  "
       "database system is shut down\n",
       "2026-01-01 UTC [7] FATAL:  could not create lock file \"x/.s.PGSQL.5432.lock\": No such "
       "file or directory"},
      {"creating directory x ... ok\ninitdb: error: could not write to file \"x/base\": No space "
       "left on device\ninitdb: removing data directory \"x\"\n",
       "initdb: error: could not write to file \"x/base\": No space left on device"},
      {"first\nlast\n\n", "last"},
      {"", "no output"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_line(c.output), c.reason) << c.output;
}

// A process named postgres whose id the cluster's postmaster.pid names, but which works in
// another folder (a reused id, another user's server), is never signalled.
TEST(PgServer, LeavesAlonePostgresProcessesOfOtherFolders) {
  test::TempDir dir;
  {
    auto db = PgDatabase::open(dir.path());
    ASSERT_TRUE(db.ok()) << db.error();
  }
  fs::copy_file("/bin/sleep", dir / "postgres");
  pid_t stranger = fork();
  if (stranger == 0) {
    execl((dir / "postgres").c_str(), "postgres", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(stranger, 0);
  std::ofstream(dir / "cluster" / "postmaster.pid") << stranger << "\n"
                                                    << dir.path().string() << "\n";
  auto db = PgDatabase::open(dir.path());
  EXPECT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(::kill(stranger, 0), 0) << "the stranger was signalled";
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
}

}  // namespace
}  // namespace kr::store

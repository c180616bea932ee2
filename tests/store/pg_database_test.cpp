#include "store/pg_database.hpp"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "store/pg_install.hpp"
#include "store/store_errors.hpp"
#include "support/log_capture.hpp"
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

// The logs are the server's own: a start on a full disk, whose probes the server refused
// while it recovered before it failed to write its journal, and a start on a read-only disk.
TEST(PgServer, AStartThatFailsForTheDiskSaysSo) {
  auto full = test::read_file(fs::path(KR_STORE_FIXTURES) / "server_log_disk_full.log");
  auto line = reason_line(full);
  EXPECT_NE(line.find("FATAL:  could not write to file \"pg_wal/xlogtemp.11777\": No space left on "
                      "device"),
            std::string::npos)
      << line;
  test::TempDir dir;
  EXPECT_EQ(start_failure_reason(full, dir.path()), kDiskFullText);
  auto read_only = test::read_file(fs::path(KR_STORE_FIXTURES) / "server_log_read_only.log");
  EXPECT_EQ(start_failure_reason(read_only, dir.path()), kDiskReadOnlyText);
  // A log that names no cause keeps its telling line, the probes' refusals passed over.
  EXPECT_EQ(start_failure_reason("LOG:  x\nFATAL:  the database system is starting up\nLOG:  "
                                 "shutting down\n",
                                 dir.path()),
            "LOG:  shutting down");
  EXPECT_EQ(disk_state(dir.path()), std::nullopt);
}

// The server's texts of statements refused for the disk, as the server gives them.
TEST(StoreErrors, AStatementRefusedForTheDiskSaysSo) {
  EXPECT_EQ(refusal_text("42501",
                         "could not create directory \"pg_tblspc/16395/PG_15_202209061/5\": "
                         "Read-only file system"),
            kDiskReadOnlyText);
  EXPECT_EQ(
      refusal_text("53100", "could not extend file \"base/5/16384\": No space left on device"),
      kDiskFullText);
  EXPECT_EQ(refusal_text("58030",
                         "could not write to file \"pg_wal/xlogtemp.1\": No space left on "
                         "device"),
            kDiskFullText);
  EXPECT_EQ(refusal_text("42501", "permission denied for table match"),
            "the local store could not run a statement of this version of the program (database "
            "error 42501)");
}

// A failure the server gives no reason for (libpq's own, here an empty statement and rows
// with no COPY to take them) is told by the store's disk when that is read-only, as the
// server's refusals are; on a sound disk it keeps its own text. A server that cannot start
// again for the disk says so too.
TEST(PgDatabase, AFailureWithNoReasonFromTheServerIsToldByTheDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a read-only disk needs root";
  test::TempDir dir;
  auto read_only = dir / "read-only";
  fs::create_directories(read_only);
  if (mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{read_only};
  auto server = PgServer::start(dir / "store");
  ASSERT_TRUE(server.ok()) << server.error();
  struct Case {
    fs::path disk;
    std::string empty_statement;
    std::string stray_rows;
  };
  const Case cases[] = {
      {read_only, kDiskReadOnlyText, kDiskReadOnlyText},
      {dir / "store", "the local store could not do this (database error unknown)",
       "the local store's server did not take the rows"},
  };
  for (const auto& c : cases) {
    auto connection = PgConnection::connect((*server)->socket_dir(), c.disk);
    ASSERT_TRUE(connection.ok()) << connection.error();
    auto empty = connection->execute("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), c.empty_statement) << c.disk;
    auto stray = connection->copy_rows("1\n");
    ASSERT_FALSE(stray.ok());
    EXPECT_EQ(stray.error(), c.stray_rows) << c.disk;
    auto refused = connection->query("select $1::uuid as id", {"not-a-uuid"});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("not a UUID"), std::string::npos) << c.disk;
  }
  EXPECT_EQ(restart_failure_text("cannot open /x/host.lock: Read-only file system"),
            std::string("the local store's server stopped and could not be started again: ") +
                kDiskReadOnlyText);
  EXPECT_EQ(restart_failure_text("no PostgreSQL server"),
            "the local store's server stopped and could not be started again: no PostgreSQL "
            "server");
}

// A server that dies while it starts, and initdb killed while it makes the store's cluster,
// are run once more, and a new store opens. The program's first run dies here: a stand-in
// ends it, or kills itself, and then hands over to the real program.
TEST(PgDatabase, AServerOrInitdbThatDiesWhileItStartsIsRunOnceMore) {
  struct Case {
    const char* program;
    const char* dies;
    std::string warning;
  };
  const Case cases[] = {
      {"postgres", "echo 'the first run dies'; exit 1",
       "local store: the server ended while it started (the first run dies); starting it once "
       "more"},
      {"initdb", "kill -9 $$",
       "local store: initdb was ended by signal 9 while it made the store; running it once "
       "more"},
  };
  auto real = newest_server_bin(kServerInstallRoot);
  ASSERT_TRUE(real.ok()) << real.error();
  for (const auto& c : cases) {
    test::TempDir dir;
    auto bin = dir / "install" / real->parent_path().filename() / "bin";
    fs::create_directories(bin);
    for (const char* other : {"postgres", "initdb"}) {
      if (std::string(other) != c.program) fs::create_symlink(*real / other, bin / other);
    }
    // The program may run as another account: the mark of its first run is in a folder all
    // may write.
    auto marks = dir / "marks";
    fs::create_directories(marks);
    fs::permissions(marks, fs::perms::all);
    const auto ran = (marks / "ran").string();
    test::write_file(bin / c.program, "#!/bin/sh\nif [ ! -e " + ran + " ]; then touch " + ran +
                                          "; " + c.dies + "; fi\nexec " +
                                          (*real / c.program).string() + " \"$@\"\n");
    fs::permissions(bin / c.program, fs::perms::all);

    test::LogCapture log;
    auto db = PgDatabase::open(dir / "store", dir / "install");
    ASSERT_TRUE(db.ok()) << c.program << ": " << db.error();
    EXPECT_TRUE(fs::exists(marks / "ran")) << c.program;
    std::vector<std::string> warned;
    for (const auto& line : log.lines()) {
      if (line.find("once more") != std::string::npos) warned.push_back(line);
    }
    EXPECT_EQ(warned, (std::vector<std::string>{"W korvane_desktop_lib::store: " + c.warning}))
        << c.program;
    EXPECT_TRUE((*db)->query("select 1 as one", {}).ok()) << c.program;
  }
}

// On a disk that fills up under it, the store says so, and keeps saying so at every later
// start rather than the last thing the server logged.
TEST(PgDatabase, AFullDiskIsToldAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  test::TempDir dir;
  auto disk = dir / "disk";
  fs::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  auto store = disk / "store";
  {
    auto db = PgDatabase::open(store);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->execute("create table filler (x text)").ok());
    // Fill the disk with rows until the server can write no more.
    std::string failure;
    for (int round = 0; round < 200 && failure.empty(); ++round) {
      auto filled = (*db)->execute(
          "insert into filler select repeat(md5(g::text), 64) from generate_series(1, 5000) g");
      if (!filled) failure = filled.error();
    }
    ASSERT_FALSE(failure.empty()) << "the disk never filled";
    EXPECT_TRUE(failure.find(kDiskFullText) != std::string::npos || failure == kServerLostText)
        << failure;
  }
  // What the server left free, something else takes.
  {
    std::ofstream ballast(disk / "ballast", std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (ballast.write(block.data(), block.size()) && ballast.flush()) {
    }
  }
  auto again = PgDatabase::open(store);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), std::string("the server did not start: ") + kDiskFullText);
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

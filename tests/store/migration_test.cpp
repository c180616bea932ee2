#include "store/migration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "probe_process.hpp"
#include "store/local_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kr::store {
namespace {

namespace fs = std::filesystem;

// Two versions of a small schema: the second corrects a lookup row and adds one, adds a
// column with a default and a foreign key, adds a table and drops one.
const std::string kFirst = R"sql(
CREATE TABLE IF NOT EXISTS colour (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE IF NOT EXISTS note (id serial PRIMARY KEY, body text NOT NULL, colour_id int);
CREATE TABLE IF NOT EXISTS gone (n int);
CREATE TABLE IF NOT EXISTS "Odd ""Name""" ("select" int, "two words" text);
INSERT INTO colour VALUES (1, 'red'), (2, 'grean')
  ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name;
)sql";
const std::string kSecond = R"sql(
CREATE TABLE IF NOT EXISTS colour (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE IF NOT EXISTS note (id serial PRIMARY KEY, body text NOT NULL,
  colour_id int REFERENCES colour (id), flag boolean NOT NULL DEFAULT true);
CREATE TABLE IF NOT EXISTS fresh (n int);
CREATE TABLE IF NOT EXISTS "Odd ""Name""" ("select" int, "two words" text);
INSERT INTO colour VALUES (1, 'red'), (2, 'green'), (3, 'blue')
  ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name;
)sql";

SchemaScripts scripts_of(const std::string& schema) {
  return {schema, compiled_schema_scripts().carry_forward};
}

std::shared_ptr<LocalStore> open_or_fail(const fs::path& app_dir, const SchemaScripts& scripts) {
  auto store = LocalStore::open(app_dir, scripts);
  if (!store) ADD_FAILURE() << store.error();
  return store ? *store : nullptr;
}

store::Rows rows_of(LocalStore& store, const std::string& sql) {
  auto rows = store.query(sql, {});
  if (!rows) ADD_FAILURE() << sql << ": " << rows.error();
  return rows ? *rows : store::Rows{};
}

void run(LocalStore& store, const std::string& sql) {
  auto rows = store.query(sql, {});
  ASSERT_TRUE(rows.ok()) << sql << ": " << rows.error();
}

// A store built by the first schema with rows in every table.
void fill_first_version(const fs::path& app_dir) {
  auto store = open_or_fail(app_dir, scripts_of(kFirst));
  ASSERT_TRUE(store);
  run(*store, "insert into note (body, colour_id) values ('a', 1), ('b', 2), ('c', 9)");
  run(*store, "insert into gone values (5)");
  run(*store, R"(insert into "Odd ""Name""" values (1, 'x'))");
}

void expect_second_version_with_carried_rows(LocalStore& store) {
  EXPECT_EQ(rows_of(store, "select id, name from colour order by id"),
            (Rows{{{"id", 1}, {"name", "red"}},
                  {{"id", 2}, {"name", "green"}},
                  {{"id", 3}, {"name", "blue"}}}));
  EXPECT_EQ(rows_of(store, "select id, body, colour_id, flag from note order by id"),
            (Rows{{{"id", 1}, {"body", "a"}, {"colour_id", 1}, {"flag", true}},
                  {{"id", 2}, {"body", "b"}, {"colour_id", 2}, {"flag", true}},
                  {{"id", 3}, {"body", "c"}, {"colour_id", 9}, {"flag", true}}}));
  EXPECT_EQ(rows_of(store, R"(select "select", "two words" from "Odd ""Name""")"),
            (Rows{{{"select", 1}, {"two words", "x"}}}));
  EXPECT_EQ(rows_of(store,
                    "select to_regclass('gone') is null as dropped, "
                    "(select count(*) from fresh) as fresh_rows, "
                    "exists (select 1 from pg_namespace where nspname = 'app_previous') "
                    "as parked"),
            (Rows{{{"dropped", true}, {"fresh_rows", 0}, {"parked", false}}}));
  // The carried ids were taken into account by the sequence.
  EXPECT_EQ(rows_of(store, "insert into note (body) values ('d') returning id"),
            (Rows{{{"id", 4}}}));
}

std::vector<std::string> store_lines(const test::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (line.find(" korvane_desktop_lib::store: ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The store exactly as the first version left it, rows and all: its fingerprint still
// matches, so nothing is rebuilt.
void expect_first_version_untouched(const fs::path& app_dir) {
  test::LogCapture log;
  auto store = open_or_fail(app_dir, scripts_of(kFirst));
  ASSERT_TRUE(store);
  EXPECT_TRUE(store_lines(log).empty());
  EXPECT_EQ(rows_of(*store,
                    "select (select count(*) from note) as notes, "
                    "(select count(*) from gone) as gone, "
                    "(select name from colour where id = 2) as colour"),
            (Rows{{{"notes", 3}, {"gone", 1}, {"colour", "grean"}}}));
}

TEST(Migration, ANewStoreGetsTheSchemaAndItsFingerprint) {
  test::TempDir dir;
  test::LogCapture log;
  auto store = open_or_fail(dir.path(), compiled_schema_scripts());
  ASSERT_TRUE(store);
  auto fingerprint = test::read_file(dir / "store" / "schema.sha256");
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(fingerprint, schema_fingerprint(compiled_schema_scripts()));
  EXPECT_EQ(store_lines(log),
            (std::vector<std::string>{"I korvane_desktop_lib::store: local store: schema " +
                                      fingerprint.substr(0, 12) + " applied"}));
  // Only the schema script ran: the carry-forward arrives with the first rebuild. The tables
  // are the twenty of the shared schema and the desktop's own two: the mark of stale figures
  // and the gradings kept unsaved.
  EXPECT_EQ(rows_of(*store,
                    "select count(*) as tables, "
                    "to_regproc('app_local_copy_forward') is null as no_carry "
                    "from information_schema.tables where table_schema = 'public'"),
            (Rows{{{"tables", 22}, {"no_carry", true}}}));
}

TEST(Migration, AMatchingFingerprintRebuildsNothing) {
  test::TempDir dir;
  fill_first_version(dir.path());
  auto fingerprint = test::read_file(dir / "store" / "schema.sha256");
  for (const auto& recorded : {fingerprint, fingerprint + "\n", "  " + fingerprint + " \r\n"}) {
    test::write_file(dir / "store" / "schema.sha256", recorded);
    test::LogCapture log;
    auto store = open_or_fail(dir.path(), scripts_of(kFirst));
    ASSERT_TRUE(store);
    EXPECT_TRUE(store_lines(log).empty());
    EXPECT_EQ(rows_of(*store, "select count(*) as n from note"), (Rows{{{"n", 3}}}));
  }
}

TEST(Migration, AChangedScriptRebuildsAndCarriesTheRows) {
  test::TempDir dir;
  fill_first_version(dir.path());
  test::LogCapture log;
  auto store = open_or_fail(dir.path(), scripts_of(kSecond));
  ASSERT_TRUE(store);
  expect_second_version_with_carried_rows(*store);
  const std::string prefix = "I korvane_desktop_lib::store: local store: ";
  EXPECT_EQ(store_lines(log),
            (std::vector<std::string>{
                prefix + "the shared schema changed — rebuilding and carrying rows forward",
                prefix + "carried 1 rows into Odd \"Name\"", prefix + "carried 3 rows into note",
                prefix + "schema " + schema_fingerprint(scripts_of(kSecond)).substr(0, 12) +
                    " applied"}));
  EXPECT_EQ(test::read_file(dir / "store" / "schema.sha256"),
            schema_fingerprint(scripts_of(kSecond)));
}

TEST(Migration, AMissingFingerprintOverStoredTablesRebuildsWithTheRealSchema) {
  test::TempDir dir;
  {
    auto store = open_or_fail(dir.path(), compiled_schema_scripts());
    ASSERT_TRUE(store);
    run(*store,
        "insert into match (id, player_bottom) values "
        "('0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21', 'Ann')");
  }
  fs::remove(dir / "store" / "schema.sha256");
  test::LogCapture log;
  auto store = open_or_fail(dir.path(), compiled_schema_scripts());
  ASSERT_TRUE(store);
  auto lines = store_lines(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "I korvane_desktop_lib::store: local store: carried 1 rows into match"),
            lines.end());
  EXPECT_EQ(rows_of(*store, "select player_bottom, crawford from match"),
            (Rows{{{"player_bottom", "Ann"}, {"crawford", true}}}));
  EXPECT_EQ(rows_of(*store, "select count(*) as n from evaluation_engine"), (Rows{{{"n", 14}}}));
  EXPECT_TRUE(fs::exists(dir / "store" / "schema.sha256"));
}

// The stored figures of graded matches are those the version that saved them computed: the
// rebuild a new version makes marks every graded match, and only those, to be worked out again;
// the mark lasts until they are (a later start with the same scripts keeps it).
TEST(Migration, ARebuildMarksTheGradedMatchesFigures) {
  test::TempDir dir;
  const std::string graded = "0b5e2c1a-7d3f-4e8a-9b6c-5d4e3f2a1b0c";
  {
    auto store = open_or_fail(dir.path(), compiled_schema_scripts());
    ASSERT_TRUE(store);
    auto saved =
        store->query("select match_save($1::jsonb)",
                     {test::read_file(fs::path(KR_STORE_FIXTURES) / "previous_graded_match.json")});
    ASSERT_TRUE(saved.ok()) << saved.error();
    run(*store,
        "insert into match (id, player_bottom) values "
        "('0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21', 'Ann')");
  }
  test::write_file(dir / "store" / "schema.sha256", std::string(64, '0'));
  for (int start = 0; start < 2; ++start) {
    test::LogCapture log;
    auto store = open_or_fail(dir.path(), compiled_schema_scripts());
    ASSERT_TRUE(store);
    auto lines = store_lines(log);
    auto marked_line = std::find(
        lines.begin(), lines.end(),
        "I korvane_desktop_lib::store: local store: the figures of 1 graded matches are to be "
        "worked out again");
    EXPECT_EQ(marked_line != lines.end(), start == 0);
    EXPECT_EQ(rows_of(*store,
                      "select jsonb_array_length(match_stale_figures()) as marked, "
                      "match_stale_figures() ->> 0 as id"),
              (Rows{{{"marked", 1}, {"id", graded}}}));
  }
}

TEST(Migration, ACarriedRowBreakingANewConstraintLeavesTheStoreUnchanged) {
  test::TempDir dir;
  fill_first_version(dir.path());
  auto fingerprint = test::read_file(dir / "store" / "schema.sha256");
  std::string stricter = kSecond;
  stricter.replace(stricter.find("body text NOT NULL"), 18,
                   "body text NOT NULL CONSTRAINT ck_note_long CHECK (length(body) > 3)");
  auto refused = LocalStore::open(dir.path(), scripts_of(stricter));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("carrying the local rows forward failed: a value is outside "
                                  "what the local store allows",
                                  0),
            0u)
      << refused.error();
  const std::string unchanged = "; the local store was left unchanged";
  ASSERT_GT(refused.error().size(), unchanged.size());
  EXPECT_EQ(refused.error().substr(refused.error().size() - unchanged.size()), unchanged);
  EXPECT_EQ(test::read_file(dir / "store" / "schema.sha256"), fingerprint);

  expect_first_version_untouched(dir.path());
}

// The state a rebuild left when it was cut short after parking under a rebuild that did
// not run in one transaction: the rows only in `app_previous`, beside an empty `public` or
// one the new script had already filled with its lookup rows.
TEST(Migration, AParkedSchemaWhoseRowsWereNeverCarriedIsCarried) {
  for (bool public_built : {false, true}) {
    SCOPED_TRACE(public_built ? "public built" : "public empty");
    test::TempDir dir;
    fill_first_version(dir.path());
    {
      auto store = open_or_fail(dir.path(), scripts_of(kFirst));
      ASSERT_TRUE(store);
      run(*store, "alter schema public rename to app_previous");
      run(*store, "create schema public");
      if (public_built) {
        run(*store, "create table colour (id int primary key, name text not null)");
        run(*store, "insert into colour values (1, 'red'), (2, 'green'), (3, 'blue')");
      }
    }
    auto store = open_or_fail(dir.path(), scripts_of(kSecond));
    ASSERT_TRUE(store);
    expect_second_version_with_carried_rows(*store);
  }
}

TEST(Migration, AProgramKilledInTheMiddleOfARebuildLosesNoRow) {
  test::TempDir dir;
  fill_first_version(dir.path());
  // The second version, made to stall after the old schema has been parked and before any
  // row has been carried.
  test::write_file(dir / "stalling.sql", kSecond + "\nSELECT pg_sleep(60);\n");
  {
    test::ProbeProcess probe(
        test::probe_command({dir.path().string(), (dir / "stalling.sql").string()}));
    ASSERT_TRUE(probe.wait_for_line("rebuilding and carrying rows forward"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    probe.kill_hard();
    for (const auto& line : probe.lines()) EXPECT_EQ(line.find("applied"), std::string::npos);
  }
  expect_first_version_untouched(dir.path());
  auto store = open_or_fail(dir.path(), scripts_of(kSecond));
  ASSERT_TRUE(store);
  expect_second_version_with_carried_rows(*store);
}

// Every file of a store folder, by its path inside it, with what it holds.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = test::read_file(entry.path());
    }
  }
  return files;
}

// The store says which version wrote it; an older version that meets a store a newer one
// wrote opens none of it, and one that meets an older store's record takes it over.
TEST(Migration, AStoreANewerVersionWroteIsLeftAsItWas) {
  test::TempDir dir;
  const auto folder = dir / "store";
  const auto fingerprint = schema_fingerprint(compiled_schema_scripts());
  {
    auto db = open_and_migrate(dir.path(), compiled_schema_scripts(), "0.4.2");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE((*db)->close().ok());
  }
  EXPECT_EQ(test::read_file(folder / "written_by.json"),
            "{\n  \"version\": \"0.4.2\",\n  \"schema\": \"" + fingerprint + "\"\n}");

  test::write_file(folder / "written_by.json",
                   R"({"version": "0.5.0-rc.1", "schema": "another fingerprint"})");
  const auto before = files_of(folder);
  for (const auto* older : {"0.4.2", "0.4.9+build.7"}) {
    auto refused = open_and_migrate(dir.path(), compiled_schema_scripts(), older);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "This library was written by Korvane Desktop 0.5.0-rc.1, newer than this one: "
              "update to open it.");
  }
  EXPECT_EQ(files_of(folder), before);

  // The same version, or a later one, opens it and records itself.
  auto db = open_and_migrate(dir.path(), compiled_schema_scripts(), "0.5.0");
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE((*db)->close().ok());
  auto writer = recorded_writer(folder);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->version, "0.5.0");
  EXPECT_EQ(writer->schema, fingerprint);
}

}  // namespace
}  // namespace kr::store

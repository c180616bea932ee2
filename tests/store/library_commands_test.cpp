#include "store/library_commands.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "store/local_store.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = LocalStore::open(dir_.path());
    ASSERT_TRUE(store.ok()) << store.error();
    app_.manage(*store);
  }

  CommandResult call(const std::string& name, json args = json::object()) {
    for (const auto& command : library_commands()) {
      if (command.name == name) return command.handler(Args(name, std::move(args)), app_);
    }
    return fail("no command " + name);
  }
  CommandValue ok(const std::string& name, json args = json::object()) {
    auto result = call(name, std::move(args));
    if (!result) ADD_FAILURE() << name << ": " << result.error();
    return result ? *result : CommandValue();
  }

  test::TempDir dir_;
  App app_{BuildInfo{"0.1.0", "0000000"}, [](const std::string&, const std::string&) {}};
};

TEST_F(LibraryCommands, MatchesRoundTripThroughTheCommands) {
  const std::string id = "5f0c1a3e-8d7b-4c2a-9e61-2b3f4a5c6d7e";
  EXPECT_EQ(ok("list_matches"), CommandValue::array());
  EXPECT_EQ(
      ok("save_match",
         {{"doc",
           {{"match", {{"id", id}, {"player_bottom", "Ann"}}}, {"games", {{{"game_id", 1}}}}}}}),
      CommandValue(nullptr));
  auto listed = ok("list_matches");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  auto doc = ok("load_match", {{"id", id}});
  EXPECT_EQ(doc["match"]["player_bottom"], "Ann");
  EXPECT_EQ(doc["games"].size(), 1u);
  EXPECT_EQ(ok("delete_match", {{"id", id}}), CommandValue(nullptr));

  auto missing = call("load_match", {{"id", id}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "match " + id + " not found");
  auto malformed = call("load_match", {{"id", "not-an-id"}});
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error(), "invalid input syntax for type uuid: \"not-an-id\"");
}

TEST_F(LibraryCommands, SavedPositionsWithAndWithoutNotes) {
  EXPECT_EQ(ok("list_positions"), CommandValue::array());
  json position = {{"id", "aaaaaaaa-0000-0000-0000-000000000001"},
                   {"name", "opening"},
                   {"positionId", "4HPwATDgc/ABMA"},
                   {"matchId", "cAkAAAAAAAAA"},
                   {"now", "2026-01-01T00:00:00Z"}};
  EXPECT_EQ(ok("save_position", position), CommandValue(nullptr));
  auto listed = ok("list_positions");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["notes"], nullptr);
  EXPECT_EQ(listed[0]["positionId"], "4HPwATDgc/ABMA");

  position["id"] = "aaaaaaaa-0000-0000-0000-000000000002";
  position["matchId"] = "cAkAAAAAAAAB";
  position["notes"] = nullptr;
  ok("save_position", position);
  position["id"] = "aaaaaaaa-0000-0000-0000-000000000003";
  position["matchId"] = "cAkAAAAAAAAC";
  position["notes"] = "a note";
  ok("save_position", position);
  listed = ok("list_positions");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1]["notes"], nullptr);
  EXPECT_EQ(listed[2]["notes"], "a note");
  ok("delete_position", {{"id", "aaaaaaaa-0000-0000-0000-000000000001"}});
  EXPECT_EQ(ok("list_positions").size(), 2u);
}

TEST_F(LibraryCommands, WritesAnExportAndRefusesABlankPath) {
  auto file = dir_ / "match.mat";
  EXPECT_EQ(ok("write_text_export", {{"path", file.string()}, {"contents", " 5 point match\n"}}),
            CommandValue(nullptr));
  EXPECT_EQ(test::read_file(file), " 5 point match\n");
  ok("write_text_export", {{"path", file.string()}, {"contents", "shorter"}});
  EXPECT_EQ(test::read_file(file), "shorter");

  auto blank = call("write_text_export", {{"path", "   "}, {"contents", "x"}});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "no file was chosen");

  auto nowhere = (dir_ / "missing" / "match.mat").string();
  auto missing = call("write_text_export", {{"path", nowhere}, {"contents", "x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not write " + nowhere + ": No such file or directory");
}

TEST_F(LibraryCommands, AFailedExportLeavesTheFileTheUserHad) {
  auto file = dir_ / "match.mat";
  test::write_file(file, "the user's file");
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {64, old_limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  auto failed = write_text_export(file.string(), std::string(4096, 'x'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "could not write " + file.string() + ": File too large");
  EXPECT_EQ(test::read_file(file), "the user's file");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 2);  // the file and the store folder: no partial file is left
}

}  // namespace
}  // namespace kr

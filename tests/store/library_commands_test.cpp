/*
 * Runs the library commands through their handlers against a LocalStore in a temporary directory,
 * the way the page calls them: with JSON values, with JSON text, or with text arriving through a
 * TextStream. Replies are split with reply_pieces and joined with read_reply_pieces, so each value
 * is checked as the page reads it. The cases cover round trips, paging, stale figures, refusals in
 * the program's words, saves that fail leaving nothing, and streamed saves, including one whose
 * server connection ends. Text exports are checked to keep the old file on failure.
 */
#include "store/library_commands.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "common/reply_pieces.hpp"
#include "store/local_store.hpp"
#include "store/pg_connection.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LibraryCommands : public ::testing::Test {
 protected:
  // The store is given to app_ through manage and kept in store_, so a case can run SQL beside the
  // commands.
  void SetUp() override {
    auto store = LocalStore::open(dir_.path());
    ASSERT_TRUE(store.ok()) << store.error();
    store_ = *store;
    app_.manage(*store);
  }

  // Finds the command by name and runs its handler directly; an unknown name gives a failed result
  // rather than a test failure.
  CommandResult call(const std::string& name, json args = json::object()) {
    for (const auto& command : library_commands()) {
      if (command.name == name) return command.handler(Args(name, std::move(args)), app_);
    }
    return fail("no command " + name);
  }
  // A call as the page makes it: its arguments as JSON text.
  CommandResult call_text(const std::string& name, std::string text) {
    for (const auto& command : library_commands()) {
      if (command.name == name) return command.handler(Args::of_text(name, std::move(text)), app_);
    }
    return fail("no command " + name);
  }
  // A call whose arguments arrive in parts of `size` bytes, all of them come (or, with
  // `abandoned`, given up after the first half) before the command runs.
  CommandResult call_streamed(const std::string& name, const std::string& text, std::size_t size,
                              std::optional<std::string> abandoned = std::nullopt) {
    // The whole text, or its first half when abandoned, is appended before the handler runs, in
    // chunks of `size` with a shorter last one: 10 bytes in parts of 4 go as 4, 4, 2. The stream
    // is then finished, or abandoned with the given reason.
    auto stream = std::make_shared<TextStream>();
    const std::size_t sent = abandoned ? text.size() / 2 : text.size();
    for (std::size_t at = 0; at < sent; at += size) {
      stream->append(text.substr(at, std::min(size, sent - at)));
    }
    abandoned ? stream->abandon(*abandoned) : stream->finish();
    for (const auto& command : library_commands()) {
      if (command.name == name) return command.handler(Args::of_stream(name, stream), app_);
    }
    return fail("no command " + name);
  }
  // The reply's value as the page reads it: from the pieces of its text.
  CommandValue ok(const std::string& name, json args = json::object()) {
    // A failure is recorded and an empty value returned so the case can go on; a success is split
    // at kReplyPieceBytes and joined again.
    auto result = call(name, std::move(args));
    if (!result) ADD_FAILURE() << name << ": " << result.error();
    return result ? read_reply_pieces(reply_pieces(std::move(*result), kReplyPieceBytes))
                  : CommandValue();
  }

  test::TempDir dir_;
  std::shared_ptr<LocalStore> store_;
  App app_{BuildInfo{"0.1.0", "0000000"}, [](const std::string&, const std::string&) {}};
};

// Save, list, load and delete in turn; after the delete, load reports the id as not found, and an
// id that is not a UUID gets the store's wording for an unreadable value.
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
  EXPECT_EQ(malformed.error(),
            "the local store could not read a value it was given: an id that is not a UUID, or a "
            "number or flag written wrongly; nothing was changed");
}

// A graded match as the previous version saved it (the document its own code wrote), marked
// stale as a rebuild marks it: listed as such until the page writes its figures again, which
// changes its figures alone, in place; a match deleted meanwhile takes its mark with it.
TEST_F(LibraryCommands, StaleFiguresAreListedAndWrittenInPlace) {
  auto doc =
      json::parse(test::read_file(fs::path(KR_STORE_FIXTURES) / "previous_graded_match.json"));
  const std::string id = doc["match"]["id"];
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array());
  // The store function marks the graded match stale and returns how many it marked, 1 here.
  auto marked = store_->query("select app_local_mark_stale_figures() as marked", {});
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_EQ(marked->front()["marked"], 1);
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array({id}));
  auto before = ok("list_matches")[0];
  EXPECT_EQ(before["prBottom"], 71.929);
  auto evaluated = ok("load_match", {{"id", id}})["matchEvals"][0]["evaluated_utc"];

  // One side's figures, sent as the bottom side (is_top_player false): pr_overall 17.5 is to
  // replace the listed 71.929.
  const json side = {{"pr_chequer", 0},   {"pr_cube", 26.25}, {"pr_overall", 17.5},
                     {"er_chequer", 0},   {"er_cube", 52.5},  {"unforced_error_count", 1},
                     {"blunder_count", 1}};
  // Copies a row and merges the extra keys in, so one side's figures serve as both a game row and
  // a match row.
  auto with = [](json row, json more) {
    row.update(more);
    return row;
  };
  json figures = {{"engine", 1},
                  {"games", {1}},
                  {"turnEvals",
                   {{{"game_id", 1},
                     {"turn_no", 5},
                     {"chequer_error_millipoints", nullptr},
                     {"cube_error_millipoints", 0}},
                    {{"game_id", 1},
                     {"turn_no", 8},
                     {"chequer_error_millipoints", nullptr},
                     {"cube_error_millipoints", 915}}}},
                  {"gameEvals", {with(side, {{"game_id", 1}, {"is_top_player", false}})}},
                  {"matchEvals", {with(side, {{"is_top_player", false}})}}};
  ASSERT_EQ(ok("write_match_figures", {{"id", id}, {"figures", figures}}), CommandValue(nullptr));

  // Writing clears the mark and changes prBottom alone: prTop and savedAt stay, and so does the
  // match row's evaluated_utc while pr_cube takes 26.25.
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array());
  auto after = ok("list_matches")[0];
  EXPECT_EQ(after["prBottom"], 17.5);
  EXPECT_EQ(after["prTop"], before["prTop"]);
  EXPECT_EQ(after["savedAt"], before["savedAt"]);
  auto stored = ok("load_match", {{"id", id}});
  std::vector<std::pair<int, json>> cube_errors;
  for (const auto& row : stored["turnEvals"]) {
    cube_errors.emplace_back(row["turn_no"].get<int>(), row["cube_error_millipoints"]);
  }
  // The turns the figures name keep their rows with the errors worked out again; the others
  // of the game (the opening's cube error among them) are gone.
  EXPECT_EQ(cube_errors, (std::vector<std::pair<int, json>>{{5, 0}, {8, 915}}));
  EXPECT_EQ(stored["matchEvals"][0]["evaluated_utc"], evaluated);
  EXPECT_EQ(stored["matchEvals"][0]["pr_cube"], 26.25);
  EXPECT_EQ(stored["turns"].size(), doc["turns"].size());

  // Figures without an engine only take the mark; a deleted match takes its own.
  ASSERT_TRUE(store_->query("select app_local_mark_stale_figures()", {}).ok());
  // With a null engine no figures are written but the mark is cleared, so pr_overall stays 17.5.
  ASSERT_EQ(ok("write_match_figures", {{"id", id}, {"figures", {{"engine", nullptr}}}}),
            CommandValue(nullptr));
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array());
  EXPECT_EQ(ok("load_match", {{"id", id}})["matchEvals"][0]["pr_overall"], 17.5);
  // Figures worked out from what was read before a save are not written over the save's.
  ASSERT_TRUE(store_->query("select app_local_mark_stale_figures()", {}).ok());
  // Saving after the mark clears it, and figures written afterwards are not applied, so prBottom
  // stays the saved 71.929.
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array());
  ASSERT_EQ(ok("write_match_figures", {{"id", id}, {"figures", figures}}), CommandValue(nullptr));
  EXPECT_EQ(ok("list_matches")[0]["prBottom"], 71.929);
  ASSERT_TRUE(store_->query("select app_local_mark_stale_figures()", {}).ok());
  // Deleting a marked match leaves no mark listed.
  ASSERT_EQ(ok("delete_match", {{"id", id}}), CommandValue(nullptr));
  EXPECT_EQ(ok("stale_match_figures"), CommandValue::array());
}

// The list comes a page of 200 at a time, each after the row the last one ended with, so that
// every match is reached; two matches saved in the same instant are told apart by their ids.
TEST_F(LibraryCommands, TheListReachesEveryMatchPageByPage) {
  // i / 2 is integer division, so from i = 2 the rows share created_utc in pairs and the order
  // must fall back to the id; 405 rows give pages of 200, 200 and 5.
  auto made = store_->query(
      "insert into match (id, created_utc, source) select gen_random_uuid(), "
      "'2026-12-01T00:00:00Z'::timestamptz - (i / 2) * interval '1 minute', 'imported' "
      "from generate_series(1, 405) i",
      {});
  ASSERT_TRUE(made.ok()) << made.error();
  std::vector<json> rows;
  std::vector<std::size_t> pages;
  json args = json::object();
  for (;;) {
    auto page = ok("list_matches", args);
    pages.push_back(page.size());
    for (const auto& row : page) rows.push_back(row);
    // A short page is the last; the next request resumes after the last row's savedAt and id.
    if (page.size() < 200) break;
    args = {{"afterSavedAt", rows.back()["savedAt"]}, {"afterId", rows.back()["id"]}};
  }
  EXPECT_EQ(pages, (std::vector<std::size_t>{200, 200, 5}));
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ids.insert(rows[i]["id"].get<std::string>());
    if (i == 0) continue;
    auto before = std::make_pair(rows[i - 1]["savedAt"].get<std::string>(),
                                 rows[i - 1]["id"].get<std::string>());
    auto now =
        std::make_pair(rows[i]["savedAt"].get<std::string>(), rows[i]["id"].get<std::string>());
    // Rows run newest first, and rows saved at one instant run by ascending id.
    EXPECT_TRUE(before.first > now.first ||
                (before.first == now.first && before.second < now.second))
        << "row " << i << " is out of order";
  }
  EXPECT_EQ(ids.size(), 405u);

  // The cursor needs both keys; afterId alone is refused.
  auto half = call("list_matches", {{"afterId", rows.back()["id"]}});
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.error(), "list_matches: afterSavedAt and afterId name one row together");
}

// A rebuild marks a graded match as graded by an earlier version; the mark stays through saves
// that do not say whose grading they hold, and goes with one that holds this version's.
TEST_F(LibraryCommands, AnEarlierVersionsGradingIsListedAsSuchUntilThisOnesIsSaved) {
  auto doc =
      json::parse(test::read_file(fs::path(KR_STORE_FIXTURES) / "previous_graded_match.json"));
  const std::string id = doc["match"]["id"];
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  // earlierGrading is false after the first save, true once marked, kept by a save of the same
  // document, and cleared by one whose graded_by_earlier_version is false.
  auto earlier = [&] { return ok("list_matches")[0]["earlierGrading"]; };
  EXPECT_EQ(earlier(), false);
  ASSERT_TRUE(store_->query("select app_local_mark_stale_figures()", {}).ok());
  EXPECT_EQ(earlier(), true);
  EXPECT_EQ(ok("load_match", {{"id", id}})["match"]["graded_by_earlier_version"], true);
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  EXPECT_EQ(earlier(), true);
  doc["match"]["graded_by_earlier_version"] = false;
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  EXPECT_EQ(earlier(), false);
}

// The commands hand the ranked plays over in bulk and read the document part by part; what
// they store and give back is what the server's own match_save and match_load store and
// build, odd values included.
TEST_F(LibraryCommands, OddValuesRoundTripAsTheServerFunctionsHaveThem) {
  // Edge values: tabs, backslashes, quotes and non-ASCII text, a zero length, an empty name, a BC
  // date, the largest 32-bit dice_key and equities near ±1000. load_match must give what the
  // store's own match_load builds.
  const std::string id = "6a1d2b4f-9e8c-4d3b-8f72-3c4a5b6d7e8f";
  const std::string awkward = "8/3\t6/3 \\ \"Zo\u00eb\" \n\r \u00e9\u20ac\U0001F3B2";
  // Builds one ranked hint; all three share a position and dice, and the third repeats rank 2 with
  // an older evaluated_utc.
  auto hint = [&](int rank, double equity, const char* evaluated) {
    return json{{"gnubg_position_id", "4HPwATDgc/ABMA"},
                {"gnubg_match_id", "cAkAAAAAAAAA"},
                {"die1", 1},
                {"die2", 6},
                {"evaluation_engine_id", 1},
                {"plies", 2},
                {"rank", rank},
                {"move_notation", awkward},
                {"equity", equity},
                {"error_vs_best", 0.00001},
                {"win_prob", 0},
                {"win_gammon", 1},
                {"win_backgammon", 0.99999},
                {"lose_gammon", 0.5},
                {"lose_backgammon", 0.25},
                {"evaluated_utc", evaluated}};
  };
  json doc = {
      {"match",
       {{"id", id},
        {"length", 0},
        {"player_bottom", "Zo\u00eb \U0001F3B2"},
        {"player_top", ""},
        {"created_utc", "2026-01-02T03:04:05.123456Z"},
        {"started_at", "0044-03-15T00:00:00Z BC"}}},
      {"seats", {{{"name", "Zo\u00eb \U0001F3B2"}, {"sort_order", 0}}}},
      {"games", {{{"game_id", 1}}, {{"game_id", 2}}}},
      {"turns",
       {{{"game_id", 1},
         {"turn_no", 0},
         {"notation", awkward},
         {"dice_key", 2147483647},
         {"gnubg_position_id", "4HPwATDgc/ABMA"},
         {"gnubg_position_id_after", "4HPwATDgc_ABMA"},
         {"gnubg_match_id", "cAkAAAAAAAAA"}}}},
      {"moveHints",
       {hint(1, 999.99999, "2026-03-04T05:06:07.5Z"), hint(2, -999.99999, "2026-03-04T05:06:07Z"),
        // An older evaluation of rank 2 gives way to the newer one.
        hint(2, 1.5, "2020-01-01T00:00:00Z")}},
      {"positionEvaluations",
       {{{"gnubg_position_id", "4HPwATDgc/ABMA"},
         {"gnubg_match_id", "cAkAAAAAAAAA"},
         {"evaluation_engine_id", 30},
         {"plies", 0},
         {"equity", -0.5},
         {"cubeful_equity", 0.5},
         {"win_prob", 0.5},
         {"win_gammon", 0},
         {"win_backgammon", 0},
         {"lose_gammon", 0},
         {"lose_backgammon", 0},
         {"evaluated_utc", "2026-05-06T07:08:09Z"}}}},
      {"diceTranscript",
       {{"scheme", "commit-reveal"},
        {"commitment_hash", "h"},
        {"roll_hmac", "m"},
        {"dice_per_roll", 2}}},
      {"diceRolls",
       {{{"nonce", 0}, {"seat_one_entropy", "a"}, {"seat_two_entropy", "b"}, {"dice", {6, 6}}}}}};
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));

  json loaded = ok("load_match", {{"id", id}});
  // Both the query and a non-null document are required before the comparison.
  auto built = store_->json("SELECT match_load($1)", {id});
  ASSERT_TRUE(built && *built) << (built ? "no document" : built.error());
  // The command leaves out the turns' and moves' NULL columns, which read as null.
  json expected = **built;
  // load_match leaves out null columns of turns and turnMoves, so those keys are erased from the
  // server's document first; erase returns the next iterator, so the loop steps on only when it
  // keeps a key.
  for (const char* part : {"turns", "turnMoves"}) {
    for (auto& row : expected[part]) {
      for (auto it = row.begin(); it != row.end();) it = it->is_null() ? row.erase(it) : ++it;
    }
  }
  EXPECT_EQ(loaded, expected);
  EXPECT_FALSE(loaded["turns"][0].contains("pips_top_after"));

  EXPECT_EQ(loaded["match"]["player_bottom"], "Zo\u00eb \U0001F3B2");
  // A length of 0 loads as null, timestamps come back with a +00:00 offset, and the after-position
  // id comes back with a slash in place of the underscore.
  EXPECT_EQ(loaded["match"]["length"], nullptr);
  EXPECT_EQ(loaded["match"]["created_utc"], "2026-01-02T03:04:05.123456+00:00");
  EXPECT_EQ(loaded["match"]["started_at"], "0044-03-15T00:00:00+00:00 BC");
  EXPECT_EQ(loaded["games"].size(), 2u);
  EXPECT_EQ(loaded["turns"][0]["notation"], awkward);
  EXPECT_EQ(loaded["turns"][0]["dice_key"], 2147483647);
  EXPECT_EQ(loaded["turns"][0]["gnubg_position_id_after"], "4HPwATDgc/ABMA");
  // Three hints were saved and two load, so the older rank-2 evaluation gave way.
  ASSERT_EQ(loaded["moveHints"].size(), 2u);
  EXPECT_EQ(loaded["moveHints"][0]["move_notation"], awkward);
  EXPECT_EQ(loaded["moveHints"][0]["equity"], 999.99999);
  EXPECT_EQ(loaded["moveHints"][0]["evaluated_utc"], "2026-03-04T05:06:07.5+00:00");
  EXPECT_EQ(loaded["moveHints"][1]["equity"], -999.99999);
  EXPECT_EQ(loaded["moveHints"][1]["error_vs_best"], 0.00001);
  EXPECT_EQ(loaded["diceRolls"][0]["dice"], json({6, 6}));
  EXPECT_EQ(loaded["diceTranscript"]["dice_per_roll"], 2);
}

// A save that fails part way leaves nothing of itself, and the next one goes through.
TEST_F(LibraryCommands, AFailedSaveLeavesNothingBehind) {
  // A 65-character move notation is longer than the store keeps, so the save is refused and no
  // match is listed; shortened, the same document saves.
  const std::string id = "7b2e3c5a-0f9d-4e4c-9a83-4d5b6c7e8f90";
  json doc = {{"match", {{"id", id}}},
              {"games", {{{"game_id", 1}}}},
              {"turns",
               {{{"game_id", 1},
                 {"turn_no", 0},
                 {"gnubg_position_id", "4HPwATDgc/ABMA"},
                 {"gnubg_match_id", "cAkAAAAAAAAA"}}}},
              {"moveHints",
               {{{"gnubg_position_id", "4HPwATDgc/ABMA"},
                 {"gnubg_match_id", "cAkAAAAAAAAA"},
                 {"die1", 1},
                 {"die2", 6},
                 {"evaluation_engine_id", 1},
                 {"plies", 2},
                 {"rank", 1},
                 {"move_notation", std::string(65, 'x')},
                 {"equity", 0},
                 {"error_vs_best", 0},
                 {"win_prob", 0},
                 {"win_gammon", 0},
                 {"win_backgammon", 0},
                 {"lose_gammon", 0},
                 {"lose_backgammon", 0}}}}};
  auto refused = call("save_match", {{"doc", doc}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "the local store cannot keep a text this long (a name or a note over its limit); "
            "nothing was changed");
  EXPECT_EQ(ok("list_matches"), CommandValue::array());

  doc["moveHints"][0]["move_notation"] = "8/2 6/5";
  ASSERT_EQ(ok("save_match", {{"doc", doc}}), CommandValue(nullptr));
  EXPECT_EQ(ok("load_match", {{"id", id}})["moveHints"][0]["move_notation"], "8/2 6/5");
}

// A refused save tells the page why in the program's words, never the server's, and stores
// nothing of itself.
TEST_F(LibraryCommands, ARefusedSaveSaysWhyInTheProgramsWordsAndStoresNothing) {
  const std::string id = "8c3f4d6b-1a0e-4f5d-8b94-5e6c7d8f9a01";
  // 99 ASCII letters and two non-ASCII characters make 101 characters but more bytes, so the limit
  // counts characters; the message quotes the first 24 and an ellipsis.
  const std::string long_name = std::string(99, 'a') + "\u00e9\U0001F3B2";  // 101 characters
  struct Case {
    const char* what;
    json doc;
    std::string text;
  };
  const Case cases[] = {
      {"a name longer than the store keeps",
       {{"match", {{"id", id}, {"player_bottom", "Ann"}, {"player_top", long_name}}}},
       "the player name \"" + std::string(24, 'a') +
           "\u2026\" is 101 characters long; the library keeps names of at most 100 characters"},
      {"a seat name longer than the store keeps",
       {{"match", {{"id", id}}}, {"seats", {{{"name", long_name}, {"sort_order", 1}}}}},
       "the player name \"" + std::string(24, 'a') +
           "\u2026\" is 101 characters long; the library keeps names of at most 100 characters"},
      {"a match id that is not a UUID",
       {{"match", {{"id", "peer-match-7"}}}},
       "the local store could not read a value it was given: an id that is not a UUID, or a "
       "number or flag written wrongly; nothing was changed"},
      {"two games with one number",
       {{"match", {{"id", id}}}, {"games", {{{"game_id", 1}}, {{"game_id", 1}}}}},
       "what was to be stored holds one row twice (two games or turns with the same number); "
       "nothing was changed"},
      {"two turns with one number",
       {{"match", {{"id", id}}},
        {"games", {{{"game_id", 1}}}},
        {"turns",
         {{{"game_id", 1},
           {"turn_no", 0},
           {"gnubg_position_id", "4HPwATDgc/ABMA"},
           {"gnubg_match_id", "cAkAAAAAAAAA"}},
          {{"game_id", 1},
           {"turn_no", 0},
           {"gnubg_position_id", "4HPwATDgc/ABMA"},
           {"gnubg_match_id", "cAkAAAAAAAAA"}}}}},
       "what was to be stored holds one row twice (two games or turns with the same number); "
       "nothing was changed"},
      {"a move of a turn the document does not hold",
       {{"match", {{"id", id}}},
        {"games", {{{"game_id", 1}}}},
        {"turnMoves",
         {{{"game_id", 1}, {"turn_no", 4}, {"move_no", 0}, {"from_point", 8}, {"to_point", 5}}}}},
       "it refers to something the local store does not hold (a game, a turn or an engine); "
       "nothing was changed"},
  };
  // Each case is refused with its own text and leaves the list empty.
  for (const auto& c : cases) {
    auto refused = call("save_match", {{"doc", c.doc}});
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.error(), c.text) << c.what;
    EXPECT_EQ(ok("list_matches"), CommandValue::array()) << c.what;
  }
  // A name of exactly 100 characters is kept whole.
  const std::string longest = std::string(98, 'b') + "\u00e9\U0001F3B2";
  // 98 letters plus two characters make exactly 100, the limit, and the name is kept whole.
  ASSERT_EQ(ok("save_match", {{"doc",
                               {{"match", {{"id", id}, {"player_top", longest}}},
                                {"seats", {{{"name", longest}, {"sort_order", 1}}}}}}}),
            CommandValue(nullptr));
  EXPECT_EQ(ok("load_match", {{"id", id}})["match"]["player_top"], longest);
}

// The page's text is read as it is stored: a document with its child rows' `match_id` and its
// null-valued keys stores the same rows as one without them, a malformed row is refused in
// the program's words with nothing stored, and arguments that are no document are refused as
// the reading of any call's arguments refuses them.
TEST_F(LibraryCommands, ThePagesTextStoresWhatItsValueHolds) {
  const std::string id = "9d4a5e7c-2b1f-4a6e-9ca5-6f7d8e9fab12";
  // A lean row leaves out match_id and the null-valued keys that the full one carries.
  auto turn = [&](int turn_no, bool lean) {
    json row = {{"game_id", 1},
                {"turn_no", turn_no},
                {"player", turn_no % 2 == 1},
                {"die1", 6},
                {"die2", 1},
                {"notation", "13/7 8/7"},
                {"gnubg_position_id", "4HPwATDgc/ABMA"},
                {"gnubg_match_id", "cAkAAAAAAAAA"}};
    if (!lean) {
      row["match_id"] = id;
      row["cube_value_after"] = nullptr;
      row["first_attempt_notation"] = nullptr;
    }
    return row;
  };
  auto document = [&](bool lean) {
    json moves = json::array();
    for (int move_no = 0; move_no < 2; ++move_no) {
      json move = {{"game_id", 1},       {"turn_no", 1},
                   {"move_no", move_no}, {"from_point", 13 - 5 * move_no},
                   {"to_point", 7},      {"is_hit", false}};
      if (!lean) move["match_id"] = id;
      moves.push_back(move);
    }
    json game = {{"game_id", 1}};
    if (!lean) game.update({{"match_id", id}, {"winner", nullptr}});
    return json{{"match",
                 {{"id", id},
                  {"created_utc", "2026-01-02T03:04:05Z"},
                  {"started_at", "2026-01-02T03:04:05Z"},
                  {"ended_utc", nullptr}}},
                {"games", {game}},
                {"turns", {turn(0, lean), turn(1, lean)}},
                {"turnMoves", moves}};
  };
  // Saves through JSON text, loads, then deletes so the next call starts from an empty store;
  // last_update_utc changes with each save and is dropped before comparing.
  auto stored = [&](bool lean) {
    EXPECT_EQ(call_text("save_match", json{{"doc", document(lean)}}.dump()).ok(), true);
    auto loaded = ok("load_match", {{"id", id}});
    EXPECT_EQ(ok("delete_match", {{"id", id}}), CommandValue(nullptr));
    loaded["match"].erase("last_update_utc");
    return loaded;
  };
  auto full = stored(false);
  EXPECT_EQ(full, stored(true));
  EXPECT_EQ(full["turns"].size(), 2u);
  EXPECT_EQ(full["turnMoves"].size(), 2u);
  EXPECT_EQ(full["games"][0]["winner"], nullptr);

  auto malformed = document(true);
  malformed["turns"][1]["turn_no"] = "second";
  auto refused = call_text("save_match", json{{"doc", malformed}}.dump());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "the local store could not read a value it was given: an id that is not a UUID, or a "
            "number or flag written wrongly; nothing was changed");
  EXPECT_EQ(ok("list_matches"), CommandValue::array());

  // The expected text is whatever reading the doc argument throws, so the command's refusal must
  // equal the argument reader's.
  for (const std::string text : {"{\"doc\": {", "[1]", "{\"id\": 1}"}) {
    std::string expected;
    try {
      (void)Args::of_text("save_match", text).value("doc");
    } catch (const ArgumentError& e) {
      expected = e.what();
    }
    auto answer = call_text("save_match", text);
    ASSERT_FALSE(answer.ok()) << text;
    EXPECT_EQ(answer.error(), expected) << text;
  }
  // turns given as an object rather than an array gets the store's generic refusal.
  EXPECT_EQ(call_text("save_match", R"({"doc": {"match": {"id": ")" + id + R"("}, "turns": {}}})")
                .error(),
            "the local store refused a value it was given; nothing was changed");
  EXPECT_EQ(ok("list_matches"), CommandValue::array());
}

// The rows of a long part are on their way to the server while the rest is read: a value it
// refuses among them refuses the save as in a short part, with nothing stored, and arguments
// that are no document are still refused as such; the store serves the next save.
TEST_F(LibraryCommands, ARefusedValueInsideALongPartStoresNothing) {
  // 6000 turns make a long part whose rows go to the server while the rest is read; a bad turn_no
  // near its start (3) and at its end (5999) must each refuse the whole save.
  const std::string id = "ae5b6f8d-3c2a-4b7f-8db6-7a8e9fa0bc23";
  json doc = {{"match", {{"id", id}}}, {"games", {{{"game_id", 1}}}}, {"turns", json::array()}};
  for (int n = 0; n < 6000; ++n) {
    doc["turns"].push_back({{"game_id", 1},
                            {"turn_no", n},
                            {"notation", "13/7 8/7"},
                            {"gnubg_position_id", "4HPwATDgc/ABMA"},
                            {"gnubg_match_id", "cAkAAAAAAAAA"}});
  }
  const std::string unreadable =
      "the local store could not read a value it was given: an id that is not a UUID, or a "
      "number or flag written wrongly; nothing was changed";
  for (int bad : {3, 5999}) {
    auto refused = doc;
    refused["turns"][bad]["turn_no"] = "second";
    const std::string text = json{{"doc", refused}}.dump();
    EXPECT_EQ(call_text("save_match", text).error(), unreadable) << bad;
    EXPECT_EQ(ok("list_matches"), CommandValue::array()) << bad;

    // Dropping the last two characters leaves JSON cut short; the refusal must equal the argument
    // reader's and store nothing.
    const std::string cut = text.substr(0, text.size() - 2);
    std::string not_json;
    try {
      (void)Args::of_text("save_match", cut).value("doc");
    } catch (const ArgumentError& e) {
      not_json = e.what();
    }
    ASSERT_FALSE(not_json.empty());
    EXPECT_EQ(call_text("save_match", cut).error(), not_json) << bad;
    EXPECT_EQ(ok("list_matches"), CommandValue::array()) << bad;
  }
  // The unchanged document then saves, so the earlier refusals left the store usable.
  ASSERT_TRUE(call_text("save_match", json{{"doc", doc}}.dump()).ok());
  EXPECT_EQ(ok("load_match", {{"id", id}})["turns"].size(), 6000u);

  // A part given twice is refused, though the first was sent already, as any command's
  // arguments with a key given twice are; the match stored before stays as it was.
  json shorter = doc["turns"];
  shorter.erase(shorter.begin() + 10, shorter.end());
  std::string twice = json{{"doc", doc}}.dump();
  // Inserts a second turns key just before the closing braces, so the document holds turns twice;
  // the refusal names the key and the stored 6000 turns remain.
  twice.insert(twice.size() - 2, ",\"turns\":" + shorter.dump());
  auto refused = call_text("save_match", twice);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind(
                "the message is not JSON: duplicate field `turns` at line 1 column ", 0),
            0u)
      << refused.error();
  EXPECT_EQ(call_text("delete_match", R"({"id": "a", "id": "b"})").error(),
            "the message is not JSON: duplicate field `id` at line 1 column 16");
  EXPECT_EQ(ok("load_match", {{"id", id}})["turns"].size(), 6000u);
}

// The page's arguments read as they arrive store what their whole text stores; a call whose
// page went away stores nothing and says so; arguments that are no document are refused as
// their whole text is.
TEST_F(LibraryCommands, ArgumentsInPartsSaveAsTheirWholeText) {
  const std::string id = "bf6c7a9e-4d3b-4c8a-9ec7-8b9fa0b1cd34";
  json doc = {
      {"match",
       {{"id", id},
        {"player_bottom", "Zo\u00eb \"\U0001F3B2\""},
        {"created_utc", "2026-01-02T03:04:05Z"},
        {"started_at", "2026-01-02T03:04:05Z"}}},
      {"games", {{{"game_id", 1}}}},
      {"turns",
       {{{"game_id", 1},
         {"turn_no", 0},
         {"notation", "13/7 8/7\t\\"},
         {"gnubg_position_id", "4HPwATDgc/ABMA"},
         {"gnubg_match_id", "cAkAAAAAAAAA"}}}},
      {"turnMoves",
       {{{"game_id", 1}, {"turn_no", 0}, {"move_no", 0}, {"from_point", 13}, {"to_point", 7}}}}};
  // A UTF-8 byte order mark before the JSON is accepted.
  const std::string text = "\xEF\xBB\xBF" + json{{"doc", doc}}.dump();
  ASSERT_TRUE(call_text("save_match", text).ok());
  auto whole = ok("load_match", {{"id", id}});
  ASSERT_EQ(ok("delete_match", {{"id", id}}), CommandValue(nullptr));
  whole["match"].erase("last_update_utc");

  // Parts of 1, 7 and 4096 bytes cut multibyte characters and escapes at different points; each
  // save must load as the whole-text save did.
  for (std::size_t size : {1u, 7u, 4096u}) {
    auto saved = call_streamed("save_match", text, size);
    ASSERT_TRUE(saved.ok()) << size << ": " << saved.error();
    auto loaded = ok("load_match", {{"id", id}});
    loaded["match"].erase("last_update_utc");
    EXPECT_EQ(loaded, whole) << size;
    ASSERT_EQ(ok("delete_match", {{"id", id}}), CommandValue(nullptr));
  }

  // Given up halfway, the save fails with the reason it was given up with and stores nothing.
  auto lost = call_streamed("save_match", text, 7, "the window was reloaded");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "the window was reloaded");
  EXPECT_EQ(ok("list_matches"), CommandValue::array());

  // Each text that is no document is refused alike streamed or whole; the last is valid JSON
  // followed by a stray bracket.
  for (const std::string& refused :
       std::vector<std::string>{"{\"doc\": {", "[1]", "{\"id\": 1}", text + "]"}) {
    auto streamed = call_streamed("save_match", refused, 3);
    ASSERT_FALSE(streamed.ok()) << refused;
    EXPECT_EQ(streamed.error(), call_text("save_match", refused).error()) << refused;
  }
  EXPECT_EQ(ok("list_matches"), CommandValue::array());
}

// A save whose arguments are still arriving when it loses its server runs again, from the
// start of its text.
TEST_F(LibraryCommands, AStreamedSaveThatLosesItsServerRunsAgainFromItsStart) {
  const std::string id = "c07d8baf-5e4c-4d9b-8fd8-9cab01c2de45";
  json doc = {{"match", {{"id", id}}}, {"games", {{{"game_id", 1}}}}, {"turns", json::array()}};
  for (int n = 0; n < 3000; ++n) {
    doc["turns"].push_back({{"game_id", 1},
                            {"turn_no", n},
                            {"gnubg_position_id", "4HPwATDgc/ABMA"},
                            {"gnubg_match_id", "cAkAAAAAAAAA"}});
  }
  const std::string text = json{{"doc", doc}}.dump();
  auto stream = std::make_shared<TextStream>();
  // The save runs on its own thread so this thread can feed the stream while the save reads it.
  auto saved = std::async(std::launch::async, [&] {
    for (const auto& command : library_commands()) {
      if (command.name == "save_match") {
        return command.handler(Args::of_stream("save_match", stream), app_);
      }
    }
    return CommandResult(fail("no save_match"));
  });
  const std::size_t half = text.size() / 2;
  for (std::size_t at = 0; at < half; at += 1000) stream->append(text.substr(at, 1000));
  // The first half read and its rows on their way, the save's connection is ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The fifth line of PostgreSQL's postmaster.pid names the socket directory, so a second
  // connection can reach the same server.
  std::istringstream pid_file(
      test::read_file(dir_.path() / "store" / "cluster" / "postmaster.pid"));
  std::string socket_dir;
  for (int i = 0; i < 5; ++i) std::getline(pid_file, socket_dir);
  auto other = store::PgConnection::connect(socket_dir);
  ASSERT_TRUE(other.ok()) << other.error();
  // Ends every other backend with the program's application name; the count of 1 shows it was the
  // save's connection alone.
  auto ended = other->query(
      "SELECT count(pg_terminate_backend(pid))::int AS n FROM pg_stat_activity "
      "WHERE application_name = 'korvane-desktop' AND pid <> pg_backend_pid()",
      {});
  ASSERT_TRUE(ended.ok()) << ended.error();
  ASSERT_EQ(ended->front()["n"], 1);
  // The first loop can overrun half, so sending resumes at the next multiple of 1000: with half at
  // 2500, chunks start at 0, 1000 and 2000, and then at 3000.
  for (std::size_t at = (half + 999) / 1000 * 1000; at < text.size(); at += 1000) {
    stream->append(text.substr(at, 1000));
  }
  stream->finish();
  // The save succeeds with all 3000 turns, so it ran again from the start of its text.
  auto answer = saved.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(ok("load_match", {{"id", id}})["turns"].size(), 3000u);
}

// A position saved without notes and one saved with null notes both list null; positions list in
// the order saved here.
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

// A second write replaces the contents, a blank path is refused, and a missing folder reports the
// system's error text.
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
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process;
  // the limit and the handler are restored before the assertions so a failure leaves them as they
  // were.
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

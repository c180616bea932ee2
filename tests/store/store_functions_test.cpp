/*
 * Exercises the SQL functions of a local store opened in a fresh temporary directory for each
 * test. It covers position keys, match save and load round trips, re-saves that prune children,
 * and ranked-play replacement. It also covers refusals for missing referenced rows under two
 * roles, the turn tables' lack of triggers, deletion, the match list and saved positions. The
 * fixture's save asserts success. load and value return null JSON when the store returns nothing,
 * so tests can compare against json() for an absent match.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "match_fixtures.hpp"
#include "store/local_store.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

using nlohmann::json;

// The match id that save and load use unless a test passes another.
constexpr char kMatchId[] = "5f0c1a3e-8d7b-4c2a-9e61-2b3f4a5c6d7e";
constexpr char kOwner[] = "00000000-0000-0000-0000-000000000000";

using fixtures::position_id;
using fixtures::ranked_play;

// The fixture match of match_fixtures.hpp, built under kMatchId.
json small_match() {
  return fixtures::small_match(kMatchId);
}

class StoreFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = LocalStore::open(dir_.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    store_ = *opened;
  }

  // The document goes over as text and is cast to jsonb in SQL; a failed ASSERT here returns only
  // from this helper, and the test goes on.
  void save(const json& doc) {
    auto saved = store_->query("SELECT match_save($1::jsonb)", {doc.dump()});
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  // Yields null JSON both when the call fails and when the store returns no match, so an unknown
  // id compares equal to json().
  json load(const std::string& id = kMatchId) {
    auto loaded = store_->json("SELECT match_load($1)", {id});
    if (!loaded) ADD_FAILURE() << loaded.error();
    return loaded && *loaded ? **loaded : json();
  }
  // The one column of the first row, as the store returns it (texts stay texts).
  json value(const std::string& sql, const store::Params& params = {}) {
    auto rows = store_->query(sql, params);
    if (!rows) ADD_FAILURE() << sql << ": " << rows.error();
    // No rows or an empty first row give null JSON without a failure; only a query error is
    // reported.
    if (!rows || rows->empty() || rows->front().empty()) return json();
    return rows->front().begin().value();
  }

  test::TempDir dir_;
  std::shared_ptr<LocalStore> store_;
};

// An id turned into a key and back must come out unchanged; a key is 10 bytes; equal ids give
// equal keys, and an id with '/' gives the same key as the one with '_' in its place.
TEST_F(StoreFunctions, PositionKeysRoundTripInEitherAlphabet) {
  EXPECT_EQ(value("select gnubg_position_id(gnubg_position_key($1))", {"4HPwATDgc/ABMA"}),
            "4HPwATDgc/ABMA");
  EXPECT_EQ(value("select length(gnubg_position_key($1))", {"4HPwATDgc/ABMA"}), 10);
  EXPECT_EQ(value("select gnubg_position_key($1) = gnubg_position_key($2)",
                  {"jGfkASjg8wcBMA", "jGfkASjg8wcBMA"}),
            true);
  EXPECT_EQ(value("select gnubg_position_key($1) = gnubg_position_key($2)",
                  {"4HPwATDgc/ABMA", "4HPwATDgc_ABMA"}),
            true);
}

// Identifiers written by GNU Backgammon while it played itself, many holding '+' or '/': each
// key is the 10 bytes it encodes, read alike from either alphabet, and gives the id back.
TEST_F(StoreFunctions, PositionKeysOfIdentifiersWrittenByGnuBackgammon) {
  // A missing or empty fixture file leaves ids empty, and the ASSERT below fails instead of
  // letting the loop pass with nothing checked.
  std::ifstream in(KR_STORE_FIXTURES "/gnubg_position_ids.txt");
  std::vector<std::string> ids;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  ASSERT_FALSE(ids.empty());
  for (const auto& id : ids) {
    std::string url_safe = id;
    // Maps the standard alphabet to the URL-safe one: '+' becomes '-' and '/' becomes '_', other
    // characters stay.
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(value("select gnubg_position_id(gnubg_position_key($1))", {id}), id);
    EXPECT_EQ(value("select length(gnubg_position_key($1))", {id}), 10) << id;
    EXPECT_EQ(value("select gnubg_position_key($1) = gnubg_position_key($2)", {id, url_safe}), true)
        << id;
  }
}

// Pins the match fields, seats, games, turns and child counts as the store returns them after one
// save.
TEST_F(StoreFunctions, ASavedMatchLoadsBackWithItsDefaultsAndDerivedKeys) {
  auto sent = small_match();
  // The document supplies its own key bytes for the first turn; the load below omits the field,
  // and the SQL check shows the stored key came from the identifier instead.
  sent["turns"][0]["position_before"] = "\\xdeadbeef";
  save(sent);
  auto doc = load();
  const auto& match = doc["match"];
  EXPECT_EQ(match["id"], kMatchId);
  EXPECT_EQ(match["length"], 5);
  EXPECT_EQ(match["crawford"], true);
  EXPECT_EQ(match["jacoby"], false);
  EXPECT_EQ(match["source"], "played");
  // Equals the number of turns here, five; the pruning test below likewise expects 2 for 2 turns.
  EXPECT_EQ(match["position_count"], 5);
  EXPECT_EQ(match["created_utc"], "2026-01-02T03:04:05+00:00");
  EXPECT_FALSE(match["bottom_player_id"].is_null());
  EXPECT_FALSE(match["top_player_id"].is_null());
  EXPECT_EQ(doc["seats"],
            (json{{{"name", "Ann"}, {"engine_id", nullptr}, {"sort_order", 0}},
                  {{"name", "GNU Backgammon (2-ply)"}, {"engine_id", 1}, {"sort_order", 1}}}));
  ASSERT_EQ(doc["games"].size(), 2u);
  EXPECT_EQ(doc["games"][1]["score_bottom_before"], 0);
  EXPECT_EQ(doc["games"][1]["score_top_before"], 2);
  EXPECT_EQ(doc["games"][1]["is_crawford"], false);
  ASSERT_EQ(doc["turns"].size(), 5u);
  const auto& turn = doc["turns"][0];
  EXPECT_FALSE(turn.contains("position_before"));
  EXPECT_EQ(turn["gnubg_position_id_after"], position_id(1));
  EXPECT_EQ(turn["cube_value_before"], 1);
  EXPECT_EQ(turn["cube_action_id"], 0);
  EXPECT_EQ(turn["is_illegal"], false);
  // The key was derived from the identifier, not taken from the document.
  EXPECT_EQ(value("select bool_and(position_before = gnubg_position_key(gnubg_position_id)) "
                  "from turn"),
            true);
  EXPECT_EQ(doc["turnMoves"].size(), 10u);
  EXPECT_EQ(doc["turnMoves"][0]["is_hit"], false);
  EXPECT_EQ(doc["turnEvals"].size(), 5u);
  ASSERT_EQ(doc["moveHints"].size(), 15u);
  // The position id is returned as 14 characters of text, while the stored key is 10 bytes.
  EXPECT_EQ(doc["moveHints"][0]["gnubg_position_id"].get<std::string>().size(), 14u);
  ASSERT_EQ(doc["cubeDecisions"].size(), 1u);
  EXPECT_EQ(doc["cubeDecisions"][0]["too_good_to_double"], false);
  EXPECT_EQ(doc["cubeDecisions"][0]["gnubg_position_id"], position_id(0));
  EXPECT_EQ(doc["positionEvaluations"], json::array());
  EXPECT_EQ(doc["diceTranscript"]["dice_per_roll"], 2);
  EXPECT_FALSE(doc["diceTranscript"].contains("match_id"));
  EXPECT_EQ(doc["diceRolls"][0]["dice"], (json{3, 5}));
  // A roll record without dice loads with dice as null.
  EXPECT_EQ(doc["diceRolls"][1]["dice"], nullptr);
}

TEST_F(StoreFunctions, AMatchReadBackSavesAgainAndANullDiceRecordKeepsTheStoredOne) {
  auto plain = small_match();
  // Without both dice parts, the loaded document still has a diceTranscript key, set to null.
  plain.erase("diceTranscript");
  plain.erase("diceRolls");
  save(plain);
  auto loaded = load();
  ASSERT_TRUE(loaded.contains("diceTranscript"));
  EXPECT_TRUE(loaded["diceTranscript"].is_null());
  // Saving the loaded document must reproduce it exactly, apart from the update time that every
  // save sets.
  save(loaded);
  // Saving stamps the match again; everything else reads back as it was.
  auto again = load();
  again["match"].erase("last_update_utc");
  loaded["match"].erase("last_update_utc");
  EXPECT_EQ(again, loaded);

  save(small_match());
  auto with_dice = load();
  // A null transcript in a later save leaves the stored transcript in place: dice_per_roll stays
  // 2.
  with_dice["diceTranscript"] = nullptr;
  save(with_dice);
  EXPECT_EQ(load()["diceTranscript"]["dice_per_roll"], 2);
}

TEST_F(StoreFunctions, ALongGradedMatchSavesAndLoadsWhole) {
  auto doc = fixtures::long_graded_match(kMatchId);
  // Saving the same document twice must replace the child rows, not add a second copy, so each
  // count matches the document's.
  save(doc);
  save(doc);
  auto loaded = load();
  for (const char* part : {"games", "turns", "turnMoves", "turnEvals", "gameEvals", "matchEvals",
                           "moveHints", "cubeDecisions"}) {
    EXPECT_EQ(loaded[part].size(), doc[part].size()) << part;
  }
  EXPECT_EQ(loaded["match"]["position_count"], 1200);
}

TEST_F(StoreFunctions, SavingAgainReplacesChildrenAndPrunesWhatTheDocumentDropped) {
  auto doc = small_match();
  save(doc);
  auto first = load();
  save(doc);
  auto second = load();
  // A re-save keeps the creation time and sets a new update time.
  EXPECT_EQ(second["match"]["created_utc"], first["match"]["created_utc"]);
  EXPECT_NE(second["match"]["last_update_utc"], first["match"]["last_update_utc"]);
  for (const char* part : {"games", "turns", "turnMoves", "turnEvals", "moveHints"}) {
    // A ranked play without its own evaluation time takes the time of the save.
    for (auto* doc : {&first, &second}) {
      for (auto& row : (*doc)[part]) row.erase("evaluated_utc");
    }
    EXPECT_EQ(second[part], first[part]) << part;
  }

  // One game fewer, one turn fewer in the game left, one move fewer in its first play.
  doc["games"].erase(1);
  // Keeps only the rows of game 1 whose turn_no is not 2, in turns, moves and turn evaluations
  // alike.
  for (auto* list : {&doc["turns"], &doc["turnMoves"], &doc["turnEvals"]}) {
    json kept = json::array();
    for (const auto& row : *list) {
      if (row["game_id"] == 1 && row["turn_no"] != 2) kept.push_back(row);
    }
    *list = kept;
  }
  // Index 1 is the second remaining move, which the comment above places in the first play.
  doc["turnMoves"].erase(1);
  doc["match"]["source"] = "imported";
  doc.erase("diceTranscript");
  doc.erase("diceRolls");
  save(doc);
  auto pruned = load();
  EXPECT_EQ(pruned["games"].size(), 1u);
  EXPECT_EQ(pruned["turns"].size(), 2u);
  EXPECT_EQ(pruned["turnMoves"].size(), 3u);
  EXPECT_EQ(pruned["turnEvals"].size(), 2u);
  EXPECT_EQ(pruned["match"]["position_count"], 2);
  // The document's new source is not applied on a re-save: the stored "played" stays.
  EXPECT_EQ(pruned["match"]["source"], "played");
  // With the dice parts left out of the document, the two stored rolls survive the save.
  EXPECT_EQ(pruned["diceRolls"].size(), 2u);

  doc["diceTranscript"] = small_match()["diceTranscript"];
  doc["diceRolls"] = {{{"nonce", 5}, {"seat_one_entropy", "z"}}};
  save(doc);
  // A document that does give rolls replaces the stored ones: only nonce 5 remains, and the fields
  // it lacks load as null.
  EXPECT_EQ(load()["diceRolls"], (json{{{"nonce", 5},
                                        {"seat_one_entropy", "z"},
                                        {"seat_two_entropy", nullptr},
                                        {"seat_one_commitment", nullptr},
                                        {"seat_two_commitment", nullptr},
                                        {"dice", nullptr}}}));
}

// Engine 30 first gets ranks 1 to 6; the second save sends ranks 1 to 5 plus a newer rank 1. Rank
// 6 goes, the newer notation wins, and the 15 hints of engine 1 stay. Switching the turn
// evaluations to engine 30 leaves two distinct engines, so engine 1's evaluations are kept too.
TEST_F(StoreFunctions, RankedPlaysAreReplacedAsASetAndOtherEnginesStay) {
  auto doc = small_match();
  for (int rank = 1; rank <= 6; ++rank)
    doc["moveHints"].push_back(ranked_play(position_id(5), 30, rank));
  save(doc);
  json again = doc;
  again["moveHints"] = json::array();
  for (int rank = 1; rank <= 5; ++rank) {
    again["moveHints"].push_back(ranked_play(position_id(5), 30, rank, "2026-01-01T00:00:00Z"));
  }
  // A duplicate in the document: the newest evaluation wins.
  auto newer = ranked_play(position_id(5), 30, 1, "2026-02-01T00:00:00Z");
  newer["move_notation"] = "13/8 13/10";
  again["moveHints"].push_back(newer);
  for (auto& row : again["turnEvals"]) row["engine_id"] = 30;
  save(again);
  EXPECT_EQ(value("select count(distinct engine_id) from turn_eval"), 2);
  EXPECT_EQ(value("select count(*) from move_hint where evaluation_engine_id = 30"), 5);
  EXPECT_EQ(value("select count(*) from move_hint where evaluation_engine_id = 1"), 15);
  EXPECT_EQ(value("select move_notation from move_hint where evaluation_engine_id = 30 and "
                  "rank = 1"),
            "13/8 13/10");
}

TEST_F(StoreFunctions, RefusesADocumentWithoutMatchId) {
  auto refused = store_->query("SELECT match_save($1::jsonb)", {R"({"match": {}})"});
  ASSERT_FALSE(refused.ok());
  // A document without a match id gets a refusal naming match_save.
  EXPECT_EQ(refused.error(), "match_save: the document has no match id");
  auto bad_id = store_->json("SELECT match_load($1)", {"nope"});
  ASSERT_FALSE(bad_id.ok());
  // An id that is not a UUID is refused with the store's general wording, while a well-formed
  // unknown id below loads as null.
  EXPECT_EQ(bad_id.error(),
            "the local store could not read a value it was given: an id that is not a UUID, or a "
            "number or flag written wrongly; nothing was changed");
  EXPECT_EQ(load("11111111-2222-3333-4444-555555555555"), json());
}

// A save refers only to rows the store holds, or refuses in the program's words and stores
// nothing of itself: with the per-row key checks of the turns and moves skipped (the store's
// own superuser) as with them (a role that may not skip them). The last two refusals come
// from removing stored rows the document left out, which its turns or moves still name.
TEST_F(StoreFunctions, ASaveThatRefersToRowsTheStoreLacksIsRefusedWithOrWithoutKeyChecks) {
  // The id under which the cases that are not re-saves store a new match.
  const std::string other = "6a1d2b4f-9e8c-4d3b-8f72-3c4a5b6d7e8f";
  using Change = void (*)(json&);
  struct Case {
    const char* what;
    Change change;
    // Cases with again set re-save kMatchId, so their refusal comes from removing stored rows the
    // document dropped; the others save a new match under other.
    bool again;  // a new save of the stored match, rather than of a new one
  };
  const Case cases[] = {
      {"a move whose turn is missing",
       [](json& d) {
         d["turnMoves"].push_back(
             {{"game_id", 1}, {"turn_no", 9}, {"move_no", 0}, {"from_point", 8}, {"to_point", 3}});
       },
       false},
      {"a turn whose game is missing", [](json& d) { d["turns"][4]["game_id"] = 7; }, false},
      {"an unknown cube action", [](json& d) { d["turns"][2]["cube_action_id"] = 9; }, false},
      {"an unknown tutor decision", [](json& d) { d["turns"][1]["first_attempt_decision_id"] = 4; },
       false},
      {"the turns of a game left out", [](json& d) { d["games"].erase(1); }, true},
      {"the moves of a turn left out", [](json& d) { d["turns"].erase(4); }, true},
  };
  const std::string refusal =
      "it refers to something the local store does not hold (a game, a turn or an engine); "
      "nothing was changed";
  // Every case must fail with the one refusal text, leave no match under other, and leave the
  // stored match as it was apart from its update time.
  auto refuse_all = [&](const json& stored, const char* role) {
    for (const auto& c : cases) {
      auto doc = fixtures::small_match(c.again ? kMatchId : other);
      c.change(doc);
      auto refused = store_->query("SELECT match_save($1::jsonb)", {doc.dump()});
      ASSERT_FALSE(refused.ok()) << c.what << ", " << role;
      EXPECT_EQ(refused.error(), refusal) << c.what << ", " << role;
      EXPECT_EQ(load(other), json()) << c.what << ", " << role;
      auto now = load();
      now["match"].erase("last_update_utc");
      EXPECT_EQ(now, stored) << c.what << ", " << role;
    }
  };
  // True only for a role that may change session_replication_role, the PostgreSQL setting whose
  // replica value stops ordinary triggers, key-check triggers included.
  const char* may_skip = "select has_parameter_privilege('session_replication_role', 'SET')";

  // The plain role first: the staging tables then belong to it, and the superuser may use them.
  for (const char* grant :
       {"create role kr_plain", "grant all on all tables in schema public to kr_plain",
        "set role kr_plain"}) {
    // After these three statements the following saves run as kr_plain, which may not skip the
    // checks.
    ASSERT_TRUE(store_->query(grant, {}).ok()) << grant;
  }
  ASSERT_EQ(value(may_skip), false);
  // The reference match is saved and read back as kr_plain, before any refusal is tried.
  save(small_match());
  auto stored = load();
  stored["match"].erase("last_update_utc");
  refuse_all(stored, "checked row by row");

  // Back to the session's own role, which may skip the checks, so the same cases now run through
  // the set-wise path.
  ASSERT_TRUE(store_->query("reset role", {}).ok());
  ASSERT_EQ(value(may_skip), true);
  refuse_all(stored, "checked set-wise");
  // The checks are skipped only inside the save.
  EXPECT_EQ(value("with saved as materialized (select match_save($1::jsonb)) "
                  "select current_setting('session_replication_role') from saved",
                  {small_match().dump()}),
            "origin");
}

// The bulk writes of the turns and moves skip every trigger of those two tables and check the
// keys of the constraints below themselves: a trigger or key added to either table later would
// be skipped silently.
TEST_F(StoreFunctions, TurnsAndMovesHaveNoTriggersButThoseOfTheirKeys) {
  // No user triggers and no rules on either table, and exactly these four foreign keys; adding any
  // of them changes a value here and fails the test.
  EXPECT_EQ(value("select count(*)::int from pg_trigger where not tgisinternal "
                  "and tgrelid in ('turn'::regclass, 'turn_move'::regclass)"),
            0);
  EXPECT_EQ(value("select count(*)::int from pg_rules where tablename in ('turn', 'turn_move')"),
            0);
  EXPECT_EQ(value("select string_agg(conname, ' ' order by conname) from pg_constraint "
                  "where contype = 'f' and conrelid in ('turn'::regclass, 'turn_move'::regclass)"),
            "fk_turn_cube_action fk_turn_first_attempt_decision fk_turn_game fk_turn_move_turn");
}

// Deleting the match removes its turns (0 left) but keeps both players and all 15 move hints,
// since those are not deleted with it.
TEST_F(StoreFunctions, DeletingAMatchKeepsPlayersAndPositionRows) {
  save(small_match());
  ASSERT_TRUE(store_->query("SELECT match_delete($1)", {kMatchId}).ok());
  EXPECT_EQ(load(), json());
  EXPECT_EQ(value("select json_build_array((select count(*) from player), "
                  "(select count(*) from move_hint), (select count(*) from turn))"),
            (json{2, 15, 0}));
}

// Checks the order of match_list, its score totals, the finished flag, the grading fields and the
// limit argument, over three saved matches.
TEST_F(StoreFunctions, ListsMatchesNewestFirstWithScoresAndGrading) {
  // An empty store lists an empty array, not null.
  EXPECT_EQ(value("SELECT match_list($1)", {200}), json::array());
  auto doc = small_match();
  doc["matchEvals"] = {{{"engine_id", 1},
                        {"is_top_player", false},
                        {"pr_overall", 4.5},
                        {"evaluated_utc", "2026-01-01T00:00:00Z"}},
                       {{"engine_id", 1},
                        {"is_top_player", true},
                        {"pr_overall", 2.25},
                        {"evaluated_utc", "2026-01-01T00:00:00Z"}},
                       {{"engine_id", 30},
                        {"is_top_player", false},
                        {"pr_overall", 9},
                        {"evaluated_utc", "2025-01-01T00:00:00Z"}}};
  save(doc);
  // A match of length 0 with one game of 7 points won by the bottom seat and no evaluations.
  json money = {{"match", {{"id", "6f0c1a3e-8d7b-4c2a-9e61-2b3f4a5c6d7e"}, {"length", 0}}},
                {"games", {{{"game_id", 1}, {"winner", false}, {"points_won", 7}}}}};
  save(money);
  // A backgammon at a cube of 4 wins 12 points: the score stops at the match's length.
  json decided = {{"match", {{"id", "7f0c1a3e-8d7b-4c2a-9e61-2b3f4a5c6d7e"}, {"length", 3}}},
                  {"games",
                   {{{"game_id", 1}, {"winner", true}, {"points_won", 1}},
                    {{"game_id", 2}, {"winner", true}, {"points_won", 12}}}}};
  // The last save lists first: winner true counts for the top seat, and 1 + 12 = 13 points stop at
  // the length of 3, so the score is 3 to 0 and the match is finished.
  save(decided);
  EXPECT_EQ(value("SELECT match_list($1)", {200})[0]["finished"], true);
  EXPECT_EQ(value("SELECT match_list($1)", {200})[0]["scoreTop"], 3);
  EXPECT_EQ(value("SELECT match_list($1)", {200})[0]["scoreBottom"], 0);
  ASSERT_TRUE(store_->query("SELECT match_delete($1)", {decided["match"]["id"]}).ok());
  auto list = value("SELECT match_list($1)", {200});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "6f0c1a3e-8d7b-4c2a-9e61-2b3f4a5c6d7e");
  // The length-0 match, saved after the small one, now lists first: 7 points for the bottom seat,
  // not finished, no engine label and no PR.
  EXPECT_EQ(list[0]["matchLength"], 0);
  EXPECT_EQ(list[0]["scoreBottom"], 7);
  EXPECT_EQ(list[0]["finished"], false);
  EXPECT_EQ(list[0]["engineLabel"], "");
  EXPECT_EQ(list[0]["prBottom"], nullptr);
  EXPECT_EQ(list[1]["engineLabel"], "GNU Backgammon (2-ply)");
  // The small match shows engine 1's PRs, 4.5 bottom and 2.25 top, and its label; engine 30's 9
  // does not appear.
  EXPECT_EQ(list[1]["prBottom"], 4.5);
  EXPECT_EQ(list[1]["prTop"], 2.25);
  EXPECT_EQ(list[1]["scoreTop"], 2);
  EXPECT_EQ(list[1]["games"], 2);
  EXPECT_EQ(list[1]["finished"], false);
  // The argument limits the list: 1 returns one entry.
  EXPECT_EQ(value("SELECT match_list($1)", {1}).size(), 1u);
}

TEST_F(StoreFunctions, SavedPositionsOfOneOwner) {
  const std::string first = "aaaaaaaa-0000-0000-0000-000000000001";
  const std::string second = "aaaaaaaa-0000-0000-0000-000000000002";
  auto save_position = [&](const std::string& id, const char* name, const char* owner,
                           const char* when) {
    // Arguments in order: owner, id, name, position id, match id, notes (null) and the time of the
    // save.
    return store_->query("SELECT position_save($1, $2, $3, $4, $5, $6, $7) AS id",
                         {owner, id, name, "4HPwATDgc/ABMA", "cAkAAAAAAAAA", nullptr, when});
  };
  EXPECT_EQ(value("SELECT position_list($1)", {kOwner}), json::array());
  auto saved = save_position(first, "opening", kOwner, "2026-01-01T00:00:00Z");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->front()["id"], first);
  // The same position under another id renames the entry already kept.
  auto renamed = save_position(second, "start", kOwner, "2026-01-02T00:00:00Z");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(renamed->front()["id"], first);
  auto other =
      save_position(first, "x", "bbbbbbbb-0000-0000-0000-000000000000", "2026-01-03T00:00:00Z");
  // An id held by one owner cannot be saved by another: the call fails with a message naming the
  // id.
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "saved position " + first + " belongs to another owner");
  EXPECT_EQ(value("SELECT position_list($1)", {kOwner}),
            (json{{{"id", first},
                   {"name", "start"},
                   {"positionId", "4HPwATDgc/ABMA"},
                   {"matchId", "cAkAAAAAAAAA"},
                   {"notes", nullptr},
                   {"createdUtc", "2026-01-01T00:00:00+00:00"},
                   {"updatedUtc", "2026-01-02T00:00:00+00:00"}}}));
  // Deleting by owner and id leaves that owner's list empty.
  ASSERT_TRUE(store_->query("SELECT position_delete($1, $2)", {kOwner, first}).ok());
  EXPECT_EQ(value("SELECT position_list($1)", {kOwner}), json::array());
}

}  // namespace
}  // namespace kr

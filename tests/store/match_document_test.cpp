#include "store/match_document.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "common/reply_pieces.hpp"
#include "match_fixtures.hpp"
#include "store/local_store.hpp"
#include "support/temp_dir.hpp"

namespace kr::store {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr char kMatchId[] = "3e9a7c5b-1d2f-4a6b-8c0d-9e8f7a6b5c4d";
constexpr char kOtherId[] = "4f0b8d6c-2e3a-4b7c-9d1e-0f9a8b7c6d5e";
// Batches of a few dozen rows: a long match of the fixtures is written in many of them.
constexpr std::size_t kSmallBatches = 40;
constexpr std::size_t kNoBatches = std::numeric_limits<std::size_t>::max();

// The arguments of a save as the page streams them: the match, its turns and its moves first.
std::string streamed_arguments(const json& doc) {
  ordered_json ordered = ordered_json::object();
  for (const char* first : {"match", "turns", "turnMoves"}) {
    if (doc.contains(first)) ordered[first] = doc.at(first);
  }
  for (const auto& [key, value] : doc.items()) {
    if (!ordered.contains(key)) ordered[key] = value;
  }
  return ordered_json{{"doc", ordered}}.dump();
}

// The text in parts of `size` bytes; before the last one, `before_last` runs.
TextSource in_parts(const std::string& text, std::size_t size,
                    std::function<void()> before_last = {}) {
  return [&text, size, before_last,
          at = std::size_t{0}]() mutable -> Result<std::optional<std::string_view>> {
    if (at >= text.size()) return std::optional<std::string_view>();
    if (at + size >= text.size() && before_last) before_last();
    std::string_view part = std::string_view(text).substr(at, size);
    at += part.size();
    return std::optional<std::string_view>(part);
  };
}

class MatchDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = LocalStore::open(dir_.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    store_ = *opened;
  }

  // Saves on the store's thread, as `save_match` does.
  Status save(const TextSource& source, std::size_t batch_rows) {
    std::promise<Status> done;
    store_->submit_work(
        [&](PgDatabase& db) -> LocalStore::Answer {
          done.set_value(write_match_arguments(
              db, source, [](PartsFailure) { return std::string("not a match document"); },
              batch_rows));
          return [] {};
        },
        [&](const std::string& reason) { done.set_value(fail(reason)); });
    return done.get_future().get();
  }
  Status save(const std::string& text, std::size_t batch_rows) {
    return save(in_parts(text, 4096), batch_rows);
  }
  // What batches write of the stored match: its turns and moves, with its games and the
  // match itself but for the times of the save; null when none is stored. (The times the
  // store gives evaluations it saves differ from one save to the next.)
  json load(const std::string& id = kMatchId) {
    auto loaded = store_->json("SELECT match_load($1)", {id});
    if (!loaded) ADD_FAILURE() << loaded.error();
    if (!loaded || !*loaded || (*loaded)->is_null()) return json();
    auto& doc = **loaded;
    json written = {{"match", doc["match"]},
                    {"games", doc["games"]},
                    {"turns", doc["turns"]},
                    {"turnMoves", doc["turnMoves"]}};
    for (const char* time : {"last_update_utc", "created_utc", "started_at"}) {
      written["match"].erase(time);
    }
    return written;
  }
  // Turns and moves of no stored match.
  json strays() {
    auto rows = store_->query(
        "SELECT (SELECT count(*) FROM turn WHERE match_id NOT IN (SELECT id FROM match)) + "
        "(SELECT count(*) FROM turn_move WHERE match_id NOT IN (SELECT id FROM match)) AS n",
        {});
    if (!rows) ADD_FAILURE() << rows.error();
    return rows ? rows->front()["n"] : json();
  }
  void remove(const std::string& id = kMatchId) {
    ASSERT_TRUE(store_->query("SELECT match_delete($1)", {id}).ok());
  }
  // The stored match after an unbatched save of `text`, then removed again.
  json stored_unbatched(const std::string& text) {
    auto saved = save(whole_text(text), kNoBatches);
    EXPECT_TRUE(saved.ok()) << saved.error();
    auto doc = load();
    remove();
    return doc;
  }

  // Whether another connection than the one asking holds a lock on `table`: a save that has
  // begun writing to it.
  bool written_elsewhere(const std::string& table) {
    std::ifstream in(dir_.path() / "store" / "cluster" / "postmaster.pid");
    std::string line;
    for (int i = 0; i < 5; ++i) std::getline(in, line);
    auto watcher = PgConnection::connect(line);
    if (!watcher) {
      ADD_FAILURE() << watcher.error();
      return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      auto locks = watcher->query(
          "SELECT count(*)::int AS n FROM pg_locks l WHERE l.relation = $1::regclass "
          "AND l.pid <> pg_backend_pid()",
          {table});
      if (!locks) ADD_FAILURE() << locks.error();
      if (!locks || locks->front()["n"] != 0) return locks.ok();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  test::TempDir dir_;
  std::shared_ptr<LocalStore> store_;
};

// A long new match is written to its tables while its text still arrives, and stores exactly
// what an unbatched save of it stores.
TEST_F(MatchDocument, ALongNewMatchIsWrittenInBatchesWhileItArrives) {
  const std::string text = streamed_arguments(fixtures::long_graded_match(kMatchId, 6, 60));
  const json expected = stored_unbatched(text);
  ASSERT_EQ(expected["turnMoves"].size(), 720u);

  bool batched = false;
  auto saved =
      save(in_parts(text, 2048, [&] { batched = written_elsewhere("turn_move"); }), kSmallBatches);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(batched);
  EXPECT_TRUE(load() == expected);
}

// A document that gives a part again, after batches of its rows were written, or that is
// given twice, is refused as not a match document, and nothing of it stays stored.
TEST_F(MatchDocument, PartsGivenTwiceAreRefusedAndStoreNothing) {
  const json doc = fixtures::long_graded_match(kMatchId, 4, 60);
  json other_turns = doc["turns"];
  for (auto& turn : other_turns) turn["notation"] = "given again";
  json other_match = doc["match"];
  other_match["id"] = kOtherId;
  const std::string base = streamed_arguments(doc);
  auto with = [&](const std::string& key, const json& value) {
    return base.substr(0, base.size() - 2) + ",\"" + key + "\":" + value.dump() + "}}";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"the turns given again", with("turns", other_turns)},
      {"another match given after the rows", with("match", other_match)},
      {"the whole document given again",
       base.substr(0, base.size() - 1) + ",\"doc\":" + json(doc).dump() + "}"},
  };
  for (const auto& c : cases) {
    for (std::size_t batches : {kNoBatches, kSmallBatches}) {
      auto saved = save(c.text, batches);
      ASSERT_FALSE(saved.ok()) << c.what;
      EXPECT_EQ(saved.error(), "not a match document") << c.what;
      EXPECT_EQ(load(kMatchId), json()) << c.what;
      EXPECT_EQ(load(kOtherId), json()) << c.what;
      EXPECT_EQ(strays(), 0) << c.what;
    }
  }
}

// A document the store refuses is refused with batches as without them, for the same reason
// and in the same words, wherever in it the fault lies, and stores nothing of itself; a
// re-save of a stored match is refused as before too.
TEST_F(MatchDocument, RefusalsWithBatchesAreThoseWithout) {
  using Change = void (*)(json&);
  struct Case {
    const char* what;
    Change change;
    bool again;  // a save of the stored match, rather than of a new one
  };
  const Case cases[] = {
      {"two turns of one number far apart", [](json& d) { d["turns"][230] = d["turns"][3]; },
       false},
      {"two turns of one number and a name too long",
       [](json& d) {
         d["turns"][230] = d["turns"][3];
         d["match"]["player_top"] = std::string(101, 'n');
       },
       false},
      {"two moves of one number", [](json& d) { d["turnMoves"][400] = d["turnMoves"][399]; },
       false},
      {"a move whose turn is missing",
       [](json& d) {
         d["turnMoves"].push_back(
             {{"game_id", 1}, {"turn_no", 99}, {"move_no", 0}, {"from_point", 8}, {"to_point", 3}});
       },
       false},
      {"a turn whose game is missing", [](json& d) { d["turns"][200]["game_id"] = 9; }, false},
      {"an unknown cube action", [](json& d) { d["turns"][150]["cube_action_id"] = 9; }, false},
      {"an unknown tutor decision",
       [](json& d) { d["turns"][210]["first_attempt_decision_id"] = 4; }, false},
      {"a position identifier that is no base64",
       [](json& d) { d["turns"][190]["gnubg_position_id"] = "!!!!!!!!!!!!!!"; }, false},
      {"the turns of a game left out", [](json& d) { d["games"].erase(1); }, true},
      {"the moves of a turn left out", [](json& d) { d["turns"].erase(4); }, true},
  };
  const json doc = fixtures::long_graded_match(kMatchId, 4, 60);
  ASSERT_TRUE(save(streamed_arguments(doc), kSmallBatches).ok());
  const json stored = load();
  for (const auto& c : cases) {
    json changed = fixtures::long_graded_match(c.again ? kMatchId : kOtherId, 4, 60);
    c.change(changed);
    const std::string text = streamed_arguments(changed);
    auto unbatched = save(whole_text(text), kNoBatches);
    ASSERT_FALSE(unbatched.ok()) << c.what;
    auto batched = save(text, kSmallBatches);
    ASSERT_FALSE(batched.ok()) << c.what;
    EXPECT_EQ(batched.error(), unbatched.error()) << c.what;
    EXPECT_EQ(load(kOtherId), json()) << c.what;
    EXPECT_TRUE(load() == stored) << c.what;
  }
  // The name is what the document is refused for, though its turns are refused too.
  json named = doc;
  named["match"]["id"] = kOtherId;
  named["turns"][230] = named["turns"][3];
  named["match"]["player_top"] = std::string(101, 'n');
  EXPECT_NE(save(streamed_arguments(named), kSmallBatches).error().find("101 characters long"),
            std::string::npos);
}

// A text whose rest does not come, after batches were written, stores nothing and says why.
TEST_F(MatchDocument, ATextCutOffAfterItsBatchesStoresNothing) {
  const std::string text = streamed_arguments(fixtures::long_graded_match(kMatchId, 4, 60));
  // Cut among the ranked plays, after the turns and moves.
  const std::string cut = text.substr(0, text.size() * 9 / 10);
  auto parts = in_parts(cut, 2048);
  auto lost = save(
      [&]() -> Result<std::optional<std::string_view>> {
        auto part = parts();
        if (part && !*part) return fail("the page went away");
        return part;
      },
      kSmallBatches);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "the page went away");
  EXPECT_EQ(load(), json());
  auto moves = store_->query("SELECT count(*)::int AS n FROM turn_move", {});
  ASSERT_TRUE(moves.ok()) << moves.error();
  EXPECT_EQ(moves->front()["n"], 0);
}

// A match with a row in every part, and values of every kind the reply writes: nulls kept and
// left out, texts with quotes, escapes, control characters and characters outside the Basic
// Multilingual Plane, numbers of several scales, timestamps, booleans and JSON.
json every_part_match(const std::string& id) {
  const std::string awkward =
      "8/3\t6/3 \\ \"Zo\u00eb\" \n\r\b\f\x01\x1f\x7f \u00e9\u20ac\U0001F3B2";
  json doc = fixtures::small_match(id);
  doc["match"]["player_bottom"] = "Zo\u00eb \U0001F3B2 \"\\";
  doc["match"]["player_top"] = awkward;
  doc["match"]["length"] = nullptr;
  doc["seats"] = {{{"name", "Zo\u00eb \U0001F3B2 \"\\"}, {"engine_id", nullptr}, {"sort_order", 0}},
                  {{"name", awkward}, {"engine_id", 1}, {"sort_order", 1}}};
  doc["turns"][0]["notation"] = awkward;
  doc["turns"][1]["first_attempt_notation"] = awkward;
  doc["turns"][1]["first_attempt_decision_id"] = 1;
  doc["turns"][1]["first_attempt_error_millipoints"] = 46;
  doc["turns"][2]["cube_value_after"] = 2;
  doc["moveHints"][0]["move_notation"] = awkward;
  doc["moveHints"][1]["equity"] = -999.99999;
  doc["moveHints"][2]["error_vs_best"] = 0.00001;
  doc["moveHints"][2]["evaluated_utc"] = "2026-03-04T05:06:07.5Z";
  doc["gameEvals"] = {{{"game_id", 1},
                       {"engine_id", 1},
                       {"is_top_player", false},
                       {"pr_overall", 5.25},
                       {"blunder_count", 1}},
                      {{"game_id", 1}, {"engine_id", 1}, {"is_top_player", true}}};
  doc["matchEvals"] = {
      {{"engine_id", 1}, {"is_top_player", false}, {"pr_chequer", 4.0}, {"pr_overall", 0.1}},
      {{"engine_id", 1}, {"is_top_player", true}}};
  doc["turnEvals"][0]["cube_error_millipoints"] = 0;
  doc["positionEvaluations"] = {{{"gnubg_position_id", fixtures::position_id(0)},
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
                                 {"evaluated_utc", "2026-05-06T07:08:09Z"}}};
  return doc;
}

// The reply's text written straight from the rows is the text the reply's value was written
// as, piece for piece, whatever the size of the pieces: short lists in the first piece, long
// ones sliced, every part, value and character as before.
TEST_F(MatchDocument, ItsReplyWrittenFromTheRowsIsTheTextOfItsValue) {
  const std::vector<std::pair<std::string, json>> documents = {
      {"every part and odd values", every_part_match(kMatchId)},
      {"a long graded match", fixtures::long_graded_match(kMatchId, 3, 40)},
      {"a match without games", {{"match", {{"id", kMatchId}, {"source", "imported"}}}}},
  };
  for (const auto& [name, doc] : documents) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save(ordered_json{{"doc", doc}}.dump(), kNoBatches).ok());
    for (std::size_t piece_bytes : {std::size_t{512}, std::size_t{8192}, kReplyPieceBytes}) {
      SCOPED_TRACE(piece_bytes);
      std::promise<std::pair<std::vector<std::string>, std::vector<std::string>>> both;
      store_->submit_work(
          [&](PgDatabase& db) -> LocalStore::Answer {
            auto value = read_match_document(db, kMatchId);
            auto written = write_match_reply(db, kMatchId, piece_bytes);
            EXPECT_TRUE(value && *value && written && *written);
            both.set_value(
                {value && *value ? reply_pieces(**value, piece_bytes) : std::vector<std::string>{},
                 written && *written ? **written : std::vector<std::string>{}});
            return [] {};
          },
          [&](const std::string& reason) {
            ADD_FAILURE() << reason;
            both.set_value({});
          });
      auto [from_value, from_rows] = both.get_future().get();
      EXPECT_EQ(from_rows, from_value);
      if (piece_bytes == 512 && name != "a match without games") {
        EXPECT_GT(from_rows.size(), 1u);
      }
    }
    remove();
  }
}

}  // namespace
}  // namespace kr::store

/*
 * Checks the schema that open_and_migrate builds in a fresh temporary directory. Applying the
 * scripts again must leave lookup rows, sequence, columns and indexes unchanged. The lookup tables
 * must hold exact rows. Each table constraint must refuse its bad row, naming itself in the log,
 * while the good rows are accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store/migration.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kr::store {
namespace {

// Each test gets its own directory and migrated database; dir_ is declared before db_, so the
// database is destroyed before its directory.
class StoreSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_and_migrate(dir_.path());
    // A fatal failure here makes the test framework skip the test body, so no test runs on an
    // empty db_.
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
  }

  // A failing query records a non-fatal failure and yields empty Rows, so the caller's comparison
  // fails too instead of reading an error as data.
  Rows rows(const std::string& sql) {
    auto result = db_->query(sql, {});
    if (!result) ADD_FAILURE() << sql << ": " << result.error();
    return result ? *result : Rows{};
  }

  test::TempDir dir_;
  std::unique_ptr<PgDatabase> db_;
};

// Every lookup row and the shape of every table, as one comparable value.
constexpr char kSnapshot[] =
    "select (select json_agg(c order by id) from cube_action c) as actions, "
    "(select json_agg(f order by id) from evaluation_engine_family f) as families, "
    "(select json_agg(k order by id) from evaluation_analysis_kind k) as kinds, "
    "(select json_agg(e order by id) from evaluation_engine e) as engines, "
    "(select json_agg(t order by id) from tutor_decision t) as decisions, "
    "(select last_value from evaluation_engine_id_seq) as sequence, "
    "(select json_agg(array[table_name, column_name, data_type, is_nullable, "
    "coalesce(column_default, '')] order by table_name, ordinal_position) "
    "from information_schema.columns where table_schema = 'public') as columns, "
    "(select json_agg(indexname order by indexname) from pg_indexes "
    "where schemaname = 'public') as indexes";

// The snapshot covers lookup rows, the sequence's last value, every public column's type,
// nullability and default, and every index name, so a script that re-inserts rows, moves the
// sequence or alters a column or index on a second run changes it.
TEST_F(StoreSchema, ApplyingTheScriptAgainChangesNothing) {
  auto before = rows(kSnapshot);
  ASSERT_TRUE(apply_schema(*db_, compiled_schema_scripts()).ok());
  EXPECT_EQ(rows(kSnapshot), before);
}

// Each lookup table is folded into one string ordered by id, so any added, missing or renamed row
// changes the single compared value.
TEST_F(StoreSchema, HoldsTheLookupRows) {
  EXPECT_EQ(rows("select string_agg(id || ':' || name, ' ' order by id) as v from cube_action"),
            (Rows{{{"v", "0:none 1:double 2:take 3:drop 4:beaver 5:raccoon"}}}));
  EXPECT_EQ(rows("select string_agg(id || ':' || display_name, ', ' order by id) as v "
                 "from evaluation_engine_family"),
            (Rows{{{"v", "1:GNU Backgammon, 2:eXtreme Gammon, 3:Open Vantor"}}}));
  EXPECT_EQ(rows("select string_agg(id || ':' || name, ' ' order by id) as v "
                 "from evaluation_analysis_kind"),
            (Rows{{{"v", "1:ply 2:roller 3:roller_plus 4:rollout"}}}));
  // Each engine reads id/family/kind/ply depth/cube engine, with '-' for null; "30/3/1/2/31" is
  // engine 30 of family 3, kind 1, ply depth 2, with cube decisions from engine 31.
  EXPECT_EQ(
      rows("select string_agg(id || '/' || family_id || '/' || analysis_kind_id || '/' || "
           "coalesce(ply_depth::text, '-') || '/' || coalesce(cube_eval_engine_id::text, "
           "'-'), ' ' order by id) as v from evaluation_engine"),
      (Rows{{{"v",
              "1/1/1/2/- 2/1/1/3/3 3/1/1/4/- 4/2/1/2/- 5/2/1/3/- 6/2/1/4/- 7/2/2/-/- "
              "8/2/3/-/- 30/3/1/2/31 31/3/1/3/- 32/3/2/-/- 33/3/3/-/- 34/1/1/0/- 35/1/1/1/-"}}}));
  EXPECT_EQ(rows("select display_name, description from evaluation_engine where id = 32"),
            (Rows{{{"display_name", "Open Vantor 2T"},
                   {"description",
                    "Open Vantor truncated rollout, level \"truncated2\" — XG Roller+ class."}}}));
  EXPECT_EQ(rows("select string_agg(id || ':' || name || ':' || display_name, ' ' order by id) "
                 "as v from tutor_decision"),
            (Rows{{{"v", "1:checkerPlay:Checker play 2:double:Double 3:take:Take"}}}));
  // The sequence's last value equals the highest engine id listed above, 35.
  EXPECT_EQ(rows("select last_value from evaluation_engine_id_seq"), (Rows{{{"last_value", 35}}}));
}

// The cases run in order against one database and later ones lean on earlier results: the turn of
// game 1 accepted third is the one a turn move could name, saved position "b" is refused only
// because "a" was accepted before it, and engine (1, 1, 2) repeats engine 1's family, kind and
// depth.
TEST_F(StoreSchema, ConstraintsRefuseBadRowsAndAcceptGoodOnes) {
  ASSERT_TRUE(
      db_->execute("insert into match (id) values ('11111111-1111-1111-1111-111111111111');"
                   "insert into game (match_id, game_id, score_bottom_before, score_top_before) "
                   "values ('11111111-1111-1111-1111-111111111111', 1, 0, 0);"
                   "insert into match_dice_transcript values "
                   "('11111111-1111-1111-1111-111111111111', 's', 'h', 'm', 1);")
          .ok());
  const std::string match = "'11111111-1111-1111-1111-111111111111'";
  // %d1 and %d2 are placeholders for the two dice: (5, 3) is refused as not canonical, (3, 7) as
  // out of range, and (3, 5) is accepted.
  const std::string hint_values =
      "'\\x00'::bytea, 'cAkAAAAAAAAA', %d1, %d2, 1, 0, '13/7', 0, 0, 0.5, 0, 0, 0, 0, now(), 2";
  auto hint = [&](int die1, int die2) {
    std::string values = hint_values;
    // Each placeholder is three characters long, hence the length 3 passed to replace.
    values.replace(values.find("%d1"), 3, std::to_string(die1));
    values.replace(values.find("%d2"), 3, std::to_string(die2));
    return "insert into move_hint values (" + values + ")";
  };
  struct Case {
    std::string sql;
    std::string refused_by;  // empty: accepted
  };
  const Case cases[] = {
      {"insert into turn_move (match_id, game_id, turn_no, move_no, from_point, to_point) "
       "values (" +
           match + ", 1, 0, 0, 24, 18)",
       "fk_turn_move_turn"},
      {"insert into turn (match_id, game_id, turn_no, player, position_before, "
       "gnubg_position_id, gnubg_match_id, cube_action_id) values (" +
           match + ", 2, 0, false, '\\x00', '4HPwATDgc/ABMA', 'cAkAAAAAAAAA', 0)",
       "fk_turn_game"},
      {"insert into turn (match_id, game_id, turn_no, player, position_before, "
       "gnubg_position_id, gnubg_match_id, cube_action_id) values (" +
           match + ", 1, 0, false, '\\x00', '4HPwATDgc/ABMA', 'cAkAAAAAAAAA', 0)",
       ""},
      {"insert into turn_eval (match_id, game_id, turn_no, engine_id) values (" + match +
           ", 1, 0, 9)",
       "fk_turn_eval_engine"},
      {hint(5, 3), "ck_move_hint_dice_canonical"},
      {hint(3, 7), "ck_move_hint_dice_range"},
      {hint(3, 5), ""},
      {"insert into match_dice_roll (match_id, nonce, seat_one_entropy, seat_two_entropy) "
       "values (" +
           match + ", 0, 'a', 'b')",
       "match_dice_roll_complete"},
      {"insert into match_dice_roll (match_id, nonce, seat_one_entropy) values (" + match +
           ", 1, 'a')",
       ""},
      {"insert into match_dice_roll (match_id, nonce) values (" + match + ", -1)",
       "match_dice_roll_nonce"},
      {"insert into saved_position (id, owner_user_id, gnubg_position_id, gnubg_match_id, name) "
       "values ('22222222-2222-2222-2222-222222222222', " +
           match + ", '\\x01', 'cAkAAAAAAAAA', 'a')",
       ""},
      {"insert into saved_position (id, owner_user_id, gnubg_position_id, gnubg_match_id, name) "
       "values ('33333333-3333-3333-3333-333333333333', " +
           match + ", '\\x01', 'cAkAAAAAAAAA', 'b')",
       "uq_saved_position_owner_pair"},
      {"insert into evaluation_engine (family_id, analysis_kind_id, ply_depth, display_name) "
       "values (1, 2, 3, 'x')",
       "ck_evaluation_engine_kind_columns"},
      {"insert into evaluation_engine (family_id, analysis_kind_id, ply_depth, display_name) "
       "values (1, 1, 2, 'again')",
       "uq_evaluation_engine_taxonomy"},
  };
  // A new capture per case means only the log lines of that one statement are searched.
  for (const auto& c : cases) {
    // The user is told in the program's words; the server's text, naming the constraint that
    // refused the row, goes to the log.
    test::LogCapture log;
    auto result = db_->query(c.sql, {});
    if (c.refused_by.empty()) {
      EXPECT_TRUE(result.ok()) << c.sql << ": " << result.error();
    } else {
      // ASSERT ends the whole test on a wrongly accepted row, because the following cases assume
      // the rows stored so far.
      ASSERT_FALSE(result.ok()) << c.sql;
      auto lines = log.lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // The constraint name is searched for in double quotes, so a name that is a prefix of
        // another cannot match.
        return line.find("\"" + c.refused_by + "\"") != std::string::npos;
      })) << c.sql;
    }
  }
}

}  // namespace
}  // namespace kr::store

/*
 * Builds the match documents the store tests and benchmarks feed in, as nlohmann JSON objects.
 * base_document gives the match header, two seats and empty row lists; add_turn appends one turn's
 * rows to those lists. small_match and long_graded_match start from base_document, fill the games
 * and call add_turn per turn with a position counter, so consecutive turns get consecutive
 * position identifiers. position_id and ranked_play are public helpers the builders also use.
 */
#include "match_fixtures.hpp"

namespace kr::fixtures {

using nlohmann::json;

std::string position_id(int n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string id;
  // Writes the four low base-64 digits of n, least significant first: n = 65 gives 'B', 'B', 'A',
  // 'A', so "BBAA" before the fixed ten-character tail.
  for (int digit = 0; digit < 4; ++digit, n /= 64) id += kAlphabet[n % 64];
  return id + "ATDgc/ABMA";
}

// Equity falls and error_vs_best grows by 0.01 per rank, so rank 1 gives equity 0.09 and error
// 0.01, and rank 3 gives 0.07 and 0.03.
json ranked_play(const std::string& position, int engine, int rank, const char* evaluated_utc) {
  json row = {{"gnubg_position_id", position},
              {"gnubg_match_id", "cAkAAAAAAAAA"},
              {"die1", 3},
              {"die2", 5},
              {"evaluation_engine_id", engine},
              {"plies", 2},
              {"rank", rank},
              {"move_notation", "8/3 6/3"},
              {"equity", 0.1 - rank * 0.01},
              {"error_vs_best", rank * 0.01},
              {"win_prob", 0.5},
              {"win_gammon", 0.1},
              {"win_backgammon", 0.01},
              {"lose_gammon", 0.1},
              {"lose_backgammon", 0.01}};
  // The evaluation time is set only when one is given; otherwise the row has no evaluated_utc key
  // at all.
  if (evaluated_utc) row["evaluated_utc"] = evaluated_utc;
  return row;
}

namespace {

// Every row list starts as an empty array so the builders can push_back into it. The bottom seat
// has a null engine and the top seat engine 1.
json base_document(const std::string& id, int length) {
  return {{"match",
           {{"id", id},
            {"length", length},
            {"player_bottom", "Ann"},
            {"player_top", "GNU Backgammon (2-ply)"},
            {"source", "played"},
            {"created_utc", "2026-01-02T03:04:05Z"}}},
          {"seats",
           {{{"name", "Ann"}, {"engine_id", nullptr}, {"sort_order", 0}},
            {{"name", "GNU Backgammon (2-ply)"}, {"engine_id", 1}, {"sort_order", 1}}}},
          {"games", json::array()},
          {"turns", json::array()},
          {"turnMoves", json::array()},
          {"turnEvals", json::array()},
          {"gameEvals", json::array()},
          {"matchEvals", json::array()},
          {"moveHints", json::array()},
          {"cubeDecisions", json::array()}};
}

// The turn's after-position is position_id(position + 1), the id the caller's next turn gets from
// its incremented counter.
void add_turn(json& doc, int game, int turn, int position, int ranked_plays) {
  auto before = position_id(position);
  doc["turns"].push_back({{"game_id", game},
                          {"turn_no", turn},
                          {"player", turn % 2 == 1},
                          {"die1", 5},
                          {"die2", 3},
                          {"notation", "8/3 6/3"},
                          {"gnubg_position_id", before},
                          {"gnubg_position_id_after", position_id(position + 1)},
                          {"gnubg_match_id", "cAkAAAAAAAAA"}});
  for (int move = 0; move < 2; ++move) {
    doc["turnMoves"].push_back({{"game_id", game},
                                {"turn_no", turn},
                                {"move_no", move},
                                {"from_point", move == 0 ? 8 : 6},
                                {"to_point", 3}});
  }
  // The chequer error cycles with the position: position 123 gives 23 millipoints.
  doc["turnEvals"].push_back({{"game_id", game},
                              {"turn_no", turn},
                              {"engine_id", 1},
                              {"chequer_error_millipoints", position % 50}});
  // Every ranked play is a hint for the position before the turn, from engine 1, ranked 1 through
  // ranked_plays.
  for (int rank = 1; rank <= ranked_plays; ++rank) {
    doc["moveHints"].push_back(ranked_play(before, 1, rank));
  }
}

}  // namespace

json small_match(const std::string& id) {
  auto doc = base_document(id, 5);
  // The second game has a score before it but no winner or points.
  doc["games"] = {{{"game_id", 1}, {"winner", true}, {"points_won", 2}},
                  {{"game_id", 2}, {"score_top_before", 2}}};
  int position = 0;
  for (int game = 1; game <= 2; ++game) {
    // Game 1 takes positions 0 to 2 and game 2 positions 3 and 4, five turns in all.
    for (int turn = 0; turn < (game == 1 ? 3 : 2); ++turn) add_turn(doc, game, turn, position++, 3);
  }
  // The one cube decision is for position 0, the first turn's position.
  doc["cubeDecisions"] = {{{"gnubg_position_id", position_id(0)},
                           {"gnubg_match_id", "cAkAAAAAAAAA"},
                           {"evaluation_engine_id", 1},
                           {"take_equity", 0.5},
                           {"drop_equity", 1},
                           {"recommended_action_id", 0},
                           {"plies", 2}}};
  doc["diceTranscript"] = {{"scheme", "commit-reveal"},
                           {"commitment_hash", "h"},
                           {"roll_hmac", "m"},
                           {"dice_per_roll", 2}};
  doc["diceRolls"] = {
      {{"nonce", 0}, {"seat_one_entropy", "a"}, {"seat_two_entropy", "b"}, {"dice", {3, 5}}},
      {{"nonce", 1}, {"seat_one_entropy", "c"}}};
  return doc;
}

json long_graded_match(const std::string& id, int games, int turns) {
  auto doc = base_document(id, 25);
  int position = 0;
  for (int game = 1; game <= games; ++game) {
    // Scores alternate: game 1 starts at 0-0, game 2 at bottom 1, top 0, game 3 at 1-1; even games
    // set winner to true.
    doc["games"].push_back({{"game_id", game},
                            {"score_bottom_before", game / 2},
                            {"score_top_before", (game - 1) / 2},
                            {"winner", game % 2 == 0},
                            {"points_won", 1}});
    for (int turn = 0; turn < turns; ++turn) {
      // Each turn gets its own position, (game - 1) * turns + turn, shared by its turn row, hints
      // and cube decision; the counter advances only after both are added.
      add_turn(doc, game, turn, position, 10);
      doc["cubeDecisions"].push_back({{"gnubg_position_id", position_id(position)},
                                      {"gnubg_match_id", "cAkAAAAAAAAA"},
                                      {"evaluation_engine_id", 1},
                                      {"take_equity", -0.4},
                                      {"drop_equity", 1},
                                      {"no_double_equity", 0.2},
                                      {"recommended_action_id", 0},
                                      {"our_win_prob", 0.55},
                                      {"plies", 2}});
      ++position;
    }
    // Two game evaluations per game, bottom player first, with the top player's pr_overall lower.
    for (bool top : {false, true}) {
      doc["gameEvals"].push_back({{"game_id", game},
                                  {"engine_id", 1},
                                  {"is_top_player", top},
                                  {"pr_overall", top ? 3.5 : 5.25},
                                  {"blunder_count", 1}});
    }
  }
  for (bool top : {false, true}) {
    doc["matchEvals"].push_back({{"engine_id", 1},
                                 {"is_top_player", top},
                                 {"pr_chequer", 4.0},
                                 {"pr_overall", top ? 3.5 : 5.25}});
  }
  return doc;
}

}  // namespace kr::fixtures

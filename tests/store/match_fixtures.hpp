#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Match documents in the shape the store functions read, for tests and benchmarks.
namespace kr::fixtures {

// A 14-character position identifier, distinct for every n below 64^4 (standard alphabet,
// the last digit carrying no spare bits, so it survives the trip through a 10-byte key).
std::string position_id(int n);

// One ranked play of a position rolled 3-5.
nlohmann::json ranked_play(const std::string& position, int engine, int rank,
                           const char* evaluated_utc = nullptr);

// A small graded match: two games of three and two turns, two moves on every play, one
// engine's turn evaluations and three ranked plays per turn, a cube decision and a dice
// record.
nlohmann::json small_match(const std::string& id);

// A long graded match: `games` games of `turns` turns, every turn with its moves, a turn
// evaluation, ten ranked plays and a cube analysis, and game and match evaluations.
nlohmann::json long_graded_match(const std::string& id, int games = 20, int turns = 60);

}  // namespace kr::fixtures

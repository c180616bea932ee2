// Prints a match document of the fixtures as compact JSON, for the window's tests and
// benchmarks: `kr-match-fixture ID [games turns]` (the long graded match; 20 games of 60
// turns by default).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "match_fixtures.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: kr-match-fixture ID [games turns]\n");
    return 2;
  }
  int games = argc == 4 ? std::atoi(argv[2]) : 20;
  int turns = argc == 4 ? std::atoi(argv[3]) : 60;
  if (games < 1 || turns < 1) {
    std::fprintf(stderr, "games and turns must be whole numbers above 0\n");
    return 2;
  }
  std::string text = kr::fixtures::long_graded_match(argv[1], games, turns).dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

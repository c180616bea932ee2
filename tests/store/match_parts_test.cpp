#include "store/match_parts.hpp"

#include <gtest/gtest.h>

namespace kr::store {
namespace {

std::vector<StagedPart> turns_and_moves() {
  return {StagedPart{"turns", {"game_id", "turn_no", "notation", "is_illegal"}, {}, 0},
          StagedPart{"turnMoves", {"game_id", "move_no", "from_point"}, {}, 0}};
}

MatchParts read_ok(const std::string& arguments) {
  auto reading = read_match_parts(arguments, turns_and_moves());
  EXPECT_TRUE(reading.parts.has_value()) << arguments;
  return reading.parts ? std::move(*reading.parts) : MatchParts{};
}

// Each value reaches its column as the server's JSON record functions would put it there;
// what is not a column is left out, and a key given twice keeps its last value.
TEST(MatchParts, RowsBecomeCopyTextColumnByColumn) {
  auto parts = read_ok(
      R"({"other":[{"deep":[1,{"x":null}]}],"doc":{"turns":[)"
      R"({"match_id":"m","game_id":1,"turn_no":0,"notation":"13/7*\t8/7 \\ \n\r é🎲","is_illegal":false},)"
      R"({"game_id":2.50,"turn_no":1e2,"notation":null,"extra":{"a":[1,2]}},)"
      R"({"game_id":3,"turn_no":[1,{"b":"c"}],"notation":"first","notation":"last","is_illegal":true,"is_illegal":null}],)"
      R"("turnMoves":[],"match":{"id":"x","length":null},"seats":[{"name":"Zo\u00eb"}],"games":[{"game_id":1}]}})");
  ASSERT_EQ(parts.staged.size(), 2u);
  EXPECT_EQ(parts.staged[0].row_count, 3u);
  EXPECT_EQ(parts.staged[0].rows,
            "1\t0\t13/7*\\t8/7 \\\\ \\n\\r é🎲\tfalse\n"
            "2.50\t1e2\t\\N\t\\N\n"
            "3\t[1,{\"b\":\"c\"}]\tlast\t\\N\n");
  EXPECT_EQ(parts.staged[1].row_count, 0u);
  EXPECT_TRUE(parts.document_is_object);
  EXPECT_EQ(parts.json.at("match"), R"({"id":"x","length":null})");
  EXPECT_EQ(parts.json.at("seats"), "[{\"name\":\"Zoë\"}]");
  EXPECT_EQ(parts.json.at("games"), R"([{"game_id":1}])");
  EXPECT_EQ(parts.json.count("turns"), 0u);

  // A part given twice keeps its last list; a document given twice, its last.
  parts = read_ok(R"({"doc":{"turns":[{"game_id":1}],"turns":[{"game_id":2}]}})");
  EXPECT_EQ(parts.staged[0].rows, "2\t\\N\t\\N\t\\N\n");
  parts = read_ok(R"({"doc":{"turns":[{"game_id":1}],"match":{}},"doc":7})");
  EXPECT_FALSE(parts.document_is_object);
  EXPECT_EQ(parts.staged[0].row_count, 0u);
  EXPECT_TRUE(parts.json.empty());
}

TEST(MatchParts, ArgumentsThatAreNoMatchDocumentSayWhy) {
  struct Case {
    const char* arguments;
    PartsFailure failure;
  };
  const Case cases[] = {
      {R"({"doc":{"turns":[{"game_id":1}]})", PartsFailure::NotJson},
      {R"({"doc":{}} trailing)", PartsFailure::NotJson},
      {"{\"doc\":{\"turns\":[{\"notation\":\"\xff\"}]}}", PartsFailure::NotJson},
      {R"([{"doc":{}}])", PartsFailure::NotAnObject},
      {R"("doc")", PartsFailure::NotAnObject},
      {R"({"id":"x"})", PartsFailure::NoDocument},
      {R"({"doc":{"turns":null}})", PartsFailure::PartIsNotRows},
      {R"({"doc":{"turns":{"game_id":1}}})", PartsFailure::PartIsNotRows},
      {R"({"doc":{"turnMoves":[{"move_no":0},7]}})", PartsFailure::PartIsNotRows},
      {R"({"doc":{"turnMoves":[[1]]}})", PartsFailure::PartIsNotRows},
  };
  for (const auto& c : cases) {
    auto reading = read_match_parts(c.arguments, turns_and_moves());
    EXPECT_FALSE(reading.parts.has_value()) << c.arguments;
    EXPECT_EQ(reading.failure, c.failure) << c.arguments;
  }
  // Nesting beyond the readers' bound is refused before it is walked.
  std::string deep = R"({"doc":{"match":)" + std::string(600, '[') + std::string(600, ']') + "}}";
  EXPECT_EQ(read_match_parts(deep, turns_and_moves()).failure, PartsFailure::NotJson);
}

}  // namespace
}  // namespace kr::store

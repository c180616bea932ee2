#include "store/match_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace kr::store {
namespace {

std::vector<StagedPart> turns_and_moves() {
  return {StagedPart{"turns", {"game_id", "turn_no", "notation", "is_illegal"}, "t"},
          StagedPart{"turnMoves", {"game_id", "move_no", "from_point"}, "m"}};
}

// The rows as the store would hold them once sent, and what was handed over, in order: a
// piece of rows ("rows") or a list's end ("end"), each with its part.
struct Received : StagedRows {
  std::map<std::string, std::string> rows_of;
  std::vector<std::string> events;
  std::size_t largest_piece = 0;
  std::size_t pieces = 0;

  void rows(const StagedPart& part, std::string_view lines) override {
    EXPECT_EQ(lines.back(), '\n');
    largest_piece = std::max(largest_piece, lines.size());
    ++pieces;
    rows_of[part.key] += lines;
    if (events.empty() || events.back() != "rows " + part.key) events.push_back("rows " + part.key);
  }
  void end(const StagedPart& part) override { events.push_back("end " + part.key); }
  void read(const std::string& key, const std::string&) override {
    events.push_back("read " + key);
  }
};

MatchParts read_ok(const std::string& arguments, Received& received) {
  auto reading = read_match_parts(whole_text(arguments), turns_and_moves(), received);
  EXPECT_TRUE(reading.parts.has_value()) << arguments;
  return reading.parts ? std::move(*reading.parts) : MatchParts{};
}

// Each value reaches its column as the server's JSON record functions would put it there;
// what is not a column is left out.
TEST(MatchParts, RowsBecomeCopyTextColumnByColumn) {
  Received received;
  auto parts = read_ok(
      R"({"other":[{"deep":[1,{"x":null}]}],"doc":{"turns":[)"
      R"({"match_id":"m","game_id":1,"turn_no":0,"notation":"13/7*\t8/7 \\ \n\r é🎲","is_illegal":false},)"
      R"({"game_id":2.50,"turn_no":1e2,"notation":null,"extra":{"a":[1,2]}},)"
      R"({"game_id":3,"turn_no":[1,{"b":"c"}],"notation":"last","is_illegal":null}],)"
      R"("turnMoves":[],"match":{"id":"x","length":null},"seats":[{"name":"Zo\u00eb"}],"games":[{"game_id":1}]}})",
      received);
  EXPECT_EQ(received.rows_of["turns"],
            "1\t0\t13/7*\\t8/7 \\\\ \\n\\r é🎲\tfalse\n"
            "2.50\t1e2\t\\N\t\\N\n"
            "3\t[1,{\"b\":\"c\"}]\tlast\t\\N\n");
  EXPECT_EQ(received.events, (std::vector<std::string>{"rows turns", "end turns", "end turnMoves",
                                                       "read match", "read seats", "read games"}));
  EXPECT_TRUE(parts.document_is_object);
  EXPECT_EQ(parts.json.at("match"), R"({"id":"x","length":null})");
  EXPECT_EQ(parts.json.at("seats"), "[{\"name\":\"Zoë\"}]");
  EXPECT_EQ(parts.json.at("games"), R"([{"game_id":1}])");
  EXPECT_EQ(parts.json.count("turns"), 0u);
}

// A long part is handed over in pieces of whole rows as it is read, and ends before the next
// part's rows begin.
TEST(MatchParts, ALongPartIsHandedOverInPiecesOfWholeRows) {
  std::string text = R"({"doc":{"turnMoves":[)";
  std::string expected;
  for (int n = 0; n < 60000; ++n) {
    text += (n ? "," : "") + std::string(R"({"game_id":)") + std::to_string(n) + R"(,"move_no":1})";
    expected += std::to_string(n) + "\t1\t\\N\n";
  }
  text += R"(],"turns":[{"turn_no":3}]}})";
  Received received;
  read_ok(text, received);
  EXPECT_EQ(received.rows_of["turnMoves"], expected);
  // The moves' pieces, and the turns' one.
  EXPECT_EQ(received.pieces, expected.size() / StagedRows::kRowsPiece + 2);
  EXPECT_LE(received.largest_piece, StagedRows::kRowsPiece + 64);
  EXPECT_EQ(received.events, (std::vector<std::string>{"rows turnMoves", "end turnMoves",
                                                       "rows turns", "end turns"}));
}

TEST(MatchParts, ArgumentsThatAreNoMatchDocumentSayWhy) {
  struct Case {
    std::string_view arguments;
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
      // A key given twice, wherever it stands, as every reader of the program's input has it.
      {R"({"doc":{"turns":[{"game_id":1}],"turns":[{"game_id":2}]}})", PartsFailure::NotJson},
      {R"({"doc":{"match":{}},"doc":7})", PartsFailure::NotJson},
      {R"({"doc":{"turns":[{"notation":"a","notation":"b"}]}})", PartsFailure::NotJson},
      {R"({"doc":{"turns":[{"extra":{"a":1,"a":2}}]}})", PartsFailure::NotJson},
      {R"({"doc":{"match":{"id":"x","id":"y"}}})", PartsFailure::NotJson},
      {R"({"other":{"k":[{"z":0,"z":0}]},"doc":{}})", PartsFailure::NotJson},
      // The reader would end the text at a NUL byte, which no JSON holds.
      {std::string_view("{\"doc\":{}}\0{\"doc\":7}", 20), PartsFailure::NotJson},
      {std::string_view("{\"doc\":{\"turns\":[]\0}}", 21), PartsFailure::NotJson},
  };
  for (const auto& c : cases) {
    Received received;
    auto reading = read_match_parts(whole_text(c.arguments), turns_and_moves(), received);
    EXPECT_FALSE(reading.parts.has_value()) << c.arguments;
    EXPECT_EQ(reading.failure, c.failure) << c.arguments;
  }
  // Nesting beyond the readers' bound is refused before it is walked.
  std::string deep = R"({"doc":{"match":)" + std::string(600, '[') + std::string(600, ']') + "}}";
  Received received;
  EXPECT_EQ(read_match_parts(whole_text(deep), turns_and_moves(), received).failure,
            PartsFailure::NotJson);
}

// A source of the text in the parts given by `cuts` (offsets where a part ends), then a
// failure when `lost` says why the rest did not come.
TextSource parts_of(std::string text, std::vector<std::size_t> cuts,
                    std::optional<std::string> lost = std::nullopt) {
  return [text, cuts, lost, from = std::size_t{0},
          next = std::size_t{0}]() mutable -> Result<std::optional<std::string_view>> {
    if (next < cuts.size() || (from < text.size() && !lost)) {
      std::size_t to = next < cuts.size() ? cuts[next++] : text.size();
      std::string_view part(text.data() + from, to - from);
      from = to;
      return std::optional<std::string_view>(part);
    }
    if (lost) return fail(*lost);
    return std::optional<std::string_view>();
  };
}

// Arguments read as their parts come store what the whole text does, wherever the parts are
// cut: inside a string, an escape, a character of several bytes, a number, a byte order mark.
TEST(MatchParts, ATextInPartsCutAnywhereReadsAsTheWholeText) {
  const std::string text =
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      R"({"doc":{"match":{"id":"x","name":"Zo\u00eb \"Z\""},"turns":[)"
      R"({"game_id":12,"turn_no":-3.5e1,"notation":"é🎲\t\\","is_illegal":true},)"
      R"({"game_id":1,"notation":"\ud83c\udfb2"}],"turnMoves":[{"from_point":24}],"seats":[]}})";
  Received whole;
  const auto expected = read_ok(text, whole);
  auto same = [&](const TextSource& source, const std::string& what) {
    Received received;
    auto reading = read_match_parts(source, turns_and_moves(), received);
    ASSERT_TRUE(reading.parts.has_value()) << what;
    EXPECT_EQ(reading.parts->json, expected.json) << what;
    EXPECT_EQ(received.rows_of, whole.rows_of) << what;
    EXPECT_EQ(received.events, whole.events) << what;
  };
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    same(parts_of(text, {cut}), "cut at " + std::to_string(cut));
  }
  std::vector<std::size_t> every_byte, empty_parts;
  for (std::size_t at = 0; at <= text.size(); ++at) every_byte.push_back(at);
  same(parts_of(text, every_byte), "one byte a part");
  same(parts_of(text, {0, 0, 2, 2, 2, 7, text.size(), text.size()}), "with empty parts");
}

// A text whose rest does not come is refused for that, with the source's reason, wherever it
// stops; a text that ends early is no JSON, as when held whole.
TEST(MatchParts, ATextWhoseRestDoesNotComeSaysWhy) {
  const std::string text = R"({"doc":{"turns":[{"game_id":1,"notation":"8/5"}],"match":{}}})";
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{30}, text.size()}) {
    Received received;
    auto reading = read_match_parts(parts_of(text.substr(0, cut), {}, "the page went away"),
                                    turns_and_moves(), received);
    EXPECT_FALSE(reading.parts.has_value()) << cut;
    EXPECT_EQ(reading.failure, PartsFailure::TextLost) << cut;
    EXPECT_EQ(reading.lost, "the page went away") << cut;
  }
  Received received;
  EXPECT_EQ(
      read_match_parts(parts_of(text.substr(0, 30), {10}), turns_and_moves(), received).failure,
      PartsFailure::NotJson);
}

}  // namespace
}  // namespace kr::store

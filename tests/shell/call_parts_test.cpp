/*
 * Exercises how the shell splits call arguments and replies into numbered parts. ArgumentStreams
 * gathers the parts of each call id. On the first part it offers the command to a Begin callback:
 * a command that takes it reads its text as a TextStream while parts arrive, and any other command
 * gets the joined text at finish. ReplyParts holds a reply's pieces and hands them out strictly in
 * order. Each case checks the exact refusal text, and that a command already begun on a stream
 * reads the same refusal.
 */
#include "shell/call_parts.hpp"

#include "common/reply_pieces.hpp"

#include <gtest/gtest.h>

namespace kr::call_parts {
namespace {

using nlohmann::ordered_json;

// Begins only `save_match`, as the command table does, and records what it began.
struct Beginnings {
  // Each stream handed to a begun command, in the order begun, so a case can read what that
  // command would see.
  std::vector<std::pair<std::string, std::shared_ptr<TextStream>>> begun;
  // The callback accepts only save_match, so any other name makes ArgumentStreams keep the text
  // itself; it captures this, so the Beginnings must outlive every add that uses it.
  ArgumentStreams::Begin begin() {
    return [this](const std::string& name, std::shared_ptr<TextStream> text) {
      if (name != "save_match") return false;
      begun.emplace_back(name, std::move(text));
      return true;
    };
  }
};

// Call 3 has two parts: the first begins save_match and each part is readable as it comes; finish
// with a count of 2 closes the stream, so the next read reports its end.
TEST(ArgumentStreams, BeginsACommandThatReadsAsTheyComeAtTheFirstPartAndEndsItWithTheCall) {
  ArgumentStreams streams;
  Beginnings seen;
  ASSERT_TRUE(streams.add(3, 0, "{\"doc\":", "save_match", seen.begin()));
  ASSERT_EQ(seen.begun.size(), 1u);
  auto& text = *seen.begun[0].second;
  EXPECT_EQ(**text.next(), "{\"doc\":");
  ASSERT_TRUE(streams.add(3, 1, "{}}", "", seen.begin()));
  EXPECT_EQ(**text.next(), "{}}");
  EXPECT_FALSE(text.closed());
  auto finished = streams.finish(3, 2, "save_match");
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(finished->begun);
  EXPECT_FALSE(*text.next());  // the text has ended
  // Any other command is given the whole text with its call.
  ASSERT_TRUE(streams.add(4, 0, "{\"id\":", "load_match", seen.begin()));
  ASSERT_TRUE(streams.add(4, 1, "\"m\"}", "", seen.begin()));
  auto whole = streams.finish(4, 2, "load_match");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_FALSE(whole->begun);
  EXPECT_EQ(*whole->text->whole(), "{\"id\":\"m\"}");
  EXPECT_EQ(seen.begun.size(), 1u);
  // Finished once: the same call again, or one whose parts never came, has nothing.
  EXPECT_EQ(streams.finish(4, 2, "load_match").error(),
            "the arguments of call 4 arrived incomplete: 0 of 2 parts");
}

// Each case opens call 6 with part 0, then sends one more part and finishes with the case's count
// and name; the refusal comes from add for a wrong index and from finish for a wrong count or
// name.
TEST(ArgumentStreams, ACallThatDoesNotMatchItsPartsIsRefusedAndItsTextGivenUp) {
  struct Case {
    const char* what;
    std::size_t second_index;
    std::size_t count;
    const char* name;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"a part skipped", 2, 2, "save_match",
       "part 2 of the arguments of call 6 arrived out of order: part 1 was next"},
      {"a part twice", 0, 2, "save_match",
       "part 0 of the arguments of call 6 arrived out of order: part 1 was next"},
      {"fewer parts than the call says", 1, 3, "save_match",
       "the arguments of call 6 arrived incomplete: 2 of 3 parts"},
      // The page's writing failed: the call with no parts gives its stream up.
      {"a call with none", 1, 0, "save_match",
       "the arguments of call 6 arrived incomplete: 2 of 0 parts"},
      {"another command", 1, 2, "delete_match",
       "the arguments of call 6 were sent for save_match, not for delete_match"},
  };
  for (const auto& c : cases) {
    ArgumentStreams streams;
    Beginnings seen;
    ASSERT_TRUE(streams.add(6, 0, "{", "save_match", seen.begin())) << c.what;
    Status added = streams.add(6, c.second_index, "}", "", seen.begin());
    std::string refusal = added ? std::string() : added.error();
    if (added) {
      auto finished = streams.finish(6, c.count, c.name);
      ASSERT_FALSE(finished) << c.what;
      refusal = finished.error();
    }
    EXPECT_EQ(refusal, c.refusal) << c.what;
    // The command begun on the text learns why it will not end.
    auto& text = *seen.begun.at(0).second;
    (void)text.next();
    auto next = text.next();
    if (next) next = text.next();
    ASSERT_FALSE(next) << c.what;
    EXPECT_EQ(next.error(), c.refusal) << c.what;
  }
}

// kPendingCalls + 1 calls are opened, so the oldest is given up with its own reason; abandon_all
// then gives the rest the page's reason, and finish finds neither call.
TEST(ArgumentStreams, GivesUpTheOldestUnfinishedStreamsAndAllOfThemWhenThePageGoes) {
  ArgumentStreams streams;
  Beginnings seen;
  for (std::uint64_t call = 1; call <= ArgumentStreams::kPendingCalls + 1; ++call) {
    ASSERT_TRUE(streams.add(call, 0, "{", "save_match", seen.begin()));
  }
  EXPECT_EQ(seen.begun[0].second->whole().error(),
            "the call's arguments were given up for newer ones");
  EXPECT_FALSE(streams.finish(1, 1, "save_match"));
  streams.abandon_all("the page went away");
  for (std::size_t i = 1; i < seen.begun.size(); ++i) {
    EXPECT_EQ(seen.begun[i].second->whole().error(), "the page went away");
  }
  EXPECT_FALSE(streams.finish(2, 1, "save_match"));
}

// The page's reading of the pieces: the first whole, then each [path, rows] appended to the
// list at its path.
ordered_json joined_again(const std::vector<std::string>& pieces) {
  // Each later piece is [path, rows]: the path is followed one key at a time and the rows
  // appended, so the order of pieces sets the order of rows.
  ordered_json value = ordered_json::parse(pieces.at(0));
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto slice = ordered_json::parse(pieces[i]);
    ordered_json* target = &value;
    for (const auto& key : slice.at(0)) target = &target->at(key.get<std::string>());
    for (auto& row : slice.at(1)) target->push_back(row);
  }
  return value;
}

// 1024 bytes is ample here, so the single piece is the plain dump, with key order and escapes
// unchanged.
TEST(ReplyPieces, AShortReplyIsItsOneJsonText) {
  ordered_json value = {{"z", 1}, {"a", {1, 2, "é\"\n"}}, {"n", nullptr}};
  auto pieces = reply_pieces(value, 1024);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], value.dump());
}

// Two lists of 2000 entries exceed 4096 bytes and are sliced; a piece may overrun the size by a
// small margin (64 bytes allowed here), and rejoining must give the same dump.
TEST(ReplyPieces, LongListsGoInSlicesThatJoinToTheSameValueInOrder) {
  ordered_json turns = ordered_json::array();
  for (int i = 0; i < 2000; ++i) turns.push_back({{"turn_no", i}, {"notation", "13/10 6/5*"}});
  ordered_json moves = ordered_json::array();
  for (int i = 0; i < 2000; ++i) moves.push_back(i);
  ordered_json value = {{"match", {{"id", "m"}, {"games", {1, 2}}}},
                        {"doc", {{"turns", turns}, {"moves", moves}}},
                        {"empty", ordered_json::array()}};
  auto pieces = reply_pieces(value, 4096);
  ASSERT_GT(pieces.size(), 10u);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 4096u + 64) << "piece " << i;
  }
  EXPECT_EQ(joined_again(pieces).dump(), value.dump());
  // The short lists stay in the first piece, the long ones are left empty there.
  EXPECT_EQ(ordered_json::parse(pieces[0]).dump(),
            R"({"match":{"id":"m","games":[1,2]},"doc":{"turns":[],"moves":[]},"empty":[]})");
}

// take must ask for index 0, 1, 2 in turn; an out-of-order request refuses and drops the reply,
// and taking the last piece releases it too.
TEST(ReplyParts, GivesThePiecesInOrderAndRefusesOthers) {
  ReplyParts replies;
  auto id = replies.keep({"a", "b", "c"});
  EXPECT_EQ(*replies.take(id, 0), "a");
  EXPECT_EQ(replies.take(id, 2).error(), "part 2 of reply " + std::to_string(id) +
                                             " was asked for out of order: part 1 was next");
  // Refused once, the reply is given up.
  EXPECT_EQ(replies.take(id, 1).error(),
            "reply " + std::to_string(id) + " is not held (it was read, or given up)");

  auto next = replies.keep({"x", "y"});
  EXPECT_EQ(*replies.take(next, 0), "x");
  EXPECT_EQ(*replies.take(next, 1), "y");
  EXPECT_FALSE(replies.take(next, 1));  // read whole, it is let go
}

// After kKeptReplies newer keeps, the oldest is dropped.
TEST(ReplyParts, HoldsOnlyTheNewestFewReplies) {
  ReplyParts replies;
  auto oldest = replies.keep({"a", "b"});
  for (std::size_t i = 0; i < ReplyParts::kKeptReplies; ++i) replies.keep({"c", "d"});
  EXPECT_FALSE(replies.take(oldest, 0));
}

}  // namespace
}  // namespace kr::call_parts

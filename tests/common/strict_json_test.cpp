/*
 * Tests the strict JSON reader against a two-level shape. read checks a document against an Outer
 * record holding a list of Pair records and fills in defaults. read_value reads any document and
 * sorts its keys, and pretty writes a value back out. A record may be given as an object or as a
 * positional array. Each refusal names what was expected and ends with a line and column. Both
 * readers share a nesting bound, refuse repeated keys and NUL bytes, and accept only one document
 * per text.
 */
#include "common/strict_json.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kr::strict_json {
namespace {

using nlohmann::ordered_json;

// A record shaped like the engine manifest and the index, nested one level.
Shape pair_shape() {
  // The required fields must be present. Each optional field takes its listed default when absent,
  // and count accepts null or an unsigned 32-bit integer.
  return Shape::record("Pair",
                       {required("id", Shape::text()), required("version", Shape::text()),
                        optional("args", Shape::list_of(Shape::text()), ordered_json::array()),
                        optional("count", Shape::or_null(Shape::unsigned32()), nullptr)});
}
Shape outer_shape() {
  // scale is a 32-bit float defaulting to 1.0, extra takes any JSON value, and on defaults to
  // true.
  return Shape::record(
      "Outer", {optional("pairs", Shape::list_of(pair_shape()), ordered_json::array()),
                optional("scale", Shape::float32(), float32_value(1.0f)),
                optional("extra", Shape::any(), nullptr), optional("on", Shape::boolean(), true)});
}

TEST(StrictJson, ReadsDocumentsIntoNormalisedRecords) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  // Fields come out in the shape's order, not the document's: in the third case id comes before
  // version again. Two leading UTF-8 byte-order marks are skipped, and unknown fields are dropped
  // at any depth. An array fills a record by position: ["a","1"] sets id and version and leaves
  // args and count at their defaults, and [[], 1.15, {...}] fills pairs, scale and extra, keeping
  // extra's key order. A repeated unknown field is not refused. The integer 2 given for scale
  // comes back as 2.0.
  const Case cases[] = {
      {"{}", R"({"pairs":[],"scale":1.0,"extra":null,"on":true})"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"on\": false}",
       R"({"pairs":[],"scale":1.0,"extra":null,"on":false})"},
      {R"({"pairs": [{"version": "1", "id": "a", "unknown": {"deep": [1, {"x": 2}]}}]})",
       R"({"pairs":[{"id":"a","version":"1","args":[],"count":null}],"scale":1.0,"extra":null,"on":true})"},
      {R"({"pairs": [["a", "1"], ["b", "2", ["-q"], 3]]})",
       R"({"pairs":[{"id":"a","version":"1","args":[],"count":null},{"id":"b","version":"2","args":["-q"],"count":3}],"scale":1.0,"extra":null,"on":true})"},
      {R"([[], 1.15, {"z": 1, "a": [true, null]}])",
       R"({"pairs":[],"scale":1.15,"extra":{"z":1,"a":[true,null]},"on":true})"},
      {R"({"extra": 5, "unknown": 1, "unknown": 2} )",
       R"({"pairs":[],"scale":1.0,"extra":5,"on":true})"},
      {R"({"scale": 2})", R"({"pairs":[],"scale":2.0,"extra":null,"on":true})"},
  };
  for (const auto& c : cases) {
    auto value = read(c.text, outer_shape());
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
    EXPECT_EQ(value->dump(), c.normalised) << c.text;
  }
}

TEST(StrictJson, RefusesDocumentsThatDoNotMatch) {
  struct Case {
    const char* text;
    const char* description;
  };
  // A column points at the last character read when the fault is found. For {"on": "no"} that is
  // the closing quote of "no", column 11. A missing field is seen at its record's closing brace,
  // column 22 in the first case. A repeated key is reported at the end of its second occurrence. A
  // positional Pair takes 2 to 4 elements: from its required fields up to all its fields. -1 and
  // 4294967296 are wrong values, but 1.5 is a wrong type. 1e300 is beyond 32-bit float range.
  const Case cases[] = {
      {R"({"pairs": [{"id": "a"}]})", "missing field `version` at line 1 column 22"},
      {R"({"pairs": [{"version": "1"}]})", "missing field `id` at line 1 column 27"},
      {"{\"pairs\": [],\n \"pairs\": []}", "duplicate field `pairs` at line 2 column 8"},
      {R"({"pairs": [{"id": "a", "id": "b", "version": "1"}]})",
       "duplicate field `id` at line 1 column 27"},
      {R"({"on": "no"})", "invalid type: string \"no\", expected a boolean at line 1 column 11"},
      {R"({"on": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 8"},
      {R"({"pairs": null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"pairs": {}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"pairs": [5]})", "invalid type: integer `5`, expected struct Pair at line 1 column 12"},
      {R"("text")", "invalid type: string \"text\", expected struct Outer at line 1 column 6"},
      {R"({"pairs": [["a"]]})",
       "invalid length 1, expected struct Pair with 2 elements at line 1 column 16"},
      {R"({"pairs": [["a", "1", [], null, 7]]})",
       "invalid length 5, expected struct Pair with 4 elements at line 1 column 33"},
      {R"({"pairs": [{"id": "a", "version": "1", "count": -1}]})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at line 1 column 50"},
      {R"({"pairs": [{"id": "a", "version": "1", "count": 4294967296}]})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at line 1 column "
       "58"},
      {R"({"pairs": [{"id": "a", "version": "1", "count": 1.5}]})",
       "invalid type: floating point `1.5`, expected an unsigned 32-bit integer at line 1 column "
       "51"},
      {R"({"pairs": [{"id": "a", "version": "1", "args": null}]})",
       "invalid type: null, expected a sequence at line 1 column 51"},
      {R"({"scale": 1e300})",
       "invalid value: floating point `1e+300`, expected a 32-bit float at line 1 column 15"},
      {"{} x",
       "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of "
       "input at line 1 column 4"},
      {"{}\n{}",
       "syntax error while parsing value - unexpected '{'; expected end of input at line 2 column "
       "1"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {"{\"on\": tru}",
       "syntax error while parsing value - invalid literal; last read: '\"on\": tru}' at line 1 "
       "column 11"},
  };
  for (const auto& c : cases) {
    auto value = read(c.text, outer_shape());
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(value.error(), c.description) << c.text;
  }
}

// depth opening brackets, then as many closing ones: nested(2) is [[]].
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StrictJson, KeepsNestingUpToTheBoundAndRefusesDeeper) {
  // Each document puts its value one level below the top-level object.
  const std::size_t inside = kMaxDepth - 1;
  struct Case {
    std::string text;
    std::optional<std::string> failure;  // none: read
  };
  const std::string too_deep = "nested deeper than 512 levels at line 1 column ";
  // The failure falls on the first bracket past the bound. The prefix {"extra": is 10 characters
  // long, so bracket inside + 1 is at column 10 + inside + 1; {"unknown": is 12 characters. With
  // 100000 brackets the column is the same, so reading stops at the first level that is too deep.
  // Skipped unknown fields are held to the bound just as kept ones are.
  const Case cases[] = {
      {R"({"extra": )" + nested(inside) + "}", std::nullopt},
      {R"({"unknown": )" + nested(inside) + "}", std::nullopt},
      {R"({"extra": )" + nested(inside + 1) + "}", too_deep + std::to_string(10 + inside + 1)},
      {R"({"unknown": )" + nested(inside + 1) + "}", too_deep + std::to_string(12 + inside + 1)},
      {R"({"unknown": )" + nested(100000) + "}", too_deep + std::to_string(12 + inside + 1)},
  };
  for (const auto& c : cases) {
    auto shaped = read(c.text, outer_shape());
    auto generic = read_value(c.text);
    if (!c.failure) {
      EXPECT_TRUE(shaped.ok()) << shaped.error();
      ASSERT_TRUE(generic.ok()) << generic.error();
      // The compact dump drops only the blank after the colon, so it is exactly one character
      // shorter than the text.
      EXPECT_EQ(generic->dump().size(), c.text.size() - 1);
      continue;
    }
    ASSERT_FALSE(shaped.ok());
    EXPECT_EQ(shaped.error(), *c.failure);
    ASSERT_FALSE(generic.ok());
    EXPECT_EQ(generic.error(), *c.failure);
  }
}

TEST(StrictJson, ReadsGenericValuesWithSortedKeysAndPlacedFailures) {
  // Keys come out sorted, a before b, although b was written first; the leading byte-order mark is
  // skipped.
  auto value = read_value("\xEF\xBB\xBF{\"b\": [1, 2.5, null], \"a\": {\"x\": true}}");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->dump(), R"({"a":{"x":true},"b":[1,2.5,null]})");
  struct Case {
    const char* text;
    const char* failure;
  };
  // A byte that is not valid UTF-8 inside a string is refused at its column. A repeated key is
  // refused at any depth, here in an object inside an array, at the end of its second occurrence.
  const Case cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {"{\"a\": 1}\n{}",
       "syntax error while parsing value - unexpected '{'; expected end of input at line 2 column "
       "1"},
      {"\"\xFF\"",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
       "'\"\xEF\xBF\xBD' at line 1 column 2"},
      // Which of two values of one key was meant cannot be known, at any depth.
      {R"({"b": 1, "a": 2, "b": 3})", "duplicate field `b` at line 1 column 20"},
      {"[{\"a\": {\"x\": 1,\n \"x\": 1}}]", "duplicate field `x` at line 2 column 4"},
  };
  for (const auto& c : cases) {
    auto refused = read_value(c.text);
    ASSERT_FALSE(refused.ok()) << c.text;
    EXPECT_EQ(refused.error(), c.failure) << c.text;
  }
}

// The parser would take a NUL byte for the end of the text; it is refused where it stands, in
// both readers. A repeated key inside an `any` value of a record is refused too.
TEST(StrictJson, RefusesNulBytesAndKeysGivenTwiceAnywhere) {
  const auto any = Shape::record("R", {strict_json::optional("v", Shape::any(), nullptr)});
  // The explicit length of 17 keeps the NUL and the text after it, which a C string would cut off.
  const std::string nul_after("{\"v\": 1}\0trailing", 17);
  EXPECT_EQ(read(nul_after, any).error(),
            "a NUL byte, which JSON text cannot hold, at line 1 column 8");
  EXPECT_EQ(read_value(nul_after).error(),
            "a NUL byte, which JSON text cannot hold, at line 1 column 8");
  EXPECT_EQ(read_value(std::string("\xEF\xBB\xBF[\0]", 6)).error(),
            "a NUL byte, which JSON text cannot hold, at line 1 column 2");
  // Shape::any does not let a repeated key through: the second k ends at column 18.
  EXPECT_EQ(read(R"({"v": {"k": 1, "k": 2}})", any).error(),
            "duplicate field `k` at line 1 column 18");

  // An object of many keys finds its repeated one as an object of few does.
  std::string many = "{";
  // Adds keys k0 to k99, each followed by a comma, and leaves the object open for one final
  // member.
  for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(i) + "\": 0, ";
  auto whole = read_value(many + "\"last\": 0}");
  ASSERT_TRUE(whole.ok()) << whole.error();
  // 101 members: k0 to k99, plus last.
  EXPECT_EQ(whole->size(), 101u);
  // Repeating k3 as the final member, after 100 others, is still found.
  EXPECT_NE(read_value(many + "\"k3\": 0}").error().find("duplicate field `k3`"),
            std::string::npos);
}

TEST(StrictJson, WritesPrettyWithoutFinalLineBreak) {
  // ordered_json keeps insertion order, so the written keys follow it and are not sorted.
  ordered_json value = {{"engines", ordered_json::array()},
                        {"list", {{{"id", "ä\"\n"}}}},
                        {"scale", float32_value(1.15f)}};
  auto text = pretty(value);
  ASSERT_TRUE(text.ok());
  // The indent is two spaces and an empty array stays [] on one line. ä is written as it is, while
  // the quote and the line break are escaped. The float32 1.15 is written as 1.15, and the text
  // has no trailing line break.
  EXPECT_EQ(*text,
            "{\n  \"engines\": [],\n  \"list\": [\n    {\n      \"id\": \"ä\\\"\\n\"\n    }\n"
            "  ],\n  \"scale\": 1.15\n}");
  // A string that is not valid UTF-8 cannot be written, so pretty returns a failure and no text.
  EXPECT_FALSE(pretty(ordered_json("\xFF")).ok());
}

}  // namespace
}  // namespace kr::strict_json

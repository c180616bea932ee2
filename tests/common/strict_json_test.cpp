#include "common/strict_json.hpp"

#include <gtest/gtest.h>

namespace kr::strict_json {
namespace {

using nlohmann::ordered_json;

// A record shaped like the engine manifest and the index, nested one level.
Shape pair_shape() {
  return Shape::record("Pair",
                       {required("id", Shape::text()), required("version", Shape::text()),
                        optional("args", Shape::list_of(Shape::text()), ordered_json::array()),
                        optional("count", Shape::or_null(Shape::unsigned32()), nullptr)});
}
Shape outer_shape() {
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

TEST(StrictJson, DeeplyNestedValuesNeitherOverflowNorGetLost) {
  constexpr int kDepth = 200000;
  std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  auto skipped = read(R"({"unknown": )" + nested + "}", outer_shape());
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  auto kept = read(R"({"extra": )" + nested + "}", outer_shape());
  ASSERT_TRUE(kept.ok()) << kept.error();
  const ordered_json* inner = &(*kept)["extra"];
  for (int i = 1; i < kDepth; ++i) inner = &inner->front();
  EXPECT_EQ(inner->dump(), "[]");
}

TEST(StrictJson, WritesPrettyWithoutFinalLineBreak) {
  ordered_json value = {{"engines", ordered_json::array()},
                        {"list", {{{"id", "ä\"\n"}}}},
                        {"scale", float32_value(1.15f)}};
  auto text = pretty(value);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n  \"engines\": [],\n  \"list\": [\n    {\n      \"id\": \"ä\\\"\\n\"\n    }\n"
            "  ],\n  \"scale\": 1.15\n}");
  EXPECT_FALSE(pretty(ordered_json("\xFF")).ok());
}

}  // namespace
}  // namespace kr::strict_json

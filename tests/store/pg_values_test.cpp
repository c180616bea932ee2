/*
 * Checks the text bound for each parameter and the JSON built from each column's text by its type
 * id. parameter_text gives no text for a JSON null, so that parameter binds as SQL null.
 * column_value turns number, flag and JSON columns into values and keeps the other cases shown as
 * strings.
 */
#include "store/pg_values.hpp"

#include <gtest/gtest.h>

namespace kr::store {
namespace {

TEST(PgValues, ParametersBindAsTheirTextAndNullAsNull) {
  EXPECT_EQ(parameter_text("3f2b"), "3f2b");
  EXPECT_EQ(parameter_text(42), "42");
  EXPECT_EQ(parameter_text(-1.5), "-1.5");
  EXPECT_EQ(parameter_text(true), "true");
  EXPECT_EQ(parameter_text(nlohmann::json{{"a", {1, 2}}}), R"({"a":[1,2]})");
  EXPECT_EQ(parameter_text(nullptr), std::nullopt);
}

TEST(PgValues, ColumnsBecomeJsonByType) {
  struct Case {
    TypeId type;
    std::string text;
    nlohmann::json expected;
  };
  // NaN and Infinity stay as text because JSON numbers cannot hold them. 9007199254740993 is past
  // 2^53 and stays an exact integer, not a rounded double.
  const Case cases[] = {
      {16, "t", true},
      {16, "f", false},
      {21, "-7", -7},
      {20, "9007199254740993", 9007199254740993LL},
      {1700, "12.500", 12.5},
      {1700, "NaN", "NaN"},
      {701, "Infinity", "Infinity"},
      {3802, R"({"b": [1, null]})", nlohmann::json{{"b", {1, nullptr}}}},
      {114, "[]", nlohmann::json::array()},
      // Deeper than any reader takes: kept as the text, never built into a value.
      {3802, std::string(600, '[') + std::string(600, ']'),
       std::string(600, '[') + std::string(600, ']')},
      {2950, "0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21", "0c8a6b8e-2f59-4f3c-9d1a-6a3e3c7f5b21"},
      {1184, "2026-01-02 03:04:05+00", "2026-01-02 03:04:05+00"},
      {25, "[1]", "[1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_value(c.type, c.text), c.expected) << c.type << " " << c.text;
  }
}

}  // namespace
}  // namespace kr::store

/*
 * Checks the exact words SemVer::parse gives for each kind of refused text, and how comparison
 * treats build metadata: precedence ignores it, while equality compares it.
 */
#include "common/semver.hpp"

#include <gtest/gtest.h>

// Agreement with npm's semver is tested by net_oracles.test.mjs; here, what the parser says
// when it refuses a text, since those words reach the user inside notes and problems.
namespace kr {
namespace {

TEST(SemVer, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* description;
  };
  // Each case breaks one rule. The message names the part being parsed, and a stray blank before
  // or after the version counts as an unexpected character. The last number is one more than the
  // largest 64-bit unsigned value, so the major number overflows.
  const Case cases[] = {
      {"", "empty string, expected a semantic version"},
      {"1.2", "unexpected end of input after minor version number, expected '.'"},
      {"v1.2.3", "unexpected character \"v\" while parsing major version number"},
      {" 1.2.3", "unexpected character \" \" while parsing major version number"},
      {"1.2.3 ", "unexpected character \" \" after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-ü", "unexpected character \"ü\" in pre-release identifier"},
      {"1.2.3+a_b", "unexpected character \"_\" in build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto version = SemVer::parse(c.text);
    ASSERT_FALSE(version.ok()) << c.text;
    EXPECT_EQ(version.error(), c.description) << c.text;
  }
}

TEST(SemVer, OnlyIdenticalVersionsAreEqual) {
  // Build metadata "01" and "1" differ as text; a leading zero is allowed there, unlike in a
  // pre-release identifier.
  auto a = SemVer::parse("1.0.0+01"), b = SemVer::parse("1.0.0+1");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->precedence(*b), std::strong_ordering::equal);
  // Precedence skips build metadata but == compares it, so these two rank equal and still are not
  // equal.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*SemVer::parse("1.0.0+1"), *b);
  // The largest 64-bit value parses, and text() gives back the input unchanged, pre-release and
  // build included.
  EXPECT_EQ(SemVer::parse("18446744073709551615.0.0-rc.1+b")->text(),
            "18446744073709551615.0.0-rc.1+b");
}

}  // namespace
}  // namespace kr

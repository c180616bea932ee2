#include "shell/policy.hpp"

#include <gtest/gtest.h>

namespace kr::shell_policy {
namespace {

TEST(ShellPolicy, KeepsTheViewOnTheAppsOwnPages) {
  struct Case {
    const char* uri;
    Navigation expected;
  };
  const Case cases[] = {
      {"kr://app/index.html", Navigation::Allow},
      {"kr://app/index.html#/review", Navigation::Allow},
      {"about:blank", Navigation::Refuse},
      {"https://example.org/docs", Navigation::OpenExternally},
      {"HTTPS://example.org/", Navigation::OpenExternally},
      {"http://example.org/", Navigation::Refuse},
      {"file:///etc/passwd", Navigation::Refuse},
      {"kr://other/index.html", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"https://", Navigation::Refuse},
      {"https://a.org/ x", Navigation::Refuse},
      {"https://a.org:99999/", Navigation::Refuse},
      {"ftp://a.org/https://b.org/", Navigation::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_for(c.uri), c.expected) << c.uri;
}

// The family names come from the desktop's settings: each stays one CSS string, whatever it
// holds, so no name can end the rule or add one of its own.
TEST(ShellPolicy, NamesTheDesktopFontAsCssStrings) {
  struct Case {
    const char* families;
    const char* rule;
  };
  // An empty or blank list gives no rule at all. Empty names left by commas are dropped, quotes
  // and backslashes are escaped, and control characters become CSS hex escapes ended by a space.
  const Case cases[] = {
      {"Cantarell", R"(:root{--kr-desktop-font:"Cantarell"})"},
      {"Cantarell, Noto Sans,", R"(:root{--kr-desktop-font:"Cantarell", "Noto Sans"})"},
      {R"(Odd "Font"\ }x{)", R"(:root{--kr-desktop-font:"Odd \"Font\"\\ }x{"})"},
      {"Line\nBreak\x7f", R"(:root{--kr-desktop-font:"Line\a Break\7f "})"},
      {"", ""},
      {" , ,\t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_rule(c.families), c.rule) << c.families;
}

// An empty path means index.html and the query is dropped. A path with .., its percent-encoded
// form or a leading double slash, or any other host, gives an empty path, so nothing is served.
TEST(ShellPolicy, ServesOnlyPathsInsideTheBundle) {
  EXPECT_EQ(asset_path_of("kr://app/"), "index.html");
  EXPECT_EQ(asset_path_of("kr://app/index.js?v=1"), "index.js");
  EXPECT_EQ(asset_path_of("kr://app/sounds/roll.wav"), "sounds/roll.wav");
  for (const char* bad : {"kr://app/../shell/bridge.js", "kr://app/%2e%2e/x", "kr://app//etc",
                          "kr://elsewhere/index.html"}) {
    EXPECT_EQ(asset_path_of(bad), "") << bad;
  }
  EXPECT_EQ(content_type_for("index.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("sample.mat"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("blob"), "application/octet-stream");
}

// A missing render node, LIBGL_ALWAYS_SOFTWARE of 1 (not 0) or GALLIUM_DRIVER llvmpipe each give
// their own reason; otherwise there is none.
TEST(ShellPolicy, PaintsOnTheCpuWhereGlIsDrawnInSoftware) {
  struct Case {
    GraphicsFacts facts;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {{true, "", ""}, std::nullopt},
      {{false, "", ""}, "no GPU render node in /dev/dri"},
      {{true, "1", ""}, "LIBGL_ALWAYS_SOFTWARE is set"},
      {{true, "0", ""}, std::nullopt},
      {{true, "", "llvmpipe"}, "GALLIUM_DRIVER is llvmpipe"},
      {{true, "", "radeonsi"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(software_graphics_reason(c.facts), c.reason)
        << c.facts.render_node << " " << c.facts.libgl_always_software << " "
        << c.facts.gallium_driver;
  }
}

// With no earlier end the page is loaded again. An end less than kPageEndsAgainWithin ago refuses;
// one exactly that long ago allows, so the bound is exclusive.
TEST(ShellPolicy, LoadsAPageAgainOnlyWhenItsProcessDidNotJustEndAgain) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(reload_after_page_end(std::nullopt, now));
  EXPECT_FALSE(reload_after_page_end(now - std::chrono::seconds(5), now));
  EXPECT_FALSE(reload_after_page_end(now - kPageEndsAgainWithin + std::chrono::seconds(1), now));
  EXPECT_TRUE(reload_after_page_end(now - kPageEndsAgainWithin, now));
}

}  // namespace
}  // namespace kr::shell_policy

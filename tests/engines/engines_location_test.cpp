/*
 * Tests where the installed engines folder is looked up: the engines_dir preference, trimmed of
 * white space, or else a default below XDG_DATA_HOME, plus the engines_directory command that
 * reports both. The fixture points XDG_DATA_HOME and KR_APP_DIR into one temporary folder, and
 * choose writes the preference before each lookup. The last test checks same_path and is_within
 * against real folders and a symbolic link.
 */
#include "engines/engines_location.hpp"

#include <gtest/gtest.h>

#include "engines/installed_engine_commands.hpp"
#include "prefs/settings.hpp"
#include "runtime/dispatcher.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;

class EnginesLocationTest : public ::testing::Test {
 protected:
  void choose(std::optional<std::string> folder) {
    ASSERT_TRUE(update_settings([&](AppSettings& s) { s.engines_dir = folder; }).ok());
  }

  test::TempDir dir;
  test::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  test::ScopedEnv app_home{"KR_APP_DIR", (dir / "elsewhere").string()};
  // The expected default, built from the XDG_DATA_HOME set just above.
  fs::path default_dir = dir / "data" / "Korvane" / "engines";
  App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
  Dispatcher dispatcher{app, installed_engine_commands()};
};

TEST_F(EnginesLocationTest, TheFolderComesFromThePreferenceOrTheProductFolder) {
  struct Case {
    std::optional<std::string> preference;
    fs::path folder;
  };
  // Only a missing, empty or all white space preference falls back to the default; anything else
  // is trimmed but kept, even a relative path.
  const Case cases[] = {
      {std::nullopt, default_dir},
      {"", default_dir},
      {" \t ", default_dir},
      {" /data/engines ", "/data/engines"},
      {"relative/engines", "relative/engines"},
      // No-break, ideographic and other Unicode spaces are white space too.
      {"\u00a0\u00a0", default_dir},
      {"\u3000\u2003\u00a0", default_dir},
      {"\u00a0/data/engines\u202f\u3000", "/data/engines"},
  };
  for (const auto& c : cases) {
    choose(c.preference);
    auto folder = installed_engines_dir();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, c.folder) << c.preference.value_or("(none)");
  }
}

TEST_F(EnginesLocationTest, EnginesDirectoryReportsBothFolders) {
  auto reply = test::run_command(dispatcher, "engines_directory");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->dump(), nlohmann::ordered_json({{"path", default_dir.string()},
                                                   {"defaultPath", default_dir.string()},
                                                   {"isDefault", true}})
                               .dump());

  // The reply's path is the preference's text as written, but isDefault still holds, so the
  // default is recognised by comparing paths rather than strings.
  choose(default_dir.string() + "//");
  reply = test::run_command(dispatcher, "engines_directory");
  EXPECT_EQ((*reply)["path"], default_dir.string() + "//");
  EXPECT_EQ((*reply)["isDefault"], true);

  choose("/data/engines");
  reply = test::run_command(dispatcher, "engines_directory");
  EXPECT_EQ((*reply)["path"], "/data/engines");
  EXPECT_EQ((*reply)["isDefault"], false);
}

TEST_F(EnginesLocationTest, WithoutAProductFolderTheDefaultFails) {
  // With XDG_DATA_HOME unset and HOME relative, no default folder can be formed.
  test::ScopedEnv no_data{"XDG_DATA_HOME", std::nullopt};
  // Without HOME the password database gives one; a relative HOME gives none.
  test::ScopedEnv no_home{"HOME", "relative/home"};
  auto reply = test::run_command(dispatcher, "engines_directory");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "no local data dir: unknown path");
  // An explicit preference does not need the default, so the lookup succeeds again.
  choose("/data/engines");
  EXPECT_EQ(*installed_engines_dir(), "/data/engines");
}

TEST(ComparingPaths, SamePathAndIsWithin) {
  test::TempDir dir;
  fs::create_directories(dir / "engines" / "gnu");
  fs::create_directories(dir / "engines-old");
  fs::create_directory_symlink(dir / "engines", dir / "link");
  std::string base = dir.path().string();

  struct Case {
    std::string a, b;
    bool same, a_within_b;
  };
  // A trailing separator, doubled separators, a link and dot segments all name the same folder,
  // even one that does not exist yet; a folder counts as within itself, and engines-old is not
  // within engines despite the shared prefix.
  const Case cases[] = {
      {base + "/engines", base + "/engines/", true, true},
      {base + "/engines", base + "//engines", true, true},
      {base + "/link", base + "/engines", true, true},
      {base + "/link/gnu", base + "/engines", false, true},
      {base + "/engines/./gnu/..", base + "/engines", true, true},
      {base + "/engines/not-yet/x/", base + "/engines/not-yet/x", true, true},
      {base + "/engines/not-yet/x", base + "/engines", false, true},
      {base + "/engines-old", base + "/engines", false, false},
      {base + "/engines", base + "/engines/gnu", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // same_path is checked in both orders, because it must not depend on argument order.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    EXPECT_EQ(is_within(c.a, c.b), c.a_within_b) << c.a << " in " << c.b;
  }
}

}  // namespace
}  // namespace kr

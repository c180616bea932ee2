/*
 * Tests how the application folders are found from the environment, how paths are resolved, and
 * how the legacy data folder is moved. The fixture points HOME at a temporary folder and unsets
 * XDG_DATA_HOME and KR_APP_DIR, so the default data root is HOME/.local/share. Its helpers name
 * the legacy folder com.korvane.desktop and the new Korvane/Desktop folder under that root. Each
 * test overrides variables with scoped ScopedEnv values, which are restored when they go out of
 * scope. The migration tests check the lines that migrate_legacy_app_data returns, the order of
 * those lines, and what is left on disk.
 */
#include "common/directories.hpp"
#include "common/legacy_move.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kr {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

class DirectoriesTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  // std::nullopt unsets the variable for as long as the fixture lives.
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv app_env{"KR_APP_DIR", std::nullopt};

  fs::path data() const { return home.path() / ".local" / "share"; }
  fs::path old_dir() const { return data() / "com.korvane.desktop"; }
  fs::path new_dir() const { return data() / "Korvane" / "Desktop"; }
};

TEST_F(DirectoriesTest, AppDirFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> kr_app_dir;
    fs::path expected;
  };
  // An unset or whitespace-only KR_APP_DIR falls back to the default folder, and a padded path is
  // trimmed. For example, "  HOME/custom dir  " gives HOME/custom dir, space inside the name kept.
  const Case cases[] = {
      {std::nullopt, new_dir()},
      {"   \t", new_dir()},
      {"  " + (home.path() / "custom dir").string() + "  ", home.path() / "custom dir"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("KR_APP_DIR", c.kr_app_dir);
    // Calling app_dir twice checks that a second call, with the folder now present, gives the same
    // answer.
    auto first = app_dir();
    auto second = app_dir();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, c.expected);
    EXPECT_EQ(*first, *second);
    // app_dir creates the folder it returns.
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
}

TEST_F(DirectoriesTest, XdgDataHomeCountsOnlyWhenAbsolute) {
  {
    ScopedEnv env("XDG_DATA_HOME", (home.path() / "xdg").string());
    EXPECT_EQ(*family_dir(), home.path() / "xdg" / "Korvane");
  }
  // A relative XDG_DATA_HOME is ignored, so the family folder falls back to
  // HOME/.local/share/Korvane.
  ScopedEnv env("XDG_DATA_HOME", "relative/xdg");
  EXPECT_EQ(*family_dir(), data() / "Korvane");
}

TEST_F(DirectoriesTest, FailuresNameTheirCause) {
  // A regular file called blocker makes it impossible to create blocker/sub, so app_dir must fail
  // with a "cannot create" message.
  test::write_file(home / "blocker", "x");
  ScopedEnv env("KR_APP_DIR", (home.path() / "blocker" / "sub").string());
  auto dir = app_dir();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(
      dir.error().rfind("cannot create " + (home.path() / "blocker" / "sub").string() + ": ", 0),
      0u)
      << dir.error();

  // With neither HOME nor KR_APP_DIR set, no data root can be found, and both functions give the
  // same error.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_app("KR_APP_DIR", std::nullopt);
  EXPECT_EQ(family_dir().error(), "no local data dir: unknown path");
  EXPECT_EQ(app_dir().error(), "no local data dir: unknown path");
}

TEST_F(DirectoriesTest, ResolvedKeepsMissingTails) {
  fs::path base = fs::canonical(home.path());
  // The existing prefix is canonicalised and the missing tail "new/a/b" is appended unchanged.
  EXPECT_EQ(resolved(home.path() / "new" / "a" / "b"), base / "new" / "a" / "b");
  // A tail that contains ".." is not resolved; the whole path comes back as it was given.
  EXPECT_EQ(resolved(home.path() / "new" / ".." / "b"), home.path() / "new" / ".." / "b");
  EXPECT_EQ(resolved(home.path()), base);
  // An empty path stays empty.
  EXPECT_EQ(resolved(fs::path()), fs::path());
}

TEST_F(DirectoriesTest, MovesLegacyItemsOnceInOrder) {
  test::write_file(old_dir() / "store" / "PG_VERSION", "15");
  test::write_file(old_dir() / "settings.json", "{}");
  test::write_file(old_dir() / "engines" / "installed.json", "[]");
  test::write_file(old_dir() / "other.txt", "stays");

  // Only the three known items move, in a fixed order: store, settings.json, then engines. The
  // engines folder goes to the family folder Korvane/engines rather than into the app folder.
  // Unknown files such as other.txt stay in the legacy folder.
  auto lines = migrate_legacy_app_data();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, "moved store into " + new_dir().string());
  EXPECT_EQ(lines[1].line, "moved settings.json into " + new_dir().string());
  EXPECT_EQ(lines[2].line,
            "moved the installed engines into " + (data() / "Korvane" / "engines").string());
  EXPECT_TRUE(lines[0].ok && lines[1].ok && lines[2].ok);
  EXPECT_EQ(test::read_file(new_dir() / "store" / "PG_VERSION"), "15");
  EXPECT_TRUE(fs::exists(old_dir() / "other.txt"));

  // A second run finds nothing left to move and returns no lines.
  EXPECT_TRUE(migrate_legacy_app_data().empty());
}

TEST_F(DirectoriesTest, NeverReplacesWhatIsAlreadyThere) {
  test::write_file(old_dir() / "settings.json", "old");
  test::write_file(new_dir() / "settings.json", "new");
  // A legacy "engines" that is a file rather than a folder is not moved.
  test::write_file(old_dir() / "engines", "a file, not a folder");
  // Neither item is moved, and no line is returned for either.
  EXPECT_TRUE(migrate_legacy_app_data().empty());
  EXPECT_EQ(test::read_file(old_dir() / "settings.json"), "old");
  EXPECT_EQ(test::read_file(new_dir() / "settings.json"), "new");
  EXPECT_FALSE(fs::exists(data() / "Korvane" / "engines"));
}

TEST_F(DirectoriesTest, NothingMovesWhenTheFoldersAreOne) {
  test::write_file(old_dir() / "settings.json", "{}");
  // When KR_APP_DIR names the legacy folder itself, source and destination are the same, so
  // nothing is moved.
  ScopedEnv env("KR_APP_DIR", old_dir().string());
  EXPECT_TRUE(migrate_legacy_app_data().empty());
  EXPECT_TRUE(fs::exists(old_dir() / "settings.json"));
}

TEST_F(DirectoriesTest, AFailedMoveIsReportedAndTheRestGoOn) {
  // A rename cannot cross file systems, root or not: an application data directory on
  // /dev/shm makes both moves fail, each with its own line.
  if (fs::status(fs::path("/dev/shm")).type() != fs::file_type::directory) GTEST_SKIP();
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder on /dev/shm.
  char pattern[] = "/dev/shm/kr-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path elsewhere = pattern;
  ScopedEnv env("KR_APP_DIR", elsewhere.string());
  test::write_file(old_dir() / "store" / "x", "1");
  test::write_file(old_dir() / "settings.json", "{}");
  auto lines = migrate_legacy_app_data();
  // The folder is removed before the assertions, because a failing ASSERT would return early and
  // leave it behind.
  fs::remove_all(elsewhere);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].ok);
  EXPECT_EQ(lines[0].line.rfind("could not move store out of " + old_dir().string() + ": ", 0), 0u)
      << lines[0].line;
  EXPECT_EQ(lines[1].line.rfind("could not move settings.json out of ", 0), 0u);
  // After a failed move, the legacy data stays where it was.
  EXPECT_TRUE(fs::exists(old_dir() / "store" / "x"));
}

}  // namespace
}  // namespace kr

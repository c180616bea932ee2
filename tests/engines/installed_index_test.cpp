/*
 * Tests how installed.json and each version folder's engine.json are read, written and turned into
 * the list_installed_engines reply. SetUp points the engines_dir preference at a temporary folder,
 * so the command and the index functions work on files the helpers write there. The tests cover
 * the index forms that are accepted, the exact error texts for bad ones, the listing that falls
 * back to the version folders when the index is damaged, per-entry problems, and the rule that ids
 * and versions must be single plain folder names.
 */
#include "engines/installed_index.hpp"

#include <gtest/gtest.h>

#include "engines/engine_manifest.hpp"
#include "engines/installed_engine_commands.hpp"
#include "prefs/settings.hpp"
#include "runtime/dispatcher.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class InstalledIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(update_settings([&](AppSettings& s) { s.engines_dir = engines.string(); }).ok());
  }
  CommandResult list() { return test::run_command(dispatcher, "list_installed_engines"); }
  void index(const std::string& text) { test::write_file(engines / "installed.json", text); }
  void version_folder(const std::string& id, const std::string& version,
                      const std::string& manifest) {
    test::write_file(engines / id / version / "engine.json", manifest);
  }

  test::TempDir dir;
  test::ScopedEnv app_home{"KR_APP_DIR", (dir / "app").string()};
  fs::path engines = dir / "engines";
  App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
  Dispatcher dispatcher{app, installed_engine_commands()};
};

// Without an index the list is empty, and the engines folder is not created just by listing.
TEST_F(InstalledIndexTest, NoIndexListsNothingAndCreatesNothing) {
  auto reply = list();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  EXPECT_FALSE(fs::exists(engines));
}

TEST_F(InstalledIndexTest, ReadsIndexesOfEveryAcceptedForm) {
  struct Case {
    std::string text;
    std::size_t listed;
  };
  // Unknown keys are ignored, two leading UTF-8 byte-order marks are skipped, an entry may be an
  // [id, version] pair or an object with its keys in any order, and the whole index may be an
  // array that wraps the list.
  const Case cases[] = {
      {"{}", 0},
      {R"({"engines": []})", 0},
      {R"({"engines": [], "written_by": {"app": "x"}})", 0},
      {R"({"engines": [{"id": "gnu", "version": "1.0", "extra": 1}]})", 1},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"engines\": [{\"id\": \"gnu\", \"version\": \"1.0\"}]}", 1},
      {R"([[["gnu", "1.0"]]])", 1},
      {R"({"engines": [["gnu", "1.0"], {"version": "2.0", "id": "gnu"}]})", 2},
  };
  for (const auto& c : cases) {
    index(c.text);
    auto reply = list();
    ASSERT_TRUE(reply.ok()) << c.text << ": " << reply.error();
    EXPECT_EQ(reply->size(), c.listed) << c.text;
    if (c.listed > 0) {
      EXPECT_EQ((*reply)[0]["id"], "gnu");
    }
  }
}

TEST_F(InstalledIndexTest, AnIndexThatDoesNotMatchCannotBeRead) {
  std::string path = (engines / "installed.json").string();
  struct Case {
    std::string text;
    std::string description;
  };
  // Each message names the offending field or type together with its line and column, and the
  // reader prefixes it with the index path and " is invalid: "; a duplicate key is refused rather
  // than overwritten.
  const Case cases[] = {
      {R"({"engines": [{"id": "gnu"}]})", "missing field `version` at line 1 column 26"},
      {"{\"engines\": [],\n\"engines\": []}", "duplicate field `engines` at line 2 column 9"},
      {R"({"engines": null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"("gnu")",
       "invalid type: string \"gnu\", expected struct InstalledEnginesIndex at line 1 column 5"},
      {R"({"engines": ["gnu"]})",
       "invalid type: string \"gnu\", expected struct InstalledEngineRef at line 1 column 18"},
      {R"({"engines": [["gnu"]]})",
       "invalid length 1, expected struct InstalledEngineRef with 2 elements at line 1 column 20"},
      {R"({"engines": [{"id": 7, "version": "1"}]})",
       "invalid type: integer `7`, expected a string at line 1 column 21"},
  };
  for (const auto& c : cases) {
    index(c.text);
    auto read = read_installed_index(engines);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), path + " is invalid: " + c.description);
  }
  // Bytes that are not valid UTF-8 count as a read failure ("cannot read"), not as an invalid
  // index.
  test::write_file(engines / "installed.json", "{\"engines\": [\"\xFF\"]}");
  EXPECT_EQ(read_installed_index(engines).error(),
            "cannot read " + path + ": stream did not contain valid UTF-8");
}

// An id or a version is one folder name: one that would lead elsewhere makes the index invalid.
TEST_F(InstalledIndexTest, EntriesThatAreNoPlainFolderNamesMakeTheIndexInvalid) {
  std::string path = (engines / "installed.json").string();
  struct Case {
    std::string text;
    std::string description;
  };
  // The first entry that fails the check is the one named, so in the second case "ok" passes and
  // "/bin" is reported; an empty version is refused as well.
  const Case cases[] = {
      {R"({"engines": [{"id": "../../../etc", "version": "1"}]})",
       R"(engine id "../../../etc" cannot be a directory name)"},
      {R"({"engines": [{"id": "ok", "version": "1"}, {"id": "/bin", "version": "sh"}]})",
       R"(engine id "/bin" cannot be a directory name)"},
      {R"({"engines": [{"id": "gnu", "version": ".."}]})",
       R"(engine version ".." cannot be a directory name)"},
      {R"({"engines": [{"id": "gnu", "version": ""}]})",
       R"(engine version "" cannot be a directory name)"},
  };
  for (const auto& c : cases) {
    index(c.text);
    auto read = read_installed_index(engines);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), path + " is invalid: " + c.description);
  }
}

// What a damaged index names is unknown, so the version folders found stand for it: each is
// listed as not usable, with the index's problem, and nothing else of the folder is listed.
TEST_F(InstalledIndexTest, ADamagedIndexListsTheVersionFoldersFoundAsNotUsable) {
  // This index parses but fails the folder-name check, which is what makes the listing fall back
  // to the folders.
  index(R"({"engines": [{"id": "/bin", "version": "sh"}]})");
  version_folder("gnu", "1.0",
                 R"({"id": "gnu", "name": "GNU", "version": "1.0", "command": "run"})");
  test::write_file(engines / "gnu" / "1.0" / "run", "#!/bin/sh\n");
  // The .partial folder, the .downloads and .korvane-move folders, and the folder that holds only
  // a plain file are all expected to be missing from the reply.
  fs::create_directories(engines / "gnu" / "2.0.partial");
  fs::create_directories(engines / "bare" / "0.1");
  fs::create_directories(engines / ".downloads" / "x");
  fs::create_directories(engines / ".korvane-move" / "y");
  test::write_file(engines / "loose" / "file", "x");

  auto reply = list();
  ASSERT_TRUE(reply.ok()) << reply.error();
  std::string problem = (engines / "installed.json").string() +
                        R"( is invalid: engine id "/bin" cannot be a directory name)";
  // bare has no manifest, so its id stands in as its name; gnu takes its name from its manifest
  // but is still not usable. The expected order has bare first, although gnu was created first.
  ordered_json expected = {
      {{"id", "bare"},
       {"name", "bare"},
       {"version", "0.1"},
       {"path", (engines / "bare" / "0.1").string()},
       {"usable", false},
       {"problem", problem}},
      {{"id", "gnu"},
       {"name", "GNU"},
       {"version", "1.0"},
       {"path", (engines / "gnu" / "1.0").string()},
       {"usable", false},
       {"problem", problem}},
  };
  EXPECT_EQ(*reply, expected);
}

TEST_F(InstalledIndexTest, DamagedEntriesAreListedAsUnusable) {
  index(R"({"engines": [
    {"id": "ok", "version": "1.0"},
    {"id": "gone", "version": "2.0"},
    {"id": "nocmd", "version": "3.0"},
    {"id": "folder", "version": "4.0"},
    {"id": "broken", "version": "5.0"}
  ]})");
  // The manifest's id and version differ from the index entry, yet the reply shows the index's id,
  // version and path and takes only the name from the manifest.
  version_folder("ok", "1.0",
                 R"({"id": "other", "name": "Okay Bot", "version": "9", "command": "bin/run"})");
  test::write_file(engines / "ok" / "1.0" / "bin" / "run", "#!/bin/sh\n");
  version_folder("nocmd", "3.0",
                 R"({"id": "nocmd", "name": "N", "version": "3.0", "command": "run"})");
  version_folder("folder", "4.0",
                 R"({"id": "folder", "name": "F", "version": "4.0", "command": "bin"})");
  // A command that names a directory is reported as missing, the same as a command file that is
  // absent.
  fs::create_directories(engines / "folder" / "4.0" / "bin");
  // This manifest has no command, so it is invalid and the name falls back to the id.
  version_folder("broken", "5.0", R"({"id": "broken", "name": "B", "version": "5.0"})");

  auto reply = list();
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto at = [&](const char* id, const char* version) { return (engines / id / version).string(); };
  ordered_json expected = {
      {{"id", "ok"},
       {"name", "Okay Bot"},
       {"version", "1.0"},
       {"path", at("ok", "1.0")},
       {"usable", true},
       {"problem", ""}},
      {{"id", "gone"},
       {"name", "gone"},
       {"version", "2.0"},
       {"path", at("gone", "2.0")},
       {"usable", false},
       {"problem", "cannot read " + at("gone", "2.0") + "/engine.json: No such file or directory"}},
      {{"id", "nocmd"},
       {"name", "N"},
       {"version", "3.0"},
       {"path", at("nocmd", "3.0")},
       {"usable", false},
       {"problem", "missing " + at("nocmd", "3.0") + "/run"}},
      {{"id", "folder"},
       {"name", "F"},
       {"version", "4.0"},
       {"path", at("folder", "4.0")},
       {"usable", false},
       {"problem", "missing " + at("folder", "4.0") + "/bin"}},
      {{"id", "broken"},
       {"name", "broken"},
       {"version", "5.0"},
       {"path", at("broken", "5.0")},
       {"usable", false},
       {"problem", at("broken", "5.0") +
                       "/engine.json is invalid: missing field `command` at line 1 column 47"}},
  };
  // Comparing the dumped text also checks the order of keys in each entry.
  EXPECT_EQ(reply->dump(), expected.dump());
}

// Writing creates any missing parent folders and produces two-space indented JSON with no final
// newline; reading it back gives an equal index.
TEST_F(InstalledIndexTest, WritesTheIndexWholeAndReadsItBack) {
  fs::path nested = engines / "deeper" / "still";
  InstalledEnginesIndex written{{{"gnu", "1.2.0+build.5"}, {"other", "0.1"}}};
  ASSERT_TRUE(write_installed_index(nested, written).ok());
  EXPECT_EQ(test::read_file(nested / "installed.json"),
            "{\n  \"engines\": [\n    {\n      \"id\": \"gnu\",\n      \"version\": "
            "\"1.2.0+build.5\"\n    },\n    {\n      \"id\": \"other\",\n      \"version\": "
            "\"0.1\"\n    }\n  ]\n}");
  auto read = read_installed_index(nested);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, written);

  // An empty index is still written with an explicit empty engines array.
  ASSERT_TRUE(write_installed_index(nested, {}).ok());
  EXPECT_EQ(test::read_file(nested / "installed.json"), "{\n  \"engines\": []\n}");

  test::write_file(dir / "plain-file", "x");
  // A path that runs through a plain file fails at folder creation, and the system's error text is
  // kept.
  auto blocked = write_installed_index(dir / "plain-file" / "engines", written);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(),
            "cannot create " + (dir / "plain-file" / "engines").string() + ": Not a directory");
}

TEST(EngineManifest, ReadsDefaultsAndWritesEveryKey) {
  test::TempDir dir;
  test::write_file(dir / "engine.json",
                   R"({"command": "run", "version": "1", "name": "G", "id": "g", "x": [1]})");
  auto read = read_engine_manifest(dir / "engine.json");
  ASSERT_TRUE(read.ok()) << read.error();
  // The unknown key x is ignored; args defaults to empty and instances to none.
  EXPECT_EQ(*read, (InstalledEngineManifest{"g", "G", "1", "run", {}, std::nullopt}));

  ASSERT_TRUE(write_engine_manifest(dir / "engine.json", *read).ok());
  // Every key is written in a fixed order, including the defaulted args and instances.
  EXPECT_EQ(test::read_file(dir / "engine.json"),
            "{\n  \"id\": \"g\",\n  \"name\": \"G\",\n  \"version\": \"1\",\n  \"command\": "
            "\"run\",\n  \"args\": [],\n  \"instances\": null\n}");

  // A name with a non-ASCII letter and quotes round-trips, and its quotes are written escaped.
  InstalledEngineManifest full{"g", "Gé \"x\"", "1", "bin/run", {"--level", "2"}, 3};
  ASSERT_TRUE(write_engine_manifest(dir / "engine.json", full).ok());
  EXPECT_EQ(*read_engine_manifest(dir / "engine.json"), full);
  EXPECT_NE(test::read_file(dir / "engine.json").find("\"name\": \"Gé \\\"x\\\"\""),
            std::string::npos);

  // The array form is positional, so the fifth element is args, and a null there is refused.
  test::write_file(dir / "engine.json", R"(["g", "G", "1", "run", null])");
  EXPECT_EQ(read_engine_manifest(dir / "engine.json").error(),
            (dir / "engine.json").string() +
                " is invalid: invalid type: null, expected a sequence at line 1 column 27");
}

TEST(SafePathSegment, AcceptsOnlyPlainFolderNames) {
  // Empty names, dot segments, separators of either kind, spaces, non-ASCII letters, control
  // characters and colons are all refused.
  for (const char* refused : {"", ".", "..", "a/b", "/a", "a b", "a\\b", "é", "a\n", "a:b"}) {
    EXPECT_FALSE(safe_path_segment(refused)) << refused;
  }
  // Letters, digits, dots, dashes, underscores and plus signs are accepted, including names made
  // only of dots beyond "..", and names that begin with a dot.
  for (const char* accepted : {"gnubg", "1.2.0-rc.1+build_5", "...", ".hidden", "A-Z_0-9"}) {
    EXPECT_TRUE(safe_path_segment(accepted)) << accepted;
  }
}

}  // namespace
}  // namespace kr

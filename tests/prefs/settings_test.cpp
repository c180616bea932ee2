/*
 * Tests the settings file through the prefs commands run by a Dispatcher, and through
 * read_settings, parse_settings, settings_text and update_settings directly. Each test gets its
 * own temporary directory, and KR_APP_DIR points there, so settings.json inside it is the file
 * under test. Reads are lenient about unknown keys but fall back to the defaults, with one logged
 * line, on any invalid value. Writes are pretty and in a fixed field order, and an unreadable file
 * is moved aside before it is replaced. The last tests check that non-regular files are never
 * written and that concurrent updates are not lost.
 */
#include "prefs/settings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "common/strict_json.hpp"
#include "prefs/prefs_commands.hpp"
#include "runtime/dispatcher.hpp"
#include "support/log_capture.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The compact dump of the defaults in field order; several tests compare against it byte for byte.
constexpr char kDefaults[] =
    R"({"use_dev_engine_file":true,"engines_dir":null,"sound_enabled":true,"muted_sounds":[],)"
    R"("ui_scale":1.0,"dice_style":"Numbers","show_move_arrows":true,"home_direction":"right",)"
    R"("bindings":null})";

class SettingsTest : public ::testing::Test {
 protected:
  std::string file_text() { return test::read_file(file); }
  void store(const std::string& text) { test::write_file(file, text); }
  CommandResult call(const std::string& name, json args = json::object()) {
    return test::run_command(dispatcher, name, std::move(args));
  }
  // Dumping through ordered_json keeps the field order the settings serialise in, so the result
  // compares directly with kDefaults.
  std::string read_dump() { return ordered_json(read_settings()).dump(); }

  test::TempDir dir;
  // Declared after dir and before file, so the variable is set from the temporary path before any
  // settings call and is restored when the fixture ends.
  test::ScopedEnv app_dir_env{"KR_APP_DIR", dir.path().string()};
  fs::path file = dir / "settings.json";
  App app{BuildInfo{"0.1.0", "abcdef0"}, nullptr};
  Dispatcher dispatcher{app, prefs_commands()};
};

TEST_F(SettingsTest, NoFileReadsAsTheDefaultsAndStaysAbsent) {
  auto reply = call("app_settings");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->dump(), kDefaults);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsTest, ReadsFilesLeniently) {
  struct Case {
    std::string text;
    std::string changed;  // the defaults with this one change, or empty for the defaults
  };
  // Unknown keys are ignored, as are leading bytes before the object and repeated entries in
  // muted_sounds. A JSON array is also read, taking its values by position: [false] sets the first
  // field.
  const Case cases[] = {
      {R"({"sound_enabled": false})", R"("sound_enabled":false)"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"dice_style\": \"Pips\"}", R"("dice_style":"Pips")"},
      {R"({"future_key": {"a": [1]}, "ui_scale": 1.15})", R"("ui_scale":1.15)"},
      {R"({"engines_dir": null, "bindings": [1, "x"]})", R"("bindings":[1,"x"])"},
      {R"([false])", R"("use_dev_engine_file":false)"},
      {"{\n  \"muted_sounds\": [\"roll\", \"roll\"]\n}", R"("muted_sounds":["roll","roll"])"},
      // A hand-edited text size is read within the bounds the command keeps.
      {R"({"ui_scale": -3})", R"("ui_scale":0.8)"},
      {R"({"ui_scale": 40})", R"("ui_scale":2.0)"},
  };
  for (const auto& c : cases) {
    store(c.text);
    std::string expected = kDefaults;
    if (!c.changed.empty()) {
      // Splices the changed pair over the default pair for the same key. For "sound_enabled":false
      // the key is "sound_enabled" with its quotes, and the text from it to the next ',' or '}'
      // after its colon, "sound_enabled":true, is replaced.
      auto key = c.changed.substr(0, c.changed.find(':'));
      auto start = expected.find(key);
      auto end = expected.find_first_of(",}", expected.find(':', start) + 1);
      if (expected[end - 1] == '[') end = expected.find(']', end) + 1;
      expected.replace(start, end - start, c.changed);
    }
    EXPECT_EQ(read_dump(), expected) << c.text;
  }
}

TEST_F(SettingsTest, AnInvalidFileReadsAsTheDefaultsAndIsLogged) {
  struct Case {
    std::string text;
    std::string description;
  };
  // Each case breaks exactly one rule: a wrong type, a duplicate key, trailing text, a NUL byte,
  // or nesting over 512 levels. Any of these discards the whole file, with no partial read.
  const Case cases[] = {
      {R"({"use_dev_engine_file": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"engines_dir": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"sound_enabled": "no"})", "invalid type: string \"no\", expected a boolean"},
      {R"({"muted_sounds": "roll"})", "invalid type: string \"roll\", expected a sequence"},
      {R"({"muted_sounds": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"ui_scale": "big"})", "invalid type: string \"big\", expected a 32-bit float"},
      {R"({"dice_style": null})", "invalid type: null, expected a string"},
      {R"({"show_move_arrows": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"home_direction": ["left"]})", "invalid type: sequence, expected a string"},
      {R"({"sound_enabled": false, "sound_enabled": true})", "duplicate field `sound_enabled`"},
      {R"({"sound_enabled": false} {})", "syntax error while parsing value"},
      {"not json", "syntax error while parsing value"},
      {std::string("{\"sound_enabled\": false}\0\0", 26),
       "a NUL byte, which JSON text cannot hold, at line 1 column 24"},
      {R"({"bindings": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    store(c.text);
    test::LogCapture logs;
    EXPECT_EQ(read_dump(), kDefaults) << c.text;
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u) << c.text;
    std::string prefix = "E korvane_desktop_lib: settings: " + file.string() + " is invalid: ";
    EXPECT_EQ(lines[0].rfind(prefix + c.description, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" at line 1 column "), std::string::npos) << lines[0];
    EXPECT_EQ(file_text(), c.text) << "the reader never writes";
  }
}

TEST_F(SettingsTest, WritesPrettyInTableOrderWithoutFinalLineBreak) {
  AppSettings settings;
  settings.ui_scale = 1.15f;
  settings.muted_sounds = {"cube"};
  settings.bindings = ordered_json{{"preset", "classic"}};
  auto text = settings_text(settings);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"use_dev_engine_file\": true,\n"
            "  \"engines_dir\": null,\n"
            "  \"sound_enabled\": true,\n"
            "  \"muted_sounds\": [\n"
            "    \"cube\"\n"
            "  ],\n"
            "  \"ui_scale\": 1.15,\n"
            "  \"dice_style\": \"Numbers\",\n"
            "  \"show_move_arrows\": true,\n"
            "  \"home_direction\": \"right\",\n"
            "  \"bindings\": {\n"
            "    \"preset\": \"classic\"\n"
            "  }\n"
            "}");
  // Parsing the written text gives back settings equal to the input, which shows the format
  // round-trips.
  auto again = parse_settings(*text);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, settings);
}

TEST_F(SettingsTest, EachCommandChangesItsOneField) {
  struct Case {
    const char* command;
    json args;
    const char* key;
    ordered_json stored;
  };
  // set_ui_scale clamps to [0.8, 2.0]: 5 is stored as 2.0 and 0.1 as 0.8. 0.8 is compared as a
  // 32-bit float value because the field holds a float. The bindings come back with sorted keys
  // because nlohmann::json keeps object keys in a sorted map.
  const Case cases[] = {
      {"set_sound_enabled", {{"enabled", false}}, "sound_enabled", false},
      {"set_muted_sounds",
       {{"muted", {"roll", "bogus", "roll"}}},
       "muted_sounds",
       {"roll", "bogus", "roll"}},
      {"set_move_arrows", {{"show", false}}, "show_move_arrows", false},
      {"set_home_direction", {{"home", "left"}}, "home_direction", "left"},
      {"set_dice_style", {{"style", "Pips"}}, "dice_style", "Pips"},
      {"set_ui_scale", {{"scale", 5}}, "ui_scale", 2.0},
      {"set_ui_scale", {{"scale", 0.1}}, "ui_scale", strict_json::float32_value(0.8f)},
      {"set_ui_scale", {{"scale", 1.3}}, "ui_scale", 1.3},
      {"set_bindings", {{"bindings", {{"b", 1}, {"a", {2}}}}}, "bindings", {{"a", {2}}, {"b", 1}}},
      {"reset_bindings", json::object(), "bindings", nullptr},
  };
  for (const auto& c : cases) {
    // Every case starts from a file with an unknown key and old bindings, so each command must
    // rewrite the whole file and drop that key.
    store(R"({"bindings": {"old": true}, "unknown": 1})");
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.ok()) << c.command << ": " << reply.error();
    EXPECT_EQ((*reply)[c.key], c.stored) << c.command;
    // Comparing the file with the serialised re-read, and the reply with the re-read dump, shows
    // that the reply and the file hold the same settings.
    EXPECT_EQ(file_text(), *settings_text(read_settings())) << "the reply is what was written";
    EXPECT_EQ(reply->dump(), read_dump()) << c.command;
    EXPECT_EQ(file_text().find("unknown"), std::string::npos) << "unknown keys are dropped";
  }
  // The last case was reset_bindings, so the file must end with null bindings.
  EXPECT_NE(file_text().find("\"bindings\": null"), std::string::npos);
  store("{}");
  ASSERT_TRUE(call("set_ui_scale", {{"scale", 1.15}}).ok());
  // 1.15 round-trips as 1.15 in the file, not as the longer decimal of the nearest 32-bit float.
  EXPECT_NE(file_text().find("\"ui_scale\": 1.15,"), std::string::npos) << file_text();
}

TEST_F(SettingsTest, RejectsBadValuesBeforeTouchingTheFile) {
  struct Case {
    const char* command;
    json args;
    const char* rejection;
  };
  // Values are matched case by case with no case folding, the bad value is echoed with JSON
  // escaping, and only a JSON object is accepted for bindings. Since no file exists beforehand,
  // none may exist after a refusal.
  const Case cases[] = {
      {"set_home_direction", {{"home", "up"}}, "\"up\" is not a play direction (right, left)"},
      {"set_home_direction",
       {{"home", "Right"}},
       "\"Right\" is not a play direction (right, left)"},
      {"set_home_direction",
       {{"home", "a\"b"}},
       "\"a\\\"b\" is not a play direction (right, left)"},
      {"set_dice_style", {{"style", "Roman"}}, "\"Roman\" is not a die-face style (Numbers, Pips)"},
      {"set_dice_style", {{"style", "pips"}}, "\"pips\" is not a die-face style (Numbers, Pips)"},
      {"set_bindings", {{"bindings", {1, 2}}}, "the binding settings must be a JSON object"},
      {"set_bindings", {{"bindings", "text"}}, "the binding settings must be a JSON object"},
      {"set_bindings", {{"bindings", nullptr}}, "the binding settings must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.ok()) << c.command;
    EXPECT_EQ(reply.error(), c.rejection);
    EXPECT_FALSE(fs::exists(file)) << c.command;
  }
}

TEST_F(SettingsTest, AnUnreadableFileIsKeptBesideBeforeItIsReplaced) {
  store("{\"sound_enabled\": fals");
  test::LogCapture logs;
  // The first log line is the read error; the second, checked below, records where the bad file
  // went.
  auto reply = call("set_move_arrows", {{"show", false}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid"), "{\"sound_enabled\": fals");
  EXPECT_EQ(read_settings().show_move_arrows, false);
  EXPECT_EQ(read_settings().sound_enabled, true);
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "W korvane_desktop_lib: settings: kept the unreadable " + file.string() +
                          " as " + file.string() + ".invalid");

  // A good file is never moved aside.
  ASSERT_TRUE(call("set_move_arrows", {{"show", true}}).ok());
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid"), "{\"sound_enabled\": fals");

  // Later unreadable files are kept too, each under the next free number.
  for (const char* broken : {"second", "third"}) {
    // Each broken file is moved aside under the first free name: .invalid is taken, so .invalid.1,
    // then .invalid.2.
    store(broken);
    ASSERT_TRUE(call("set_move_arrows", {{"show", false}}).ok());
  }
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid"), "{\"sound_enabled\": fals");
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid.1"), "second");
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid.2"), "third");
}

TEST_F(SettingsTest, AnOversizedFileIsUnreadableAndKept) {
  // 4 << 20 is 4194304 'x' characters, which with the surrounding text makes the file larger than
  // the 4194304-byte limit.
  const std::string huge =
      "{\"sound_enabled\": false, \"x\": \"" + std::string(4 << 20, 'x') + "\"}";
  store(huge);
  test::LogCapture logs;
  EXPECT_EQ(read_dump(), kDefaults);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], "E korvane_desktop_lib: settings: cannot read " + file.string() +
                                 ": larger than 4194304 bytes");
  // Any successful change replaces the oversized file, so reset_bindings is enough to move it
  // aside; the settings then read as the defaults.
  ASSERT_TRUE(call("reset_bindings").ok());
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid"), huge);
  EXPECT_EQ(read_dump(), kDefaults);
}

TEST_F(SettingsTest, AFileThatIsNotUtf8CannotBeReadAndIsKeptToo) {
  store("{\"dice_style\": \"P\xFFps\"}");
  test::LogCapture logs;
  EXPECT_EQ(read_dump(), kDefaults);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], "E korvane_desktop_lib: settings: cannot read " + file.string() +
                                 ": stream did not contain valid UTF-8");
  ASSERT_TRUE(call("reset_bindings").ok());
  EXPECT_EQ(test::read_file(dir / "settings.json.invalid"), "{\"dice_style\": \"P\xFFps\"}");
  EXPECT_EQ(read_dump(), kDefaults);
}

// Only a regular file, or a link to one, is written: anything else stays as it is, and every
// change is refused, saying why.
TEST_F(SettingsTest, ASettingsFileThatIsNoRegularFileIsNeverWrittenOver) {
  // The real folder and pipe sit beside the settings file; the cases replace settings.json with a
  // folder or with links to them.
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(file); }, "it is not a regular file"},
      {"a link to a pipe", [&] { fs::create_symlink(dir / "pipe", file); },
       "it is a link to " + (dir / "pipe").string() + ", which is not a regular file"},
      {"a link to a folder", [&] { fs::create_symlink(dir / "folder", file); },
       "it is a link to " + (dir / "folder").string() + ", which is not a regular file"},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(read_dump(), kDefaults) << c.what;
    auto reply = call("set_sound_enabled", {{"enabled", false}});
    ASSERT_FALSE(reply.ok()) << c.what;
    EXPECT_EQ(reply.error(), "cannot write " + file.string() + ": " + c.why) << c.what;
    // The settings path is removed between cases so the next case can make it anew.
    fs::remove(file);
  }
  // After the refused writes the pipe is still a pipe and the folder is still empty.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));

  // Through a link to a regular file the change is written to that file.
  test::write_file(dir / "real.json", R"({"dice_style": "Pips"})");
  fs::create_symlink(dir / "real.json", file);
  ASSERT_TRUE(call("set_sound_enabled", {{"enabled", false}}).ok());
  // The link stays in place and the change goes to its target, whose other fields (dice_style
  // here) are kept.
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(parse_settings(test::read_file(dir / "real.json"))->dice_style, "Pips");
  EXPECT_FALSE(read_settings().sound_enabled);
}

TEST_F(SettingsTest, ConcurrentChangesAreNeverLost) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // update_settings reads, changes and writes the settings as one step. If two threads could
        // interleave, one thread's push would be lost and the count of 8 × 10 = 80 would come up
        // short.
        auto done = update_settings([&](AppSettings& s) {
          s.muted_sounds.push_back(std::to_string(t) + "-" + std::to_string(i));
        });
        ASSERT_TRUE(done.ok()) << done.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read_settings().muted_sounds.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace kr

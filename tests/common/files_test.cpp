/*
 * Tests the file and text helpers. replace_file must write through links, keep the file's mode,
 * and leave no temporary file behind. It must refuse anything that is not a regular file, or a
 * link to one, and report failures with the system's own error text. read_utf8_file must reject
 * invalid UTF-8. trimmed, quoted_text, utf8_lossy and is_utf8 are checked on white space, escaping
 * and malformed byte sequences.
 */
#include "common/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReplaceKeepsModeAndLinksAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  auto file = dir / "real.json";
  // The old contents are longer than "new", so a leftover tail would show if the file were
  // overwritten in place rather than replaced.
  test::write_file(file, "old contents that are longer");
  ::chmod(file.c_str(), 0640);
  fs::create_symlink(file, dir / "link.json");

  // Writing through the link must change the file the link points to and leave the link itself a
  // link.
  ASSERT_TRUE(replace_file(dir / "link.json", "new").ok());
  EXPECT_EQ(test::read_file(file), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The folder holds exactly two entries, real.json and link.json, so no temporary file is left
  // over.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Files, ReplaceFailsWithTheSystemErrorAndLeavesTheOldFile) {
  test::TempDir dir;
  // A missing parent folder gives the bare system message, and nothing is created.
  EXPECT_EQ(replace_file(dir / "missing" / "x.json", "x").error(), "No such file or directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

// Renaming a new file over a folder, a device or a pipe (or over what a link leads to) would
// replace it: only a regular file, or a link to one, is written.
TEST(Files, ReplaceRefusesWhatIsNotARegularFileAndLeavesItAsItWas) {
  test::TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "to-pipe");
  fs::create_symlink(dir / "folder", dir / "to-folder");
  // This link points at nothing, for the dangling-link case.
  fs::create_symlink(dir / "nothing", dir / "to-nothing");
  struct Case {
    const char* name;
    std::string refusal;
  };
  const Case cases[] = {
      {"folder", "it is not a regular file"},
      {"pipe", "it is not a regular file"},
      {"to-pipe", "it is a link to " + (dir / "pipe").string() + ", which is not a regular file"},
      {"to-folder",
       "it is a link to " + (dir / "folder").string() + ", which is not a regular file"},
      {"to-nothing", "it is a link that leads to no file (No such file or directory (2))"},
  };
  for (const auto& c : cases) {
    auto status = replace_file(dir / c.name, "x");
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.refusal) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "folder")));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
  for (const char* link : {"to-pipe", "to-folder", "to-nothing"}) {
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nothing")));
  // The five entries are the folder, the pipe and the three links; a refusal adds nothing to the
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5);
}

TEST(Files, ReadRefusesTextThatIsNotUtf8) {
  test::TempDir dir;
  // The two-byte lead \xC3 is followed by a byte that cannot continue it, so the text is not valid
  // UTF-8.
  test::write_file(dir / "bad", "{\"a\": \"\xC3\x28\"}");
  EXPECT_EQ(read_utf8_file(dir / "bad").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_utf8_file(dir / "absent").error(), "No such file or directory");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // Unicode white space is trimmed from both ends. That includes no-break, ideographic, em and
  // narrow spaces, NEL, and the line and paragraph separators. Letters such as é are kept. A
  // zero-width space and a lone \xC2 byte are not white space, so they stay.
  const Case cases[] = {
      {"  \t a b \r\n", "a b"},   {"\u00A0\u00A0", ""},
      {"\u3000dir\u00A0", "dir"}, {"\u2003\u202F\u205F\u1680\u0085x\u2028\u2029\u200A", "x"},
      {"caf\u00E9", "caf\u00E9"}, {"\u00A0 \u00E0\u00A0", "\u00E0"},
      {"\u200B", "\u200B"},  // a zero-width space is not white space
      {"\xC2", "\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text;
}

TEST(Text, QuotesAndRepairsText) {
  EXPECT_EQ(quoted_text("Up"), "\"Up\"");
  EXPECT_EQ(quoted_text("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
  EXPECT_EQ(quoted_text("größe"), "\"größe\"");
  // C1 controls are escaped like C0 ones; a no-break space is a character like any other.
  EXPECT_EQ(quoted_text("a\u0085b\u009F\u00A0\u0080"), "\"a\\u{85}b\\u{9f}\u00A0\\u{80}\"");
  // Each invalid byte becomes U+FFFD (\xEF\xBF\xBD). The three-byte sequence \xED\xA0\x80 is
  // rejected byte by byte, so it yields three replacements.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b\xED\xA0\x80"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_utf8("ü€𝄞"));
  // An overlong two-byte form is rejected even though each byte looks well formed.
  EXPECT_FALSE(is_utf8("\xC0\xAF"));
}

}  // namespace
}  // namespace kr

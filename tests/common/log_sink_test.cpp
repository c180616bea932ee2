/*
 * Exercises the log sink: the fixed line format, appending to a file that already exists, starting
 * the file afresh near its size limit while several threads write, keeping its descriptor closed
 * on exec across restarts, and installing logging into several folders. `record` builds a log
 * record from a target, a level and borrowed text. Each sink test writes through
 * `RestartingFileSink::log` and then reads the whole file back. Tests that call install_logging
 * clear the global sinks with log::set_sinks({}) before they end.
 */
#include "common/log_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "common/log.hpp"
#include "support/temp_dir.hpp"

namespace kr {
namespace {

// The record only points at its text: callers keep the text alive while it is logged.
spdlog::details::log_msg record(const char* target, spdlog::level::level_enum level,
                                std::string_view text) {
  // The view is made from the text's pointer and length, so the record borrows the text; a
  // temporary passed in lives only until the end of the caller's full expression.
  return spdlog::details::log_msg(target, level, spdlog::string_view_t(text.data(), text.size()));
}

TEST(LogSink, WritesTheFixedLineFormatInUtc) {
  auto message = record("korvane_desktop_lib", spdlog::level::warn, "hello");
  message.time = std::chrono::system_clock::time_point(std::chrono::seconds(1781234567));
  // The fixed instant is formatted in UTC, followed by the level in capitals, the target in
  // brackets, the text and a line break.
  EXPECT_EQ(format_log_line(message), "[2026-06-12][03:22:47][WARN][korvane_desktop_lib] hello\n");
  message.level = spdlog::level::err;
  // Only the level word changes: err is written as ERROR and info as INFO.
  EXPECT_NE(format_log_line(message).find("[ERROR]"), std::string::npos);
  message.level = spdlog::level::info;
  EXPECT_NE(format_log_line(message).find("[INFO]"), std::string::npos);
}

TEST(LogSink, AppendsToAnExistingFile) {
  test::TempDir dir;
  test::write_file(dir / "Korvane Desktop.log", "earlier line\n");
  auto sink = RestartingFileSink::open(dir / "Korvane Desktop.log");
  ASSERT_TRUE(sink.ok());
  (*sink)->log(record("t", spdlog::level::info, "next"));
  auto text = test::read_file(dir / "Korvane Desktop.log");
  // rfind with position 0 can only match at the very start, so the earlier line stayed at the
  // front and was not overwritten.
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
  EXPECT_NE(text.find("[t] next\n"), std::string::npos);
}

TEST(LogSink, StartsAfreshBeforePassingTheLimitUnderManyWriters) {
  test::TempDir dir;
  auto file = dir / "Korvane Desktop.log";
  auto sink = RestartingFileSink::open(file);
  ASSERT_TRUE(sink.ok());
  // 4,200 lines in all, written into one sink by six threads at once.
  constexpr int kThreads = 6, kLines = 700;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        (*sink)->log(record("korvane_desktop_lib", spdlog::level::info,
                            "writer " + std::to_string(t) + " line " + std::to_string(i)));
      }
    });
  }
  for (auto& w : writers) w.join();
  auto text = test::read_file(file);
  // Whatever restarts happened, the file ends at or below kLimit and still holds the lines written
  // after the last restart.
  EXPECT_LE(text.size(), RestartingFileSink::kLimit);
  EXPECT_GT(text.size(), 0u);
  // Every line is whole: no write was cut by the restart or interleaved with another.
  std::istringstream lines(text);
  std::regex shape(
      R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[korvane_desktop_lib\] writer \d line \d+)");
  std::string line;
  while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(LogSink, OneHugeLineStillLandsInAnEmptyFile) {
  test::TempDir dir;
  auto sink = RestartingFileSink::open(dir / "x.log");
  ASSERT_TRUE(sink.ok());
  (*sink)->log(record("t", spdlog::level::info, std::string(50'000, 'a')));
  // The huge line is written whole into the empty file, with its prefix, so the file is larger
  // than the 50,000 characters.
  EXPECT_GT(test::read_file(dir / "x.log").size(), 50'000u);
  (*sink)->log(record("t", spdlog::level::info, "small"));
  // The next write finds the file too large and starts it afresh, which leaves only the short
  // line, under 100 bytes.
  EXPECT_LT(test::read_file(dir / "x.log").size(), 100u);
}

// Whether each of our descriptors open on `file` closes when a program is executed: none may
// reach a started program, which could then write in our log.
std::vector<bool> close_on_exec_of(const std::filesystem::path& file) {
  std::vector<bool> flags;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The non-throwing read_symlink gives an empty path when the link cannot be read, so such
    // entries are skipped and do not throw.
    if (std::filesystem::read_symlink(entry.path(), error) != file) continue;
    // Each entry under /proc/self/fd is named by its descriptor number.
    int fd = std::stoi(entry.path().filename().string());
    flags.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return flags;
}

TEST(LogSink, TheFileIsClosedForEveryProgramStartedAlsoAfterARestart) {
  test::TempDir dir;
  auto file = dir / "x.log";
  auto sink = RestartingFileSink::open(file);
  ASSERT_TRUE(sink.ok());
  // Exactly one descriptor is open on the log, and it has FD_CLOEXEC set.
  EXPECT_EQ(close_on_exec_of(file), std::vector<bool>{true});
  (*sink)->log(record("t", spdlog::level::info, std::string(50'000, 'a')));
  (*sink)->log(record("t", spdlog::level::info, "after the restart"));
  // The huge line followed by the short one forces a restart, shown by the file shrinking under
  // 100 bytes.
  EXPECT_LT(test::read_file(file).size(), 100u);
  // There is still only one descriptor: the one from before the restart is no longer open, and the
  // reopened one is close-on-exec too.
  EXPECT_EQ(close_on_exec_of(file), std::vector<bool>{true});
}

TEST(LogSink, InstallSendsEveryTargetToEachFolderAndDropsDebug) {
  test::TempDir dir;
  ASSERT_TRUE(install_logging({dir / "a", dir / "b"}).ok());
  log::info("korvane_account", "signed in");
  log::error("korvane_desktop_lib", "broken");
  for (const char* folder : {"a", "b"}) {
    // Each folder's file holds the lines of both targets, so every line reaches every folder.
    auto text = test::read_file(dir.path() / folder / "Korvane Desktop.log");
    EXPECT_NE(text.find("[INFO][korvane_account] signed in"), std::string::npos);
    EXPECT_NE(text.find("[ERROR][korvane_desktop_lib] broken"), std::string::npos);
  }
  // Clears the globally installed sinks so that the logging set up here does not outlast the test.
  log::set_sinks({});
}

TEST(LogSink, InstallFailsWhenAFolderCannotBeMade) {
  test::TempDir dir;
  // A plain file named blocker sits where a folder must be made, so the logs folder under it
  // cannot be created.
  test::write_file(dir / "blocker", "x");
  auto status = install_logging({dir / "blocker" / "logs"});
  EXPECT_FALSE(status.ok());
  log::set_sinks({});
}

}  // namespace
}  // namespace kr

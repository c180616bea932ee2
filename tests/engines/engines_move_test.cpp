#include "engines/engines_move.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "common/files.hpp"
#include "engines/engine_client.hpp"
#include "engines/engine_fixture.hpp"
#include "engines/engine_folders.hpp"
#include "engines/engine_install.hpp"
#include "engines/engines_location.hpp"
#include "engines/installed_index.hpp"
#include "prefs/settings.hpp"
#include "support/test_child.hpp"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Run by the kill tests below in a process of its own: moves the engines folder to
// KR_MOVE_TARGET, stopped and killed part-way by them.
TEST(EnginesMoveChild, Moves) {
  const char* target = std::getenv("KR_MOVE_TARGET");
  if (!target) GTEST_SKIP() << "only as the killed child of the move tests";
  App app(BuildInfo{"0.1.0", "child"}, nullptr);
  auto moved = relocate_engines(app, target, std::string(target));
  ASSERT_TRUE(moved.ok()) << moved.error();
}

// Run by AFullDiskIsReportedAsSuchAndLeavesTheEnginesWhereTheyWere in a process of its own:
// moves the engines folder onto a tiny file system of its own mount namespace and writes the
// outcome to KR_FULL_DISK_RESULT.
TEST(EnginesMoveChild, MovesOntoAFullDisk) {
  const char* mount_point = std::getenv("KR_FULL_DISK_MOUNT");
  if (!mount_point) GTEST_SKIP() << "only as the child of the full-disk test";
  std::ofstream result(std::getenv("KR_FULL_DISK_RESULT"));
  if (!test::mount_small_disk(mount_point)) {
    result << "skip: no mount namespace here";
    return;
  }
  App app(BuildInfo{"0.1.0", "child"}, nullptr);
  auto target = fs::path(mount_point) / "engines";
  auto moved = relocate_engines(app, target, target.string());
  result << (moved.ok() ? std::string("moved") : moved.error());
}

using Snapshot = std::map<std::string, std::string>;

// Every file below the folder with its contents, by relative path.
Snapshot snapshot(const fs::path& folder) {
  Snapshot files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), folder).string()] = test::read_file(it->path());
    }
  }
  return files;
}

class EnginesMoveTest : public test::EngineWorld {
 protected:
  // The test engine installed with a data folder of many small files, as a real engine's
  // weights would be; answers the folder's files.
  Snapshot fill() {
    install("k", "1.0.0");
    for (int d = 0; d < 20; ++d) {
      for (int f = 0; f < 50; ++f) {
        test::write_file(engines_dir() / "k" / "1.0.0" / "data" / ("d" + std::to_string(d)) /
                             ("f" + std::to_string(f)),
                         std::to_string(d * 50 + f));
      }
    }
    return snapshot(engines_dir());
  }

  fs::path marker() const { return root_.path() / "app" / "engines-move.json"; }
  fs::path settings() const { return root_.path() / "app" / "settings.json"; }

  // Starts the move in a child process and kills it once `ready` holds (checked every
  // millisecond) or, with a stop point, once the child has stopped there.
  void kill_move(const fs::path& target, const std::string& stop_point,
                 const std::function<bool()>& ready = {}) {
    fs::path sign = root_.path() / "stopped";
    fs::remove(sign);
    test::ScopedEnv move_target("KR_MOVE_TARGET", target.string());
    test::ScopedEnv stop("KR_STOP_RENAME",
                         stop_point.empty() ? std::nullopt : std::optional(stop_point));
    test::ScopedEnv stop_file("KR_STOP_FILE", sign.string());
    test::ScopedEnv preload("LD_PRELOAD", std::string(KR_STOP_AT_RENAME));
    pid_t child = test::start_test_child("engines_move_tests", "EnginesMoveChild.Moves");
    ASSERT_GT(child, 0);
    auto done = ready ? ready : [&] { return fs::exists(sign); };
    bool reached = false;
    for (int i = 0; i < 20'000 && !(reached = done()); ++i) {
      if (::waitpid(child, nullptr, WNOHANG) == child) {
        child = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(reached) << "the move never reached " << stop_point;
  }

  // What the next start finds: the engine whole in the folder the preference names, nothing
  // of it anywhere else, and usable.
  void expect_whole_after_restart(const Snapshot& original, const fs::path& target,
                                  bool target_existed) {
    tidy_engines_folder();
    auto where = installed_engines_dir();
    ASSERT_TRUE(where.ok());
    bool moved = same_path(*where, target);
    EXPECT_TRUE(moved || same_path(*where, engines_dir())) << path_text(*where);
    EXPECT_EQ(snapshot(*where), original) << path_text(*where);
    fs::path other = moved ? engines_dir() : target;
    if (moved || !target_existed) {
      EXPECT_FALSE(fs::exists(other)) << path_text(other);
    } else {
      EXPECT_TRUE(fs::is_empty(other)) << path_text(other);
    }
    EXPECT_FALSE(fs::exists(target.parent_path() / (target.filename().string() + ".korvane-move")));
    EXPECT_FALSE(fs::exists(marker()));
    auto engines = read_installed_engines_in(*where);
    ASSERT_TRUE(engines.ok()) << engines.error();
    ASSERT_EQ(engines->size(), 1u);
    EXPECT_TRUE((*engines)[0].usable) << (*engines)[0].problem;
    auto config = test::test_engine("k");
    config.command = (*where / "k" / "1.0.0" / "bin" / "engine").string();
    auto client = EngineClient::spawn(config, app);
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_TRUE((*client)->request("describe", std::nullopt).ok());
  }

  // Back to the start: nothing installed, no preference, no move under way.
  void reset(const fs::path& target, bool target_exists) {
    fs::remove_all(engines_dir());
    fs::remove_all(target);
    fs::remove_all(target.parent_path() / (target.filename().string() + ".korvane-move"));
    fs::remove(settings());
    fs::remove(marker());
    if (target_exists) fs::create_directories(target);
  }

  // Kills a move to the target at each point in turn and checks what the next start finds.
  void kill_at_each_point(const fs::path& target, bool target_exists,
                          const std::vector<std::string>& stop_points) {
    for (const auto& point : stop_points) {
      SCOPED_TRACE(point);
      reset(target, target_exists);
      auto original = fill();
      kill_move(target, point);
      expect_whole_after_restart(original, target, target_exists);
    }
  }

  // The folder on another file system, so that the move has to copy.
  fs::path shm_target() const {
    return fs::path("/dev/shm") / ("kr-move-" + root_.path().filename().string()) / "engines";
  }

  void TearDown() override { fs::remove_all(shm_target().parent_path()); }
};

TEST_F(EnginesMoveTest, AMoveToAnotherFileSystemKilledAtAnyPointLeavesOneWholeEngine) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  auto target = shm_target();
  auto staging = target.parent_path() / "engines.korvane-move";
  // The marker is written three times: before the rename is tried, before the copy, and once
  // the copy is complete on disk.
  std::string mark = marker().string();
  kill_at_each_point(
      target, false,
      {"after:1:" + mark, "before:3:" + mark, "after:3:" + mark, "after:1:" + target.string(),
       "before:1:" + settings().string(), "after:1:" + settings().string()});
  // Killed while the copy is being made, and while the old folder is being deleted.
  const std::vector<std::pair<std::string, std::function<bool()>>> moments = {
      {"copying", [&] { return fs::exists(staging / "k" / "1.0.0" / "data"); }},
      {"deleting", [&] { return !fs::exists(engines_dir() / "installed.json"); }},
  };
  for (const auto& [moment, ready] : moments) {
    SCOPED_TRACE(moment);
    reset(target, false);
    auto original = fill();
    kill_move(target, "", ready);
    expect_whole_after_restart(original, target, false);
  }
}

TEST_F(EnginesMoveTest, AMoveIntoAnExistingEmptyFolderKilledPartWayIsFinishedOrUndone) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  // The first rename into it is the one that fails across file systems; the second puts the
  // first entry of the complete copy in place.
  auto entries = shm_target().string() + "/*";
  kill_at_each_point(shm_target(), true,
                     {"after:1:" + entries, "after:3:" + marker().string(), "after:2:" + entries,
                      "after:1:" + settings().string()});
  // On the same file system the entries are renamed into it.
  auto local = root_.path() / "mounted";
  kill_at_each_point(local, true, {"after:1:" + local.string() + "/*"});
}

TEST_F(EnginesMoveTest, ARenameOnOneFileSystemKilledOnEitherSideOfItLeavesOneWholeEngine) {
  auto target = root_.path() / "elsewhere" / "engines";
  kill_at_each_point(target, false, {"before:1:" + target.string(), "after:1:" + target.string()});
}

TEST_F(EnginesMoveTest, AnEmptyFolderIsUsedInPlaceAndALinkWithATrailingSlashIsFollowedOnce) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  auto original = fill();
  // The engines folder named through a link written with a trailing separator.
  auto link = root_.path() / "link";
  fs::create_directory_symlink(engines_dir(), link);
  ASSERT_TRUE(update_settings([&](AppSettings& s) { s.engines_dir = link.string() + "/"; }));
  // An empty folder that stands for a mount point: it must stay the same folder.
  auto target = shm_target();
  fs::create_directories(target / kMoveStagingName);  // an earlier move's partial copy
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  auto moved = relocate_engines(app, target, target.string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(snapshot(target), original);
  EXPECT_FALSE(fs::exists(engines_dir()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(test::has_line(logs, "attempts"));
  EXPECT_EQ(read_settings().engines_dir, target.string());
}

TEST_F(EnginesMoveTest, AFullDiskIsReportedAsSuchAndLeavesTheEnginesWhereTheyWere) {
  auto original = fill();
  auto mount_point = root_.path() / "small";
  fs::create_directories(mount_point);
  auto result = root_.path() / "result";
  test::ScopedEnv mount("KR_FULL_DISK_MOUNT", mount_point.string());
  test::ScopedEnv result_file("KR_FULL_DISK_RESULT", result.string());
  pid_t child = test::start_test_child("engines_move_tests", "EnginesMoveChild.MovesOntoAFullDisk");
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  auto outcome = test::read_file(result);
  if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome.rfind("cannot copy ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find(": No space left on device (28)"), std::string::npos) << outcome;
  EXPECT_EQ(snapshot(engines_dir()), original);
  auto where = installed_engines_dir();
  ASSERT_TRUE(where.ok());
  EXPECT_EQ(*where, engines_dir());
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace kr
